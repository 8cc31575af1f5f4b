// The VZ graphics screen: its geometry, its four colours, and the packing of
// colour codes into screen bytes.
//
// Screen: 128 x 64 pixels, 2 bits each (colour codes 0 to 3), four pixels a
// byte with the leftmost in bits 7-6, 32 bytes a row, 2,048 bytes top row
// first: the layout of the VZ's video memory at 7000h.
#ifndef RASTIK_VZ_VZ_SCREEN_H
#define RASTIK_VZ_VZ_SCREEN_H

#include <cstdint>

constexpr uint32_t kScreenWidth = 128;
constexpr uint32_t kScreenHeight = 64;
constexpr uint32_t kScreenRowBytes = 32;
constexpr uint32_t kScreenBytes = kScreenRowBytes * kScreenHeight;
// The screen as the VZ shows it on a television: each pixel 2 dots wide and
// 3 high, 256 x 192 dots in all.
constexpr uint32_t kDotsAcross = 2, kDotsDown = 3;
constexpr uint32_t kShownWidth = kDotsAcross * kScreenWidth;
constexpr uint32_t kShownHeight = kDotsDown * kScreenHeight;

// Red, green, blue of the colour codes 0 green, 1 yellow, 2 blue, 3 red.
// Full intensity is 0xF0, not 0xFF: the nearest-colour distances of the
// converter are worked out against these values.
extern const uint8_t VzColourTable[4][3];

// The VZ's two colour sets: bit 4 of the output latch chooses between them.
constexpr unsigned kColourSets = 2;

// Red, green, blue of the colours the MC6847 shows, as measured on the
// hardware, codes 0 to 3 of each set: set 0 green, yellow, blue, red; set 1
// buff, cyan, magenta, orange. The picture modes match against these.
extern const uint8_t VzMeasuredColours[kColourSets][4][3];

// The colour code (0 to 3) of screen pixel (x, y).
inline unsigned screenPixel(const uint8_t *screen, uint32_t x, uint32_t y)
{
    return (screen[y * kScreenRowBytes + x / 4] >> (6 - 2 * (x % 4))) & 3u;
}

// Sets screen pixel (x, y) to code (0 to 3), leaving the other three pixels
// of its byte as they are.
inline void setScreenPixel(uint8_t *screen, uint32_t x, uint32_t y, unsigned code)
{
    uint8_t &byte = screen[y * kScreenRowBytes + x / 4];
    const unsigned shift = 6 - 2 * (x % 4);
    byte = static_cast<uint8_t>((byte & ~(3u << shift)) | (code & 3u) << shift);
}

#endif
