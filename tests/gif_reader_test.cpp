// The GIF reader on fixtures written by giflib and on LZW codes of the
// tests' own: the first frame on its screen, every code size and kind of
// code, and the codes it refuses.
#include "formats/gif_reader.h"

#include "collected_rows.h"
#include "picture_writers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(GifReader, FirstFrameOnTheScreenWithItsTransparentIndex)
{
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        const TestGif g = twoFrameGif(interlaced);
        const Bytes file = makeGif(g);
        saveSeed(file);
        const Read r = readBytes(readGif, file);
        expectPicture(r, 10, 9, [&](uint32_t x, uint32_t y) {
            if (x < 2 || y < 1 || x >= 9 || y >= 8)
                return kBackground;
            const uint8_t index = g.frames[0].index(x - 2, y - 1);
            return index == 1 ? kBackground : g.palette[index];
        });
        EXPECT_STREQ(r.result.note, "only the first frame is read");
        EXPECT_STREQ(r.result.lines[r.result.lineCount - 1].field, "frames");
        EXPECT_STREQ(r.result.lines[r.result.lineCount - 1].value, "2");
    }
}

TEST(GifReader, ScreenMuchLargerThanTheFrameGivesTheFrameAlone)
{
    const struct {
        uint32_t screenWidth, screenHeight, left, top;
        uint32_t width, height; // of the picture given
    } cases[] = {
        {20, 20, 0, 0, 20, 20},      // a quarter of the screen: on the screen
        {21, 20, 0, 0, 10, 10},      // less than a quarter
        {65535, 65535, 5, 5, 10, 10},
        {20, 20, 15, 0, 10, 10},     // reaching beyond the screen
    };
    for (const auto &c : cases) {
        TestGif g;
        g.width = c.screenWidth, g.height = c.screenHeight;
        g.palette = {0x112233, 0x445566};
        TestGifFrame frame;
        frame.left = c.left, frame.top = c.top, frame.width = 10, frame.height = 10;
        frame.index = [](uint32_t x, uint32_t) { return uint8_t(x % 2); };
        g.frames = {frame};
        const Read r = readBytes(readGif, makeGif(g));
        const uint32_t left = c.width == 10 ? 0 : c.left, top = c.width == 10 ? 0 : c.top;
        expectPicture(r, c.width, c.height, [&](uint32_t x, uint32_t y) {
            if (x < left || y < top || x >= left + 10 || y >= top + 10)
                return kBackground;
            return g.palette[(x - left) % 2];
        });
    }
}

// Frames of every shape that giflib's encoder makes codes for: tiny ones,
// uneven interlace passes, random pixels that fill the code table (and so
// its clear codes), long runs whose strings cross rows, two colours.
TEST(GifReader, EveryFrameDecodesToItsIndices)
{
    const struct {
        uint32_t width, height;
        bool interlaced;
        unsigned colours;
        int pattern; // 0 random, 1 long runs, 2 stripes
    } cases[] = {
        {1, 1, false, 2, 0},    {1, 1, true, 4, 0},     {3, 2, true, 4, 2},     {7, 13, true, 16, 0},
        {300, 200, false, 256, 0}, {300, 201, true, 256, 0}, {500, 10, false, 2, 1}, {64, 64, false, 2, 2},
        {2000, 3, false, 4, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " pattern " +
                     std::to_string(c.pattern) + (c.interlaced ? " interlaced" : ""));
        TestGif g;
        g.width = c.width, g.height = c.height;
        for (unsigned i = 0; i < c.colours; i++)
            g.palette.push_back(i * 0x010101 ^ (i * 37 % 256) << 16);
        TestGifFrame frame;
        frame.width = c.width, frame.height = c.height, frame.interlaced = c.interlaced;
        const unsigned colours = c.colours;
        const int pattern = c.pattern;
        frame.index = [colours, pattern](uint32_t x, uint32_t y) {
            if (pattern == 1)
                return uint8_t((x + y) / 700 % colours);
            if (pattern == 2)
                return uint8_t(x / 3 % colours);
            return uint8_t((x * 2654435761u ^ y * 40503u) % 7919 % colours);
        };
        g.frames = {frame};
        const Bytes file = makeGif(g);
        saveSeed(file);
        expectPicture(readBytes(readGif, file), c.width, c.height,
                      [&](uint32_t x, uint32_t y) { return g.palette[frame.index(x, y)]; });
    }
}

// GIF's LZW codes packed as a frame's data, the first bit lowest, each code
// as wide as a decoder reads it: codeSize + 1 bits after a clear code, one
// more each time the codes defined reach a power of two, at most 12. The
// first code after a clear code defines none.
Bytes packCodes(unsigned codeSize, const std::vector<unsigned> &codes)
{
    const unsigned clear = 1u << codeSize;
    unsigned bits = codeSize + 1, defined = clear + 2;
    bool first = true;
    Bytes data;
    uint64_t buffer = 0;
    unsigned held = 0;
    for (unsigned code : codes) {
        buffer |= uint64_t{code} << held;
        for (held += bits; held >= 8; held -= 8, buffer >>= 8)
            data.push_back(uint8_t(buffer));
        if (code == clear) {
            bits = codeSize + 1, defined = clear + 2, first = true;
        } else if (first) {
            first = false;
        } else if (defined < 4096 && ++defined == 1u << bits && bits < 12) {
            bits++;
        }
    }
    if (held > 0)
        data.push_back(uint8_t(buffer));
    return data;
}

// The codes of indices by greedy LZW between a clear code and the end code:
// a clear code after every clearEvery codes (0: none) and, if clearWhenFull,
// when the table holds 4096 codes; else the full table's codes go on being
// used as they are.
std::vector<unsigned> lzwCodes(const Bytes &indices, unsigned codeSize, unsigned clearEvery, bool clearWhenFull)
{
    const unsigned clear = 1u << codeSize;
    std::vector<unsigned> codes = {clear};
    std::map<std::pair<unsigned, uint8_t>, unsigned> table; // (string, index) to code
    unsigned next = clear + 2, sinceClear = 0;
    int string = -1;
    for (uint8_t index : indices) {
        const auto longer = table.find({unsigned(string), index});
        if (string < 0 || longer != table.end()) {
            string = string < 0 ? index : int(longer->second);
            continue;
        }
        codes.push_back(unsigned(string));
        if (next < 4096)
            table[{unsigned(string), index}] = next++;
        if (++sinceClear == clearEvery || (clearWhenFull && next == 4096)) {
            codes.push_back(clear);
            table.clear();
            next = clear + 2, sinceClear = 0;
        }
        string = index;
    }
    codes.push_back(unsigned(string));
    codes.push_back(clear + 1);
    return codes;
}

TestGif gifOfCodes(uint32_t width, uint32_t height, unsigned codeSize, bool interlaced, const std::vector<unsigned> &codes)
{
    TestGif g;
    g.width = width, g.height = height;
    for (unsigned i = 0; i < 1u << codeSize; i++)
        g.palette.push_back(i * 0x010101 ^ (i * 37 % 256) << 16);
    TestGifFrame frame;
    frame.width = width, frame.height = height, frame.interlaced = interlaced;
    frame.data = packCodes(codeSize, codes);
    g.frames = {frame};
    return g;
}

// The tests' own codes, also in ways that the library's encoder never
// writes them: strings of every length (a run of one index makes each code
// one index longer than the last, and each the code being defined), so of
// 8, 9, 16 and 17 indices, crossing row ends and many rows at once; a table
// that stays full without a clear code; clear codes in the middle of rows;
// strings and codes that go on past the frame's end; sub-blocks of 1, 7, 8
// and 9 bytes, around the 8 bytes read at once.
TEST(GifReader, CodesOfEveryKindDecodeToTheirIndices)
{
    enum Pattern { oneIndex, random, bands };
    const struct {
        uint32_t width, height;
        bool interlaced;
        unsigned codeSize;
        Pattern pattern;
        unsigned clearEvery;
        bool clearWhenFull;
        uint32_t pastTheEnd; // indices coded after the frame's
        unsigned subBlock;
    } cases[] = {
        {9, 40, false, 2, oneIndex, 0, true, 0, 255},
        {8, 600, false, 2, oneIndex, 0, true, 0, 255},
        {16, 33, true, 2, oneIndex, 0, true, 0, 255},
        {1, 300, false, 3, oneIndex, 0, true, 0, 255},
        {100, 100, false, 8, random, 0, false, 0, 255},  // full after 3,839 codes, then 5,736 more
        {300, 200, true, 2, random, 0, false, 0, 255},
        {100, 100, false, 8, random, 777, true, 0, 255},
        {37, 50, true, 3, bands, 50, false, 0, 255},
        {10, 10, false, 2, oneIndex, 0, true, 500, 255},
        {64, 48, true, 8, bands, 0, true, 3000, 255},
        {64, 48, false, 8, random, 0, true, 0, 1},
        {64, 48, false, 8, bands, 0, true, 0, 7},
        {64, 48, false, 4, random, 0, true, 0, 8},
        {64, 48, true, 5, bands, 0, true, 0, 9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " code size " +
                     std::to_string(c.codeSize) + " pattern " + std::to_string(c.pattern) + " clear every " +
                     std::to_string(c.clearEvery) + " sub-block " + std::to_string(c.subBlock));
        const uint32_t colours = 1u << c.codeSize, count = c.width * c.height + c.pastTheEnd;
        Bytes indices(count);
        for (uint32_t i = 0; i < count; i++) {
            const uint32_t x = i % c.width, y = i / c.width;
            uint32_t hash = i * 2654435761u;
            hash = (hash ^ hash >> 15) * 2246822519u;
            hash ^= hash >> 13;
            indices[i] = c.pattern == oneIndex ? 1
                         : c.pattern == random ? uint8_t(hash % colours)
                                               : uint8_t((x / 5 + y / 3 + hash % 2) % colours);
        }
        TestGif g = gifOfCodes(c.width, c.height, c.codeSize, c.interlaced,
                               lzwCodes(indices, c.codeSize, c.clearEvery, c.clearWhenFull));
        g.frames[0].subBlock = c.subBlock;
        const Bytes file = makeGif(g);
        saveSeed(file);
        // Rows are stored in the file's order; indices are in that order too.
        std::vector<uint32_t> storedRow(c.height);
        uint32_t stored = 0;
        for (uint32_t pass = 0; pass < (c.interlaced ? 4u : 1u); pass++) {
            const uint32_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (uint32_t y = c.interlaced ? start[pass] : 0; y < c.height; y += c.interlaced ? step[pass] : 1)
                storedRow[y] = stored++;
        }
        expectPicture(readBytes(readGif, file), c.width, c.height, [&](uint32_t x, uint32_t y) {
            return g.palette[indices[size_t(storedRow[y]) * c.width + x]];
        });
    }
}

// Codes a decoder must refuse, and those it must take, on a frame of 4 x 2
// at code size 2: clear code 4, end code 5, codes defined from 6 on.
TEST(GifReader, CodesOutsideTheTableAreRefused)
{
    const struct {
        std::vector<unsigned> codes;
        bool read;
    } cases[] = {
        {{4, 0, 6, 7, 1, 1, 5}, true},       // 0, 00, 000 (each the code being defined), 1, 1
        {{4, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3}, true}, // clear codes again; no end code once the frame is full
        {{4, 0, 1, 2, 3, 0, 1, 2, 3, 7, 8, 4095}, true}, // codes after the frame's end are not read
        {{4, 6, 0, 1, 2, 3, 0, 1, 2, 5}, false}, // the first code after a clear code: only an index
        {{4, 0, 1, 4, 7, 1, 2, 3, 0, 1, 5}, false},
        {{4, 0, 7, 1, 2, 3, 0, 1, 5}, false}, // beyond the code being defined
        {{4, 0, 1, 2, 3, 0, 1, 5}, false},     // the end code before the frame's end
        {{4, 0, 1, 2}, false},                 // the data end before it
        {{5}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.codes));
        const Bytes file = makeGif(gifOfCodes(4, 2, 2, false, c.codes));
        saveSeed(file);
        const Read r = readBytes(readGif, file);
        if (c.read) {
            EXPECT_EQ(r.result.fault.code, FaultCode::none) << r.result.fault.message;
        } else {
            EXPECT_EQ(r.result.fault.code, FaultCode::refused);
            EXPECT_STREQ(r.result.fault.message, "bad GIF file: the frame's data are broken");
        }
    }
    // 0, 00, 000, 1, 1 as the codes say.
    const TestGif g = gifOfCodes(4, 2, 2, false, cases[0].codes);
    expectPicture(readBytes(readGif, makeGif(g)), 4, 2,
                  [&](uint32_t x, uint32_t y) { return g.palette[y == 1 && x >= 2 ? 1 : 0]; });
}

// The table's last code, 4095, is defined as the table fills, and the codes
// after it are read at 12 bits, defining none: a clear code may come late.
TEST(GifReader, AFullTableKeepsItsCodesUntilAClearCode)
{
    // Literals 0 1 2 3 0 1 ...: each after the first defines a code of two
    // indices, 6 = (0 1), 7 = (1 2), ... 4095 = (1 2), and fills the table.
    std::vector<unsigned> codes = {4};
    Bytes indices;
    for (unsigned i = 0; i < 4091; i++) {
        codes.push_back(i % 4);
        indices.push_back(uint8_t(i % 4));
    }
    for (unsigned code : {4095u, 4094u, 6u})
        for (unsigned k = 0; k < 2; k++)
            indices.push_back(uint8_t((code - 6 + k) % 4));
    codes.insert(codes.end(), {4095, 4094, 6, 4, 3, 6, 5}); // then a clear code, 3 and (3 3)
    indices.insert(indices.end(), {3, 3, 3});
    const TestGif g = gifOfCodes(205, 20, 2, false, codes);
    ASSERT_EQ(indices.size(), 205u * 20);
    expectPicture(readBytes(readGif, makeGif(g)), 205, 20,
                  [&](uint32_t x, uint32_t y) { return g.palette[indices[y * 205 + x]]; });
}

// One fixture of every reader, for the refusals.
} // namespace
