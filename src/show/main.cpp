// vzshow: makes one snapshot of several: a slideshow that shows each screen
// until a key is pressed, then gives the VZ back to BASIC.
#include "io/command_words.h"
#include "program/program_run.h"
#include "io/input_file.h"
#include "io/output_file.h"
#include "io/shown_name.h"
#include "vz/vz_block.h"
#include "vz/vz_file.h"
#include "vz/vz_memory.h"
#include "vz/vz_show.h"
#include "vz/vz_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#ifndef RASTIK_VERSION
#define RASTIK_VERSION "unknown"
#endif

static const char kUsage[] =
    "usage: vzshow [options] snapshot.vz... show.vz\n"
    "make one snapshot of several that rastik wrote: each screen until a key, then BASIC's READY.\n"
    "options:\n"
    "-mKB\tthe VZ's RAM: 8 (a VZ200), 16 (a VZ300), 24 (a VZ200 with the 16 KB expansion) (def. 8)\n"
    "-h\tprint this text (also --help); --version prints the version\n"
    "\"-\" as the show writes standard output.\n";

// More screens than any VZ holds.
constexpr size_t kMostScreens = 64;
constexpr uint32_t kShowStart = kVzBasicAreaEnd + 1; // the lowest address that holds by tape

struct ShowOptions {
    const char *inputs[kMostScreens];
    size_t inputCount;
    const char *output;         // the last name
    const VzMachine *machine;
    bool answered;
};

// Reads one option word: -m with its value, -h, --help or --version (which
// are printed at once). False after a message.
static bool parseOption(const char *argument, ShowOptions &options)
{
    const AnsweredWord answered = answeredWord(argument);
    if (answered != AnsweredWord::none) {
        std::fputs(answered == AnsweredWord::help ? kUsage : "vzshow " RASTIK_VERSION "\n", stdout);
        options.answered = true;
        return true;
    }
    if ((argument[1] | 0x20) == 'm') {
        options.machine = vzMachineNamed(argument + 2);
        if (options.machine == nullptr)
            complainAboutName("bad memory %s: 8, 16 or 24 (KB)\n", argument + 2);
        return options.machine != nullptr;
    }
    unsigned flags = 0;
    if (!readLetterRun(argument, "H", flags)) {
        complainAboutName("unknown option %s\n", argument);
        return false;
    }
    std::fputs(kUsage, stdout);
    options.answered = true;
    return true;
}

static bool parseArguments(int count, const char *const *arguments, ShowOptions &options)
{
    options = ShowOptions{};
    options.machine = &kVzMachineTable[0];
    const char *names[kMostScreens + 1];
    size_t nameCount = 0;
    for (int i = 0; i < count; i++) {
        const char *argument = arguments[i];
        if (isOptionWord(argument)) {
            if (!parseOption(argument, options))
                return false;
            if (options.answered)
                return true;
        } else if (nameCount == kMostScreens + 1) {
            std::fprintf(stderr, "more than %zu snapshots: no VZ holds them\n", kMostScreens);
            return false;
        } else {
            names[nameCount++] = argument;
        }
    }
    if (nameCount < 2) {
        std::fputs(kUsage, stderr);
        return false;
    }
    options.inputCount = nameCount - 1;
    for (size_t i = 0; i < options.inputCount; i++)
        options.inputs[i] = names[i];
    options.output = names[nameCount - 1];
    return true;
}

// Reads one snapshot into its screen; false after a message.
static bool readScreen(const char *name, const char *outputName, VzSnapshot &snapshot, ShowScreen &screen,
                       FILE *console)
{
    ShownName shown;
    const char *label = showName(inputLabel(name), shown);
    InputFile input;
    if (!openInput(name, outputName, input)) {
        if (input.fault.code == FaultCode::replacesInput)
            complainAboutName("will not overwrite the input %s\n", outputName);
        else
            std::fprintf(stderr, "cannot open %s: %s\n", label, std::strerror(input.fault.error));
        return false;
    }
    size_t size;
    const Fault fault = readVzFile(input.stream, snapshot, size);
    closeInput(input);
    if (fault.code == FaultCode::readFailed) {
        std::fprintf(stderr, "cannot read %s: %s\n", label, std::strerror(fault.error));
        return false;
    }
    if (fault.code != FaultCode::none) {
        std::fprintf(stderr, "not a snapshot %s: %s\n", label, fault.message);
        return false;
    }
    screen.image = snapshot.screen;
    screen.length = static_cast<uint16_t>(snapshot.textBlocks ? kTextBytes : kScreenBytes);
    if (snapshot.textBlocks) {
        screen.latchBits = kLatchTextMode;
    } else {
        if (loaderForm(snapshot) == LoaderForm::none || loaderForm(snapshot) == LoaderForm::foreign)
            std::fprintf(console, "%s holds no loader of rastik's: shown in colour set 0\n", label);
        screen.latchBits = loaderColourSet(snapshot) == 1 ? kLatchGraphicsMode | kLatchColourSet1 : kLatchGraphicsMode;
    }
    return true;
}

// How many screens of length bytes fit into room bytes beside used ones.
static uint32_t screensThatFit(uint32_t room, uint32_t used, uint32_t length)
{
    return room > used ? (room - used) / (length + kViewerEntrySize) : 0;
}

// Says how the show fits the machine, or refuses it; false after a message.
static bool fits(const ShowOptions &options, size_t count, uint32_t size, FILE *console)
{
    const VzMachine &machine = *options.machine;
    const uint32_t last = tapeLastByte(machine);
    const uint32_t room = last - kShowStart + 1;
    ShownName shown;
    if (size > room) {
        std::fprintf(stderr,
                     "will not make %s: %zu screens take %u bytes, from %04Xh to %04Xh; on %s a show holds by tape "
                     "and by quickload from %04Xh to %04Xh: %u graphics screens or %u text screens",
                     showName(options.output, shown), count, static_cast<unsigned>(size),
                     static_cast<unsigned>(kShowStart), static_cast<unsigned>(kShowStart + size - 1), machine.name,
                     static_cast<unsigned>(kShowStart), static_cast<unsigned>(last),
                     static_cast<unsigned>(screensThatFit(room, kViewerCodeSize + 1, kScreenBytes)),
                     static_cast<unsigned>(screensThatFit(room, kViewerCodeSize + 1, kTextBytes)));
        std::fputs(&machine == &kVzMachineTable[2] ? "\n" : " (-m16: a VZ300, -m24: a VZ200 with the 16 KB expansion)\n",
                   stderr);
        return false;
    }
    std::fprintf(console, "%zu screens, %u bytes from %04Xh to %04Xh: %s holds them by tape and by quickload, "
                          "with room for %u more graphics or %u more text screens\n",
                 count, static_cast<unsigned>(size), static_cast<unsigned>(kShowStart),
                 static_cast<unsigned>(kShowStart + size - 1), machine.name,
                 static_cast<unsigned>(screensThatFit(room, size, kScreenBytes)),
                 static_cast<unsigned>(screensThatFit(room, size, kTextBytes)));
    return true;
}

// The name field: the show's last component up to its full stop.
static const char *nameSource(const char *output)
{
    if (isStandardStream(output))
        return "SHOW";
    const char *slash = std::strrchr(output, '/');
    return slash != nullptr ? slash + 1 : output;
}

int main(int argc, char **argv)
{
    guardStandardStreams();
    static ShowOptions options;
    if (!parseArguments(argc - 1, argv + 1, options))
        return 1;
    if (options.answered)
        return flushStandardOutput() ? 0 : 1;
    const bool toStandardOutput = isStandardStream(options.output);
    if (isTerminalStream(options.output, STDOUT_FILENO)) {
        std::fputs("will not write a snapshot to a terminal\n", stderr);
        return 1;
    }
    FILE *const console = toStandardOutput ? stderr : stdout;
    static VzSnapshot snapshots[kMostScreens];
    ShowScreen screens[kMostScreens];
    for (size_t i = 0; i < options.inputCount; i++)
        if (!readScreen(options.inputs[i], options.output, snapshots[i], screens[i], console))
            return 1;
    const uint32_t size = viewerBlockSize(screens, options.inputCount);
    if (!fits(options, options.inputCount, size, console))
        return 1;
    static uint8_t block[kVzAddressSpace];
    makeViewerBlock(static_cast<uint16_t>(kShowStart), screens, options.inputCount, block);
    std::fprintf(console, "load address $%04X\n", static_cast<unsigned>(kShowStart));
    const char *name = nameSource(options.output);
    if (toStandardOutput) {
        writeVzBlock(stdout, name, static_cast<uint16_t>(kShowStart), false, 0, block, static_cast<uint16_t>(size));
        if (!flushStandardOutput()) {
            std::fprintf(stderr, "cannot write standard output: %s\n", std::strerror(errno));
            return 1;
        }
        return 0;
    }
    OutputFile output;
    bool written = createOutput(output, options.output);
    if (written) {
        writeVzBlock(output.stream, name, static_cast<uint16_t>(kShowStart), false, 0, block, static_cast<uint16_t>(size));
        written = commitOutput(output);
    }
    if (!written) {
        ShownName shown;
        std::fprintf(stderr, "%s %s: %s\n", outputFaultWords(output.fault), showName(output.name, shown),
                     std::strerror(output.fault.error));
        return 1;
    }
    return flushStandardOutput() ? 0 : 1;
}
