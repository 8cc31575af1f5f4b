// The stream decoder: row layout, every depth, row order, headers that are
// longer than 40 bytes, gaps before the pixels, odd colour tables, and the
// files it refuses.
#include "bmp/decoder_state.h"

#include "bmp_writer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct ReleaseDecoder {
    void operator()(DecoderState *s) const
    {
        releaseDecoder(*s);
        delete s;
    }
};
using Decoder = std::unique_ptr<DecoderState, ReleaseDecoder>;

// Feeds the whole file, as the tool does until the decoder refuses it (the
// bytes after a refusal are fed too: they must change nothing).
Decoder decode(const Bytes &file)
{
    saveSeed(file);
    Decoder s(new DecoderState);
    startDecoder(*s);
    for (uint8_t b : file)
        feedByte(*s, b);
    return s;
}

uint32_t rgbAt(const DecoderState &s, int x, int y)
{
    const uint8_t *p = s.picture.pixels + size_t(y) * s.picture.stride + 3 * x;
    return uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
}

// A picture whose pixels all differ, with a palette of distinct colours.
TestBmp patterned(uint16_t bitCount, int32_t width, int32_t height)
{
    TestBmp p;
    p.bitCount = bitCount;
    p.width = width;
    p.height = height;
    const uint32_t entries = bitCount == 24 ? 0 : 1u << bitCount;
    for (uint32_t i = 0; i < entries; i++)
        p.palette.push_back((0x102030 + i * 0x030507) & 0xFFFFFF);
    p.pixel = [bitCount](int x, int y) {
        const uint32_t v = uint32_t(x * 7 + y * 13);
        return bitCount == 24 ? (v * 0x9E3779u) & 0xFFFFFF : v % (1u << bitCount);
    };
    return p;
}

void expectPicture(const DecoderState &s, const TestBmp &p)
{
    ASSERT_TRUE(pictureComplete(s));
    const int rows = p.height < 0 ? -p.height : p.height;
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < p.width; x++) {
            const uint32_t v = p.pixel(x, y);
            const uint32_t want = p.bitCount == 24 ? v : v < p.palette.size() ? p.palette[v] : 0;
            ASSERT_EQ(rgbAt(s, x, y), want) << "pixel " << x << ", " << y;
        }
}

TEST(Decoder, RowLayoutOfEachDepth)
{
    const struct {
        uint16_t bitCount;
        int32_t width;
        uint32_t paddedWidth, stride, paletteCount;
    } cases[] = {
        {1, 101, 128, 384, 2},    {4, 101, 104, 312, 16},
        {8, 101, 104, 312, 256}, {24, 101, 101, 304, 0},
        {1, 128, 128, 384, 2},    {24, 128, 128, 384, 0},
    };
    for (const auto &c : cases) {
        Decoder s = decode(makeBmp(patterned(c.bitCount, c.width, 3)));
        ASSERT_TRUE(pictureComplete(*s));
        EXPECT_EQ(s->picture.width, uint32_t(c.width)) << c.bitCount;
        EXPECT_EQ(s->picture.paddedWidth, c.paddedWidth) << c.bitCount;
        EXPECT_EQ(s->picture.stride, c.stride) << c.bitCount;
        EXPECT_EQ(s->paletteCount, c.paletteCount) << c.bitCount;
        EXPECT_EQ(s->picture.height, 3u);
    }
}

TEST(Decoder, EveryDepthBothRowOrders)
{
    for (uint16_t bitCount : {1, 4, 8, 24})
        for (int32_t width : {1, 5, 33})
            for (int32_t height : {4, -4, 1, -1}) {
                SCOPED_TRACE(testing::Message() << bitCount << " bits " << width << " x " << height);
                const TestBmp p = patterned(bitCount, width, height);
                expectPicture(*decode(makeBmp(p)), p);
            }
}

TEST(Decoder, LongerHeadersGapsAndTrailingBytesDecodeTheSame)
{
    struct Variant {
        const char *what;
        void (*apply)(TestBmp &);
    };
    const Variant variants[] = {
        {"108-byte header", [](TestBmp &p) { p.headerSize = 108; }},
        {"124-byte header", [](TestBmp &p) { p.headerSize = 124; }},
        {"gap before the pixels", [](TestBmp &p) { p.gap = 10; }},
        {"gap and long header", [](TestBmp &p) { p.gap = 3, p.headerSize = 124; }},
        {"bfOffBits 0", [](TestBmp &p) { p.offBitsToPixels = false; }},
        {"trailing bytes", [](TestBmp &p) { p.trailing = Bytes(1000, 0xEE); }},
    };
    for (uint16_t bitCount : {1, 8, 24})
        for (const Variant &v : variants) {
            SCOPED_TRACE(testing::Message() << bitCount << " bits, " << v.what);
            TestBmp p = patterned(bitCount, 7, 3);
            v.apply(p);
            expectPicture(*decode(makeBmp(p)), p);
        }
}

TEST(Decoder, ColourTableSizes)
{
    // A 24-bit file that carries a table: skipped by way of bfOffBits.
    TestBmp withTable = patterned(24, 6, 2);
    withTable.clrUsed = 256;
    withTable.gap = 1024;
    expectPicture(*decode(makeBmp(withTable)), withTable);

    // More entries than fit: all are read, the first 256 are kept.
    TestBmp large = patterned(8, 6, 2);
    large.clrUsed = 300;
    for (uint32_t i = 256; i < 300; i++)
        large.palette.push_back(0xABCDEF);
    Decoder s = decode(makeBmp(large));
    EXPECT_EQ(s->paletteCount, 300u);
    large.palette.resize(256);
    expectPicture(*s, large);

    // Only the low 16 bits count: 65,538 gives 2 entries; other indexes are black.
    TestBmp two = patterned(8, 6, 2);
    two.clrUsed = 65538;
    two.palette.resize(2);
    expectPicture(*decode(makeBmp(two)), two);

    // Low 16 bits 0: no table is read and every pixel is black.
    TestBmp none = patterned(4, 6, 2);
    none.clrUsed = 0x10000;
    none.palette.clear();
    expectPicture(*decode(makeBmp(none)), none);
}

TEST(Decoder, BytesWithinARow)
{
    // A 24-bit row keeps its pad bytes in order after the pixels.
    TestBmp p;
    p.width = 2;
    p.height = 1;
    Bytes file = makeBmp(p);
    const uint8_t row[] = {1, 2, 3, 4, 5, 6, 0xAA, 0xBB};
    std::copy(row, row + 8, file.end() - 8);
    Decoder s = decode(file);
    const Bytes want = {3, 2, 1, 6, 5, 4, 0xAA, 0xBB};
    EXPECT_EQ(Bytes(s->picture.pixels, s->picture.pixels + 8), want);

    // 1 bit: bit 7 first, and the pad bits of the row become pixels too.
    TestBmp mono;
    mono.bitCount = 1;
    mono.width = 3;
    mono.height = 1;
    mono.palette = {0x000000, 0xFFFFFF};
    file = makeBmp(mono);
    file[file.size() - 4] = 0x81;
    s = decode(file);
    for (int x = 0; x < 32; x++)
        EXPECT_EQ(rgbAt(*s, x, 0), x == 0 || x == 7 ? 0xFFFFFFu : 0u) << x;

    // 4 bits: the high nibble first.
    TestBmp nibbles = patterned(4, 2, 1);
    file = makeBmp(nibbles);
    file[file.size() - 4] = 0x1F;
    s = decode(file);
    EXPECT_EQ(rgbAt(*s, 0, 0), nibbles.palette[1]);
    EXPECT_EQ(rgbAt(*s, 1, 0), nibbles.palette[15]);
}

TEST(Decoder, IncompleteInputIsNotAPicture)
{
    const Bytes file = makeBmp(patterned(8, 4, 4));
    for (size_t length : {size_t(0), size_t(13), size_t(54), size_t(54 + 1024), file.size() - 1}) {
        Decoder s = decode(Bytes(file.begin(), file.begin() + long(length)));
        EXPECT_FALSE(pictureComplete(*s)) << length;
    }
    EXPECT_TRUE(pictureComplete(*decode(file)));
}

TEST(Decoder, HeaderRecordsHoldTheFields)
{
    TestBmp p = patterned(8, 7, -3);
    p.clrUsed = 256;
    Bytes file = makeBmp(p);
    putLe32(file, 6, 0x00020001);
    const Decoder s = decode(file);
    ASSERT_TRUE(pictureComplete(*s));
    EXPECT_EQ(s->fileHeader.bfType, 0x4D42);
    EXPECT_EQ(s->fileHeader.bfSize, file.size());
    EXPECT_EQ(s->fileHeader.bfReserved, 0x00020001u);
    EXPECT_EQ(s->fileHeader.bfOffBits, 54u + 1024);
    const BmpInfoHeader &h = s->infoHeader;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 7);
    EXPECT_EQ(h.biHeight, -3);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 8);
    EXPECT_EQ(h.biCompression, 0u);
    EXPECT_EQ(h.biSizeImage, 24u);
    EXPECT_EQ(h.biXPelsPerMeter, 2835);
    EXPECT_EQ(h.biYPelsPerMeter, 2835);
    EXPECT_EQ(h.biClrUsed, 256u);
    EXPECT_EQ(h.biClrImportant, 0u);
}

TEST(Decoder, RefusedFiles)
{
    const struct {
        const char *what;
        Bytes file;
        const char *message;
    } cases[] = {
        {"not a BMP", Bytes(100, 'X'), "Not a windows bitmap 'BM'\n"},
        {"two planes", headerOnly(40, 1, 1, 2, 24, 1), "Planes other than 1 not supported."},
        {"RLE", headerOnly(40, 1, 1, 1, 8, 1), "Compressed bitmap not supported."},
        {"16 bits", headerOnly(40, 1, 1, 1, 16, 0), "Color format not supported"},
        {"32 bits", headerOnly(40, 1, 1, 1, 32, 0), "Color format not supported"},
        {"12-byte header", headerOnly(12, 1, 1, 1, 24, 0), "Header size not supported.\n"},
        {"width 0", headerOnly(40, 0, 1, 1, 24, 0), "Bitmap size not supported.\n"},
        {"width below 0", headerOnly(40, -5, 1, 1, 8, 0), "Bitmap size not supported.\n"},
        {"height 0", headerOnly(40, 5, 0, 1, 1, 0), "Bitmap size not supported.\n"},
        {"widest", headerOnly(40, 0x7FFFFFFF, 1, 1, 1, 0), "Bitmap too large.\n"},
        {"most rows", headerOnly(40, 1, INT32_MIN, 1, 24, 0), "Bitmap too large.\n"},
        {"4 GiB", headerOnly(40, 32768, 65536, 1, 8, 0), "Bitmap too large.\n"},
        {"row beyond 32 bits", headerOnly(40, 0x55555556, 1, 1, 24, 0), "Bitmap too large.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Decoder s = decode(c.file);
        ASSERT_NE(s->error, nullptr);
        EXPECT_STREQ(s->error, c.message);
        EXPECT_FALSE(pictureComplete(*s));
        EXPECT_EQ(s->picture.pixels, nullptr);
        // The report shows the headers read: none for a file that is not a
        // BMP, both for one refused by its info header.
        const bool isBmp = c.file[0] == 'B';
        EXPECT_EQ(s->fileHeaderRead, isBmp);
        EXPECT_EQ(s->infoHeaderRead, isBmp);
    }
}

TEST(Decoder, StartingAgainForgetsTheLastFile)
{
    Decoder s = decode(headerOnly(40, 1, 1, 2, 24, 0));
    ASSERT_NE(s->error, nullptr);
    const TestBmp p = patterned(4, 5, 3);
    startDecoder(*s);
    for (uint8_t b : makeBmp(p))
        feedByte(*s, b);
    EXPECT_EQ(s->error, nullptr);
    expectPicture(*s, p);
}

} // namespace
