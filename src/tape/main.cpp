// vztape: writes a VZ snapshot as a recording (WAV) to play into the VZ's
// tape socket, where the ROM loads it with CRUN or CLOAD.
#include "io/command_words.h"
#include "io/input_file.h"
#include "io/output_file.h"
#include "program/program_run.h"
#include "io/shown_name.h"
#include "program/output_name.h"
#include "tape/tape_recording.h"
#include "vz/vz_block.h"
#include "vz/vz_memory.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#ifndef RASTIK_VERSION
#define RASTIK_VERSION "unknown"
#endif

static const char kUsage[] =
    "usage: vztape [options] snapshot.vz [recording.wav]\n"
    "write a VZ snapshot as a recording to play into the VZ's tape socket (CRUN).\n"
    "options:\n"
    "-i\tinvert the polarity, for sound outputs that invert it (def. off)\n"
    "-gDB\tthe peak level in dBFS, -40 to 0 (def. -6)\n"
    "-tSECONDS\ta leading tone to set a deck's recording level by, 1 to 60 seconds (def. none)\n"
    "-mKB\tthe VZ's RAM: 8 (a VZ200), 16 (a VZ300), 24 (a VZ200 with the 16 KB expansion) (def. 8)\n"
    "-h\tprint this text (also --help); --version prints the version\n"
    "\"-\" as snapshot reads standard input, as recording writes standard output.\n";

struct TapeOptions {
    const char *snapshotName;         // nullptr until given
    const char *recordingName;        // nullptr until given
    bool inverted;
    int decibels;                     // -g
    uint32_t toneSeconds;             // -t, 0 for none
    const VzMachine *machine;         // -m
    bool answered;                    // -h, --help or --version printed: nothing to record
    char derivedName[kPathSize];      // the snapshot's name with ".wav"
};

static const ProgramTexts kTexts = {"vztape", RASTIK_VERSION, kUsage};

// Reads a decimal number from text, all of it, at most most; false for
// anything else.
static bool readNumber(const char *text, long most, long &value)
{
    value = 0;
    if (*text < '0' || *text > '9')
        return false;
    for (; *text >= '0' && *text <= '9'; text++) {
        value = value * 10 + (*text - '0');
        if (value > most)
            return false;
    }
    return *text == 0;
}

// Reads the value of -g (dBFS, with or without its minus: -g-12 and -g12
// alike), -t (seconds) or -m (KB of RAM). False after a message.
static bool parseValueOption(unsigned letter, const char *value, TapeOptions &options)
{
    long number;
    if (letter == 'g') {
        const char *digits = value[0] == '-' ? value + 1 : value;
        if (!readNumber(digits, -kTapeLowestDecibels, number)) {
            complainAboutName("bad level %s: dBFS from -40 to 0\n", value);
            return false;
        }
        options.decibels = static_cast<int>(-number);
        return true;
    }
    if (letter == 't') {
        if (!readNumber(value, kTapeLongestTone, number) || number == 0) {
            complainAboutName("bad tone length %s: seconds from 1 to 60\n", value);
            return false;
        }
        options.toneSeconds = static_cast<uint32_t>(number);
        return true;
    }
    options.machine = vzMachineNamed(value);
    if (options.machine == nullptr) {
        complainAboutName("bad memory %s: 8, 16 or 24 (KB)\n", value);
        return false;
    }
    return true;
}

// Reads one option word, as rastik and vzview read them: a run of letters
// that take no value (i, h, any case) or a letter with its value (g, t,
// m); a bad value has had its message.
static OptionRead parseOption(const char *argument, TapeOptions &options)
{
    const unsigned letter = static_cast<unsigned char>(argument[1]) | 0x20u;
    if (letter == 'g' || letter == 't' || letter == 'm')
        return parseValueOption(letter, argument + 2, options) ? OptionRead::taken : OptionRead::refused;
    enum : unsigned { kInvertedBit = 1, kHelpBit = 2 };
    unsigned flags = 0;
    const OptionRead read = readLetterOption(argument, "IH", kHelpBit, flags, kTexts);
    options.inverted = options.inverted || (flags & kInvertedBit) != 0;
    return read;
}

static int parseArguments(int count, const char *const *arguments, TapeOptions &options)
{
    options = TapeOptions{};
    options.decibels = kTapeDefaultDecibels;
    options.machine = &kVzMachineTable[0];
    return readInputAndOutput(
        count, arguments, kTexts, options.answered, [&](const char *word) { return parseOption(word, options); },
        options.snapshotName, options.recordingName);
}

// A recording of vztape's form, which a later recording may replace: a WAV
// whose header is the one vztape writes (PCM, 44,100 Hz, 16-bit, mono) but
// for the sizes. Any other WAV is someone's sound.
static bool startsAsRecording(const char *, const uint8_t *start, size_t count)
{
    static_assert(kFileStartBytes >= kWavHeaderSize, "the whole header is read");
    uint8_t header[kWavHeaderSize];
    makeWavHeader(header, 0);
    return count >= kWavHeaderSize && std::memcmp(start, header, 4) == 0 &&
           std::memcmp(start + 8, header + 8, 28) == 0 && std::memcmp(start + 36, header + 36, 4) == 0;
}

static const char *const kRecordingExtensions[] = {".wav"};
static const OutputNaming kRecordingNaming = {".wav", kRecordingExtensions, 1, "recording", nullptr};

// The recording's name: the one given, completed as rastik completes a
// snapshot's (".wav" put on it, or the snapshot's name in a folder), or
// without one the snapshot's with ".wav"; standard output for standard
// input. False after a message, also when the name leads to a file that
// is not a recording, or the name as typed is a picture or a snapshot, as
// rastik guards it ("vztape x.vz old.vz" would write old.wav, but old.vz
// was surely not meant).
static bool nameRecording(TapeOptions &options)
{
    const char *given = options.recordingName;
    if (given == nullptr && isStandardStream(options.snapshotName)) {
        options.recordingName = kStandardStream;
        return true;
    }
    if (given == nullptr) {
        if (std::strlen(options.snapshotName) >= sizeof options.derivedName) {
            complainAboutName("name too long %s\n", options.snapshotName);
            return false;
        }
        std::strcpy(options.derivedName, options.snapshotName);
        if (!putExtension(options.derivedName, ".wav")) {
            complainAboutName("name too long %s\n", options.snapshotName);
            return false;
        }
    } else if (!outputReplaceable(given, startsAsRecording, "recording of vztape's", true) ||
               !nameOutput(options.snapshotName, given, kRecordingNaming, options.derivedName)) {
        return false;
    }
    options.recordingName = options.derivedName;
    return outputReplaceable(options.recordingName, startsAsRecording, "recording of vztape's");
}

// Reads the snapshot into block, refusing a recording that would replace it.
// Returns false after a message.
static bool readSnapshot(const TapeOptions &options, VzBlock &block)
{
    ShownName shown;
    const char *label = showName(inputLabel(options.snapshotName), shown);
    if (!isStandardStream(options.snapshotName) && isPictureFile(options.snapshotName)) {
        complainPictureNotSnapshot(options.snapshotName);
        return false;
    }
    FILE *const stream = openInputOrSay(options.snapshotName, options.recordingName);
    if (stream == nullptr)
        return false;
    size_t size;
    const Fault fault = readVzBlock(stream, block, size);
    if (stream != stdin)
        std::fclose(stream);
    return snapshotRead(fault, label);
}

// Refuses a block that a load from tape would damage on machine, saying why
// and where a block of its size holds. False after a message.
static bool holdsByTape(const VzBlock &block, const VzMachine &machine)
{
    const VzMachine *const machines[] = {&machine};
    MemoryNote notes[2];
    const size_t count = memoryNotes(block.start, block.size, machines, 1, notes);
    if (count == 0)
        return true;
    for (size_t i = 0; i < count; i++) {
        char line[200];
        describeMemoryNote(notes[i], line, sizeof line);
        std::fprintf(stderr, "will not record a block from %04Xh to %04Xh: %s\n", static_cast<unsigned>(block.start),
                     static_cast<unsigned>(blockLastByte(block.start, block.size)), line);
    }
    uint32_t highest;
    if (highestTapeStart(block.size, machine, highest))
        std::fprintf(stderr, "on %s a block of %u bytes holds by tape when it starts at %04Xh to %04Xh", machine.name,
                     static_cast<unsigned>(block.size), static_cast<unsigned>(kVzBasicAreaEnd + 1),
                     static_cast<unsigned>(highest));
    else
        std::fprintf(stderr, "on %s no block of %u bytes holds by tape", machine.name,
                     static_cast<unsigned>(block.size));
    if (notes[count - 1].damage != MemoryDamage::basicArea && &machine == &kVzMachineTable[0])
        std::fputs(" (-m16 or -m24 for a machine with more memory)", stderr);
    else if (notes[count - 1].damage != MemoryDamage::basicArea && &machine == &kVzMachineTable[1])
        std::fputs(" (-m24 for a machine with more memory)", stderr);
    std::fputs("\n", stderr);
    return false;
}

// Writes the WAV header and every sample to out, in blocks.
static void writeRecording(FILE *out, const TapeBytes &tape, const TapeSignal &signal)
{
    const uint32_t count = tapeSampleCount(tape, signal);
    uint8_t header[kWavHeaderSize];
    makeWavHeader(header, count);
    std::fwrite(header, 1, sizeof header, out);
    uint8_t chunk[1 << 14];
    uint32_t index = 0;
    while (index < count) {
        size_t used = 0;
        for (; used < sizeof chunk && index < count; index++) {
            const uint16_t sample = static_cast<uint16_t>(tapeSample(tape, index, signal));
            chunk[used++] = static_cast<uint8_t>(sample);
            chunk[used++] = static_cast<uint8_t>(sample >> 8);
        }
        std::fwrite(chunk, 1, used, out);
    }
}

int main(int argc, char **argv)
{
    guardStandardStreams();
    static TapeOptions options;
    if (parseArguments(argc - 1, argv + 1, options) != 0)
        return 1;
    if (options.answered)
        return finishStandardOutput();
    if (!nameRecording(options))
        return 1;
    // As gzip does: no snapshot typed at a terminal, no binary poured onto one.
    if (isTerminalStream(options.snapshotName, STDIN_FILENO)) {
        std::fputs("will not read a snapshot from a terminal\n", stderr);
        return 1;
    }
    const bool toStandardOutput = isStandardStream(options.recordingName);
    if (isTerminalStream(options.recordingName, STDOUT_FILENO)) {
        std::fputs("will not write a recording to a terminal\n", stderr);
        return 1;
    }
    static VzBlock block;
    if (!readSnapshot(options, block))
        return 1;
    FILE *const console = toStandardOutput ? stderr : stdout;
    switch (blockLoaderForm(block)) {
    case LoaderForm::none:
        std::fputs("no loader: the VZ will jump into the picture bytes\n", console);
        break;
    case LoaderForm::jumping:
        std::fputs("the loader jumps to 191Ah: the VZ goes astray after showing the picture "
                   "(convert the picture again)\n", console);
        break;
    default:
        break;
    }
    if (!holdsByTape(block, *options.machine))
        return 1;
    static TapeBytes tape;
    makeTapeBytes(block, tape);
    const TapeSignal signal = {tapeLevel(options.decibels), options.inverted, options.toneSeconds * kTapeSampleRate};
    const double seconds = static_cast<double>(tapeSampleCount(tape, signal)) / kTapeSampleRate;

    if (!writeOutputOrSay(options.recordingName, [&](FILE *out) { writeRecording(out, tape, signal); }))
        return 1;
    ShownName shown;
    if (toStandardOutput)
        std::fprintf(console, "recording of %.1f seconds\n", seconds);
    else
        std::fprintf(console, "recording of %.1f seconds in %s\n", seconds, showName(options.recordingName, shown));
    return console == stdout ? finishStandardOutput() : 0;
}
