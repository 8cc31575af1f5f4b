// Nearest screen colour by a weighted sum of absolute differences, and the
// packing of four colour codes into a byte.
#include "image/colour_match.h"

#include <algorithm>
#include <cstdlib>

const uint8_t VzColourTable[4][3] = {
    {0x00, 0xF0, 0x00}, // 0 green
    {0xF0, 0xF0, 0x00}, // 1 yellow
    {0x00, 0x00, 0xF0}, // 2 blue
    {0xF0, 0x00, 0x00}, // 3 red
};

unsigned nearestVzColour(const DecoderState &s, uint32_t x, uint32_t y)
{
    if (x >= std::min(s.paddedWidth, kScreenWidth) || y >= std::min(s.height, kScreenHeight))
        return 0;
    const uint8_t *pixel = s.pixels + size_t{y} * s.rowStride + 3 * x;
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

void packScreenRow(const DecoderState &s, uint32_t y, uint8_t row[kScreenRowBytes])
{
    for (uint32_t k = 0; k < kScreenRowBytes; k++) {
        unsigned byte = 0;
        for (uint32_t i = 0; i < 4; i++)
            byte = byte << 2 | nearestVzColour(s, 4 * k + i, y);
        row[k] = static_cast<uint8_t>(byte);
    }
}
