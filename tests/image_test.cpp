// The row stream's reductions (rows in any order, spans of any size, strided
// and repeated pixels, 64-bit sums), colour matching and packing.
#include "image/colour_match.h"
#include "image/resample.h"

#include "test_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// A row stream on the heap, for the default mode's reduction.
std::unique_ptr<RowStream> screenStream()
{
    std::unique_ptr<RowStream> rows(new RowStream{});
    rows->wantScreen = true;
    return rows;
}

// The runs written out as a formula: output k of D source pixels reduced to
// T ends at pixel (D / 2 + k * D) / T.
std::vector<uint32_t> runEnds(uint32_t d, uint32_t t)
{
    std::vector<uint32_t> ends;
    for (uint32_t k = 0; k < std::min(d, t); k++)
        ends.push_back(d < t ? k : uint32_t((uint64_t(d / 2) + uint64_t(k) * d) / t));
    return ends;
}

// The reduction worked out from that formula, pass by pass.
std::vector<uint8_t> reference(TestPicture &p, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> b = p.bytes();
    const uint32_t stride = p.p.stride;
    auto reduce = [&](size_t first, size_t step, uint32_t d, uint32_t t) {
        uint32_t start = 0, k = 0;
        for (uint32_t end : runEnds(d, t)) {
            for (int c = 0; c < 3; c++) {
                uint32_t sum = 0;
                for (uint32_t i = start; i <= end; i++)
                    sum += b[first + i * step + c];
                b[first + k * step + c] = uint8_t(sum / (end - start + 1));
            }
            start = end + 1, k++;
        }
    };
    for (uint32_t y = 0; y < height; y++)
        reduce(size_t(y) * stride, 3, width, 128);
    for (uint32_t x = 0; x < std::min(p.p.width, 128u); x++)
        reduce(3 * x, stride, height, 64);
    return b;
}

TEST(Resample, RunsOfTheWorkedExamples)
{
    const struct {
        uint32_t d, t, shortRuns, shortLength, longRuns, dropped;
    } cases[] = {
        {256, 128, 128, 2, 0, 0}, {320, 128, 65, 2, 63, 1}, {200, 128, 56, 1, 72, 0},
        {640, 128, 1, 3, 127, 2},   {192, 64, 1, 2, 63, 1},
    };
    for (const auto &c : cases) {
        const std::vector<uint32_t> ends = runEnds(c.d, c.t);
        uint32_t shortCount = 0, longCount = 0, previous = ~0u;
        for (uint32_t end : ends) {
            const uint32_t length = end - previous;
            (length == c.shortLength ? shortCount : longCount)++;
            previous = end;
        }
        EXPECT_EQ(shortCount, c.shortRuns) << c.d;
        EXPECT_EQ(c.d - 1 - ends.back(), c.dropped) << c.d;
        if (c.longRuns != 0) {
            EXPECT_EQ(longCount, c.longRuns) << c.d;
        }
    }
}

// The reduced picture, min(width, 128) x min(height, 64), that the reference
// leaves in the top-left of its buffer.
std::vector<uint8_t> reducedPart(const std::vector<uint8_t> &buffer, uint32_t stride, uint32_t width, uint32_t height)
{
    std::vector<uint8_t> part;
    for (uint32_t y = 0; y < std::min(height, 64u); y++)
        part.insert(part.end(), buffer.begin() + long(size_t(y) * stride),
                    buffer.begin() + long(size_t(y) * stride + 3 * std::min(width, 128u)));
    return part;
}

std::vector<uint8_t> pictureBytes(const Picture &p)
{
    std::vector<uint8_t> bytes;
    for (uint32_t y = 0; y < p.height; y++)
        bytes.insert(bytes.end(), p.pixels + size_t(y) * p.stride, p.pixels + size_t(y) * p.stride + 3 * p.width);
    return bytes;
}

// How the rows of a picture are handed to the stream.
enum class Feeding { inOrder, bottomUpInSpans, shuffledInSpans, strided };

// Hands every row of p to rows as feeding says.
void feed(RowStream &rows, const TestPicture &p, Feeding feeding, unsigned seed)
{
    std::vector<uint32_t> order(p.p.height);
    for (uint32_t y = 0; y < p.p.height; y++)
        order[y] = feeding == Feeding::bottomUpInSpans ? p.p.height - 1 - y : y;
    std::mt19937 random(seed);
    if (feeding == Feeding::shuffledInSpans)
        std::shuffle(order.begin(), order.end(), random);
    for (uint32_t y : order) {
        const uint8_t *row = p.p.pixels + size_t(y) * p.p.stride;
        if (feeding == Feeding::inOrder) {
            addPictureRow(rows, y, row);
        } else if (feeding == Feeding::strided) { // odd columns, then even ones
            std::vector<uint8_t> odd, even;
            for (uint32_t x = 0; x < p.p.width; x++)
                (x % 2 ? odd : even).insert((x % 2 ? odd : even).end(), row + 3 * x, row + 3 * x + 3);
            addStridedPixels(rows, y, 1, 2, p.p.width / 2, odd.data());
            addStridedPixels(rows, y, 0, 2, (p.p.width + 1) / 2, even.data());
        } else { // spans of irregular lengths, some from their end backwards
            std::vector<std::pair<uint32_t, uint32_t>> spans;
            for (uint32_t x = 0; x < p.p.width;) {
                const uint32_t n = std::min<uint32_t>(p.p.width - x, 1 + random() % 700);
                spans.push_back({x, n});
                x += n;
            }
            if (feeding == Feeding::shuffledInSpans)
                std::reverse(spans.begin(), spans.end());
            for (const auto &[x, n] : spans)
                addPixels(rows, y, x, n, row + 3 * size_t(x));
        }
    }
}

// The reduced rows themselves, for every way of feeding them, against the
// reduction worked out from the runs' formula: a wrong byte in a large
// picture would vanish in a snapshot's colours.
TEST(RowStream, ReducesByTheRunsInAnyOrder)
{
    const struct {
        uint32_t width, height, rowPixels;
    } cases[] = {
        {320, 192, 0}, {256, 192, 0}, {640, 480, 0}, {200, 200, 0}, {129, 65, 0},
        {128, 200, 0}, {300, 64, 0},  {4096, 70, 0}, {100, 100, 128}, {333, 77, 336},
        {1, 1, 0},     {5, 300, 0},   {127, 63, 0},
        // Runs too long to be summed in 16-bit lanes, and too long to be
        // divided by multiplication.
        {300000, 2, 0}, {128 * 70000, 1, 0}, {130, 70000, 0},
    };
    for (const auto &c : cases) {
        TestPicture p(c.width, c.height, c.rowPixels, c.width * c.height);
        const std::vector<uint8_t> want = reducedPart(reference(p, c.width, c.height), p.p.stride, c.width, c.height);
        for (Feeding feeding :
             {Feeding::inOrder, Feeding::bottomUpInSpans, Feeding::shuffledInSpans, Feeding::strided}) {
            SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", feeding " << int(feeding));
            std::unique_ptr<RowStream> rows = screenStream();
            startRowStream(*rows, c.width, c.height);
            feed(*rows, p, feeding, c.width);
            EXPECT_TRUE(rowStreamComplete(*rows));
            EXPECT_EQ(rows->ruleBreaches, 0u);
            ASSERT_EQ(pictureBytes(reducedScreen(*rows)), want);
        }
        // In place, for a picture held in memory.
        std::unique_ptr<RowStream> rows = screenStream();
        TestPicture copy(c.width, c.height, c.rowPixels, c.width * c.height);
        resampleTo128x64(copy.p, *rows);
        EXPECT_EQ(reducedPart(copy.bytes(), copy.p.stride, c.width, c.height), want);
    }
}

// Repeated pixels and rows are added by their count: the same sums as the
// pixels one by one, for the work of the runs and boxes they touch.
TEST(RowStream, RepeatedColoursEqualTheirPixels)
{
    const uint8_t grey[3] = {7, 130, 251};
    for (bool view : {false, true})
        for (const auto &[width, height] :
             std::vector<std::pair<uint32_t, uint32_t>>{{1000, 300}, {50, 20}, {333, 4}}) {
            SCOPED_TRACE(testing::Message() << width << " x " << height << (view ? ", view" : ""));
            TestPicture p(width, height, 0, width);
            // Rows from a third down to two thirds are grey, and so are the
            // right halves of the rows before them.
            const uint32_t top = height / 3, bottom = 2 * height / 3;
            for (uint32_t y = 0; y < bottom; y++)
                for (uint32_t x = y < top ? width / 2 : 0; x < width; x++)
                    std::copy(grey, grey + 3, p.at(x, y));
            std::unique_ptr<RowStream> one = screenStream(), counted = screenStream();
            one->wantView = counted->wantView = view;
            startRowStream(*one, width, height);
            startRowStream(*counted, width, height);
            feed(*one, p, Feeding::inOrder, 1);
            for (uint32_t y = 0; y < top; y++) {
                addPixels(*counted, y, 0, width / 2, p.at(0, y));
                addRepeatedPixels(*counted, y, width / 2, width - width / 2, grey);
            }
            addRepeatedRows(*counted, top, bottom - top, grey);
            for (uint32_t y = bottom; y < height; y++)
                addPictureRow(*counted, y, p.at(0, y));
            EXPECT_TRUE(rowStreamComplete(*counted));
            EXPECT_EQ(pictureBytes(reducedScreen(*counted)), pictureBytes(reducedScreen(*one)));
            if (view) {
                EXPECT_EQ(std::memcmp(counted->view.sums, one->view.sums, sizeof one->view.sums), 0);
            }
            EXPECT_LT(counted->pixelsSummed, one->pixelsSummed);
        }
}

// A white picture of 1 x 1,078,000,000: each output row is a run of more than
// 16,843,009 rows, whose sum of bytes does not fit in 32 bits.
TEST(RowStream, SumsOfLongRunsDoNotWrap)
{
    const uint8_t white[3] = {255, 255, 255};
    constexpr uint32_t kHeight = 1078000000;
    std::unique_ptr<RowStream> rows = screenStream();
    rows->wantView = true;
    startRowStream(*rows, 1, kHeight);
    addPixels(*rows, 0, 0, 1, white); // a few rows one by one, the rest by count
    addRepeatedRows(*rows, 1, kHeight - 2, white);
    addPictureRow(*rows, kHeight - 1, white);
    ASSERT_TRUE(rowStreamComplete(*rows));
    const Picture reduced = reducedScreen(*rows);
    ASSERT_EQ(reduced.width, 1u);
    ASSERT_EQ(reduced.height, 64u);
    for (uint32_t y = 0; y < 64; y++)
        for (int c = 0; c < 3; c++)
            ASSERT_EQ(reduced.pixels[size_t(y) * reduced.stride + c], 255) << y;
    EXPECT_LT(rows->boxesTouched, 1000u);
}

// Adds outside the picture, and rows left before they are complete, break
// the stream's rules: it writes nothing out of bounds and counts them.
TEST(RowStream, BrokenRulesAreCountedNotFollowed)
{
    const uint8_t pixels[3 * 8] = {};
    std::unique_ptr<RowStream> rows = screenStream();
    rows->wantView = true;
    startRowStream(*rows, 5, 3);
    addPixels(*rows, 3, 0, 1, pixels);         // no row 3
    addPixels(*rows, 0, 4, 2, pixels);         // one pixel too many
    addRepeatedRows(*rows, 2, 5, pixels);      // two rows too many
    addStridedPixels(*rows, 1, 1, 3, 3, pixels); // column 7 lies outside
    addPixels(*rows, 0, 0, 2, pixels);         // row 1 left open
    EXPECT_EQ(rows->ruleBreaches, 6u);
    EXPECT_FALSE(rowStreamComplete(*rows));
}

TEST(Resample, PicturesNoLargerThanTheScreenKeepTheirPixels)
{
    const struct {
        uint32_t width, height, rowPixels;
        bool announced;
    } cases[] = {
        {128, 64, 128, false}, // screen sized
        {100, 64, 128, true},  // pad pixels make up the row, but are not picture
        {100, 40, 0, true},    // smaller: announced, but not enlarged
        {128, 10, 0, true},
    };
    for (const auto &c : cases) {
        TestPicture p(c.width, c.height, c.rowPixels);
        const std::vector<uint8_t> before = p.bytes();
        EXPECT_EQ(differsFromScreenSize(p.p.width, p.p.height), c.announced) << c.width << " x " << c.height;
        EXPECT_FALSE(needsResampling(p.p.width, p.p.height)) << c.width << " x " << c.height;
        resampleTo128x64(p.p, *screenStream());
        EXPECT_EQ(p.bytes(), before);
    }
}

TEST(Resample, AveragesDropTheFraction)
{
    TestPicture p(256, 64);
    *p.at(0, 0) = 255, *p.at(1, 0) = 0;
    *p.at(2, 0) = 1, *p.at(3, 0) = 2;
    resampleTo128x64(p.p, *screenStream());
    EXPECT_EQ(*p.at(0, 0), 127);
    EXPECT_EQ(*p.at(1, 0), 1);
}

TEST(ColourMatch, NearestColour)
{
    const struct {
        uint8_t r, g, b;
        unsigned code;
    } cases[] = {
        {0, 240, 0, 0},     {240, 240, 0, 1},   {0, 0, 240, 2},   {240, 0, 0, 3},
        {0, 0, 0, 2},       {255, 255, 255, 1}, {128, 128, 128, 1}, {255, 0, 0, 3},
        {0, 255, 0, 0},     {0, 0, 255, 2},     {255, 0, 255, 3}, {0, 255, 255, 0},
        {120, 240, 0, 0},   {0, 200, 0, 0},
    };
    TestPicture p(128, 64);
    for (const auto &c : cases) {
        uint8_t *pixel = p.at(5, 7);
        pixel[0] = c.r, pixel[1] = c.g, pixel[2] = c.b;
        EXPECT_EQ(nearestVzColour(p.p, 5, 7), c.code) << int(c.r) << ' ' << int(c.g) << ' ' << int(c.b);
    }
}

TEST(ColourMatch, PacksFourCodesLeftmostHigh)
{
    const uint8_t colours[4][3] = {{0, 240, 0}, {240, 240, 0}, {0, 0, 240}, {240, 0, 0}};
    const struct {
        unsigned codes[4];
        uint8_t byte;
    } cases[] = {
        {{1, 2, 3, 0}, 0x6C}, {{0, 1, 2, 3}, 0x1B}, {{0, 0, 0, 0}, 0x00},
        {{2, 2, 2, 2}, 0xAA}, {{3, 3, 3, 3}, 0xFF},
    };
    TestPicture p(128, 64);
    for (const auto &c : cases) {
        for (uint32_t x = 0; x < 128; x++)
            std::copy(colours[c.codes[x % 4]], colours[c.codes[x % 4]] + 3, p.at(x, 9));
        uint8_t screen[kScreenBytes];
        packScreen(p.p, screen);
        for (uint32_t k = 0; k < kScreenRowBytes; k++)
            ASSERT_EQ(screen[9 * kScreenRowBytes + k], c.byte);
    }

    // The worked example: red, black, white and a mid green give 0xE4.
    const uint8_t first[4][3] = {{255, 0, 0}, {0, 0, 0}, {255, 255, 255}, {0, 200, 0}};
    for (uint32_t x = 0; x < 4; x++)
        std::copy(first[x], first[x] + 3, p.at(x, 0));
    uint8_t screen[kScreenBytes];
    packScreen(p.p, screen);
    EXPECT_EQ(screen[0], 0xE4);
}

// The screen is packed by tables of distances; every pixel must get the
// code nearestVzColour gives it: a lattice of colours (every 17th value of
// each, which meets the screen colours' values and ties between them), the
// rest random, and in a smaller picture with longer rows the background
// beyond it.
TEST(ColourMatch, PackedScreenAgreesWithNearestColour)
{
    const uint32_t sizes[][3] = {{128, 64, 0}, {100, 40, 103}}; // width, height, row pixels
    for (const auto &size : sizes) {
        TestPicture p(size[0], size[1], size[2]);
        for (uint32_t i = 0; i < 16 * 16 * 16 && i < size[0] * size[1]; i++)
            for (int c = 0; c < 3; c++)
                p.at(i % size[0], i / size[0])[c] = static_cast<uint8_t>(17 * (i >> (4 * c) & 15));
        uint8_t screen[kScreenBytes];
        packScreen(p.p, screen);
        for (uint32_t y = 0; y < kScreenHeight; y++)
            for (uint32_t x = 0; x < kScreenWidth; x++)
                ASSERT_EQ(screen[y * kScreenRowBytes + x / 4] >> (6 - 2 * (x % 4)) & 3, nearestVzColour(p.p, x, y))
                    << size[0] << " x " << size[1] << " at " << x << ", " << y;
    }
}

TEST(ColourMatch, ScreenOutsideASmallPictureIsBackground)
{
    TestPicture p(100, 40); // every pixel blue: code 2 inside the picture
    for (uint32_t y = 0; y < 40; y++)
        for (uint32_t x = 0; x < 100; x++)
            p.at(x, y)[0] = 0, p.at(x, y)[1] = 0, p.at(x, y)[2] = 240;
    for (uint32_t y = 0; y < 64; y++)
        for (uint32_t x = 0; x < 128; x++)
            ASSERT_EQ(nearestVzColour(p.p, x, y), x < 100 && y < 40 ? 2u : 0u) << x << ", " << y;
}

} // namespace
