// Nearest screen colour by a weighted sum of absolute differences, and the
// packing of four colour codes into a byte.
#include "image/colour_match.h"

#include <algorithm>
#include <cstdlib>

unsigned nearestVzColour(const Picture &p, uint32_t x, uint32_t y)
{
    if (x >= std::min(p.width, kScreenWidth) || y >= std::min(p.height, kScreenHeight))
        return 0;
    const uint8_t *pixel = p.pixels + size_t{y} * p.stride + 3 * x;
    int32_t bestDistance = INT32_MAX;
    unsigned bestCode = 0;
    for (unsigned code = 0; code < 4; code++) {
        const uint8_t *entry = VzColourTable[code];
        const int32_t distance = 55 * std::abs(pixel[0] - entry[0]) +
                                 33 * std::abs(pixel[1] - entry[1]) +
                                 12 * std::abs(pixel[2] - entry[2]);
        if (distance < bestDistance) {
            bestDistance = distance;
            bestCode = code;
        }
    }
    return bestCode;
}

void packScreen(const Picture &p, uint8_t screen[kScreenBytes])
{
    for (uint32_t y = 0; y < kScreenHeight; y++)
        for (uint32_t k = 0; k < kScreenRowBytes; k++) {
            unsigned byte = 0;
            for (uint32_t i = 0; i < 4; i++)
                byte = byte << 2 | nearestVzColour(p, 4 * k + i, y);
            screen[y * kScreenRowBytes + k] = static_cast<uint8_t>(byte);
        }
}
