// Nearest screen colour by a weighted sum of absolute differences, and the
// packing of four colour codes into a byte.
#include "image/colour_match.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The weights of red, green and blue in the distance.
constexpr int32_t kWeight[3] = {55, 33, 12};

} // namespace

unsigned nearestVzColour(const Picture &p, uint32_t x, uint32_t y)
{
    if (x >= std::min(p.width, kScreenWidth) || y >= std::min(p.height, kScreenHeight))
        return 0;
    const uint8_t *pixel = p.pixels + size_t{y} * p.stride + 3 * x;
    int32_t bestDistance = INT32_MAX;
    unsigned bestCode = 0;
    for (unsigned code = 0; code < 4; code++) {
        const uint8_t *entry = VzColourTable[code];
        const int32_t distance = kWeight[0] * std::abs(pixel[0] - entry[0]) +
                                 kWeight[1] * std::abs(pixel[1] - entry[1]) +
                                 kWeight[2] * std::abs(pixel[2] - entry[2]);
        if (distance < bestDistance) {
            bestDistance = distance;
            bestCode = code;
        }
    }
    return bestCode;
}

namespace {

// The distances of every screen colour from one value of each colour, four
// 16-bit fields side by side (field c for code c), so that a pixel's four
// distances are the sum of three look-ups: no field can carry into the next,
// as a distance is at most (55 + 33 + 12) x 255 = 25,500.
struct DistanceTables {
    uint64_t of[3][256];
};

void makeDistanceTables(DistanceTables &t)
{
    for (unsigned c = 0; c < 3; c++)
        for (int32_t value = 0; value < 256; value++) {
            uint64_t fields = 0;
            for (unsigned code = 0; code < 4; code++)
                fields |= uint64_t(kWeight[c] * std::abs(value - VzColourTable[code][c])) << (16 * code);
            t.of[c][value] = fields;
        }
}

// The code of the least of four distances, the lower code on a tie: the
// least of distance x 4 + code, without a branch to mispredict.
unsigned leastField(uint64_t fields)
{
    uint32_t least = static_cast<uint32_t>(fields & 0xFFFF) << 2;
    for (uint32_t code = 1; code < 4; code++)
        least = std::min(least, static_cast<uint32_t>((fields >> (16 * code)) & 0xFFFF) << 2 | code);
    return least & 3;
}

} // namespace

// The screen starts all code 0 (bits 00), and only the pixels the picture
// covers are matched, row by row, by the distance tables: the same distances
// and the same choice as nearestVzColour, without its bounds check and its
// multiplications for each pixel.
void packScreen(const Picture &p, uint8_t screen[kScreenBytes])
{
    std::memset(screen, 0, kScreenBytes);
    DistanceTables tables;
    makeDistanceTables(tables);
    const uint32_t width = std::min(p.width, kScreenWidth), height = std::min(p.height, kScreenHeight);
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t *pixel = p.pixels + size_t{y} * p.stride;
        uint8_t *out = screen + y * kScreenRowBytes;
        for (uint32_t x = 0; x < width; x++, pixel += 3) {
            const uint64_t fields = tables.of[0][pixel[0]] + tables.of[1][pixel[1]] + tables.of[2][pixel[2]];
            out[x / 4] = static_cast<uint8_t>(out[x / 4] | leastField(fields) << (6 - 2 * (x % 4)));
        }
    }
}
