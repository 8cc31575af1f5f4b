// Reduction to 128 x 64, colour matching and packing.
#include "image/colour_match.h"
#include "image/resample.h"

#include "test_picture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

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

TEST(Resample, ReducesInPlaceByTheRuns)
{
    const struct {
        uint32_t width, height, rowPixels;
    } cases[] = {
        {320, 192, 0}, {256, 192, 0}, {640, 480, 0}, {200, 200, 0}, {129, 65, 0},
        {128, 200, 0}, {300, 64, 0},  {4096, 70, 0}, {100, 100, 128}, {333, 77, 336},
        // Runs too long to be summed in 16-bit lanes, and too long to be
        // divided by multiplication.
        {300000, 2, 0}, {128 * 70000, 1, 0}, {130, 70000, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        TestPicture p(c.width, c.height, c.rowPixels, c.width * c.height);
        const std::vector<uint8_t> want = reference(p, c.width, c.height);
        EXPECT_TRUE(needsResampling(p.p));
        resampleTo128x64(p.p);
        EXPECT_EQ(p.bytes(), want);
    }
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
        EXPECT_EQ(differsFromScreenSize(p.p), c.announced) << c.width << " x " << c.height;
        EXPECT_FALSE(needsResampling(p.p)) << c.width << " x " << c.height;
        resampleTo128x64(p.p);
        EXPECT_EQ(p.bytes(), before);
    }
}

TEST(Resample, AveragesDropTheFraction)
{
    TestPicture p(256, 64);
    *p.at(0, 0) = 255, *p.at(1, 0) = 0;
    *p.at(2, 0) = 1, *p.at(3, 0) = 2;
    resampleTo128x64(p.p);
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
