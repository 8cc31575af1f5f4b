// The PNG, JPEG and GIF readers on fixtures written by the libraries
// themselves: every kind gives the pixels it holds, laid over the
// background where transparent, upright; cut and broken files are refused.
#include "formats/byte_source.h"
#include "formats/gif_reader.h"
#include "formats/jpeg_reader.h"
#include "formats/picture_format.h"
#include "formats/png_reader.h"

#include "picture_writers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <zlib.h>

namespace {

constexpr uint32_t kBackground = 0x204060;
const ReaderSettings kSettings = {{0x20, 0x40, 0x60}, false};
const ReaderSettings kThroughLibjpeg = {{0x20, 0x40, 0x60}, true};

// The rows a reader gives, collected; each pixel counted as it comes.
// A picture too large to keep is only checked for its places.
// The row stream's rule is checked as well: once a row has begun, all its
// pixels come before any other row's.
struct Collected {
    uint32_t width = 0, height = 0;
    bool kept = false;
    Bytes rgb;
    std::vector<int> given;
    uint32_t openRow = 0, openPixels = 0; // the row begun and its pixels so far
    int ruleBreaches = 0;
};

constexpr size_t kLargestKept = size_t{1} << 20;

const char *beginCollecting(void *context, uint32_t width, uint32_t height)
{
    Collected &c = *static_cast<Collected *>(context);
    c.width = width, c.height = height;
    c.kept = size_t(width) * height <= kLargestKept;
    if (c.kept) {
        c.rgb.assign(size_t(width) * height * 3, 0);
        c.given.assign(size_t(width) * height, 0);
    }
    return nullptr;
}

void collectSpaced(void *context, uint32_t y, uint32_t first, uint32_t step, uint32_t count, const uint8_t *rgb)
{
    Collected &c = *static_cast<Collected *>(context);
    ASSERT_LT(y, c.height);
    ASSERT_LE(first + uint64_t{step} * (count - 1), c.width - 1);
    if (c.openPixels != 0 && y != c.openRow)
        c.ruleBreaches++;
    c.openRow = y;
    c.openPixels += count;
    if (c.openPixels >= c.width)
        c.openPixels = 0;
    for (uint32_t i = 0; c.kept && i < count; i++) {
        const uint32_t x = first + i * step;
        ASSERT_LT(x, c.width);
        std::copy(rgb + 3 * i, rgb + 3 * i + 3, &c.rgb[(size_t(y) * c.width + x) * 3]);
        c.given[size_t(y) * c.width + x]++;
    }
}

void collectRow(void *context, uint32_t y, const uint8_t *rgb)
{
    collectSpaced(context, y, 0, 1, static_cast<Collected *>(context)->width, rgb);
}

using Reader = void (*)(ByteSource &, const ReaderSettings &, const PictureRows &, ReadResult &);

struct Read {
    ReadResult result;
    Collected picture;
};

Read readBytes(Reader reader, const Bytes &bytes, const ReaderSettings &settings = kSettings)
{
    Read r;
    auto source = std::make_unique<ByteSource>();
    openMemorySource(*source, bytes.data(), bytes.size());
    const PictureRows rows = {&r.picture, beginCollecting, collectRow, collectSpaced};
    reader(*source, settings, rows, r.result);
    return r;
}

uint32_t pixelAt(const Collected &c, uint32_t x, uint32_t y)
{
    const uint8_t *p = &c.rgb[(size_t(y) * c.width + x) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

// Every pixel given once and within tolerance of expected(x, y).
// Pixels where loose(x, y) holds need only be given once.
void expectPicture(const Read &r, uint32_t width, uint32_t height, const std::function<uint32_t(uint32_t, uint32_t)> &expected,
                   int tolerance = 0, const std::function<bool(uint32_t, uint32_t)> &loose = nullptr)
{
    ASSERT_EQ(r.result.outcome, ReadOutcome::done) << r.result.message;
    ASSERT_EQ(r.picture.width, width);
    ASSERT_EQ(r.picture.height, height);
    ASSERT_TRUE(r.picture.kept);
    EXPECT_EQ(r.picture.ruleBreaches, 0) << "a row begun before the one open was complete";
    int faults = 0;
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            const uint32_t got = pixelAt(r.picture, x, y), want = expected(x, y);
            bool close = r.picture.given[size_t(y) * width + x] == 1;
            for (int shift = 0; shift < 24 && !(loose && loose(x, y)); shift += 8)
                close = close && std::abs(int(got >> shift & 255) - int(want >> shift & 255)) <= tolerance;
            if (!close && faults++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " not " << want;
        }
}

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
            EXPECT_EQ(r.result.outcome, ReadOutcome::refused);
            EXPECT_EQ(std::string(r.result.message),
                      "interlaced PNG too large: " + std::to_string(c.width) + " x " + std::to_string(c.height) +
                          " pixels, at most 67108864 (8192 x 8192) read interlaced\n");
            EXPECT_EQ(r.picture.width, 0u); // refused before the rows began
        } else {
            // Begun; then the one pixel's data are far too few.
            EXPECT_EQ(r.picture.width, c.width) << r.result.message;
            EXPECT_NE(r.result.outcome, ReadOutcome::done);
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

// Pictures large enough to be read at an eighth, in each sampling the
// reader decodes from the DC coefficients alone, with and without restart
// markers, sizes that end inside an MCU: smooth ramps, and a patch of grain
// whose blocks hold AC codes of every length; and a progressive one, which
// libjpeg decodes. Made once for the run.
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
        ASSERT_EQ(library.result.outcome, ReadOutcome::done) << library.result.message;
        ASSERT_EQ(own.result.lineCount, library.result.lineCount);
        for (unsigned l = 0; l < own.result.lineCount; l++)
            EXPECT_STREQ(own.result.lines[l].value, library.result.lines[l].value) << own.result.lines[l].field;
        EXPECT_STREQ(own.result.lines[6].value, "1/8");
        const uint32_t width = library.picture.width, height = library.picture.height;
        EXPECT_EQ(width, (kEighthWidth + 7) / 8);
        EXPECT_EQ(height, (kEighthHeight + 7) / 8);
        expectPicture(own, width, height, [&](uint32_t x, uint32_t y) { return pixelAt(library.picture, x, y); }, 0);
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
        EXPECT_EQ(r.result.outcome, ReadOutcome::refused);
        EXPECT_STREQ(r.result.message, "bad JPEG file: Corrupt JPEG data: bad Huffman code\n");
        EXPECT_EQ(std::count(r.picture.given.begin(), r.picture.given.end(), 1), 0); // no row before the refusal
    }
    const Bytes &restarts = eighthFixtures()[2], &plain = eighthFixtures()[0]; // 4:4:4, grey
    const size_t middle = scanData(plain) + (plain.size() - scanData(plain)) / 2;
    struct Break {
        const char *name;
        Bytes file;
        ReadOutcome outcome;
        const char *message;
        const char *libraryMessage = nullptr; // when libjpeg's words differ
    };
    std::vector<Break> breaks;
    breaks.push_back({"cut in the data", Bytes(plain.begin(), plain.begin() + long(middle)), ReadOutcome::endedEarly, ""});
    breaks.push_back({"no end marker", Bytes(plain.begin(), plain.end() - 2), ReadOutcome::endedEarly, ""});
    Bytes early = plain;
    early[middle] = 0xFF, early[middle + 1] = 0xD9;
    breaks.push_back({"an end marker in the data", early, ReadOutcome::refused,
                      "bad JPEG file: Corrupt JPEG data: premature end of data segment\n"});
    Bytes lost = restarts;
    lost.erase(lost.begin() + long(restartMarker(lost, 0)), lost.begin() + long(restartMarker(lost, 0)) + 2);
    // The next interval's data stand before the marker found in its place.
    breaks.push_back({"a restart marker left out", lost, ReadOutcome::refused,
                      "bad JPEG file: Corrupt JPEG data: 23 extraneous bytes before marker 0xd1\n"});
    Bytes wrong = restarts;
    wrong[restartMarker(wrong, 2) + 1] = 0xD5;
    breaks.push_back({"a restart marker out of turn", wrong, ReadOutcome::refused,
                      "bad JPEG file: Corrupt JPEG data: found marker 0xd5 instead of RST2\n"});
    Bytes second = plain;
    second.insert(second.end() - 2, {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    breaks.push_back({"a second scan", second, ReadOutcome::refused,
                      "bad JPEG file: Didn't expect more than one scan\n"});
    Bytes comment = plain;
    comment.insert(comment.end() - 2, {0xFF, 0xFE, 0x00, 0x05, 'a', 'b', 'c', 0xFF, 0xD3});
    breaks.push_back({"a comment and a restart marker after the data", comment, ReadOutcome::done, ""});
    Bytes extraneous = plain;
    extraneous.insert(extraneous.end() - 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xFF, 0xFE, 0x00, 0x02});
    // libjpeg counts only the bytes it had not taken into its bit buffer
    // (and lets up to 7 pass unheard).
    breaks.push_back({"bytes before a marker after the data", extraneous, ReadOutcome::refused,
                      "bad JPEG file: Corrupt JPEG data: 12 extraneous bytes before marker 0xfe\n",
                      "bad JPEG file: Corrupt JPEG data: 10 extraneous bytes before marker 0xfe\n"});
    // Table segments after the scan, read as libjpeg reads them.
    const struct {
        const char *name;
        Bytes segment;
        ReadOutcome outcome;
        const char *message;
    } segments[] = {
        {"a table that its length cuts", {0xFF, 0xC4, 0x00, 0x05, 0x00, 0x00, 0x00}, ReadOutcome::refused,
         "bad JPEG file: Bogus marker length\n"},
        {"a table of more codes than its segment holds",
         {0xFF, 0xC4, 0x00, 0x14, 0x00, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, ReadOutcome::refused,
         "bad JPEG file: Bogus Huffman table definition\n"},
        {"a table numbered 5", {0xFF, 0xC4, 0x00, 0x14, 0x05, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7},
         ReadOutcome::refused, "bad JPEG file: Bogus DHT index 5\n"},
        {"a quantiser table numbered 5", {0xFF, 0xDB, 0x00, 0x04, 0x05, 0x10}, ReadOutcome::refused,
         "bad JPEG file: Bogus DQT index 5\n"},
        {"a short quantiser table", {0xFF, 0xDB, 0x00, 0x05, 0x01, 0x10, 0x11}, ReadOutcome::endedEarly, ""},
        {"a restart interval of length 2", {0xFF, 0xDD, 0x00, 0x02}, ReadOutcome::refused,
         "bad JPEG file: Bogus marker length\n"},
        {"a restart interval", {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x09}, ReadOutcome::done, ""},
        {"a DNL of length 1", {0xFF, 0xDC, 0x00, 0x01}, ReadOutcome::done, ""},
    };
    for (const auto &segment : segments) {
        Bytes file = plain;
        file.insert(file.end() - 2, segment.segment.begin(), segment.segment.end());
        breaks.push_back({segment.name, file, segment.outcome, segment.message});
    }
    Bytes empty = plain; // a length of 1: no payload, as libjpeg reads it
    empty.insert(empty.end() - 2, {0xFF, 0xFE, 0x00, 0x01, 0xFF, 0xE3, 0x00, 0x00});
    breaks.push_back({"empty comment and application segments after the data", empty, ReadOutcome::done, ""});
    for (const Break &b : breaks) {
        SCOPED_TRACE(b.name);
        saveSeed(b.file);
        const Read r = readBytes(readJpeg, b.file);
        EXPECT_EQ(r.result.outcome, b.outcome);
        EXPECT_STREQ(r.result.message, b.message);
        // libjpeg agrees on the outcome, and on the message (the grey file has
        // no restart markers to miss).
        const Read library = readBytes(readJpeg, b.file, kThroughLibjpeg);
        EXPECT_EQ(library.result.outcome, b.outcome);
        EXPECT_STREQ(library.result.message, b.libraryMessage != nullptr ? b.libraryMessage : b.message);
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

// Progressive files damaged in their DC scans, their scan headers and their
// length: the DC decoder refuses what libjpeg refuses, in its words, and
// gives its picture of what it takes.
TEST(JpegReader, ProgressiveEighthAgreesWithLibjpegOnDamage)
{
    for (size_t i = 0; i < std::size(kEighthCases); i++) {
        const EighthCase &c = kEighthCases[i];
        if (!c.progressive || (c.lumaAcross == 2 && c.lumaDown == 2))
            continue;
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
            EXPECT_EQ(own.result.outcome, library.result.outcome) << own.result.message << library.result.message;
            // libjpeg counts extraneous bytes less those it has taken in.
            if (std::strstr(own.result.message, "extraneous") == nullptr) {
                EXPECT_STREQ(own.result.message, library.result.message);
            }
            if (own.result.outcome == ReadOutcome::done && library.result.outcome == ReadOutcome::done) {
                expectPicture(own, library.picture.width, library.picture.height,
                              [&](uint32_t x, uint32_t y) { return pixelAt(library.picture, x, y); });
            }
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
        EXPECT_EQ(r.result.outcome, ReadOutcome::refused);
        EXPECT_STREQ(r.result.message, "bad JPEG file: Corrupt JPEG data: bad Huffman code\n");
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
            EXPECT_EQ(r.result.outcome, ReadOutcome::refused);
            EXPECT_STREQ(r.result.message, "bad JPEG file: no marker in 1 MiB\n");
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
    EXPECT_EQ(r.result.outcome, ReadOutcome::refused);
    EXPECT_STREQ(r.result.message, "bad JPEG file: more than 100 scans\n");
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

TestGif twoFrameGif(bool interlaced)
{
    TestGif g;
    g.width = 10, g.height = 9;
    g.palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    TestGifFrame first;
    first.left = 2, first.top = 1, first.width = 7, first.height = 7;
    first.interlaced = interlaced;
    first.transparent = 1;
    first.index = [](uint32_t x, uint32_t y) { return uint8_t((x + 2 * y) % 4); };
    TestGifFrame second;
    second.index = [](uint32_t, uint32_t) { return uint8_t(2); };
    g.frames = {first, second};
    return g;
}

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
        EXPECT_TRUE(r.result.moreFrames);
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
            EXPECT_EQ(r.result.outcome, ReadOutcome::done) << r.result.message;
        } else {
            EXPECT_EQ(r.result.outcome, ReadOutcome::refused);
            EXPECT_STREQ(r.result.message, "bad GIF file: the frame's data are broken\n");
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
struct Fixture {
    const char *name;
    Reader reader;
    Bytes file;
};

std::vector<Fixture> fixtures()
{
    TestPng png;
    png.width = 40, png.height = 30;
    png.sample = [](uint32_t x, uint32_t y, unsigned c) { return uint16_t((x * 7 + y * 3 + c) % 256); };
    TestPng interlaced = png;
    interlaced.interlaced = true;
    TestJpeg jpeg;
    jpeg.width = 40, jpeg.height = 32;
    jpeg.pixel = [](uint32_t x, uint32_t y) { return (x * 5 + y * 9) % 256 * 0x010203; };
    TestJpeg progressive = jpeg;
    progressive.progressive = true;
    TestGif gif = twoFrameGif(false);
    gif.frames.resize(1);
    gif.frames[0].index = [](uint32_t x, uint32_t y) { return uint8_t((x * 3 + y) % 4); };
    return {{"PNG", readPng, makePng(png)},
            {"interlaced PNG", readPng, makePng(interlaced)},
            {"JPEG", readJpeg, makeJpeg(jpeg)},
            {"progressive JPEG", readJpeg, makeJpeg(progressive)},
            {"GIF", readGif, makeGif(gif)}};
}

TEST(PictureReaders, CutFilesEndEarly)
{
    for (const Fixture &f : fixtures()) {
        SCOPED_TRACE(f.name);
        ASSERT_EQ(readBytes(f.reader, f.file).result.outcome, ReadOutcome::done);
        // A GIF whose first frame is complete is read without its trailer.
        const size_t last = f.reader == readGif ? f.file.size() - 2 : f.file.size() - 1;
        for (size_t cut : {size_t{0}, size_t{4}, size_t{12}, size_t{40}, f.file.size() / 2, last}) {
            SCOPED_TRACE(cut);
            const Bytes part(f.file.begin(), f.file.begin() + long(cut));
            EXPECT_EQ(readBytes(f.reader, part).result.outcome, ReadOutcome::endedEarly);
        }
    }
}

TEST(PictureReaders, BrokenFilesAreRefusedWithAMessage)
{
    std::vector<Fixture> all = fixtures();
    // Where the JPEG's frame header and the GIF's frame begin.
    const Bytes &jpeg = all[2].file;
    size_t frameHeader = 2;
    while (frameHeader + 1 < jpeg.size() && !(jpeg[frameHeader] == 0xFF && jpeg[frameHeader + 1] == 0xC0))
        frameHeader++;
    const Bytes &gif = all[4].file;
    size_t frame = 6 + 7 + 12;
    while (frame < gif.size() && gif[frame] != 0x2C)
        frame++;
    const struct {
        size_t fixture;
        size_t at;
        uint8_t value;
    } breaks[] = {
        {0, 19, 0x00},   // PNG: width 0 in IHDR (and its CRC wrong)
        {0, 60, 0x55},   // PNG: a byte of the picture data, the CRC no longer right
        {1, 24, 0x07},   // PNG: bit depth 7
        {2, frameHeader + 6, 0x00}, // JPEG: height 0
        {2, frameHeader + 4, 0x0C}, // JPEG: 12-bit samples
        {3, 300, 0xFF},  // progressive JPEG: a marker inside the data
        {4, frame + 10, 0x0C}, // GIF: a code size beyond 11 bits
        {4, frame + 12, 0xFF}, // GIF: a code that is not yet in the table
    };
    for (const auto &b : breaks) {
        const Fixture &f = all[b.fixture];
        SCOPED_TRACE(std::string(f.name) + " at " + std::to_string(b.at));
        Bytes broken = f.file;
        ASSERT_LT(b.at, broken.size());
        broken[b.at] = b.value;
        saveSeed(broken);
        const Read r = readBytes(f.reader, broken);
        EXPECT_NE(r.result.outcome, ReadOutcome::done);
        if (r.result.outcome == ReadOutcome::refused) {
            EXPECT_NE(r.result.message[0], 0);
            EXPECT_EQ(r.result.message[std::strlen(r.result.message) - 1], '\n');
        }
    }
}

// A tiny file that claims a huge picture is refused before its size costs
// anything: libpng's own limits for PNG, the side check for JPEG.
TEST(PictureReaders, HugeClaimsAreRefusedAtTheHeader)
{
    Bytes png = fixtures()[0].file;
    putLe32(png, 16, 0); // width 2^24 (big-endian bytes 16..19: 01 00 00 00)
    png[16] = 0x01;
    const Read r = readBytes(readPng, png);
    EXPECT_EQ(r.result.outcome, ReadOutcome::refused);
    EXPECT_EQ(r.picture.width, 0u); // begin was never called
    // JPEGs of 65500 x 65500 in a few hundred bytes: the baseline one runs
    // out of data at its first rows and is refused there, the progressive
    // one would need its whole coefficient buffer and is refused at once.
    for (size_t which : {size_t{2}, size_t{3}}) {
        Bytes jpeg = fixtures()[which].file;
        size_t frameHeader = 2;
        while (!(jpeg[frameHeader] == 0xFF && (jpeg[frameHeader + 1] == 0xC0 || jpeg[frameHeader + 1] == 0xC2)))
            frameHeader++;
        for (size_t at : {frameHeader + 5, frameHeader + 7})
            jpeg[at] = 0xFF, jpeg[at + 1] = 0xDC;
        saveSeed(jpeg);
        const Read j = readBytes(readJpeg, jpeg);
        EXPECT_EQ(j.result.outcome, ReadOutcome::refused);
        EXPECT_LE(j.picture.height, 65500u / 8 + 1);
    }
}

} // namespace
