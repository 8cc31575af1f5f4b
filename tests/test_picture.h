// A picture of the tests, laid out as the decoder leaves it: an odd stride,
// so that rows are found by it, and room for pad pixels past the picture's
// own when asked for.
#ifndef RASTIK_TESTS_TEST_PICTURE_H
#define RASTIK_TESTS_TEST_PICTURE_H

#include "image/picture.h"

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

struct TestPicture {
    std::vector<uint8_t> buffer;
    Picture p{};

    // width x height pixels of random bytes from seed, rows of rowPixels
    // pixels (width when 0).
    explicit TestPicture(uint32_t width, uint32_t height, uint32_t rowPixels = 0, unsigned seed = 1)
    {
        lay(width, height, rowPixels != 0 ? rowPixels : width);
        std::mt19937 random(seed);
        for (uint8_t &b : buffer)
            b = uint8_t(random());
    }

    // Pixel (x, y) has colour(x, y) (0xRRGGBB); the bytes past the pixels
    // are EE.
    TestPicture(uint32_t width, uint32_t height, const std::function<uint32_t(uint32_t, uint32_t)> &colour)
    {
        lay(width, height, width);
        std::fill(buffer.begin(), buffer.end(), uint8_t(0xEE));
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++) {
                const uint32_t rgb = colour(x, y);
                uint8_t *pixel = at(x, y);
                pixel[0] = uint8_t(rgb >> 16), pixel[1] = uint8_t(rgb >> 8), pixel[2] = uint8_t(rgb);
            }
    }

    uint8_t *at(uint32_t x, uint32_t y) { return p.pixels + size_t(y) * p.stride + 3 * x; }
    std::vector<uint8_t> bytes() const { return buffer; }

private:
    void lay(uint32_t width, uint32_t height, uint32_t rowPixels)
    {
        p.width = width;
        p.height = height;
        p.stride = 3 * rowPixels + 1;
        buffer.resize(size_t(p.stride) * height);
        p.pixels = buffer.data();
    }
};

#endif
