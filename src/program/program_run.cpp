// The parts of a program's run that rastik, vzview, vztape and vzshow share.
#include "program/program_run.h"

#include "formats/picture_format.h"
#include "io/input_file.h"
#include "io/output_file.h"
#include "io/shown_name.h"
#include "vz/vz_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// Callers use the result as the program's exit status, so 0 has to mean success. errno is read
// straight after the failed flush, before another call can change it.
int finishStandardOutput()
{
    if (flushStandardOutput())
        return 0;
    std::fprintf(stderr, "cannot write standard output: %s\n", std::strerror(errno));
    return 1;
}

void complainAboutName(const char *format, const char *name)
{
    ShownName shown;
    std::fprintf(stderr, format, showName(name, shown));
}

OptionRead refuseOption(const char *argument)
{
    complainAboutName("unknown option %s\n", argument);
    // The comparison ignores case, so -HELP gets the hint too. The word is still refused; the hint
    // only follows the message.
    if (strcasecmp(argument, "-help") == 0 || strcasecmp(argument, "-version") == 0)
        std::fputs("-h or --help prints the usage, --version the version\n", stderr);
    return OptionRead::refused;
}

OptionRead readLetterOption(const char *argument, const char *letters, unsigned helpBit, unsigned &flags,
                            const ProgramTexts &texts)
{
    // Each letter's place in letters gives its bit: vztape passes "IH" with helpBit 2, so -ih
    // leaves flags at 3, and 3 & 2 prints the usage.
    if (!readLetterRun(argument, letters, flags))
        return refuseOption(argument);
    if ((flags & helpBit) == 0)
        return OptionRead::taken;
    std::fputs(texts.usage, stdout);
    return OptionRead::answered;
}

bool answerLongWord(const char *argument, const ProgramTexts &texts)
{
    // readArguments asks this before it calls readOption, so --help and --version are not read as
    // runs of letters.
    switch (answeredWord(argument)) {
    case AnsweredWord::help:
        std::fputs(texts.usage, stdout);
        return true;
    case AnsweredWord::version:
        std::printf("%s %s\n", texts.name, texts.version);
        return true;
    case AnsweredWord::none:
        break;
    }
    return false;
}

bool takeNextName(const char *argument, const char **slots, int slotCount)
{
    // Slots fill from the front and must start as nullptr. With vztape's two slots, a third name
    // finds both taken and falls through to the message.
    for (int i = 0; i < slotCount; i++) {
        if (slots[i] == nullptr) {
            slots[i] = argument;
            return true;
        }
    }
    complainAboutName("too many arguments %s\n", argument);
    return false;
}

void complainOutputFailure(const OutputFile &output)
{
    // The error comes from the stored fault, not from errno, which later calls may have changed.
    ShownName shown;
    std::fprintf(stderr, "%s %s: %s\n", outputFaultWords(output.fault), showName(output.name, shown),
                 std::strerror(output.fault.error));
}

long readFileStart(const char *name, uint8_t *start, size_t size)
{
    struct stat status;
    // The type is checked before opening, because opening a FIFO could block and reading one would
    // consume its data.
    if (stat(name, &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    FILE *file = std::fopen(name, "rb");
    if (file == nullptr)
        return -1;
    // A file shorter than size gives a smaller count, and an empty one gives 0, which is distinct
    // from the -1 above.
    const size_t count = std::fread(start, 1, size, file);
    std::fclose(file);
    return static_cast<long>(count);
}

FILE *openInputOrSay(const char *name, const char *outputName)
{
    InputFile input;
    // The caller now owns the stream and closes it unless it is stdin.
    if (openInput(name, outputName, input))
        return input.stream;
    if (input.fault.code == FaultCode::cannotOpen) {
        ShownName shown;
        std::fprintf(stderr, "cannot open %s: %s\n", showName(inputLabel(name), shown),
                     std::strerror(input.fault.error));
    } else {
        complainAboutName("will not overwrite the input %s\n", outputName);
    }
    return nullptr;
}

bool readSnapshotFile(const char *name, const char *outputName, VzSnapshot &snapshot, Fault &fault)
{
    // As gzip does: no snapshot typed at a terminal.
    if (isTerminalStream(name, STDIN_FILENO)) {
        std::fputs("will not read a snapshot from a terminal\n", stderr);
        return false;
    }
    // Standard input is not probed. For a named file the probe uses a stream of its own, so the
    // read below still starts at the first byte.
    if (!isStandardStream(name) && isPictureFile(name)) {
        complainPictureNotSnapshot(name);
        return false;
    }
    FILE *const stream = openInputOrSay(name, outputName);
    if (stream == nullptr)
        return false;
    size_t size;
    fault = readVzFile(stream, snapshot, size);
    if (stream != stdin)
        std::fclose(stream);
    return true;
}

const char *outputFaultWords(const Fault &fault)
{
    return fault.code == FaultCode::cannotWrite ? "cannot write" : "cannot create";
}

bool isPictureFile(const char *name)
{
    uint8_t start[kFormatSignatureBytes];
    const long count = readFileStart(name, start, sizeof start);
    // The sign is tested before the cast, since -1 as a size_t would be a huge length. A file that
    // can't be read counts as no picture, leaving openInputOrSay to report it.
    return count >= 0 && tellPictureFormat(start, static_cast<size_t>(count)) != PictureFormat::unknown;
}

bool snapshotRead(const Fault &fault, const char *label)
{
    // label is printed as it stands, so callers pass it through showName first.
    if (fault.code == FaultCode::none)
        return true;
    if (fault.code == FaultCode::readFailed)
        std::fprintf(stderr, "cannot read %s: %s\n", label, std::strerror(fault.error));
    else
        std::fprintf(stderr, "not a snapshot %s: %s\n", label, fault.message);
    return false;
}

void complainPictureNotSnapshot(const char *name)
{
    ShownName shown;
    const char *shownName = showName(name, shown);
    std::fprintf(stderr, "%s is a picture, not a snapshot: convert it with rastik first (rastik -l %s)\n", shownName,
                 shownName);
}
