// The conversion run: read and decode, report, reduce, pack, write.
#include "cli/conversion.h"

#include "cli/picture_input.h"
#include "cli/picture_modes.h"
#include "image/colour_match.h"
#include "image/picture_controls.h"
#include "image/resample.h"
#include "perception/screen_reference.h"
#include "io/input_file.h"
#include "io/output_file.h"
#include "program/program_run.h"
#include "io/shown_name.h"
#include "vz/vz_file.h"
#include "vz/vz_memory.h"
#include "vz/vz_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// The input file, closed when the handle goes (standard input is left open).
struct InputHandle {
    InputFile file{};
    InputHandle() = default;
    InputHandle(const InputHandle &) = delete;
    InputHandle &operator=(const InputHandle &) = delete;
    ~InputHandle()
    {
        if (file.stream != nullptr)
            closeInput(file);
    }
};

// Opens the input, or standard input for "-", refusing an output that
// names the file being read: the snapshot would replace the picture it is
// made from. False after a message.
bool openInputSparingIt(const RunOptions &options, InputHandle &input)
{
    ShownName name;
    if (openInput(options.inputName, options.outputName, input.file))
        return true;
    if (input.file.fault.code == FaultCode::cannotOpen)
        complain("cannot open %s: %s\n", showName(options.inputName, name), std::strerror(input.file.fault.error));
    else
        complain("will not overwrite the input %s\n", showName(options.outputName, name));
    return false;
}

// Reads the input, whatever its format, into the row stream and prints its
// report on console (a quiet run drops the report lines). The input is
// closed before the output is made. Returns false after a message.
bool decodeInput(const RunOptions &options, FILE *console, ConversionWork &work)
{
    ReadResult result;
    ByteSource &source = work.source;
    {
        InputHandle input;
        if (!openInputSparingIt(options, input))
            return false;
        // The first bytes tell the format; they stay in the source for the
        // reader, so that a pipe works as well as a file.
        openFileSource(source, input.file.stream);
        const PictureFormat format = tellPictureFormat(source.next, peekSource(source, kFormatSignatureBytes));
        readPictureRows(format, source, readerSettings(options), work.rows, result);
    }
    if (!options.quiet)
        for (unsigned i = 0; i < result.lineCount; i++)
            std::fprintf(console, "%s\t%-16s%s\n", result.formatName, result.lines[i].field, result.lines[i].value);
    ShownName name;
    const Fault &fault = result.fault;
    switch (fault.code) {
    case FaultCode::none:
        // A note, not a report line: it stays in a quiet run.
        if (result.note[0] != 0)
            std::fprintf(console, "%s\n", result.note);
        return true;
    case FaultCode::refused:
        // With several inputs the message says which one it is about.
        if (options.inputCount > 1)
            complain("%s: %s\n", showName(inputLabel(options.inputName), name), fault.message);
        else
            complain("%s\n", fault.message);
        return false;
    case FaultCode::endedEarly:
        complain("unexpected end of file %s\n", showName(inputLabel(options.inputName), name));
        return false;
    default:
        complain("cannot read %s: %s\n", showName(inputLabel(options.inputName), name), std::strerror(fault.error));
        return false;
    }
}

// The message of a failed output; returns the exit status 1.
int failOutput(const OutputFile &output)
{
    ShownName name;
    complain("%s %s: %s\n", outputFaultWords(output.fault), showName(output.name, name),
             std::strerror(output.fault.error));
    return 1;
}

// A line for each way a load would damage the block of size bytes at start
// on a VZ200 or a VZ300.
void printMemoryNotes(FILE *console, uint32_t start, uint32_t size)
{
    const VzMachine *const machines[] = {&kVzMachineTable[0], &kVzMachineTable[1]};
    MemoryNote notes[3];
    const size_t count = memoryNotes(start, size, machines, 2, notes);
    for (size_t i = 0; i < count; i++) {
        char line[200];
        describeMemoryNote(notes[i], line, sizeof line);
        std::fprintf(console, "%s\n", line);
    }
}

// The load address line, and a line for each way a load would damage the
// block on a VZ200 or a VZ300.
void printLoadAddress(FILE *console, const RunOptions &options, ModeScreen made)
{
    if (!options.quiet)
        std::fprintf(console, "load address $%04X\n", static_cast<unsigned>(options.loadAddress));
    // Warnings, not report lines: they stay in a quiet run.
    const uint32_t blockSize = vzBlockSize(made.textBlocks, options.withLoader, options.waitForKey);
    printMemoryNotes(console, static_cast<uint32_t>(options.loadAddress), blockSize);
}

// Writes the snapshot of a graphics or a text screen to out.
void writeSnapshot(FILE *out, const RunOptions &options, const uint8_t screen[kScreenBytes], ModeScreen made)
{
    if (made.textBlocks)
        writeVzTextFile(out, nameFieldSource(options), static_cast<uint16_t>(options.loadAddress), options.withLoader, screen,
                        options.waitForKey);
    else
        writeVzFile(out, nameFieldSource(options), static_cast<uint16_t>(options.loadAddress), options.withLoader, screen,
                    made.colourSet, options.waitForKey);
}

// Writes the snapshot to its file by way of a temporary one.
int writeSnapshotFile(const RunOptions &options, FILE *console, const uint8_t screen[kScreenBytes], ModeScreen made)
{
    OutputFile output;
    if (!createOutput(output, options.outputName))
        return failOutput(output);
    printLoadAddress(console, options, made);
    writeSnapshot(output.stream, options, screen, made);
    // A run into a folder flushes the folder once, after its last snapshot.
    if (!commitOutput(output, options.outputFolder == nullptr))
        return failOutput(output);
    return finishStandardOutput();
}

// Writes the snapshot straight to standard output; the console is standard
// error then.
int writeSnapshotToStandardOutput(const RunOptions &options, const uint8_t screen[kScreenBytes], ModeScreen made)
{
    printLoadAddress(stderr, options, made);
    writeSnapshot(stdout, options, screen, made);
    return finishStandardOutput();
}

// The default matching of a picture laid on the screen fit (whole, bars of
// colour code 0) or cropped (its middle 4:3 over the whole screen), from the
// view boxes of its row stream: every screen pixel of the area the truncated
// average of the boxes its view units read (the picture pixels it covers
// when the picture is reduced; the ones under its units when enlarged), then
// the nearest colour of the plain table.
void packLaidOut(const ViewBoxes &boxes, const ControlTable &controls, uint8_t screen[kScreenBytes])
{
    uint8_t laid[kScreenHeight][3 * kScreenWidth];
    for (uint32_t y = 0; y < kScreenHeight; y++)
        for (uint32_t x = 0; x < kScreenWidth; x++)
            std::memcpy(&laid[y][3 * x], VzColourTable[0], 3);
    const ScreenArea &area = boxes.area;
    for (uint32_t v = 0; v < area.height; v++) {
        for (uint32_t u = 0; u < area.width; u++) {
            uint64_t sum[3] = {0, 0, 0};
            uint64_t count = 0;
            for (uint32_t dy = 0; dy < kUnitsDown; dy++) {
                const uint32_t row = boxes.unitRow[kUnitsDown * v + dy];
                if (dy > 0 && row == boxes.unitRow[kUnitsDown * v + dy - 1])
                    continue; // a box read by two units counts once
                for (uint32_t dx = 0; dx < kUnitsAcross; dx++) {
                    const uint32_t column = boxes.unitColumn[kUnitsAcross * u + dx];
                    if (dx > 0 && column == boxes.unitColumn[kUnitsAcross * u + dx - 1])
                        continue;
                    for (int c = 0; c < 3; c++)
                        sum[c] += boxes.sums[row][column][c];
                    count += uint64_t{boxes.rowStart[row + 1] - boxes.rowStart[row]} *
                             (boxes.columnStart[column + 1] - boxes.columnStart[column]);
                }
            }
            for (int c = 0; c < 3; c++)
                laid[area.top + v][3 * (area.left + u) + c] = static_cast<uint8_t>(sum[c] / count);
        }
    }
    Picture screenPicture = {&laid[0][0], kScreenWidth, kScreenHeight, 3 * kScreenWidth};
    Picture covered = {&laid[area.top][3 * area.left], area.width, area.height, 3 * kScreenWidth};
    applyControls(controls, covered); // the picture, not the bars
    packScreen(screenPicture, screen);
}

// Refuses binary output to a terminal and waiting for a picture typed at
// one, as gzip does.
bool refuseTerminals(const RunOptions &options)
{
    if (isTerminalStream(options.inputName, STDIN_FILENO)) {
        complain("will not read a picture from a terminal\n");
        return false;
    }
    if (isTerminalStream(options.outputName, STDOUT_FILENO)) {
        complain("will not write a snapshot to a terminal\n");
        return false;
    }
    return true;
}

// After a refused input: when it is a named file that starts as no format
// rastik reads, a line that says so and how to convert it (or, for a
// snapshot, which programs take it).
void explainUnknownFormat(const char *inputName)
{
    uint8_t start[kFormatSignatureBytes];
    const long count = isStandardStream(inputName) ? -1 : readFileStart(inputName, start, sizeof start);
    if (count < 2 || tellPictureFormat(start, static_cast<size_t>(count)) != PictureFormat::unknown)
        return;
    ShownName name;
    const bool snapshot = count >= 4 && (std::memcmp(start, kVzSignature, sizeof kVzSignature) == 0 ||
                                         std::memcmp(start, kVzOtherSignature, sizeof kVzOtherSignature) == 0);
    if (snapshot)
        complain("%s is a snapshot, not a picture: vzview shows it, vztape records it\n", showName(inputName, name));
    else
        complain("%s is in no format rastik reads (BMP, PNG, JPEG and GIF): convert it first, e.g. "
                 "convert photo.webp BMP3:- | rastik -l - photo.vz\n",
                 showName(inputName, name));
}

// Whether the input (standard input for "-") and the output name lead to
// one file, which the input's own message refuses later.
bool sameFile(const char *a, const char *b)
{
    struct stat first, second;
    const int read = isStandardStream(a) ? fstat(STDIN_FILENO, &first) : stat(a, &first);
    return read == 0 && stat(b, &second) == 0 && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The snapshot's name as made from the input's, or a folder's entry, that
// holds a picture; and a sheet named as the snapshot. Both are kept, before
// any work (a name as typed was looked at with the arguments).
bool refuseReplacing(const RunOptions &options)
{
    ShownName name;
    if (!isStandardStream(options.outputName) && !sameFile(options.inputName, options.outputName) &&
        isPictureFile(options.outputName)) {
        complain("%s is a picture, not an output name\n", showName(options.outputName, name));
        return false;
    }
    if (options.sheetName != nullptr && std::strcmp(options.sheetName, options.outputName) == 0) {
        complain("-e names the snapshot's own file %s: give the sheet a name of its own\n",
                 showName(options.outputName, name));
        return false;
    }
    return true;
}

} // namespace

int runConversion(const RunOptions &options, ConversionWork &work)
{
    const bool toStandardOutput = isStandardStream(options.outputName);
    FILE *const console = toStandardOutput ? stderr : stdout;
    if (!refuseTerminals(options) || !refuseReplacing(options))
        return 1;
    // The rows go into the reduction of the mode as they are decoded: the
    // default mode's 128 x 64, or the view of the picture modes and of the
    // default matching laid out by -a.
    const bool pictureModes = usesPictureModes(options);
    const bool laidOut = !pictureModes && options.proportions != Proportions::stretch;
    RowStream &rows = work.rows;
    rows.wantScreen = !pictureModes && !laidOut;
    rows.wantView = pictureModes;
    rows.wantLaidOut = laidOut; // a picture that lies as stretched: the default's reduction
    rows.proportions = options.proportions;
    rows.position = options.position;
    rows.keepPixels = nullptr;
    rows.keepBytes = 0;
    rows.vectors = options.vectors; // the picture modes' (the readers take theirs from their settings)
    if (!decodeInput(options, console, work)) {
        explainUnknownFormat(options.inputName);
        return 1;
    }
    if (differsFromScreenSize(rows.width, rows.height) && !options.quiet)
        std::fputs("re-sampling to 128x64 pixels\n", console);
    uint8_t screen[kScreenBytes];
    ModeScreen made{false, 0, 0};
    if (pictureModes)
        made = makePictureModeScreen(options, rows.view, work.pictures, console, screen);
    else if (laidOut && rows.wantView)
        packLaidOut(rows.view, makeControlTable(options.controls), screen);
    else {
        Picture reduced = reducedScreen(rows);
        applyControls(makeControlTable(options.controls), reduced);
        packScreen(reduced, screen);
    }
    if (pictureModes && options.sheetName != nullptr && writeCandidateSheet(options, work.pictures, made, console) != 0)
        return 1;
    return toStandardOutput ? writeSnapshotToStandardOutput(options, screen, made)
                            : writeSnapshotFile(options, console, screen, made);
}

int runIntoFolder(RunOptions &options, ConversionWork &work)
{
    // The snapshots written so far and the inputs they were made from: as cp
    // does, a later input whose snapshot would have the same name (a/x.bmp
    // and b/x.bmp) is refused rather than let it replace the earlier one.
    struct Written {
        std::string outputName;
        const char *input;
    };
    std::vector<Written> written;
    int status = 0;
    for (int i = 0; i < options.argumentCount; i++) {
        const char *argument = options.arguments[i];
        if (isOptionWord(argument) || argument[0] == 0 || argument == options.outputFolder)
            continue;
        // The heading names the input of every line below it, quiet or not.
        if (options.inputCount > 1) {
            ShownName name;
            std::fflush(stderr);
            std::printf("%s:\n", showName(argument, name));
        }
        options.inputName[0] = 0;
        options.outputName[0] = 0;
        if (setFolderNames(options, argument) != 0 || deriveFileNames(options) != 0) {
            status = 1;
            continue;
        }
        const auto earlier = std::find_if(written.begin(), written.end(),
                                          [&](const Written &w) { return w.outputName == options.outputName; });
        if (earlier != written.end()) {
            ShownName output, input;
            complain("will not overwrite %s, just written from %s\n", showName(options.outputName, output),
                     showName(earlier->input, input));
            status = 1;
            continue;
        }
        if (runConversion(options, work) == 0)
            written.push_back({options.outputName, argument});
        else
            status = 1;
    }
    options.snapshotsWritten = static_cast<int>(written.size());
    const int error = written.empty() ? 0 : flushFolderOf(written.back().outputName.c_str());
    if (error != 0) {
        ShownName folder;
        complain("cannot write %s: %s\n", showName(options.outputFolder, folder), std::strerror(error));
        return 1;
    }
    return status;
}
