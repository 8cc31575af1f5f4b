// The stream decoder: row layout, every depth, row order, headers that are
// longer than 40 bytes and the OS/2 ones, gaps before the pixels, odd colour
// tables, run-length codes, bit-field masks, and the files it refuses.
#include "cli/picture_input.h"
#include "formats/bmp/decoder_state.h"

#include "bmp_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// A decoder with its row stream, which keeps a copy of the picture.
struct Decoded {
    // The members are built in this order, and input is made from rows, so rows has to stay
    // declared above it. The pair belongs together for the whole life of the object, which is why
    // a Decoded is made once on the heap and handed about by pointer.
    DecoderState state;
    RowStream rows;
    PictureRows input = rowsInto(rows);
    // Storage for the copy of the picture. rows holds a bare pointer into it, so it must keep its
    // size once that pointer is taken.
    Bytes kept;
};
using Decoder = std::unique_ptr<Decoded>;

// That is 3,145,728 bytes. At three bytes a pixel the 512 x 512 picture of the wide-channel test
// takes 786,432 of them. A new test picture has to fit too, because rgbAt reads the copy without
// asking whether there is one.
constexpr size_t kKeptBytes = size_t(3) << 20; // the largest picture of the tests

// Gives a decoder that is ready for its first byte. The wishes for the row stream are set before
// startDecoder runs, and both reductions are asked for so that the block test can compare their
// sums as well as the pixels.
Decoder startDecoded(VectorBody body)
{
    // The braces start the records from their initial values, not from whatever the memory held.
    // Two decoders can then be compared field by field. The records may take megabytes, so they go
    // on the heap and not on the stack.
    Decoder s(new Decoded{});
    s->kept.resize(kKeptBytes);
    // The address is taken after the resize, since a resize may move the storage.
    s->rows.keepPixels = s->kept.data();
    s->rows.keepBytes = s->kept.size();
    s->rows.wantScreen = true;
    s->rows.wantView = true;
    startDecoder(s->state, s->input, body);
    return s;
}

// The bodies this processor can run: the plain one and the vector ones.
std::vector<VectorBody> bodiesHere()
{
    // The plain body is in the list on any processor, so a test that loops over it runs at least
    // once. A vector body joins only if the fastest body found here takes it in; running one the
    // processor lacks would end the test program.
    std::vector<VectorBody> bodies = {VectorBody::plain};
    if (takesBody(fastestVectorBody(), VectorBody::ssse3))
        bodies.push_back(VectorBody::ssse3);
    if (takesBody(fastestVectorBody(), VectorBody::avx2))
        bodies.push_back(VectorBody::avx2);
    return bodies;
}

// Feeds the whole file in blocks of irregular sizes, so that blocks end at
// every kind of place in a file; the bytes after a refusal are fed too:
// they must change nothing.
Decoder decode(const Bytes &file, VectorBody body = fastestVectorBody())
{
    saveSeed(file);
    Decoder s = startDecoded(body);
    // The sizes are used in turn and then from the start again. The first blocks end at offsets 1,
    // 14, 16 and 4112: within the file header, exactly at its end, within the info header's first
    // field, and far into the data.
    static const size_t kBlockSizes[] = {1, 13, 2, 4096, 3, 64, 7, 65536, 5};
    size_t at = 0;
    for (size_t i = 0; at < file.size(); i++) {
        // The last block is cut to what is left: a file of 100 bytes goes in as 1, 13, 2 and 84.
        // An empty file makes no call at all.
        const size_t count = std::min(kBlockSizes[i % std::size(kBlockSizes)], file.size() - at);
        feedBytes(s->state, file.data() + at, count);
        at += count;
    }
    return s;
}

// Feeds the file one byte per call, with the plain bodies.
Decoder decodeByteByByte(const Bytes &file)
{
    // The simplest path through the decoder, used as the reference for the block feeds and the
    // vector bodies.
    Decoder s = startDecoded(VectorBody::plain);
    for (uint8_t b : file)
        feedByte(s->state, b);
    return s;
}

// Stricter than the decoder's own test of the same name, which it calls for s.state. The row
// stream must also have received its whole picture, and its count of rule breaches must be 0, so
// an error in how rows are handed over fails a test even if the pixels come out right.
bool pictureComplete(const Decoded &s)
{
    return pictureComplete(s.state) && rowStreamComplete(s.rows) && s.rows.ruleBreaches == 0;
}

// Gives the pixel as 0xRRGGBB, with row 0 at the top whatever order the file stores. Bytes 0x12,
// 0x34, 0x56 give 0x123456. Neither x nor y is checked, so callers first assert that the picture
// is complete.
uint32_t rgbAt(const Decoded &s, int x, int y)
{
    const Picture &kept = s.rows.kept;
    const uint8_t *p = kept.pixels + size_t(y) * kept.stride + 3 * x;
    return uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
}

// A picture whose pixels all differ, with a palette of distinct colours up
// to 8 bits; at 16 and 32 bits the stored numbers are scattered over every bit.
TestBmp patterned(uint16_t bitCount, int32_t width, int32_t height)
{
    TestBmp p;
    p.bitCount = bitCount;
    p.width = width;
    p.height = height;
    // Depths above 8 bits store colours directly and get no palette. The others get a full one, 2
    // to the power of bitCount: 16 entries at 4 bits.
    const uint32_t entries = bitCount > 8 ? 0 : 1u << bitCount;
    // The step 0x030507 is odd, so its multiples stay distinct modulo 2^24 and no two of the up to
    // 256 entries share a colour. Entry 1 is 0x132537. A wrong index therefore shows as a wrong
    // colour.
    for (uint32_t i = 0; i < entries; i++)
        p.palette.push_back((0x102030 + i * 0x030507) & 0xFFFFFF);
    // bitCount is captured by value because the function object leaves with p, after the parameter
    // is gone.
    p.pixel = [bitCount](int x, int y) {
        const uint32_t v = uint32_t(x * 7 + y * 13);
        // The product's top bits are kept: a shift of 16 for 16-bit pixels, of 0 for 32-bit ones.
        // The test for these two depths comes first, so the shift stays below 32.
        if (bitCount == 16 || bitCount == 32)
            return (v * 0x9E3779B1u) >> (32 - bitCount);
        // At palette depths the remainder keeps the index inside a full table. At 4 bits, pixel 3,
        // 2 has v = 21 + 26 = 47 and index 15.
        return bitCount == 24 ? (v * 0x9E3779u) & 0xFFFFFF : v % (1u << bitCount);
    };
    return p;
}

// A channel's value under mask, scaled to 0..255 with the fraction dropped.
uint32_t scaledChannel(uint32_t pixel, uint32_t mask)
{
    // Counts the zero bits below the mask. The mask must have a bit set, or the loop would run
    // past the width of the number; it must also be one unbroken stretch, because the shifted mask
    // serves as the channel's largest value.
    unsigned shift = 0;
    while ((mask >> shift & 1) == 0)
        shift++;
    // The product is made in 64 bits since a channel wider than 24 bits times 255 can exceed 32.
    // With the 5-bit mask 0x1F, value 17 gives 17 * 255 / 31 = 139.8, so 139.
    return uint32_t(uint64_t((pixel & mask) >> shift) * 255 / (mask >> shift));
}

// The colour that pixel value v of the picture must decode to.
uint32_t expectedRgb(const TestBmp &p, uint32_t v)
{
    if (p.bitCount == 24)
        return v;
    if (p.bitCount == 16 || p.bitCount == 32) {
        // The picture's own masks count only under these two compressions. Otherwise 16 bits means
        // 5-5-5 and 32 bits means 8-8-8 with red above blue, so 0x7C00 in a plain 16-bit file is
        // expected as 0xFF0000.
        const bool bitFields = p.compression == kBitFields || p.compression == kAlphaBitFields;
        const std::vector<uint32_t> masks = bitFields       ? p.masks
                                            : p.bitCount == 16 ? std::vector<uint32_t>{0x7C00, 0x3E0, 0x1F}
                                                               : std::vector<uint32_t>{0xFF0000, 0xFF00, 0xFF};
        // A fourth mask, for alpha, plays no part in the expected colour.
        return scaledChannel(v, masks[0]) << 16 | scaledChannel(v, masks[1]) << 8 | scaledChannel(v, masks[2]);
    }
    // An index beyond the table is expected to be black, which the tests with short colour tables
    // rely on.
    return v < p.palette.size() ? p.palette[v] : 0;
}

// Compares the decoded picture with the pixel function that made the file. The ASSERT macros
// return from this function only, so a caller's loop goes on with its next case after a failure
// here.
void expectPicture(const Decoded &s, const TestBmp &p)
{
    // Has to come first: the pixel reads below need a finished copy.
    ASSERT_TRUE(pictureComplete(s));
    // A negative height marks a file stored top row first. Only the number of rows is taken from
    // it, as both orders must give the same pixel at the same x, y.
    const int rows = p.height < 0 ? -p.height : p.height;
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < p.width; x++)
            ASSERT_EQ(rgbAt(s, x, y), expectedRgb(p, p.pixel(x, y))) << "pixel " << x << ", " << y;
}

// A 5 x 3 run-length picture of the given codes, with a table of 16
// distinct colours whose entry 0 is not black.
TestBmp runLengthPicture(uint32_t compression, const Bytes &codes)
{
    TestBmp p = patterned(compression == kRle8 ? 8 : 4, 5, 3);
    // Cuts the 256 entries of an 8-bit picture to 16, enough for the one-digit indexes that
    // expectIndexes reads. Entry 0 is 0x102030, so a pixel that the codes skip can be told from
    // zeroed memory.
    p.palette.resize(16);
    // Must agree with the size of the table. The header then announces 16 entries, and the codes
    // are found right after them.
    p.clrUsed = 16;
    p.compression = compression;
    // These bytes are the pixel data as they stand, so a test can hold code sequences that an
    // encoder would not write.
    p.pixelData = codes;
    return p;
}

// The files of every kind, with rows long enough for the vector loops and
// run-length codes of every sort, cut inside the last row too.
std::vector<Bytes> filesOfEveryKind()
{
    // Makes 35 pictures: 28 plain ones (seven depths, two row orders, two widths), three with
    // masks and four with run lengths. Each goes into the result whole and cut, which gives 70
    // files.
    std::vector<TestBmp> kinds;
    for (uint16_t bitCount : {1, 2, 4, 8, 16, 24, 32})
        for (int32_t height : {5, -5})
            for (int32_t width : {37, 300})
                kinds.push_back(patterned(bitCount, width, height));
    for (const std::vector<uint32_t> &masks : std::vector<std::vector<uint32_t>>{
             {0xFF000000, 0xFF0000, 0xFF00}, {0x3FF00000, 0x000FFC00, 0x000003FF}, {0xF800, 0x07E0, 0x001F}}) {
        // The first mask tells the 5-6-5 case from the two 32-bit ones.
        TestBmp p = patterned(masks[0] == 0xF800 ? 16 : 32, 41, 4);
        p.compression = kBitFields;
        p.masks = masks;
        kinds.push_back(p);
    }
    for (uint32_t compression : {kRle8, kRle4}) {
        TestBmp p = patterned(compression == kRle8 ? 8 : 4, 300, 5);
        p.compression = compression;
        // Row 0 changes at each pixel while lower rows hold longer equal stretches, so the data
        // has both repeated and differing parts. The remainder of 16 keeps the indexes valid for
        // RLE4 as well.
        p.pixel = [](int x, int y) { return uint32_t((x / (y + 1)) * 7 + (x % 3 == 0 ? y : 0)) % 16; };
        kinds.push_back(p);
        // Deltas, ends of line and an early end of picture.
        kinds.push_back(runLengthPicture(compression, {3, 1, 0, 2, 1, 1, 2, 4, 0, 0, 0, 3, 5, 6, 7, 0, 0, 1}));
    }
    std::vector<Bytes> files;
    for (const TestBmp &p : kinds) {
        const Bytes file = makeBmp(p);
        files.push_back(file);
        files.push_back(Bytes(file.begin(), file.end() - 9)); // cut inside the last row
    }
    return files;
}

// Blocks of every size, with every body, leave what one byte a call with the
// plain bodies leaves: the same stage, the same picture and the same sums in
// both reductions.
TEST(Decoder, FeedingInBlocksEqualsFeedingByteByByte)
{
    for (const Bytes &file : filesOfEveryKind()) {
        // Decoded once per file and then held against the result of each body.
        const Decoder bytes = decodeByteByByte(file);
        for (VectorBody body : bodiesHere()) {
            SCOPED_TRACE(testing::Message() << file.size() << " bytes, body " << int(body));
            const Decoder blocks = decode(file, body);
            // Cut files are compared too: both ways must agree that the picture is unfinished, and
            // the stage, rows left and pixels handed over must show that they stopped at the same
            // place.
            ASSERT_EQ(pictureComplete(*blocks), pictureComplete(*bytes));
            EXPECT_EQ(blocks->state.stage, bytes->state.stage);
            EXPECT_EQ(blocks->state.rowsLeft, bytes->state.rowsLeft);
            EXPECT_EQ(blocks->rows.pixelsIn, bytes->rows.pixelsIn);
            // An unfinished picture has no full copy or sums to compare, so the test goes on with
            // the next body.
            if (!pictureComplete(*bytes))
                continue;
            const Picture &a = blocks->rows.kept, &b = bytes->rows.kept;
            ASSERT_NE(a.pixels, nullptr);
            // Whole strides are compared, so both copies must agree in the bytes between rows as
            // well.
            const size_t size = size_t(a.stride) * a.height;
            EXPECT_EQ(Bytes(a.pixels, a.pixels + size), Bytes(b.pixels, b.pixels + size));
            const RowStream &x = blocks->rows, &y = bytes->rows;
            // Exact equality is asked for, not a tolerance: a vector body has to add up the same
            // numbers as the plain one.
            EXPECT_EQ(std::memcmp(x.screen.sums, y.screen.sums, sizeof y.screen.sums), 0);
            EXPECT_EQ(std::memcmp(x.view.sums, y.view.sums, sizeof y.view.sums), 0);
        }
    }
}

TEST(Decoder, RowLayoutOfEachKind)
{
    // The picture is width pixels wide at every kind: the pad bits of a row
    // are not part of it.
    const struct {
        uint16_t bitCount;
        uint32_t compression, headerSize;
        int32_t width;
        // A row's width * bitCount bits are rounded up to whole units of 4 bytes. 101 pixels at 4
        // bits are 404 bits, 13 units, 52 bytes; 128 pixels at 1 bit fill 16 bytes exactly and add
        // nothing. At 16 bits, widths 101 and 102 both give 204. The palette count is 2 to the
        // power of bitCount up to 8 bits and 0 above.
        uint32_t rowBytes, paletteCount;
    } cases[] = {
        {1, 0, 40, 101, 16, 2},        {4, 0, 40, 101, 52, 16},
        {8, 0, 40, 101, 104, 256},     {24, 0, 40, 101, 304, 0},
        {1, 0, 40, 128, 16, 2},        {24, 0, 40, 128, 384, 0},
        {8, 0, 64, 101, 104, 256},     {2, 0, 40, 101, 28, 4},
        {16, 0, 40, 101, 204, 0},      {16, 0, 40, 102, 204, 0},
        {32, 0, 40, 101, 404, 0},      {8, 0, 12, 101, 104, 256},
        {24, 0, 12, 101, 304, 0},      {1, 0, 16, 101, 16, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitCount << " bits, compression " << c.compression << ", "
                                        << c.headerSize << "-byte header, width " << c.width);
        TestBmp p = patterned(c.bitCount, c.width, 3);
        p.compression = c.compression;
        p.headerSize = c.headerSize;
        Decoder s = decode(makeBmp(p));
        ASSERT_TRUE(pictureComplete(*s));
        // The size is checked in the decoder and again in the row stream below, since the stream
        // learns it only through the rows it is handed.
        EXPECT_EQ(s->state.width, uint32_t(c.width));
        EXPECT_EQ(s->state.rowBytes, c.rowBytes);
        EXPECT_EQ(s->state.paletteCount, c.paletteCount);
        EXPECT_EQ(s->state.height, 3u);
        EXPECT_EQ(s->rows.width, uint32_t(c.width));
        EXPECT_EQ(s->rows.height, 3u);
    }
}

TEST(Decoder, EveryDepthBothRowOrders)
{
    // Width 33 at 1 bit needs a second 4-byte unit for a single pixel, and widths 1 and 5 end
    // inside the first byte. Heights 1 and -1 must give the same single row.
    for (uint16_t bitCount : {1, 2, 4, 8, 16, 24, 32})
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
        // A plain function pointer is enough because the lambdas capture nothing.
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
    for (uint16_t bitCount : {1, 2, 8, 16, 24, 32})
        for (const Variant &v : variants) {
            SCOPED_TRACE(testing::Message() << bitCount << " bits, " << v.what);
            TestBmp p = patterned(bitCount, 7, 3);
            // The changed picture is also the expectation. That works because the variants alter
            // only the layout of the file, never its pixel function or palette.
            v.apply(p);
            expectPicture(*decode(makeBmp(p)), p);
        }
}

TEST(Decoder, ColourTableSizes)
{
    // A 24-bit file that carries a table: skipped by way of bfOffBits.
    TestBmp withTable = patterned(24, 6, 2);
    // The header announces 256 entries, and the gap supplies their 256 * 4 = 1024 bytes, as a
    // 24-bit picture from patterned has no palette of its own.
    withTable.clrUsed = 256;
    withTable.gap = 1024;
    expectPicture(*decode(makeBmp(withTable)), withTable);

    // More entries than fit: all are read, the first 256 are kept.
    TestBmp large = patterned(8, 6, 2);
    large.clrUsed = 300;
    // The 44 further entries have a colour of their own, so one that overwrote a kept entry would
    // show. Their bytes must still be consumed, or they would be taken for pixels.
    for (uint32_t i = 256; i < 300; i++)
        large.palette.push_back(0xABCDEF);
    Decoder s = decode(makeBmp(large));
    // The count tells how many entries were read, not how many were kept.
    EXPECT_EQ(s->state.paletteCount, 300u);
    large.palette.resize(256);
    expectPicture(*s, large);

    // Only the low 16 bits count: 65,538 gives 2 entries; other indexes are black.
    TestBmp two = patterned(8, 6, 2);
    two.clrUsed = 65538;
    // Of the twelve pixels only the one at 0, 0 has an index below 2. It shows entry 0, and the
    // other eleven must be black.
    two.palette.resize(2);
    expectPicture(*decode(makeBmp(two)), two);

    // Low 16 bits 0: no table is read and every pixel is black.
    TestBmp none = patterned(4, 6, 2);
    // As a 32-bit number this is not 0, so the usual meaning of 0, a full table, does not apply.
    none.clrUsed = 0x10000;
    none.palette.clear();
    expectPicture(*decode(makeBmp(none)), none);
}

TEST(Decoder, BytesWithinARow)
{
    // A 24-bit row: blue, green, red a pixel, then the pad bytes.
    TestBmp p;
    p.width = 2;
    p.height = 1;
    Bytes file = makeBmp(p);
    // Two pixels take 6 bytes, and two pad bytes bring the row to 8, the length overwritten at the
    // end of the file. The pad values differ from the pixel bytes so that a slip would show in the
    // colours.
    const uint8_t row[] = {1, 2, 3, 4, 5, 6, 0xAA, 0xBB};
    std::copy(row, row + 8, file.end() - 8);
    Decoder s = decode(file);
    EXPECT_EQ(rgbAt(*s, 0, 0), 0x030201u);
    EXPECT_EQ(rgbAt(*s, 1, 0), 0x060504u);

    // 1 bit: bit 7 first; the pad bits of the row are no pixels.
    TestBmp mono;
    mono.bitCount = 1;
    mono.width = 3;
    mono.height = 1;
    mono.palette = {0x000000, 0xFFFFFF};
    file = makeBmp(mono);
    // 0x81 sets bits 7 and 0. Bit 7 is pixel 0; bit 0 lies in the padding of a row 3 pixels wide
    // and must not appear. The whole row is 4 bytes, hence the offset from the end.
    file[file.size() - 4] = 0x81;
    s = decode(file);
    EXPECT_EQ(s->rows.kept.width, 3u);
    for (int x = 0; x < 3; x++)
        EXPECT_EQ(rgbAt(*s, x, 0), x == 0 ? 0xFFFFFFu : 0u) << x;

    // 4 bits: the high nibble first.
    TestBmp nibbles = patterned(4, 2, 1);
    file = makeBmp(nibbles);
    // The two nibbles are 1 and 15, so swapped halves would give the wrong palette entries.
    file[file.size() - 4] = 0x1F;
    s = decode(file);
    EXPECT_EQ(rgbAt(*s, 0, 0), nibbles.palette[1]);
    EXPECT_EQ(rgbAt(*s, 1, 0), nibbles.palette[15]);
}

TEST(Decoder, IncompleteInputIsNotAPicture)
{
    const Bytes file = makeBmp(patterned(8, 4, 4));
    // The cuts fall before any byte, one byte short of the 14-byte file header, after both
    // headers, after the colour table, and one byte before the end.
    for (size_t length : {size_t(0), size_t(13), size_t(54), size_t(54 + 1024), file.size() - 1}) {
        Decoder s = decode(Bytes(file.begin(), file.begin() + long(length)));
        EXPECT_FALSE(pictureComplete(*s)) << length;
    }
    // The uncut file must succeed, or the refusals above would prove nothing.
    EXPECT_TRUE(pictureComplete(*decode(file)));
}

TEST(Decoder, HeaderRecordsHoldTheFields)
{
    TestBmp p = patterned(8, 7, -3);
    p.clrUsed = 256;
    Bytes file = makeBmp(p);
    // Offset 6 holds two 16-bit reserved fields, which the record keeps as one little-endian
    // number. A value other than 0 there must not get the file refused.
    putLe32(file, 6, 0x00020001);
    const Decoder s = decode(file);
    ASSERT_TRUE(pictureComplete(*s));
    EXPECT_EQ(s->state.fileHeader.bfType, 0x4D42);
    EXPECT_EQ(s->state.fileHeader.bfSize, file.size());
    EXPECT_EQ(s->state.fileHeader.bfReserved, 0x00020001u);
    EXPECT_EQ(s->state.fileHeader.bfOffBits, 54u + 1024);
    const BmpInfoHeader &h = s->state.infoHeader;
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, 7);
    // The record keeps the sign that the file stores.
    EXPECT_EQ(h.biHeight, -3);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 8);
    EXPECT_EQ(h.biCompression, 0u);
    // Three rows of 7 pixels, padded to 8 bytes each, make 24.
    EXPECT_EQ(h.biSizeImage, 24u);
    EXPECT_EQ(h.biXPelsPerMeter, 2835);
    EXPECT_EQ(h.biYPelsPerMeter, 2835);
    EXPECT_EQ(h.biClrUsed, 256u);
    EXPECT_EQ(h.biClrImportant, 0u);
}

TEST(Decoder, RefusedFiles)
{
    // The arguments of headerOnly are header size, width, height, planes, bits a pixel and
    // compression. Some files have more than one reason for refusal, and the expected message then
    // fixes the order of the checks: two planes are reported before RLE8 at 24 bits, and
    // compression 4 or 5 before a depth of 0.
    const struct {
        const char *what;
        Bytes file;
        const char *message;
    } cases[] = {
        {"not a BMP", Bytes(100, 'X'), "Not a windows bitmap 'BM'"},
        {"two planes", headerOnly(40, 1, 1, 2, 24, 1), "Planes other than 1 not supported."},
        {"RLE8 at 4 bits", headerOnly(40, 1, 1, 1, 4, kRle8), "Compressed bitmap not supported."},
        {"RLE4 at 8 bits", headerOnly(40, 1, 1, 1, 8, kRle4), "Compressed bitmap not supported."},
        {"top-down RLE8", headerOnly(40, 1, -1, 1, 8, kRle8), "Compressed bitmap not supported."},
        {"top-down RLE4", headerOnly(40, 1, -1, 1, 4, kRle4), "Compressed bitmap not supported."},
        {"bit fields at 24 bits", headerOnly(40, 1, 1, 1, 24, kBitFields), "Compressed bitmap not supported."},
        {"bit fields at 8 bits", headerOnly(40, 1, 1, 1, 8, kBitFields), "Compressed bitmap not supported."},
        {"JPEG", headerOnly(124, 1, 1, 1, 0, 4), "Compressed bitmap not supported."},
        {"PNG", headerOnly(124, 1, 1, 1, 0, 5), "Compressed bitmap not supported."},
        {"compression 7", headerOnly(40, 1, 1, 1, 32, 7), "Compressed bitmap not supported."},
        {"OS/2 Huffman", headerOnly(64, 1, 1, 1, 1, 3), "Compressed bitmap not supported."},
        {"OS/2 RLE24", headerOnly(64, 1, 1, 1, 24, 4), "Compressed bitmap not supported."},
        {"OS/2 header with bit fields", headerOnly(64, 1, 1, 1, 16, kBitFields),
         "Compressed bitmap not supported."},
        {"masks cut by the header's end", headerOnly(44, 1, 1, 1, 32, kBitFields),
         "Compressed bitmap not supported."},
        {"64 bits", headerOnly(40, 1, 1, 1, 64, 0), "Color format not supported"},
        {"3 bits", headerOnly(40, 1, 1, 1, 3, 0), "Color format not supported"},
        {"0 bits", headerOnly(40, 1, 1, 1, 0, 0), "Color format not supported"},
        {"11-byte header", headerOnly(11, 1, 1, 1, 24, 0), "Header size not supported."},
        {"20-byte header", headerOnly(20, 1, 1, 1, 24, 0), "Header size not supported."},
        {"39-byte header", headerOnly(39, 1, 1, 1, 24, 0), "Header size not supported."},
        {"core header, two planes", makeBmp([] {
             TestBmp p = patterned(8, 3, 2);
             p.headerSize = 12, p.planes = 2;
             return p;
         }()),
         "Planes other than 1 not supported."},
        {"core header, width 0", makeBmp([] {
             TestBmp p = patterned(24, 0, 2);
             p.headerSize = 12;
             return p;
         }()),
         "Bitmap size not supported."},
        {"width 0", headerOnly(40, 0, 1, 1, 24, 0), "Bitmap size not supported."},
        {"width below 0", headerOnly(40, -5, 1, 1, 8, 0), "Bitmap size not supported."},
        {"height 0", headerOnly(40, 5, 0, 1, 1, 0), "Bitmap size not supported."},
        {"widest", headerOnly(40, 0x7FFFFFFF, 1, 1, 1, 0), "Bitmap too large."},
        {"most rows", headerOnly(40, 1, INT32_MIN, 1, 24, 0), "Bitmap too large."},
        {"4 GiB", headerOnly(40, 32768, 65536, 1, 8, 0), "Bitmap too large."},
        {"row beyond 32 bits", headerOnly(40, 0x55555556, 1, 1, 24, 0), "Bitmap too large."},
    };
    // The large sizes probe the arithmetic. INT32_MIN rows have no positive counterpart in 32
    // bits, and a row of 0x55555556 pixels at 3 bytes is 2^32 + 2 bytes, which would wrap to a
    // harmless-looking 2.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Decoder s = decode(c.file);
        // Stops this test if there is no fault, as the message is meaningful only with one.
        ASSERT_TRUE(faulty(s->state.fault));
        EXPECT_STREQ(s->state.fault.message, c.message);
        EXPECT_FALSE(pictureComplete(*s));
        // A refusal has to come before the row stream is told of a picture, so it never sees a
        // size that was turned down.
        EXPECT_FALSE(s->state.rowsStarted);
        // The report shows the headers read: none for a file that is not a
        // BMP, both for one refused by its info header.
        const bool isBmp = c.file[0] == 'B';
        EXPECT_EQ(s->state.fileHeaderRead, isBmp);
        EXPECT_EQ(s->state.infoHeaderRead, isBmp);
    }
}

TEST(Decoder, StartingAgainForgetsTheLastFile)
{
    Decoder s = decode(headerOnly(40, 1, 1, 2, 24, 0));
    ASSERT_TRUE(faulty(s->state.fault));
    const TestBmp p = patterned(4, 5, 3);
    // The same records are used again without a new Decoded. The fault and the header progress
    // must be cleared here, while the keep buffer set in startDecoded has to stay in force for the
    // comparison below.
    startDecoder(s->state, s->input, fastestVectorBody());
    for (uint8_t b : makeBmp(p))
        feedByte(s->state, b);
    EXPECT_FALSE(faulty(s->state.fault)) << s->state.fault.message;
    expectPicture(*s, p);
}

// The picture's rows, top row first, as one hexadecimal digit per index.
void expectIndexes(const Decoded &s, const TestBmp &p, const std::vector<std::string> &rows)
{
    ASSERT_TRUE(pictureComplete(s));
    for (size_t y = 0; y < rows.size(); y++)
        for (size_t x = 0; x < rows[y].size(); x++) {
            // One character is read in base 16, so "f" is entry 15, the last of the 16-entry
            // table.
            const uint32_t index = uint32_t(std::stoul(rows[y].substr(x, 1), nullptr, 16));
            ASSERT_EQ(rgbAt(s, int(x), int(y)), p.palette[index]) << "pixel " << x << ", " << y;
        }
}

TEST(Decoder, RunLengthCodes)
{
    // Rows are listed top first; the codes start with the bottom row.
    const struct {
        const char *what;
        uint32_t compression;
        // Codes are pairs of count and value; after a 0 come end of line (0), end of picture (1),
        // a delta (2) or an absolute run (3 and up), padded to an even number of bytes. In the
        // first case 3,1 and 2,2 give 11122 at the bottom, 5,3 gives 33333, and 1,4 with 4,5 gives
        // 45555 at the top.
        Bytes codes;
        // Pixels that no code sets are expected as entry 0. In "delta right and up", 1,1 leaves x
        // at 1, the delta adds 2 and goes up one row, and 1,2 then sets pixel 3 of the middle row:
        // 00020.
        std::vector<std::string> rows;
    } cases[] = {
        {"encoded runs", kRle8, {3, 1, 2, 2, 0, 0, 5, 3, 0, 0, 1, 4, 4, 5, 0, 0, 0, 1},
         {"45555", "33333", "11122"}},
        {"absolute run of odd length, padded", kRle8, {0, 3, 6, 7, 8, 0, 2, 9, 0, 1}, {"00000", "00000", "67899"}},
        {"absolute run of even length", kRle8, {0, 4, 6, 7, 8, 9, 1, 1, 0, 1}, {"00000", "00000", "67891"}},
        {"delta right and up", kRle8, {1, 1, 0, 2, 2, 1, 1, 2, 0, 1}, {"00000", "00020", "10000"}},
        {"delta along the row", kRle8, {1, 1, 0, 2, 2, 0, 1, 2, 0, 1}, {"00000", "00000", "10020"}},
        {"early end of line", kRle8, {2, 1, 0, 0, 1, 2, 0, 0, 0, 1}, {"00000", "20000", "11000"}},
        {"early end of picture", kRle8, {2, 1, 0, 1}, {"00000", "00000", "11000"}},
        {"run past the row end stops there", kRle8, {9, 1, 1, 2, 0, 0, 2, 3, 0, 1}, {"00000", "33000", "11111"}},
        {"absolute run past the row end", kRle8, {1, 1, 0, 6, 2, 3, 4, 5, 6, 7, 1, 8, 0, 0, 1, 9, 0, 1},
         {"00000", "90000", "12345"}},
        {"delta past the row end", kRle8, {1, 1, 0, 2, 9, 1, 1, 2, 0, 1}, {"00000", "00000", "10000"}},
        {"delta past the last row ends the picture", kRle8, {1, 1, 0, 2, 0, 9, 5, 2}, {"00000", "00000", "10000"}},
        {"codes after the end of picture", kRle8, {0, 1, 5, 2, 0, 0, 5, 3}, {"00000", "00000", "00000"}},
        {"last pixel ends the picture", kRle8, {0, 2, 0, 2, 5, 4, 5, 4}, {"44444", "00000", "00000"}},
        {"RLE4 encoded runs take the nibbles in turn", kRle4, {5, 0x12, 0, 0, 2, 0x34, 0, 1},
         {"00000", "34000", "12121"}},
        {"RLE4 absolute run, 3 bytes and a pad", kRle4, {0, 5, 0x12, 0x34, 0x50, 0, 0, 1},
         {"00000", "00000", "12345"}},
        {"RLE4 absolute run, 2 bytes", kRle4, {0, 3, 0x67, 0x80, 2, 0x99, 0, 1}, {"00000", "00000", "67899"}},
        {"RLE4 absolute run past the row end", kRle4, {1, 0x10, 0, 6, 0x23, 0x45, 0x67, 0, 0, 1},
         {"00000", "00000", "12345"}},
        {"RLE4 delta", kRle4, {0, 2, 1, 1, 1, 0xF0, 0, 1}, {"00000", "0f000", "00000"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const TestBmp p = runLengthPicture(c.compression, c.codes);
        const Decoder s = decode(makeBmp(p));
        // Runs or deltas that leave the row or the picture are clipped, not refused, so none of
        // these cases may raise a fault.
        EXPECT_FALSE(faulty(s->state.fault)) << s->state.fault.message;
        expectIndexes(*s, p, c.rows);
    }
}

TEST(Decoder, RunLengthPicturesOfTheEncoder)
{
    // Rows of runs and of stretches that differ, at widths that end a row
    // inside a byte of RLE4 and give absolute runs of odd and even length.
    for (uint32_t compression : {kRle8, kRle4})
        for (int32_t width : {1, 2, 7, 300}) {
            SCOPED_TRACE(testing::Message() << "compression " << compression << ", width " << width);
            TestBmp p = patterned(compression == kRle8 ? 8 : 4, width, 5);
            p.compression = compression;
            p.pixel = [compression](int x, int y) {
                // In row 1 the first seven values are 1, 0, 7, 8, 14, 14, 22: single values and a
                // pair side by side, which makes the encoder switch between its kinds of run.
                const uint32_t v = uint32_t((x / (y + 1)) * 7 + (x % 3 == 0 ? y : 0));
                return compression == kRle8 ? v % 256 : v % 16;
            };
            expectPicture(*decode(makeBmp(p)), p);
        }
}

// A run-length file of the given size and codes, its colour table 16 or 256
// entries of which entry 0 is white.
Bytes runLengthFile(uint32_t compression, int32_t width, int32_t height, const Bytes &codes)
{
    TestBmp p;
    p.bitCount = compression == kRle8 ? 8 : 4;
    p.compression = compression;
    p.width = width;
    p.height = height;
    // The other entries share one colour. Only entry 0 stands out, so a white pixel in the result
    // is one that the codes did not set.
    p.palette.assign(size_t(1) << p.bitCount, 0x804020);
    p.palette[0] = 0xFFFFFF;
    p.pixelData = codes;
    return makeBmp(p);
}

Bytes repeated(const Bytes &unit, size_t times)
{
    Bytes out;
    for (size_t i = 0; i < times; i++)
        out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

Bytes operator+(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Small files that claim large pictures: the work of each, counted by the
// row stream (pixels summed one by one, runs and boxes given a colour by
// count), follows the bytes of the file, not the pixels it claims, in the
// default mode and in every way the picture modes lay a picture; the
// decoder and the stream allocate nothing, their records are the memory.
TEST(Decoder, SmallFilesThatClaimLargePicturesTakeLittleWork)
{
    const Bytes endOfPicture = {0, 1}, endOfLine = {0, 0};
    Bytes absolute = {0, 255};
    // After the two code bytes come 255 pixels and one pad byte, as an absolute run of odd length
    // needs: 256 bytes of value 7.
    absolute.resize(2 + 256, 7);
    const struct {
        const char *what;
        Bytes file;
        // False means unfinished, not refused: these files end too soon but break no rule, and the
        // test expects no fault from them.
        bool complete;
    } cases[] = {
        {"RLE4 37000 x 37000, only an end of picture", runLengthFile(kRle4, 37000, 37000, endOfPicture), true},
        {"RLE8 1431655765 x 1, runs", runLengthFile(kRle8, 1431655765, 1, repeated({255, 3}, 230) + endOfPicture),
         true},
        {"RLE8 1431655765 x 1, absolute runs",
         runLengthFile(kRle8, 1431655765, 1, repeated(absolute, 3) + endOfPicture), true},
        {"RLE8 1 x 1078000000, deltas up",
         runLengthFile(kRle8, 1, 1078000000, repeated({0, 2, 0, 255}, 230) + endOfPicture), true},
        {"RLE8 65536 x 21845, ends of line and deltas right",
         runLengthFile(kRle8, 65536, 21845, repeated(endOfLine + Bytes{0, 2, 255, 0, 9, 1}, 110)), false},
        {"RLE4 37000 x 37000, cut short", runLengthFile(kRle4, 37000, 37000, {5, 0x12, 0, 0}), false},
        {"8 bits 16384 x 16384, cut short", headerOnly(40, 16384, 16384, 1, 8, 0) + Bytes(1500, 0x55), false},
        {"24 bits, a gap of 4 GiB", [] {
             Bytes file = headerOnly(40, 30000, 30000, 1, 24, 0) + Bytes(1500, 0x55);
             // Offset 10 is bfOffBits. The 1500 bytes all fall within the announced gap, so no
             // pixel is ever reached.
             putLe32(file, 10, 0xFFFFFFF0);
             return file;
         }(), false},
    };
    static_assert(sizeof(DecoderState) + sizeof(RowStream) <= (size_t(16) << 20), "the records fit in 16 MiB");
    for (const auto &c : cases) {
        // Keeps the cases small, so that the limit on work below stays a real limit.
        ASSERT_LE(c.file.size(), 2048u) << c.what;
        // Mode 0 is the screen reduction alone. Modes 1 to 3 are the view alone, with the
        // proportions 0 to 2.
        for (int mode = 0; mode < 4; mode++) {
            SCOPED_TRACE(testing::Message() << c.what << ", mode " << mode);
            // startDecoded is not used here: it would ask for both reductions and a copy of the
            // pixels, and this test measures one reduction at a time without a copy.
            Decoder s(new Decoded{});
            s->rows.wantScreen = mode == 0;
            s->rows.wantView = mode != 0;
            s->rows.proportions = static_cast<Proportions>(mode == 0 ? 0 : mode - 1);
            startDecoder(s->state, s->input, fastestVectorBody());
            feedBytes(s->state, c.file.data(), c.file.size());
            EXPECT_FALSE(faulty(s->state.fault)) << s->state.fault.message;
            EXPECT_EQ(pictureComplete(*s), c.complete);
            EXPECT_EQ(s->rows.ruleBreaches, 0u);
            const uint64_t work = s->rows.pixelsSummed + s->rows.boxesTouched;
            // A file of 2048 bytes, the most allowed here, may cost 60,000 + 819,200 = 879,200
            // steps, while a picture of 37000 x 37000 has 1,369,000,000 pixels. A loop over the
            // claimed pixels would go far past the limit.
            EXPECT_LE(work, 60000 + 400 * c.file.size());
            if (c.complete && mode == 0) { // entry 0, white, far from where the codes set pixels
                const Picture reduced = reducedScreen(s->rows);
                // Address of the bottom right pixel of the reduced picture. The runs and deltas of
                // the complete cases reach at most 58,650 pixels along or up, so this corner must
                // show the unset pixels, which are given their colour by count.
                const uint8_t *last =
                    reduced.pixels + size_t(reduced.height - 1) * reduced.stride + 3 * (reduced.width - 1);
                EXPECT_EQ(Bytes(last, last + 3), Bytes(3, 0xFF));
            }
        }
    }
}

TEST(Decoder, RunLengthDataThatStopsEarly)
{
    // Data that ends before the end-of-picture mark is a picture only when it
    // has given the last row to its end (or left it): only the mark is missing.
    const struct {
        const char *what;
        Bytes codes;
        // Two ends of line lead to the third and last row. There 3,1 leaves two pixels open, so
        // the picture is unfinished; 5,1 fills the row, and so does a third end of line by leaving
        // it.
        bool complete;
    } cases[] = {
        {"no data", {}, false},
        {"within the first row", {2, 1}, false},
        {"after an end of line", {5, 1, 0, 0}, false},
        {"within a code", {5, 1, 0}, false},
        {"within an absolute run", {0, 4, 1, 2}, false},
        {"within a delta", {0, 2, 1}, false},
        {"within the last row", {0, 0, 0, 0, 3, 1}, false},
        {"in the last row after a delta up", {0, 2, 0, 2}, false},
        {"at the end of the last row", {0, 0, 0, 0, 5, 1}, true},
        {"after the last end of line", {0, 0, 0, 0, 0, 0}, true},
        {"in the pad of an absolute run", {0, 0, 0, 0, 0, 5, 1, 2, 3, 4, 5}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The codes, with an end of picture that is then cut off.
        Bytes codes = c.codes;
        // The mark is present while makeBmp runs, so the sizes in the header describe the whole
        // file, as in one that was really cut short.
        codes.insert(codes.end(), {0, 1});
        Bytes file = makeBmp(runLengthPicture(kRle8, codes));
        file.resize(file.size() - 2);
        const Decoder s = decode(file);
        // Missing data is no fault in the decoder. It shows only in the test for completeness,
        // which the caller makes after the last byte.
        EXPECT_FALSE(faulty(s->state.fault)) << s->state.fault.message;
        EXPECT_EQ(pictureComplete(*s), c.complete);
    }
}

TEST(Decoder, BitFieldMasks)
{
    const struct {
        const char *what;
        uint16_t bitCount;
        uint32_t compression, headerSize;
        // Red, green, blue and, where given, alpha. With a 40-byte header the masks follow it;
        // from 52 bytes on they are fields of the header itself. An empty list goes with
        // compression 0, where the standard layout applies.
        std::vector<uint32_t> masks;
    } cases[] = {
        {"5-6-5", 16, kBitFields, 40, {0xF800, 0x07E0, 0x001F}},
        {"5-5-5", 16, kBitFields, 40, {0x7C00, 0x03E0, 0x001F}},
        {"5-5-5 without compression", 16, 0, 40, {}},
        {"4-4-4-4", 16, kAlphaBitFields, 40, {0x0F00, 0x00F0, 0x000F, 0xF000}},
        {"1-5-5-5 in a 124-byte header", 16, kBitFields, 124, {0x7C00, 0x03E0, 0x001F, 0x8000}},
        {"3-10-3", 16, kBitFields, 40, {0x0038, 0xFFC0, 0x0007}},
        {"2-3-1", 16, kBitFields, 40, {0x0030, 0x000E, 0x0001}},
        {"8-8-8 without compression", 32, 0, 40, {}},
        {"8-8-8 blue first", 32, kBitFields, 40, {0x0000FF, 0x00FF00, 0xFF0000}},
        {"8-8-8 at the top", 32, kBitFields, 40, {0xFF000000, 0x00FF0000, 0x0000FF00}},
        {"8-8-8-8", 32, kAlphaBitFields, 40, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
        {"8-8-8-8 alpha in between", 32, kBitFields, 56, {0xFF000000, 0x0000FF00, 0x000000FF, 0x00FF0000}},
        {"8-8-8 in a 52-byte header", 32, kBitFields, 52, {0xFF0000, 0x00FF00, 0x0000FF}},
        {"8-8-8 in a 108-byte header", 32, kBitFields, 108, {0xFF0000, 0x00FF00, 0x0000FF}},
        {"8 bits off the byte boundary", 32, kBitFields, 40, {0xFF000000, 0x00000FF0, 0x00FF0000}},
        {"10-10-10-2", 32, kBitFields, 124, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}},
        {"11-11-10", 32, kBitFields, 40, {0xFFE00000, 0x001FFC00, 0x000003FF}},
        {"7-18-7", 32, kBitFields, 40, {0xFE000000, 0x01FFFF80, 0x0000007F}},
        {"1-bit channels", 32, kBitFields, 40, {0x4, 0x2, 0x1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Masks must work the same in both row orders.
        for (int32_t height : {3, -3}) {
            TestBmp p = patterned(c.bitCount, 7, height);
            p.compression = c.compression;
            p.headerSize = c.headerSize;
            p.masks = c.masks;
            const Decoder s = decode(makeBmp(p));
            EXPECT_FALSE(faulty(s->state.fault)) << s->state.fault.message;
            expectPicture(*s, p);
        }
    }
}

TEST(Decoder, WideChannelsScaleEveryValue)
{
    // Every value of a 10-bit and of an 18-bit channel, beside channels of 3
    // and 7 bits.
    TestBmp ten = patterned(16, 1024, 1);
    ten.compression = kBitFields;
    ten.masks = {0x0038, 0xFFC0, 0x0007};
    // x fills the ten green bits with 0 to 1023, and its low six bits fill red and blue. The last
    // pixel, x = 1023, is 0xFFFF and must come out white.
    ten.pixel = [](int x, int) { return uint32_t(x) << 6 | uint32_t(x % 64); };
    expectPicture(*decode(makeBmp(ten)), ten);

    TestBmp eighteen = patterned(32, 512, 512);
    eighteen.compression = kBitFields;
    eighteen.masks = {0xFE000000, 0x01FFFF80, 0x0000007F};
    // 512 * 512 is 2^18, so y * 512 + x gives each 18-bit green value once. Red and blue vary
    // beside it to show bits leaking between channels. Pixel 1, 0 is 0x06000080: red 3, green 1,
    // blue 0.
    eighteen.pixel = [](int x, int y) { return uint32_t(y * 512 + x) << 7 | uint32_t(x * 3 + y) % 128 << 25 | uint32_t(y) % 128; };
    expectPicture(*decode(makeBmp(eighteen)), eighteen);
}

TEST(Decoder, RefusedMasks)
{
    const struct {
        const char *what;
        uint16_t bitCount;
        // What makes each list invalid is one mask of 0, one shared bit (0xF800 and 0x0FE0 share
        // 0x0800; 0xFF00 and 0x1FF share 0x0100), a clear bit inside a mask (bit 8 of 0x06E0), or
        // bits above the pixel's 16.
        std::vector<uint32_t> masks;
    } cases[] = {
        {"no blue", 16, {0xFF00, 0x00FF, 0}},
        {"no red", 32, {0, 0xFF00, 0xFF}},
        {"red and green overlap", 16, {0xF800, 0x0FE0, 0x001F}},
        {"green and blue overlap", 32, {0xFF0000, 0xFF00, 0x1FF}},
        {"a gap in green", 16, {0xF800, 0x06E0, 0x001F}},
        {"beyond 16 bits", 16, {0x1F0000, 0x07E0, 0x001F}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TestBmp p = patterned(c.bitCount, 3, 2);
        p.compression = kBitFields;
        p.masks = c.masks;
        const Decoder s = decode(makeBmp(p));
        EXPECT_STREQ(s->state.fault.message, "Color format not supported");
        // The info header still counts as read, so a report can show it although its masks were
        // refused.
        EXPECT_TRUE(s->state.infoHeaderRead);
        EXPECT_FALSE(s->state.rowsStarted);
    }
}

TEST(Decoder, OS2Headers)
{
    const struct {
        const char *what;
        // Sizes 12, 16 and 64 select the OS/2 forms. Only the 64-byte one is tried with run
        // lengths here.
        uint32_t headerSize;
        uint16_t bitCount;
        uint32_t compression;
    } cases[] = {
        {"core header, 1 bit", 12, 1, 0},  {"core header, 4 bits", 12, 4, 0},
        {"core header, 8 bits", 12, 8, 0}, {"core header, 24 bits", 12, 24, 0},
        {"16-byte header, 1 bit", 16, 1, 0}, {"16-byte header, 8 bits", 16, 8, 0},
        {"16-byte header, 24 bits", 16, 24, 0}, {"64-byte header, 4 bits", 64, 4, 0},
        {"64-byte header, RLE8", 64, 8, kRle8}, {"64-byte header, RLE4", 64, 4, kRle4},
    };
    for (const auto &c : cases)
        for (int32_t width : {1, 6, 33}) {
            SCOPED_TRACE(testing::Message() << c.what << ", width " << width);
            TestBmp p = patterned(c.bitCount, width, 4);
            p.headerSize = c.headerSize;
            p.compression = c.compression;
            expectPicture(*decode(makeBmp(p)), p);
        }

    // A short table where bfOffBits ends it; a gap after a whole one.
    for (uint32_t headerSize : {12u, 16u}) {
        SCOPED_TRACE(headerSize);
        TestBmp sparse = patterned(8, 9, 2);
        sparse.headerSize = headerSize;
        // A 12-byte header has no field for the number of colours, so the count has to come from
        // bfOffBits. The table starts at 14 + 12 = 26, and five entries of 3 bytes end at 41,
        // where the pixels begin.
        sparse.palette.resize(5);
        // Keeps the indexes within the five entries, so the comparison tests the table and not the
        // black of a missing entry.
        sparse.pixel = [](int x, int y) { return uint32_t(x + y) % 5; };
        Decoder s = decode(makeBmp(sparse));
        EXPECT_EQ(s->state.paletteCount, 5u);
        expectPicture(*s, sparse);

        TestBmp gap = patterned(4, 9, 2);
        gap.headerSize = headerSize;
        // The 7 extra bytes could pass for more entries. The count must stop at the 16 that 4 bits
        // can address, and the rest must be skipped.
        gap.gap = 7;
        s = decode(makeBmp(gap));
        EXPECT_EQ(s->state.paletteCount, 16u);
        expectPicture(*s, gap);
    }
}

TEST(Decoder, ShortHeaderRecords)
{
    // The report shows the fields a header has and 0 for the rest; a core
    // header's width and height are 16 bits, unsigned.
    TestBmp core = patterned(8, 40000, 2);
    core.headerSize = 12;
    Decoder s = decode(makeBmp(core));
    ASSERT_TRUE(pictureComplete(*s));
    BmpInfoHeader h = s->state.infoHeader;
    EXPECT_EQ(h.biSize, 12u);
    EXPECT_EQ(h.biWidth, 40000);
    EXPECT_EQ(h.biHeight, 2);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 8);
    EXPECT_EQ(h.biCompression + h.biSizeImage + h.biClrUsed + h.biClrImportant, 0u);
    EXPECT_EQ(h.biXPelsPerMeter, 0);
    EXPECT_EQ(h.biYPelsPerMeter, 0);

    // Unlike the core header, the 16-byte one has signed 32-bit sizes, so a negative height can
    // ask for the top row first.
    TestBmp os2 = patterned(24, 5, -3);
    os2.headerSize = 16;
    s = decode(makeBmp(os2));
    ASSERT_TRUE(pictureComplete(*s));
    h = s->state.infoHeader;
    EXPECT_EQ(h.biSize, 16u);
    EXPECT_EQ(h.biWidth, 5);
    EXPECT_EQ(h.biHeight, -3);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression + h.biSizeImage + h.biClrUsed + h.biClrImportant, 0u);
    EXPECT_EQ(h.biXPelsPerMeter, 0);
}

} // namespace
