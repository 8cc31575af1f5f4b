// vzshow: makes one snapshot of several: a slideshow that shows each screen
// until a key is pressed, then gives the VZ back to BASIC.
#include "io/command_words.h"
#include "program/program_run.h"
#include "io/input_file.h"
#include "io/output_file.h"
#include "io/shown_name.h"
#include "program/output_name.h"
#include "program/program_run.h"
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

static const ProgramTexts kTexts = {"vzshow", RASTIK_VERSION, kUsage};

constexpr size_t kMostScreens = kMostShowScreens;

struct ShowOptions {
    const char *inputs[kMostScreens];
    size_t inputCount;
    const char *output;         // the last name as given
    const VzMachine *machine;
    bool answered;
    char outputName[kPathSize]; // the name written: output completed
};

// Reads one option word, as the other programs read theirs: -m with its
// value, or a run of letters that take no value (h, any case).
static OptionRead parseOption(const char *argument, ShowOptions &options)
{
    if ((argument[1] | 0x20) == 'm') {
        options.machine = vzMachineNamed(argument + 2);
        if (options.machine != nullptr)
            return OptionRead::taken;
        complainAboutName("bad memory %s: 8, 16 or 24 (KB)\n", argument + 2);
        return OptionRead::refused;
    }
    unsigned flags = 0;
    return readLetterOption(argument, "H", 1, flags, kTexts);
}

static int parseArguments(int count, const char *const *arguments, ShowOptions &options)
{
    options = ShowOptions{};
    options.machine = &kVzMachineTable[0];
    const char *names[kMostScreens + 1];
    size_t nameCount = 0;
    const int status = readArguments(
        count, arguments, kTexts, options.answered, [&](const char *word) { return parseOption(word, options); },
        [&](const char *name) {
            if (nameCount == kMostScreens + 1) {
                std::fprintf(stderr, "more than %zu snapshots: no VZ holds them\n", kMostScreens);
                return false;
            }
            names[nameCount++] = name;
            return true;
        });
    if (status != 0 || options.answered)
        return status;
    if (nameCount < 2) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    options.inputCount = nameCount - 1;
    for (size_t i = 0; i < options.inputCount; i++)
        options.inputs[i] = names[i];
    options.output = names[nameCount - 1];
    return 0;
}

// A show that vzshow wrote: a snapshot whose block is the viewer at
// kShowStart. Any other snapshot is not replaced: "vzshow a.vz b.vz c.vz"
// without the show's name must not turn c.vz into a show of two.
static bool startsAsShow(const char *, const uint8_t *start, size_t count)
{
    static uint8_t viewer[kViewerCodeSize + 1];
    makeViewerBlock(static_cast<uint16_t>(kShowStart), nullptr, 0, viewer);
    constexpr size_t kCompared = kFileStartBytes - kVzHeaderSize;
    return count >= kFileStartBytes && std::memcmp(start, kVzSignature, 4) == 0 &&
           start[kVzBlockTypeOffset] == kVzBlockType && start[kVzAddressOffset] == (kShowStart & 0xFF) &&
           start[kVzAddressOffset + 1] == (kShowStart >> 8) && std::memcmp(start + kVzHeaderSize, viewer, kCompared) == 0;
}

static const char *const kShowExtensions[] = {".vz"};
static const OutputNaming kShowNaming = {".vz", kShowExtensions, 1, "show", nullptr};

// The show's name, completed as rastik completes a snapshot's: ".vz" put
// on it, or in a folder the first input's name. False after a message,
// also when it leads to a file that is not a show, or the name as typed is
// a picture or another snapshot.
static bool nameShow(ShowOptions &options)
{
    if (!outputReplaceable(options.output, startsAsShow, "show", true) ||
        !nameOutput(options.inputs[0], options.output, kShowNaming, options.outputName))
        return false;
    return outputReplaceable(options.outputName, startsAsShow, "show");
}

// Reads one snapshot into its screen; false after a message.
static bool readScreen(const char *name, const char *outputName, VzSnapshot &snapshot, ShowScreen &screen,
                       FILE *console)
{
    Fault fault;
    if (!readSnapshotFile(name, outputName, snapshot, fault))
        return false;
    ShownName shown;
    const char *label = showName(inputLabel(name), shown);
    if (!snapshotRead(fault, label))
        return false;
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
                     showName(options.outputName, shown), count, static_cast<unsigned>(size),
                     static_cast<unsigned>(kShowStart), static_cast<unsigned>(kShowStart + size - 1), machine.name,
                     static_cast<unsigned>(kShowStart), static_cast<unsigned>(last),
                     static_cast<unsigned>(screensThatFit(room, kViewerCodeSize + 1, kScreenBytes)),
                     static_cast<unsigned>(screensThatFit(room, kViewerCodeSize + 1, kTextBytes)));
        // Only the larger machines than the one named.
        if (&machine == &kVzMachineTable[0])
            std::fputs(" (-m16: a VZ300, -m24: a VZ200 with the 16 KB expansion)", stderr);
        else if (&machine == &kVzMachineTable[1])
            std::fputs(" (-m24: a VZ200 with the 16 KB expansion)", stderr);
        std::fputs("\n", stderr);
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

int main(int argc, char **argv)
{
    guardStandardStreams();
    static ShowOptions options;
    if (parseArguments(argc - 1, argv + 1, options) != 0)
        return 1;
    if (options.answered)
        return finishStandardOutput();
    if (!nameShow(options))
        return 1;
    const char *const name = options.outputName;
    const bool toStandardOutput = isStandardStream(name);
    if (isTerminalStream(name, STDOUT_FILENO)) {
        std::fputs("will not write a snapshot to a terminal\n", stderr);
        return 1;
    }
    FILE *const console = toStandardOutput ? stderr : stdout;
    static VzSnapshot snapshots[kMostScreens];
    ShowScreen screens[kMostScreens];
    for (size_t i = 0; i < options.inputCount; i++)
        if (!readScreen(options.inputs[i], name, snapshots[i], screens[i], console))
            return 1;
    const uint32_t size = viewerBlockSize(screens, options.inputCount);
    if (!fits(options, options.inputCount, size, console))
        return 1;
    static uint8_t block[kVzAddressSpace];
    makeViewerBlock(static_cast<uint16_t>(kShowStart), screens, options.inputCount, block);
    std::fprintf(console, "load address $%04X\n", static_cast<unsigned>(kShowStart));
    // The name field: the show's last component up to its full stop.
    const char *const field = toStandardOutput ? "SHOW" : lastComponent(name);
    if (!writeOutputOrSay(name, [&](FILE *out) {
            writeVzBlock(out, field, static_cast<uint16_t>(kShowStart), false, 0, block, static_cast<uint16_t>(size));
        }))
        return 1;
    ShownName shown;
    if (toStandardOutput)
        std::fprintf(console, "show of %zu screen%s\n", options.inputCount, options.inputCount == 1 ? "" : "s");
    else
        std::fprintf(console, "show of %zu screen%s in %s\n", options.inputCount, options.inputCount == 1 ? "" : "s",
                     showName(name, shown));
    return console == stdout ? finishStandardOutput() : 0;
}
