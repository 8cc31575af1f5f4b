// vztape and the recording it writes, read back as the VZ's ROM reads a
// tape: zero crossings give the halves of the cycles, their lengths the bits,
// eight bits a byte; the byte stream and its sum are checked against the
// tape format, built here from the snapshot's fields.
#include "tape/tape_recording.h"

#include "scratch_folder.h"
#include "snapshot_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

using Samples = std::vector<int16_t>;

// What a recording holds, read back.
struct Decoded {
    std::string fault;        // empty when every half and bit was as it should be
    Bytes bytes;
    size_t pauseAfter = 0;    // the number of bytes before the pause
    size_t pauseSamples = 0;  // how much longer than its own the low half of the pause is
    size_t leadingSilence = 0, trailingSilence = 0;
};

// Reads samples as the ROM reads a tape: a bit begins with a short cycle; a
// long cycle follows for 0, two short ones for 1. A short half is 12
// samples, a long one 24; a low half longer than that holds the pause.
Decoded decode(const Samples &samples)
{
    Decoded d;
    size_t begin = 0, end = samples.size();
    while (begin < end && samples[begin] == 0)
        begin++;
    while (end > begin && samples[end - 1] == 0)
        end--;
    d.leadingSilence = begin;
    d.trailingSilence = samples.size() - end;
    // The halves between zero crossings: lengths, the first one positive.
    std::vector<size_t> halves;
    for (size_t i = begin; i < end;) {
        const bool positive = samples[i] > 0;
        if (samples[i] == 0 || positive != (halves.size() % 2 == 0)) {
            d.fault = "half " + std::to_string(halves.size()) + " has the wrong sign";
            return d;
        }
        size_t j = i;
        while (j < end && samples[j] != 0 && (samples[j] > 0) == positive)
            j++;
        halves.push_back(j - i);
        i = j;
    }
    // Short (S) and long (L) halves; the one low half that is longer is a
    // long one and the pause.
    std::string kinds;
    size_t pauseHalf = 0;
    for (size_t k = 0; k < halves.size(); k++) {
        if (halves[k] == 12) {
            kinds += 'S';
        } else if (halves[k] == 24) {
            kinds += 'L';
        } else if (k % 2 == 1 && halves[k] > 24 && d.pauseSamples == 0) {
            kinds += 'L';
            d.pauseSamples = halves[k] - 24;
            pauseHalf = k;
        } else {
            d.fault = "half " + std::to_string(k) + " is " + std::to_string(halves[k]) + " samples long";
            return d;
        }
    }
    unsigned byte = 0, bits = 0;
    for (size_t k = 0; k < kinds.size();) {
        if (kinds.compare(k, 2, "SS") != 0) {
            d.fault = "bit at half " + std::to_string(k) + " does not begin with a short cycle";
            return d;
        }
        unsigned bit;
        if (kinds.compare(k + 2, 2, "LL") == 0) {
            bit = 0;
        } else if (kinds.compare(k + 2, 4, "SSSS") == 0) {
            bit = 1;
        } else {
            d.fault = "no bit at half " + std::to_string(k);
            return d;
        }
        const size_t next = k + (bit == 1 ? 6 : 4);
        if (d.pauseSamples != 0 && pauseHalf >= k && pauseHalf < next) {
            if (bits != 7 || pauseHalf != next - 1) {
                d.fault = "the pause is not at the end of a byte";
                return d;
            }
            d.pauseAfter = d.bytes.size() + 1;
        }
        k = next;
        byte = byte << 1 | bit;
        if (++bits == 8) {
            d.bytes.push_back(uint8_t(byte));
            byte = bits = 0;
        }
    }
    if (bits != 0)
        d.fault = "the last byte has " + std::to_string(bits) + " bits";
    return d;
}

// The tape's bytes for a block: leader, sync, type, name and 00 (the pause
// follows them), the addresses, the data, the sum and the trailer. Returns
// the number of bytes before the pause in pauseAfter.
Bytes tapeStream(uint8_t type, const std::string &name, uint16_t start, const Bytes &data, size_t &pauseAfter)
{
    Bytes stream(255, 0x80);
    stream.insert(stream.end(), 5, 0xFE);
    stream.push_back(type);
    stream.insert(stream.end(), name.begin(), name.end());
    stream.push_back(0x00);
    pauseAfter = stream.size();
    const uint32_t endAddress = start + uint32_t(data.size());
    const Bytes addresses = {uint8_t(start), uint8_t(start >> 8), uint8_t(endAddress), uint8_t(endAddress >> 8)};
    stream.insert(stream.end(), addresses.begin(), addresses.end());
    stream.insert(stream.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (uint8_t b : addresses)
        sum += b;
    for (uint8_t b : data)
        sum += b;
    stream.push_back(uint8_t(sum));
    stream.push_back(uint8_t(sum >> 8));
    stream.insert(stream.end(), 20, 0x00);
    return stream;
}

// The samples of a WAV file that vztape wrote, after checking its header.
Samples wavSamples(const Bytes &wav)
{
    auto u32 = [&](size_t at) { return uint32_t(wav[at] | wav[at + 1] << 8 | wav[at + 2] << 16 | wav[at + 3] << 24); };
    auto u16 = [&](size_t at) { return unsigned(wav[at] | wav[at + 1] << 8); };
    EXPECT_GE(wav.size(), 44u);
    if (wav.size() < 44)
        return {};
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(u32(4), wav.size() - 8);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1u);     // PCM
    EXPECT_EQ(u16(22), 1u);     // mono
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(u32(28), 88200u);
    EXPECT_EQ(u16(32), 2u);
    EXPECT_EQ(u16(34), 16u);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(u32(40), wav.size() - 44);
    Samples samples;
    for (size_t at = 44; at + 1 < wav.size(); at += 2)
        samples.push_back(int16_t(u16(at)));
    return samples;
}

// Every sample of the library's recording of block.
Samples librarySamples(const VzBlock &block, const TapeSignal &signal)
{
    static TapeBytes tape;
    makeTapeBytes(block, tape);
    Samples samples(tapeSampleCount(tape, signal));
    for (uint32_t i = 0; i < samples.size(); i++)
        samples[i] = tapeSample(tape, i, signal);
    return samples;
}

void expectRecording(const Samples &samples, const Bytes &stream, size_t pauseAfter)
{
    const Decoded d = decode(samples);
    ASSERT_EQ(d.fault, "");
    EXPECT_EQ(d.leadingSilence, 22050u);
    EXPECT_EQ(d.trailingSilence, 22050u);
    EXPECT_EQ(d.pauseAfter, pauseAfter);
    EXPECT_EQ(d.pauseSamples, 132u); // 3 ms
    ASSERT_EQ(d.bytes.size(), stream.size());
    EXPECT_EQ(d.bytes, stream);
}

TEST(TapeRecording, BlocksOfEveryKindReadBack)
{
    Bytes program(300);
    for (size_t i = 0; i < program.size(); i++)
        program[i] = uint8_t(i * 37 + 11);
    const struct {
        const char *what;
        uint8_t type;
        uint8_t name[16];
        uint16_t start;
        Bytes data;
        std::string tapeName;
    } cases[] = {
        {"machine code", 0xF1, {'P', 'I', 'C'}, 0x7D00, program, "PIC"},
        {"BASIC, a name of 16", 0xF0, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'},
         0x7AE9, Bytes(40, 0xFF), "ABCDEFGHIJKLMNOP"},
        {"no name, up to the top of memory", 0xF1, {0, 'X'}, 0xFFF0, Bytes(16, 0x00), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        static VzBlock block;
        block.type = c.type;
        std::copy(c.name, c.name + 16, block.name);
        block.start = c.start;
        block.size = uint32_t(c.data.size());
        std::copy(c.data.begin(), c.data.end(), block.data);
        size_t pauseAfter;
        const Bytes stream = tapeStream(c.type, c.tapeName, c.start, c.data, pauseAfter);
        const Samples samples = librarySamples(block, kTapeDefaultSignal);
        expectRecording(samples, stream, pauseAfter);
        // Inverted, every sample is the other way round.
        const Samples inverted = librarySamples(block, {kTapeDefaultLevel, true, 0});
        ASSERT_EQ(inverted.size(), samples.size());
        for (size_t i = 0; i < samples.size(); i++)
            ASSERT_EQ(inverted[i], -samples[i]) << i;
    }
}

class Tape : public ScratchFolder {
  protected:
    Result run(const std::string &arguments, const std::string &shell = "")
    {
        return runProgram(VZTAPE_BINARY, arguments, shell);
    }
};

// A snapshot of the cat picture as rastik writes it, with or without the
// loader.
Bytes catSnapshot(bool withLoader)
{
    Bytes file = snapshotHeader("CAT");
    if (withLoader)
        file.insert(file.end(), kLoaderAt7D00.begin(), kLoaderAt7D00.end());
    for (size_t i = 0; i < 2048; i++)
        file.push_back(uint8_t(i * 13 + 7));
    return file;
}

TEST_F(Tape, RecordingOfASnapshotWithTheLoader)
{
    const Bytes vz = catSnapshot(true);
    writeFile(path("cat.vz"), vz);
    Result r = run("cat.vz");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // 2,364 bytes of 576 samples, the pause and a second of silence.
    EXPECT_EQ(r.out, "recording of 31.9 seconds in cat.wav\n");
    const Bytes wav = readFile(path("cat.wav"));
    ASSERT_EQ(wav.size(), 44 + 2 * (2364u * 576 + 132 + 44100));
    size_t pauseAfter;
    const Bytes stream = tapeStream(0xF1, "CAT", 0x7D00, Bytes(vz.begin() + 24, vz.end()), pauseAfter);
    expectRecording(wavSamples(wav), stream, pauseAfter);

    // From standard input to standard output; the console text goes to
    // standard error then.
    r = run("- - < cat.vz");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "recording of 31.9 seconds\n");
    EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), wav);
    r = run("-i cat.vz inverted.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    const Samples straight = wavSamples(wav), inverted = wavSamples(readFile(path("inverted.wav")));
    ASSERT_EQ(inverted.size(), straight.size());
    for (size_t i = 0; i < straight.size(); i++)
        ASSERT_EQ(inverted[i], -straight[i]) << i;
}

TEST_F(Tape, SnapshotsWithoutTheLoaderOrWithTheFormerOne)
{
    // Both are written; a line says what the VZ will do with them.
    Bytes former = catSnapshot(true);
    std::copy(kJumpingLoaderAt7D00.begin(), kJumpingLoaderAt7D00.end(), former.begin() + 24);
    std::copy_n("VZF0", 4, former.begin());
    const struct {
        const char *what;
        Bytes vz;
        std::string out;
    } cases[] = {
        {"no loader", catSnapshot(false), "no loader: the VZ will jump into the picture bytes\nrecording of 31.6 seconds in out.wav\n"},
        {"former loader", former,
         "the loader jumps to 191Ah: the VZ goes astray after showing the picture (convert the picture again)\n"
         "recording of 31.9 seconds in out.wav\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path("in.vz"), c.vz);
        const Result r = run("in.vz out.wav");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        size_t pauseAfter;
        const Bytes stream = tapeStream(0xF1, "CAT", 0x7D00, Bytes(c.vz.begin() + 24, c.vz.end()), pauseAfter);
        expectRecording(wavSamples(readFile(path("out.wav"))), stream, pauseAfter);
    }
}

TEST_F(Tape, TextScreenSnapshots)
{
    // The text screen's 512 bytes: bare, the same line as for a bare
    // graphics screen; behind rastik's loader in text mode, none.
    const Bytes textLoader = {0xF3, 0x3A, 0x3B, 0x78, 0xE6, 0xE7, 0xF6, 0x00, 0x32, 0x00, 0x68, 0x21, 0x19,
                              0x7D, 0x11, 0x00, 0x70, 0x01, 0x00, 0x02, 0xED, 0xB0, 0x76, 0x18, 0xFD};
    for (bool withLoader : {false, true}) {
        SCOPED_TRACE(withLoader);
        Bytes vz = snapshotHeader("CAT");
        if (withLoader)
            vz.insert(vz.end(), textLoader.begin(), textLoader.end());
        for (size_t i = 0; i < 512; i++)
            vz.push_back(uint8_t(0x80 | (i * 13 & 0x7F)));
        writeFile(path("in.vz"), vz);
        const Result r = run("in.vz out.wav");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string noLoader = "no loader: the VZ will jump into the picture bytes\n";
        EXPECT_EQ(r.out.rfind(noLoader, 0) == 0, !withLoader) << r.out;
        EXPECT_EQ(r.out.rfind("recording of ", withLoader ? 0 : noLoader.size()), withLoader ? 0 : noLoader.size());
        size_t pauseAfter;
        const Bytes stream = tapeStream(0xF1, "CAT", 0x7D00, Bytes(vz.begin() + 24, vz.end()), pauseAfter);
        expectRecording(wavSamples(readFile(path("out.wav"))), stream, pauseAfter);
    }
}

TEST_F(Tape, RefusesWhatIsNotASnapshot)
{
    Bytes badSignature = catSnapshot(true);
    badSignature[0] = 'W';
    Bytes badType = catSnapshot(true);
    badType[21] = 0xF2;
    Bytes pastTheTop = snapshotHeader("TOP");
    pastTheTop[22] = 0xF0, pastTheTop[23] = 0xFF;
    pastTheTop.insert(pastTheTop.end(), 17, 0x00); // FFF0 to 10000h
    const struct {
        const char *what;
        Bytes vz;
        std::string err;
    } cases[] = {
        {"empty", {}, "not a snapshot in.vz: 0 bytes long, not even a header and one byte\n"},
        {"header alone", snapshotHeader("CAT"), "not a snapshot in.vz: 24 bytes long, not even a header and one byte\n"},
        {"signature", badSignature, "not a snapshot in.vz: it begins with neither 20 20 00 00 nor VZF0\n"},
        {"block type", badType, "not a snapshot in.vz: block type F2, not F0 or F1\n"},
        {"past the top", pastTheTop, "not a snapshot in.vz: its block from $FFF0 runs past FFFFh\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path("in.vz"), c.vz);
        const Result r = run("in.vz");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(files(), std::set<std::string>{"in.vz"});
    }
    // One byte less reaches FFFFh exactly: a snapshot, which no VZ holds.
    pastTheTop.pop_back();
    writeFile(path("in.vz"), pastTheTop);
    const Result r = run("-m24 in.vz");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "will not record a block from FFF0h to FFFFh: its bytes FFF0h-FFFFh are beyond the memory of a "
                     "VZ200 with the 16 KB expansion (up to CFFFh)\non a VZ200 with the 16 KB expansion a block of 16 "
                     "bytes holds by tape when it starts at 7AE8h to CF9Bh\n");
}

// vztape records a block that holds by tape on the machine -m names (a
// VZ200 by default), and refuses one that a load would damage, at each
// edge: BASIC's area below 7AE8h, the stack above the last RAM byte less 55h,
// the memory.
TEST_F(Tape, RefusesABlockATapeLoadWouldDamage)
{
    const std::string basic = "loaded from tape, BASIC's area 7800h-7AE7h overwrites its bytes ";
    const struct {
        const char *options;
        uint16_t start;
        bool recorded;
        std::string firstLine; // of the refusal, after "will not record a block from ..: "
        const char *advice;    // its end: the larger machines than the one given, none for BASIC's area
    } cases[] = {
        {"", 0x7AE8, true, "", ""},
        {"", 0x7AE7, false, basic + "7AE7h-7AE7h: start it at 7AE8h or above", "to 8792h\n"},
        {"-m16", 0x7800, false, basic + "7800h-7AE7h: start it at 7AE8h or above", "to AF92h\n"},
        {"", 0x8792, true, "", ""}, // the last byte at 8FAAh
        {"", 0x8793, false, "loaded from tape on a VZ200 with 8 KB, BASIC's stack at 8FABh-8FFFh overwrites its "
                            "bytes 8FABh-8FABh: end it at 8FAAh or below",
         "to 8792h (-m16 or -m24 for a machine with more memory)\n"},
        {"-m8", 0x87E8, false, "its bytes 9000h-9000h are beyond the memory of a VZ200 with 8 KB (up to 8FFFh)",
         "to 8792h (-m16 or -m24 for a machine with more memory)\n"},
        {"-m16", 0x8793, true, "", ""},
        {"-m16", 0xAF92, true, "", ""},
        {"-m16", 0xAF93, false, "loaded from tape on a VZ300 with 16 KB, BASIC's stack at B7ABh-B7FFh overwrites "
                                "its bytes B7ABh-B7ABh: end it at B7AAh or below",
         "to AF92h (-m24 for a machine with more memory)\n"},
        {"-m24", 0xAF93, true, "", ""},
        {"-m24", 0xC792, true, "", ""},
        {"-m24", 0xC793, false, "loaded from tape on a VZ200 with the 16 KB expansion, BASIC's stack at CFABh-CFFFh "
                                "overwrites its bytes CFABh-CFABh: end it at CFAAh or below", "to C792h\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + std::to_string(c.start));
        Bytes vz = catSnapshot(true);
        vz[22] = uint8_t(c.start);
        vz[23] = uint8_t(c.start >> 8);
        writeFile(path("cat.vz"), vz);
        std::remove(path("cat.wav").c_str());
        const Result r = run(std::string(c.options) + " cat.vz");
        if (c.recorded) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        char from[64];
        std::snprintf(from, sizeof from, "will not record a block from %04Xh to %04Xh: ", c.start, c.start + 2072);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), from + c.firstLine);
        const std::string advice = c.advice;
        EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), advice.size())), advice);
        EXPECT_EQ(files(), std::set<std::string>{"cat.vz"});
    }
}

TEST_F(Tape, UsageAndRunErrors)
{
    const std::string kUsage =
        "usage: vztape [options] snapshot.vz [recording.wav]\n"
        "write a VZ snapshot as a recording to play into the VZ's tape socket (CRUN).\n"
        "options:\n"
        "-i\tinvert the polarity, for sound outputs that invert it (def. off)\n"
        "-gDB\tthe peak level in dBFS, -40 to 0 (def. -6)\n"
        "-tSECONDS\ta leading tone to set a deck's recording level by, 1 to 60 seconds (def. none)\n"
        "-mKB\tthe VZ's RAM: 8 (a VZ200), 16 (a VZ300), 24 (a VZ200 with the 16 KB expansion) (def. 8)\n"
        "-h\tprint this text (also --help); --version prints the version\n"
        "\"-\" as snapshot reads standard input, as recording writes standard output.\n";
    Result r = run("-h");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kUsage);
    r = run("--help in.vz");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kUsage);
    r = run("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "vztape " RASTIK_VERSION "\n");

    writeFile(path("in.vz"), catSnapshot(true));
    const struct {
        std::string arguments, err;
    } cases[] = {
        {"", kUsage},
        {"-i", kUsage},
        {"-x in.vz", "unknown option -x\n"},
        {"-ix in.vz", "unknown option -ix\n"},
        {"-i --quiet in.vz", "unknown option --quiet\n"},
        {"\"$(printf '\\033]0;x\\007\\033[2Jy.vz')\"", "cannot open \\x1B]0;x\\x07\\x1B[2Jy.vz: No such file or directory\n"},
        {"in.vz a.wav \"$(printf 'b\\033[2J')\"", "too many arguments b\\x1B[2J\n"},
        {"in.vz a.wav b.wav", "too many arguments b.wav\n"},
        {"missing.vz", "cannot open missing.vz: No such file or directory\n"},
        {".", "cannot read .: Is a directory\n"},
        {"in.vz nowhere/a.wav", "cannot create nowhere/a.wav: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        r = run(c.arguments);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(files(), std::set<std::string>{"in.vz"});
    }
}

} // namespace

// The recording's level and timing read back from vztape's WAV: every half
// of 12 or 24 samples (272 or 544 us) with its first and last sample at a
// third of the peak and the rest at the peak, the pause's low stretch falling
// from a third to the peak; the peak -6 dBFS by default,
// as -g says otherwise; -t's tone of short cycles at the same level before
// the half second of silence.
TEST_F(Tape, LevelToneAndTimingReadBack)
{
    writeFile(path("cat.vz"), catSnapshot(true));
    const struct {
        const char *options;
        int peak;
        size_t toneSamples;
    } cases[] = {
        {"", 16384, 0},
        {"-g-6", 16384, 0},
        {"-g12", 8231, 0},
        {"-g-40", 328, 0},
        {"-g0", 32767, 0},
        {"-g-20 -t2", 3277, 2 * 44100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        const Result r = run(std::string(c.options) + " cat.vz");
        ASSERT_EQ(r.status, 0) << r.err;
        Samples samples = wavSamples(readFile(path("cat.wav")));
        ASSERT_GT(samples.size(), c.toneSamples);
        for (size_t i = 0; i < c.toneSamples; i++) {
            const int edge = i % 12 == 0 || i % 12 == 11;
            const int want = (edge ? int(std::lround(c.peak / 3.0)) : c.peak) * (i / 12 % 2 == 0 ? 1 : -1);
            ASSERT_EQ(samples[i], want) << i;
        }
        samples.erase(samples.begin(), samples.begin() + long(c.toneSamples));
        // Every half: its length, and its samples' sizes.
        size_t i = 22050, halves = 0, pauses = 0;
        while (i < samples.size() - 22050) {
            const bool positive = samples[i] > 0;
            size_t j = i;
            while (j < samples.size() && samples[j] != 0 && (samples[j] > 0) == positive)
                j++;
            const size_t length = j - i;
            // The pause: one low half of 24 and 132 samples.
            pauses += !positive && length == 24 + 132;
            ASSERT_TRUE(length == 12 || length == 24 || (!positive && length == 24 + 132))
                << "half at " << i << ": " << length;
            const int third = int(std::lround(c.peak / 3.0));
            if (length == 24 + 132) {
                // The pause's stretch falls from a third to the peak in
                // small steps and never rises on the way: a high-pass turns
                // a step into ringing and a rise into a half the ROM reads.
                for (size_t k = i + 1; k + 1 < j; k++) {
                    ASSERT_LE(samples[k], samples[k - 1]) << k;
                    ASSERT_LE(samples[k - 1] - samples[k], c.peak / 32 + 1) << k;
                }
                EXPECT_EQ(-samples[i], third);
                EXPECT_EQ(-samples[j - 2], c.peak);
                EXPECT_EQ(-samples[j - 1], third);
            } else {
                for (size_t k = i; k < j; k++) {
                    const int size = positive ? samples[k] : -samples[k];
                    const bool edge = k == i || k + 1 == j;
                    ASSERT_EQ(size, edge ? third : c.peak) << k;
                }
            }
            halves++;
            i = j;
        }
        EXPECT_GT(halves, 2364u * 8 * 4);
        EXPECT_EQ(pauses, 1u);
    }
}
