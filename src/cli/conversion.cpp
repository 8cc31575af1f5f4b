// The conversion run: read and decode, report, reduce, pack, write.
#include "cli/conversion.h"

#include "cli/picture_input.h"
#include "cli/picture_modes.h"
#include "image/colour_match.h"
#include "image/resample.h"
#include "io/output_file.h"
#include "vz/vz_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Writes a message to standard error after what standard output holds, so
// that a report and the error that ends it reach a shared pipe in order.
[[gnu::format(printf, 1, 2)]] void complain(const char *format, ...)
{
    std::fflush(stdout);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}

void printFileHeaderReport(FILE *out, const BmpFileHeader &h)
{
    std::fprintf(out, "BMP\tbfType          $%04X\n", static_cast<unsigned>(h.bfType));
    std::fprintf(out, "BMP\tbfReserved      $%08lX\n", static_cast<unsigned long>(h.bfReserved));
    std::fprintf(out, "BMP\tbfOffBits       $%08lX\n", static_cast<unsigned long>(h.bfOffBits));
}

void printInfoHeaderReport(FILE *out, const BmpInfoHeader &h)
{
    std::fprintf(out, "BMP\tbiSize          %lu\n", static_cast<unsigned long>(h.biSize));
    std::fprintf(out, "BMP\tbiWidth         %ld\n", static_cast<long>(h.biWidth));
    std::fprintf(out, "BMP\tbiHeight        %ld\n", static_cast<long>(h.biHeight));
    std::fprintf(out, "BMP\tbiPlanes        %u\n", static_cast<unsigned>(h.biPlanes));
    std::fprintf(out, "BMP\tbiBitCount      %u\n", static_cast<unsigned>(h.biBitCount));
    std::fprintf(out, "BMP\tbiCompression   %lu\n", static_cast<unsigned long>(h.biCompression));
    std::fprintf(out, "BMP\tbiSizeImage     %lu\n", static_cast<unsigned long>(h.biSizeImage));
    std::fprintf(out, "BMP\tbiXPelsPerMeter %ld\n", static_cast<long>(h.biXPelsPerMeter));
    std::fprintf(out, "BMP\tbiYPelsPerMeter %ld\n", static_cast<long>(h.biYPelsPerMeter));
    std::fprintf(out, "BMP\tbiClrUsed       %lu\n", static_cast<unsigned long>(h.biClrUsed));
    std::fprintf(out, "BMP\tbiClrImportant  %lu\n", static_cast<unsigned long>(h.biClrImportant));
}

// The report lines of the headers the decoder has read.
void printHeaderReport(FILE *out, const DecoderState &state)
{
    if (state.fileHeaderRead)
        printFileHeaderReport(out, state.fileHeader);
    if (state.infoHeaderRead)
        printInfoHeaderReport(out, state.infoHeader);
}

// Hands every byte of the input to the decoder, the bytes already in view
// first, until the input ends or the decoder refuses it. Returns false when
// reading failed.
bool feedInput(ByteSource &source, DecoderState &state)
{
    while (state.error == nullptr && refillSource(source) != 0) {
        feedBytes(state, source.next, static_cast<size_t>(source.end - source.next));
        source.next = source.end;
    }
    return state.error != nullptr || source.readError == 0;
}

// The input as the messages name it.
const char *inputLabel(const RunOptions &options)
{
    return isStandardStream(options.inputName) ? "standard input" : options.inputName;
}

// Opens the input, or standard input for "-". Returns nullptr after a
// message.
FILE *openInput(const RunOptions &options)
{
    if (isStandardStream(options.inputName))
        return stdin;
    FILE *input = std::fopen(options.inputName, "rb");
    if (input == nullptr)
        complain("cannot open %s: %s\n", options.inputName, std::strerror(errno));
    return input;
}

// Refuses an output that names the file being read: the snapshot would
// replace the picture it is made from.
bool outputSparesInput(const RunOptions &options, FILE *input)
{
    const bool replaces = isStandardStream(options.outputName)
                              ? sameOpenFile(fileno(input), fileno(stdout))
                              : sameFile(fileno(input), options.outputName);
    if (replaces)
        complain("will not overwrite the input %s\n", options.outputName);
    return !replaces;
}

// Reads a PNG, JPEG or GIF into the decoder's picture and prints its
// report on console. Returns false after a message.
bool readOtherFormat(const RunOptions &options, PictureFormat format, ByteSource &source, FILE *console,
                     DecoderState &state)
{
    ReadResult result;
    readPictureInto(format, source, readerSettings(options), state.picture, result);
    for (unsigned i = 0; i < result.lineCount; i++)
        std::fprintf(console, "%s\t%-16s%s\n", result.formatName, result.lines[i].field, result.lines[i].value);
    switch (result.outcome) {
    case ReadOutcome::done:
        if (result.moreFrames)
            std::fputs("only the first frame is read\n", console);
        return true;
    case ReadOutcome::refused:
        complain("%s", result.message);
        return false;
    case ReadOutcome::endedEarly:
        complain("unexpected end of file %s\n", inputLabel(options));
        return false;
    default:
        complain("cannot read %s: %s\n", inputLabel(options), std::strerror(source.readError));
        return false;
    }
}

// Decodes the input and prints the report on console. Returns false after a
// message.
bool decodeInput(const RunOptions &options, FILE *console, DecoderState &state)
{
    FILE *input = openInput(options);
    if (input == nullptr)
        return false;
    if (!outputSparesInput(options, input)) {
        if (input != stdin)
            std::fclose(input);
        return false;
    }
    // The first bytes tell the format; they stay in the source for the
    // reader, so that a pipe works as well as a file.
    static ByteSource source;
    openFileSource(source, input);
    const PictureFormat format = tellPictureFormat(source.next, peekSource(source, kFormatSignatureBytes));
    if (format != PictureFormat::bmp && format != PictureFormat::unknown) {
        const bool read = readOtherFormat(options, format, source, console, state);
        if (input != stdin)
            std::fclose(input);
        return read;
    }
    startDecoder(state);
    if (options.backgroundGiven)
        blendAlphaOver(state, options.background);
    const bool read = feedInput(source, state);
    const int readError = source.readError;
    if (input != stdin)
        std::fclose(input);
    printHeaderReport(console, state);
    if (state.error != nullptr) {
        complain("%s", state.error);
        return false;
    }
    if (!read) {
        complain("cannot read %s: %s\n", inputLabel(options), std::strerror(readError));
        return false;
    }
    if (!pictureComplete(state)) {
        complain("unexpected end of file %s\n", inputLabel(options));
        return false;
    }
    return true;
}

// The message of a failed output; returns the exit status 1.
int failOutput(const OutputFile &output)
{
    complain("%s %s: %s\n", output.failure, output.name, std::strerror(output.error));
    return 1;
}

// Flushes standard output; returns 1 after a message when it could not be
// written, else 0.
int finishStandardOutput()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    std::fprintf(stderr, "cannot write standard output: %s\n", std::strerror(errno));
    return 1;
}

// Writes the snapshot to its file by way of a temporary one.
int writeSnapshotFile(const RunOptions &options, FILE *console, const uint8_t screen[kScreenBytes],
                      unsigned colourSet)
{
    OutputFile output;
    if (!createOutput(output, options.outputName))
        return failOutput(output);
    std::fprintf(console, "load address $%04X\n", static_cast<unsigned>(options.loadAddress));
    writeVzFile(output.stream, nameFieldSource(options), options.loadAddress, options.withLoader, screen, colourSet);
    if (!commitOutput(output))
        return failOutput(output);
    return finishStandardOutput();
}

// Writes the snapshot straight to standard output; the console is standard
// error then.
int writeSnapshotToStandardOutput(const RunOptions &options, const uint8_t screen[kScreenBytes], unsigned colourSet)
{
    std::fprintf(stderr, "load address $%04X\n", static_cast<unsigned>(options.loadAddress));
    writeVzFile(stdout, nameFieldSource(options), options.loadAddress, options.withLoader, screen, colourSet);
    return finishStandardOutput();
}

} // namespace

int runConversion(const RunOptions &options, DecoderState &state)
{
    const bool toStandardOutput = isStandardStream(options.outputName);
    FILE *const console = toStandardOutput ? stderr : stdout;
    if (!decodeInput(options, console, state))
        return 1;
    const bool pictureModes = usesPictureModes(options);
    if (needsResampling(state.picture)) {
        std::fputs("re-sampling to 128x64 pixels\n", console);
        if (!pictureModes) // the picture modes read the picture as it was decoded
            resampleTo128x64(state.picture);
    }
    uint8_t screen[kScreenBytes];
    unsigned colourSet = 0;
    if (pictureModes)
        colourSet = makePictureModeScreen(options, state.picture, console, screen);
    else
        packScreen(state.picture, screen);
    return toStandardOutput ? writeSnapshotToStandardOutput(options, screen, colourSet)
                            : writeSnapshotFile(options, console, screen, colourSet);
}
