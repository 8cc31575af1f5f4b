// The PNG and JPEG readers on fixtures written by the libraries themselves:
// every kind gives the pixels it holds, laid over the background where
// transparent, upright.
#include "formats/byte_source.h"
#include "formats/gif_reader.h"
#include "formats/jpeg_reader.h"
#include "formats/picture_format.h"
#include "formats/png_reader.h"

#include "collected_rows.h"
#include "picture_writers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <zlib.h>

namespace {

TEST(PictureFormat, ToldByTheFirstBytes)
{
    const struct {
        std::string bytes;
        PictureFormat format;
    } cases[] = {
        {"BM", PictureFormat::bmp},           {"\x89PNG\r\n", PictureFormat::png},
        {"\xFF\xD8\xFF\xE0", PictureFormat::jpeg}, {"GIF87a", PictureFormat::gif},
        {"GIF89a", PictureFormat::gif},       {"GIF88a", PictureFormat::unknown},
        {"GIF8", PictureFormat::unknown},     {"\xFF\xD8", PictureFormat::unknown},
        {"\x89PN", PictureFormat::unknown},   {"B", PictureFormat::unknown},
        {"", PictureFormat::unknown},         {"PNG", PictureFormat::unknown},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tellPictureFormat(reinterpret_cast<const uint8_t *>(c.bytes.data()), c.bytes.size()), c.format)
            << c.bytes;
}

// A 13 x 11 test pattern (odd, so that interlace passes are uneven), each
// channel its own function of the place, at the depth's full range.
uint16_t patternSample(uint32_t x, uint32_t y, unsigned c, int depth)
{
    const uint32_t top = (1u << depth) - 1;
    return uint16_t((x * 37 + y * 91 + c * 53) % (top + 1));
}

uint8_t toByte(uint32_t value, int depth)
{
    return depth == 16 ? uint8_t(value / 257) : uint8_t(value * 255 / ((1u << depth) - 1));
}

TEST(PngReader, EveryColourTypeAndDepth)
{
    struct Case {
        const char *name;
        int colourType, depth;
        bool interlaced;
    };
    const Case cases[] = {
        {"grey 1", 0, 1, false},  {"grey 2", 0, 2, false},     {"grey 4", 0, 4, false},
        {"grey 8", 0, 8, false},  {"grey 16", 0, 16, false},   {"RGB 8", 2, 8, false},
        {"RGB 16", 2, 16, false}, {"palette 1", 3, 1, false},  {"palette 2", 3, 2, false},
        {"palette 4", 3, 4, false}, {"palette 8", 3, 8, false}, {"grey alpha 8", 4, 8, false},
        {"grey alpha 16", 4, 16, false}, {"RGBA 8", 6, 8, false}, {"RGBA 16", 6, 16, false},
        {"RGB 8 interlaced", 2, 8, true}, {"palette 2 interlaced", 3, 2, true},
        {"RGBA 16 interlaced", 6, 16, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestPng p;
        p.width = 13, p.height = 11;
        p.colourType = c.colourType, p.depth = c.depth, p.interlaced = c.interlaced;
        // 16-bit samples are byte values times 257, which every rounding
        // to 8 bits gives back exactly.
        const int depth = c.depth;
        p.sample = [depth](uint32_t x, uint32_t y, unsigned ch) -> uint16_t {
            return depth == 16 ? uint16_t(patternSample(x, y, ch, 8) * 257) : patternSample(x, y, ch, depth);
        };
        const unsigned entries = c.colourType == 3 ? 1u << c.depth : 0;
        for (unsigned i = 0; i < entries; i++) {
            p.palette.push_back(0x010000 * (i * 7 % 256) + 0x0100 * (i * 13 % 256) + (255 - i));
            p.paletteAlpha.push_back(uint8_t(i * 85)); // transparent, part and opaque entries
        }
        const Bytes file = makePng(p);
        saveSeed(file);
        const Read r = readBytes(readPng, file);
        expectPicture(r, 13, 11, [&](uint32_t x, uint32_t y) -> uint32_t {
            auto byteOf = [&](unsigned ch) { return c.depth == 16 ? uint32_t(p.sample(x, y, ch) / 257) : uint32_t(toByte(p.sample(x, y, ch), c.depth)); };
            switch (c.colourType) {
            case 0:
                return byteOf(0) * 0x010101;
            case 2:
                return byteOf(0) << 16 | byteOf(1) << 8 | byteOf(2);
            case 3: {
                const unsigned index = p.sample(x, y, 0);
                return over(p.palette[index], p.paletteAlpha[index], kBackground);
            }
            case 4:
                return over(byteOf(0) * 0x010101, byteOf(1), kBackground);
            default:
                return over(byteOf(0) << 16 | byteOf(1) << 8 | byteOf(2), byteOf(3), kBackground);
            }
        });
        EXPECT_STREQ(r.result.formatName, "PNG");
    }
}

// Adam7 hands a row's pixels over in several passes; each row must still
// reach the stream whole, and once, at every size the passes fall unevenly
// on (a width of 1 has no pass 6, a height of 1 no pass 7).
TEST(PngReader, InterlacedRowsComeWholeAtEverySize)
{
    for (uint32_t width : {1u, 2u, 3u, 5u, 8u, 9u, 17u})
        for (uint32_t height : {1u, 2u, 3u, 5u, 8u, 9u, 17u}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            TestPng p;
            p.width = width, p.height = height, p.interlaced = true;
            p.sample = [](uint32_t x, uint32_t y, unsigned ch) { return patternSample(x, y, ch, 8); };
            const Read r = readBytes(readPng, makePng(p));
            expectPicture(r, width, height, [](uint32_t x, uint32_t y) {
                return uint32_t(patternSample(x, y, 0, 8)) << 16 | uint32_t(patternSample(x, y, 1, 8)) << 8 |
                       patternSample(x, y, 2, 8);
            });
        }
}

// An interlaced picture is refused above the quarter of it that waits for
// the last passes (48 MiB), at the header, before any row.
TEST(PngReader, InterlacedPictureAboveItsBoundIsRefused)
{
    const struct {
        uint32_t width, height;
        bool refused;
    } cases[] = {{8192, 8192, false}, {8193, 8192, true}, {65535, 1024, false}, {65535, 1025, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        TestPng p;
        p.width = 1, p.height = 1, p.interlaced = true;
        p.sample = [](uint32_t, uint32_t, unsigned) { return uint16_t(0); };
        Bytes file = makePng(p);
        // The size in IHDR (bytes 16 to 23) and its CRC (29 to 32).
        for (int i = 0; i < 4; i++) {
            file[16 + i] = uint8_t(c.width >> (24 - 8 * i));
            file[20 + i] = uint8_t(c.height >> (24 - 8 * i));
        }
        const uint32_t crc = uint32_t(crc32(0, file.data() + 12, 17));
        for (int i = 0; i < 4; i++)
            file[29 + i] = uint8_t(crc >> (24 - 8 * i));
        const Read r = readBytes(readPng, file);
        if (c.refused) {
            EXPECT_EQ(r.result.fault.code, FaultCode::refused);
            EXPECT_EQ(std::string(r.result.fault.message),
                      "interlaced PNG too large: " + std::to_string(c.width) + " x " + std::to_string(c.height) +
                          " pixels, at most 67108864 (8192 x 8192) read interlaced");
            EXPECT_EQ(r.picture.width, 0u); // refused before the rows began
        } else {
            // Begun; then the one pixel's data are far too few.
            EXPECT_EQ(r.picture.width, c.width) << r.result.fault.message;
            EXPECT_NE(r.result.fault.code, FaultCode::none);
        }
    }
}

TEST(PngReader, KeyColourOfGreyAndRgbIsTransparent)
{
    for (int colourType : {0, 2})
        for (int depth : {8, 16}) {
            SCOPED_TRACE(colourType * 100 + depth);
            TestPng p;
            p.colourType = colourType, p.depth = depth;
            const uint16_t one = depth == 16 ? 257 : 1;
            p.sample = [one](uint32_t x, uint32_t y, unsigned) { return uint16_t((x + y) % 3 * 100 * one); };
            p.keyColour.assign(colourType == 0 ? 1 : 3, uint16_t(100 * one));
            const Bytes file = makePng(p);
            saveSeed(file);
            expectPicture(readBytes(readPng, file), 8, 4, [](uint32_t x, uint32_t y) {
                const uint32_t v = (x + y) % 3 * 100;
                return v == 100 ? kBackground : v * 0x010101;
            });
        }
}

TEST(PngReader, ReportsWhatTheFileSays)
{
    TestPng p;
    p.width = 5, p.height = 3, p.colourType = 3, p.depth = 4, p.interlaced = true;
    p.palette.assign(16, 0x808080);
    p.paletteAlpha = {0};
    p.sample = [](uint32_t, uint32_t, unsigned) { return uint16_t(0); };
    const Read r = readBytes(readPng, makePng(p));
    ASSERT_EQ(r.result.lineCount, 6u);
    const char *expected[][2] = {{"width", "5"},         {"height", "3"},      {"colour type", "3 (palette)"},
                                 {"bit depth", "4"},     {"interlace", "Adam7"}, {"transparency", "tRNS"}};
    for (unsigned i = 0; i < 6; i++) {
        EXPECT_STREQ(r.result.lines[i].field, expected[i][0]);
        EXPECT_STREQ(r.result.lines[i].value, expected[i][1]);
    }
}

// Four flat quadrants, 8 x 8 blocks each at least, so that JPEG keeps them.
uint32_t quadrant(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    static const uint32_t kColours[4] = {0xF00000, 0x00F000, 0x0000F0, 0xF0F0F0};
    return kColours[(x * 2 / width) + 2 * (y * 2 / height)];
}

// Where the upright picture's pixel (x, y) lies in the stored one, for
// each EXIF orientation (stored width w and height h).
void storedPlace(unsigned orientation, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t &sx, uint32_t &sy)
{
    switch (orientation) {
    case 2: sx = w - 1 - x, sy = y; break;
    case 3: sx = w - 1 - x, sy = h - 1 - y; break;
    case 4: sx = x, sy = h - 1 - y; break;
    case 5: sx = y, sy = x; break;
    case 6: sx = y, sy = h - 1 - x; break;
    case 7: sx = w - 1 - y, sy = h - 1 - x; break;
    case 8: sx = w - 1 - y, sy = x; break;
    default: sx = x, sy = y; break;
    }
}

TEST(JpegReader, EveryKindComesOutUpright)
{
    struct Case {
        JpegKind kind;
        bool progressive;
        unsigned orientation;
    };
    std::vector<Case> cases;
    for (unsigned o = 0; o <= 8; o++)
        cases.push_back({JpegKind::colour, false, o});
    for (JpegKind kind : {JpegKind::grey, JpegKind::colour, JpegKind::cmyk, JpegKind::ycck})
        for (bool progressive : {false, true})
            cases.push_back({kind, progressive, 6});
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.kind) * 100 + int(c.progressive) * 10 + int(c.orientation));
        TestJpeg j;
        j.width = 48, j.height = 32;
        j.kind = c.kind, j.progressive = c.progressive, j.orientation = c.orientation;
        const bool grey = c.kind == JpegKind::grey;
        auto stored = [grey](uint32_t x, uint32_t y) {
            const uint32_t colour = quadrant(x, y, 48, 32);
            return grey ? (colour >> 16 | colour >> 8 | colour) % 256 * 0x010101 : colour;
        };
        j.pixel = stored;
        const Bytes file = makeJpeg(j);
        saveSeed(file);
        const bool turned = c.orientation >= 5;
        const Read r = readBytes(readJpeg, file);
        expectPicture(r, turned ? 32 : 48, turned ? 48 : 32, [&](uint32_t x, uint32_t y) {
            uint32_t sx, sy;
            storedPlace(c.orientation, x, y, 48, 32, sx, sy);
            return stored(sx, sy);
        }, 6);
    }
}

// Baseline and progressive, small enough to seed the fuzzers' runs of the
// DC decoders.
TEST(JpegReader, LargePictureIsDecodedAtAnEighth)
{
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        TestJpeg j;
        j.width = 2048, j.height = 1536, j.quality = progressive ? 50 : 90, j.progressive = progressive;
        j.pixel = [](uint32_t x, uint32_t y) { return quadrant(x, y, 2048, 1536); };
        const Bytes file = makeJpeg(j);
        saveSeed(file);
        const Read r = readBytes(readJpeg, file);
        expectPicture(r, 256, 192, [](uint32_t x, uint32_t y) { return quadrant(x, y, 256, 192); }, 6);
        EXPECT_STREQ(r.result.lines[6].field, "scale");
        EXPECT_STREQ(r.result.lines[6].value, "1/8");
    }
}

// Pictures large enough to be read at an eighth, in each sampling, baseline
// and progressive, with and without restart markers, sizes that end inside
// an MCU: smooth ramps, and a patch of grain whose blocks hold AC codes of
// every length. Made once for the run.
struct EighthCase {
    const char *name;
    JpegKind kind;
    unsigned lumaAcross, lumaDown, restartInterval;
    bool optimiseCoding;
    unsigned orientation; // 6 and 8 store the picture standing
    bool progressive, dcScanPerComponent;
};

const EighthCase kEighthCases[] = {
    {"grey", JpegKind::grey, 1, 1, 0, false, 0, false, false},
    {"grey, restarts, turned", JpegKind::grey, 1, 1, 11, true, 6, false, false},
    {"4:4:4, restarts", JpegKind::colour, 1, 1, 7, false, 0, false, false},
    {"4:2:2, mirrored", JpegKind::colour, 2, 1, 0, true, 3, false, false},
    {"4:4:0, restarts", JpegKind::colour, 1, 2, 3, false, 0, false, false},
    {"4:2:0, restarts", JpegKind::colour, 2, 2, 5, false, 0, false, false},
    {"4:2:0, turned", JpegKind::colour, 2, 2, 0, true, 8, false, false},
    {"4:2:0, progressive", JpegKind::colour, 2, 2, 0, false, 0, true, false},
    {"4:2:0, progressive, a DC scan per component, restarts", JpegKind::colour, 2, 2, 6, false, 0, true, true},
    {"grey, progressive", JpegKind::grey, 1, 1, 0, false, 0, true, false},
    {"4:4:4, progressive, restarts", JpegKind::colour, 1, 1, 7, false, 0, true, false},
    {"4:2:2, progressive, a DC scan per component, restarts", JpegKind::colour, 2, 1, 5, true, 0, true, true},
    {"4:4:0, progressive, turned", JpegKind::colour, 1, 2, 0, false, 6, true, false},
    {"grey, progressive, a DC scan of its own, restarts", JpegKind::grey, 1, 1, 9, true, 0, true, true},
};

constexpr uint32_t kEighthWidth = 2050, kEighthHeight = 1545;

uint32_t eighthPixel(uint32_t x, uint32_t y)
{
    if (x >= 64 && x < 160 && y >= 40 && y < 104)
        return (x * 2654435761u ^ y * 40503u) >> 7 & 0xFFFFFF;
    return (x / 9 % 256) << 16 | (y / 7 % 256) << 8 | (x + y) / 15 % 256;
}

const std::vector<Bytes> &eighthFixtures()
{
    static const std::vector<Bytes> files = [] {
        std::vector<Bytes> made;
        for (const EighthCase &c : kEighthCases) {
            TestJpeg j;
            const bool standing = c.orientation >= 5;
            j.width = standing ? kEighthHeight : kEighthWidth;
            j.height = standing ? kEighthWidth : kEighthHeight;
            j.kind = c.kind, j.quality = 90, j.orientation = c.orientation;
            j.lumaAcross = c.lumaAcross, j.lumaDown = c.lumaDown;
            j.restartInterval = c.restartInterval, j.optimiseCoding = c.optimiseCoding;
            j.progressive = c.progressive;
            j.dcScanPerComponent = c.dcScanPerComponent;
            j.pixel = eighthPixel;
            made.push_back(makeJpeg(j));
            saveSeed(made.back());
        }
        return made;
    }();
    return files;
}

// Where the scan's entropy-coded data begin: after the SOS segment.
size_t scanData(const Bytes &jpeg)
{
    size_t at = 2;
    while (at + 3 < jpeg.size() && !(jpeg[at] == 0xFF && jpeg[at + 1] == 0xDA))
        at++;
    return at + 2 + (size_t(jpeg[at + 2]) << 8 | jpeg[at + 3]);
}

// Where the restart marker RSTn (0xFF 0xD0 + n) stands in the data.
size_t restartMarker(const Bytes &jpeg, unsigned n)
{
    size_t at = scanData(jpeg);
    while (at + 1 < jpeg.size() && !(jpeg[at] == 0xFF && jpeg[at + 1] == 0xD0 + n))
        at++;
    return at;
}

// Every sampling comes out as libjpeg gives it, to the bit, 4:2:0's chroma
// from its 2 x 2 inverse DCT; the report is libjpeg's.
TEST(JpegReader, EighthFromTheDcCoefficientsAsLibjpegGivesIt)
{
    for (size_t i = 0; i < std::size(kEighthCases); i++) {
        const EighthCase &c = kEighthCases[i];
        SCOPED_TRACE(c.name);
        const Bytes &file = eighthFixtures()[i];
        const Read own = readBytes(readJpeg, file), library = readBytes(readJpeg, file, kThroughLibjpeg);
        ASSERT_EQ(library.result.fault.code, FaultCode::none) << library.result.fault.message;
        ASSERT_EQ(own.result.lineCount, library.result.lineCount);
        for (unsigned l = 0; l < own.result.lineCount; l++)
            EXPECT_STREQ(own.result.lines[l].value, library.result.lines[l].value) << own.result.lines[l].field;
        EXPECT_STREQ(own.result.lines[6].value, "1/8");
        const uint32_t width = library.picture.width, height = library.picture.height;
        EXPECT_EQ(width, (kEighthWidth + 7) / 8);
        EXPECT_EQ(height, (kEighthHeight + 7) / 8);
        expectPicture(own, width, height, [&](uint32_t x, uint32_t y) { return pixelAt(library.picture, x, y); }, 0);
        // A progressive file on disk is read by its scans' offsets, each
        // scan its own stretch of the file.
        if (c.progressive) {
            const Read fromFile = readFromFile(readJpeg, file);
            expectPicture(fromFile, width, height, [&](uint32_t x, uint32_t y) { return pixelAt(library.picture, x, y); }, 0);
        }
    }
}

// Data that break off or go wrong are refused as libjpeg's warnings would
// have them (libjpeg-turbo itself reads a bad code as a zero, and goes on).
TEST(JpegReader, EighthRefusesBrokenData)
{
    for (size_t i = 0; i < std::size(kEighthCases); i++) {
        if (kEighthCases[i].progressive)
            continue;
        SCOPED_TRACE(kEighthCases[i].name);
        Bytes file = eighthFixtures()[i];
        const size_t data = scanData(file);
        file.insert(file.begin() + long(data), {0xFF, 0x00, 0xFF, 0x00});
        const Read r = readBytes(readJpeg, file);
        EXPECT_EQ(r.result.fault.code, FaultCode::refused);
        EXPECT_STREQ(r.result.fault.message, "bad JPEG file: Corrupt JPEG data: bad Huffman code");
        EXPECT_EQ(std::count(r.picture.given.begin(), r.picture.given.end(), 1), 0); // no row before the refusal
    }
    const Bytes &restarts = eighthFixtures()[2], &plain = eighthFixtures()[0]; // 4:4:4, grey
    const size_t middle = scanData(plain) + (plain.size() - scanData(plain)) / 2;
    struct Break {
        const char *name;
        Bytes file;
        FaultCode outcome;
        const char *message;
        const char *libraryMessage = nullptr; // when libjpeg's words differ
    };
    std::vector<Break> breaks;
    breaks.push_back({"cut in the data", Bytes(plain.begin(), plain.begin() + long(middle)), FaultCode::endedEarly, ""});
    breaks.push_back({"no end marker", Bytes(plain.begin(), plain.end() - 2), FaultCode::endedEarly, ""});
    Bytes early = plain;
    early[middle] = 0xFF, early[middle + 1] = 0xD9;
    breaks.push_back({"an end marker in the data", early, FaultCode::refused,
                      "bad JPEG file: Corrupt JPEG data: premature end of data segment"});
    Bytes lost = restarts;
    lost.erase(lost.begin() + long(restartMarker(lost, 0)), lost.begin() + long(restartMarker(lost, 0)) + 2);
    // The next interval's data stand before the marker found in its place.
    breaks.push_back({"a restart marker left out", lost, FaultCode::refused,
                      "bad JPEG file: Corrupt JPEG data: 23 extraneous bytes before marker 0xd1"});
    Bytes wrong = restarts;
    wrong[restartMarker(wrong, 2) + 1] = 0xD5;
    breaks.push_back({"a restart marker out of turn", wrong, FaultCode::refused,
                      "bad JPEG file: Corrupt JPEG data: found marker 0xd5 instead of RST2"});
    Bytes second = plain;
    second.insert(second.end() - 2, {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    breaks.push_back({"a second scan", second, FaultCode::refused,
                      "bad JPEG file: Didn't expect more than one scan"});
    Bytes comment = plain;
    comment.insert(comment.end() - 2, {0xFF, 0xFE, 0x00, 0x05, 'a', 'b', 'c', 0xFF, 0xD3});
    breaks.push_back({"a comment and a restart marker after the data", comment, FaultCode::none, ""});
    Bytes extraneous = plain;
    extraneous.insert(extraneous.end() - 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xFF, 0xFE, 0x00, 0x02});
    // libjpeg counts only the bytes it had not taken into its bit buffer
    // (and lets up to 7 pass unheard).
    breaks.push_back({"bytes before a marker after the data", extraneous, FaultCode::refused,
                      "bad JPEG file: Corrupt JPEG data: 12 extraneous bytes before marker 0xfe",
                      "bad JPEG file: Corrupt JPEG data: 10 extraneous bytes before marker 0xfe"});
    // Table segments after the scan, read as libjpeg reads them.
    const struct {
        const char *name;
        Bytes segment;
        FaultCode outcome;
        const char *message;
    } segments[] = {
        {"a table that its length cuts", {0xFF, 0xC4, 0x00, 0x05, 0x00, 0x00, 0x00}, FaultCode::refused,
         "bad JPEG file: Bogus marker length"},
        {"a table of more codes than its segment holds",
         {0xFF, 0xC4, 0x00, 0x14, 0x00, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, FaultCode::refused,
         "bad JPEG file: Bogus Huffman table definition"},
        {"a table numbered 5", {0xFF, 0xC4, 0x00, 0x14, 0x05, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7},
         FaultCode::refused, "bad JPEG file: Bogus DHT index 5"},
        {"a quantiser table numbered 5", {0xFF, 0xDB, 0x00, 0x04, 0x05, 0x10}, FaultCode::refused,
         "bad JPEG file: Bogus DQT index 5"},
        {"a short quantiser table", {0xFF, 0xDB, 0x00, 0x05, 0x01, 0x10, 0x11}, FaultCode::endedEarly, ""},
        {"a restart interval of length 2", {0xFF, 0xDD, 0x00, 0x02}, FaultCode::refused,
         "bad JPEG file: Bogus marker length"},
        {"a restart interval", {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x09}, FaultCode::none, ""},
        {"a DNL of length 1", {0xFF, 0xDC, 0x00, 0x01}, FaultCode::none, ""},
    };
    for (const auto &segment : segments) {
        Bytes file = plain;
        file.insert(file.end() - 2, segment.segment.begin(), segment.segment.end());
        breaks.push_back({segment.name, file, segment.outcome, segment.message});
    }
    Bytes empty = plain; // a length of 1: no payload, as libjpeg reads it
    empty.insert(empty.end() - 2, {0xFF, 0xFE, 0x00, 0x01, 0xFF, 0xE3, 0x00, 0x00});
    breaks.push_back({"empty comment and application segments after the data", empty, FaultCode::none, ""});
    for (const Break &b : breaks) {
        SCOPED_TRACE(b.name);
        saveSeed(b.file);
        const Read r = readBytes(readJpeg, b.file);
        EXPECT_EQ(r.result.fault.code, b.outcome);
        EXPECT_STREQ(r.result.fault.message, b.message);
        // libjpeg agrees on the outcome, and on the message (the grey file has
        // no restart markers to miss).
        const Read library = readBytes(readJpeg, b.file, kThroughLibjpeg);
        EXPECT_EQ(library.result.fault.code, b.outcome);
        EXPECT_STREQ(library.result.fault.message, b.libraryMessage != nullptr ? b.libraryMessage : b.message);
    }
}

// Where each scan's header (its SOS marker) stands in a file.
std::vector<size_t> scanHeaders(const Bytes &jpeg)
{
    std::vector<size_t> at;
    for (size_t i = 2; i + 1 < jpeg.size(); i++)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA)
            at.push_back(i);
    return at;
}

// An AC scan of a component read from its DC alone (any but 4:2:0's
// chroma): the decoder at an eighth steps over its refinements by their
// markers, so damage to its AC data may go unseen, as it does not reach
// the picture.
bool dcAloneAc(const Bytes &jpeg, size_t scan, bool fourTwoZero)
{
    const unsigned id = jpeg[scan + 5], ss = jpeg[scan + 5 + 2 * jpeg[scan + 4]];
    return ss != 0 && !(fourTwoZero && id != 1);
}

// Progressive files damaged in their scans' data, their scan headers and
// their length: the decoder at an eighth refuses what libjpeg refuses, in
// its words, and gives its picture of what it takes, from memory and from a
// file alike. Damage it may not see leaves its picture whole.
TEST(JpegReader, ProgressiveEighthAgreesWithLibjpegOnDamage)
{
    for (size_t i = 0; i < std::size(kEighthCases); i++) {
        const EighthCase &c = kEighthCases[i];
        if (!c.progressive)
            continue;
        const bool fourTwoZero = c.lumaAcross == 2 && c.lumaDown == 2;
        SCOPED_TRACE(c.name);
        const Bytes &intact = eighthFixtures()[i];
        const std::vector<size_t> scans = scanHeaders(intact);
        ASSERT_GE(scans.size(), 3u);
        const size_t data = scans[0] + 2 + (size_t(intact[scans[0] + 2]) << 8 | intact[scans[0] + 3]);
        struct Damage {
            const char *name;
            Bytes file;
        };
        std::vector<Damage> damages;
        for (size_t k = 0; k < 4; k++) {
            Bytes flipped = intact;
            flipped[data + (scans[1] - data) * (2 * k + 1) / 8] ^= uint8_t(0x10 << k);
            damages.push_back({"a bit of the first DC scan flipped", flipped});
        }
        std::vector<Damage> steppedOver;
        for (size_t k = 1; k + 1 < scans.size(); k++) {
            const size_t from = scans[k] + 2 + (size_t(intact[scans[k] + 2]) << 8 | intact[scans[k] + 3]);
            for (const size_t at : {from + (scans[k + 1] - from) / 3, from + (scans[k + 1] - from) * 2 / 3}) {
                Bytes flipped = intact;
                flipped[at] ^= 0x08;
                (dcAloneAc(intact, scans[k], fourTwoZero) ? steppedOver : damages)
                    .push_back({"a bit of a later scan flipped", flipped});
            }
        }
        Bytes marker = intact;
        marker[data + 40] = 0xFF, marker[data + 41] = 0xD9;
        damages.push_back({"an end marker in the first scan", marker});
        for (size_t k = 1; k < 4; k++)
            damages.push_back({"cut", Bytes(intact.begin(), intact.begin() + long(intact.size() * k / 4))});
        const size_t header = scans[0] + 5 + 2 * intact[scans[0] + 4]; // the first scan's Ss
        Bytes band = intact, approximation = intact, component = intact, twice = intact;
        band[header + 1] = 5;
        damages.push_back({"a DC scan with AC coefficients", band});
        approximation[header + 2] = 0x03;
        damages.push_back({"a refinement without its first scan", approximation});
        component[scans[0] + 5] ^= 0x40;
        damages.push_back({"a component the frame has not", component});
        const size_t last = scans.back();
        twice.insert(twice.begin() + long(last), intact.begin() + long(scans[1]), intact.begin() + long(scans[2]));
        damages.push_back({"a scan given twice", twice});
        for (const Damage &d : damages) {
            SCOPED_TRACE(d.name);
            saveSeed(d.file);
            const Read own = readBytes(readJpeg, d.file), library = readBytes(readJpeg, d.file, kThroughLibjpeg);
            const Read fromFile = readFromFile(readJpeg, d.file);
            EXPECT_STREQ(fromFile.result.fault.message, own.result.fault.message);
            // libjpeg's progressive decoder counts the bytes left before a
            // marker less those its bit buffer has taken in: a few left
            // after the last block (damage that changed what the blocks
            // took) may pass it without a word.
            const bool extraneous = std::strstr(own.result.fault.message, "extraneous") != nullptr;
            if (!(extraneous && library.result.fault.code == FaultCode::none)) {
                EXPECT_EQ(own.result.fault.code, library.result.fault.code)
                    << own.result.fault.message << library.result.fault.message;
            }
            if (!extraneous) {
                EXPECT_STREQ(own.result.fault.message, library.result.fault.message);
            }
            if (own.result.fault.code == FaultCode::none && library.result.fault.code == FaultCode::none) {
                for (const Read *r : {&own, &fromFile})
                    expectPicture(*r, library.picture.width, library.picture.height,
                                  [&](uint32_t x, uint32_t y) { return pixelAt(library.picture, x, y); });
            }
        }
        const Read whole = readBytes(readJpeg, intact, kThroughLibjpeg);
        for (const Damage &d : steppedOver) {
            SCOPED_TRACE("the AC data of a component read from its DC alone");
            saveSeed(d.file);
            const Read own = readBytes(readJpeg, d.file);
            if (own.result.fault.code == FaultCode::none)
                expectPicture(own, whole.picture.width, whole.picture.height,
                              [&](uint32_t x, uint32_t y) { return pixelAt(whole.picture, x, y); });
            else
                EXPECT_NE(readBytes(readJpeg, d.file, kThroughLibjpeg).result.fault.code, FaultCode::none);
        }
    }
}

// A code that no Huffman table holds, at every scale libjpeg decodes: its
// fast decoder would read it as a zero without a word, so it is never let
// take over.
TEST(JpegReader, LibraryRefusesABadHuffmanCode)
{
    const struct {
        uint32_t width, height;
        bool progressive;
        const char *scale;
    } cases[] = {{300, 200, false, "1/1"}, {1100, 800, false, "1/4"}, {1100, 800, true, "1/4"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scale);
        TestJpeg j;
        j.width = c.width, j.height = c.height, j.progressive = c.progressive;
        j.pixel = eighthPixel;
        Bytes file = makeJpeg(j);
        // The first scan's first code all ones: no DC code of the standard tables.
        file.insert(file.begin() + long(scanData(file)), {0xFF, 0x00, 0xFF, 0x00});
        saveSeed(file);
        const Read r = readBytes(readJpeg, file);
        EXPECT_EQ(r.result.fault.code, FaultCode::refused);
        EXPECT_STREQ(r.result.fault.message, "bad JPEG file: Corrupt JPEG data: bad Huffman code");
        EXPECT_STREQ(r.result.lines[6].value, c.scale);
    }
}

// Input whose markers stop is given up after 1 MiB without one: after the
// signature, and after a picture's data, on both paths.
TEST(JpegReader, EndlessBytesWithoutAMarkerAreRefused)
{
    const Bytes noMarker(size_t{3} << 20, 0x5A);
    Bytes signature = noMarker;
    signature[0] = 0xFF, signature[1] = 0xD8;
    Bytes afterData = eighthFixtures()[0]; // grey, at an eighth
    afterData.insert(afterData.end() - 2, noMarker.begin(), noMarker.end());
    TestJpeg small;
    small.pixel = eighthPixel;
    Bytes afterSmall = makeJpeg(small);
    afterSmall.insert(afterSmall.end() - 2, noMarker.begin(), noMarker.end());
    const struct {
        const char *name;
        const Bytes &file;
    } cases[] = {{"after the signature", signature}, {"after the data", afterData}, {"after a small picture's data", afterSmall}};
    for (const auto &c : cases)
        for (const ReaderSettings *settings : {&kSettings, &kThroughLibjpeg}) {
            SCOPED_TRACE(std::string(c.name) + (settings == &kThroughLibjpeg ? ", libjpeg" : ""));
            const Read r = readBytes(readJpeg, c.file, *settings);
            EXPECT_EQ(r.result.fault.code, FaultCode::refused);
            EXPECT_STREQ(r.result.fault.message, "bad JPEG file: no marker in 1 MiB");
        }
}

// Every scan of a progressive file goes over the whole picture: a file of
// 190 (a valid one) is refused.
TEST(JpegReader, TooManyScansAreRefused)
{
    TestJpeg j;
    j.scanPerCoefficient = true;
    j.pixel = [](uint32_t x, uint32_t y) { return quadrant(x, y, 16, 16); };
    const Bytes file = makeJpeg(j);
    saveSeed(file);
    const Read r = readBytes(readJpeg, file);
    EXPECT_EQ(r.result.fault.code, FaultCode::refused);
    EXPECT_STREQ(r.result.fault.message, "bad JPEG file: more than 100 scans");
}

TEST(JpegReader, ScaleLeavesTheUprightPictureAtLeastTheView)
{
    const struct {
        uint32_t width, height;
        unsigned denominator;
    } cases[] = {
        {4000, 3000, 8}, {2048, 1536, 8}, {2040, 1536, 4}, {1024, 768, 4}, {1020, 768, 2},
        {640, 480, 2},   {511, 383, 2},   {510, 380, 1},   {256, 192, 1},  {100, 50, 1},
        {65500, 1000, 4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(jpegScaleDenominator(c.width, c.height), c.denominator) << c.width << "x" << c.height;
}

TEST(JpegReader, OrientationTagReadOnlyWhereValid)
{
    EXPECT_EQ(exifOrientation(exifBlock(6, true).data(), exifBlock(6, true).size()), 6u);
    EXPECT_EQ(exifOrientation(exifBlock(3, false).data(), exifBlock(3, false).size()), 3u);
    const Bytes good = exifBlock(8, false);
    EXPECT_EQ(exifOrientation(exifBlock(9, false).data(), good.size()), 1u); // no such orientation
    for (size_t cut = 0; cut < good.size(); cut++)
        EXPECT_LE(exifOrientation(good.data(), cut), 8u); // never reads past the end (ASan)
    Bytes badOffset = good;
    badOffset[13] = 0xFF; // first IFD far beyond the data
    EXPECT_EQ(exifOrientation(badOffset.data(), badOffset.size()), 1u);
    Bytes manyEntries = good;
    manyEntries[14] = 0xFF; // more entries than the data hold
    EXPECT_LE(exifOrientation(manyEntries.data(), manyEntries.size()), 8u);
    Bytes notExif = good;
    notExif[0] = 'X';
    EXPECT_EQ(exifOrientation(notExif.data(), notExif.size()), 1u);
}

} // namespace
