// The VZ screen's four colours, matching a pixel to the nearest of them, and
// packing four screen pixels into one byte.
//
// Screen: 128 x 64 pixels, 2 bits each (colour codes 0 to 3), four pixels a
// byte with the leftmost in bits 7-6, 32 bytes a row, 2,048 bytes top row
// first: the layout of the VZ's video memory at 7000h.
#ifndef RASTIK_IMAGE_COLOUR_MATCH_H
#define RASTIK_IMAGE_COLOUR_MATCH_H

#include "bmp/decoder_state.h"

constexpr uint32_t kScreenWidth = 128;
constexpr uint32_t kScreenHeight = 64;
constexpr uint32_t kScreenRowBytes = 32;
constexpr uint32_t kScreenBytes = 2048;

// Red, green, blue of the colour codes 0 green, 1 yellow, 2 blue, 3 red.
// Full intensity is 0xF0.
extern const uint8_t VzColourTable[4][3];

// The code of the screen colour nearest to pixel (x, y) of the ImageBuffer by
// the distance 55 |dr| + 33 |dg| + 12 |db|; a tie goes to the lower code. A
// screen pixel that the picture does not cover (a picture narrower than 128
// or shorter than 64) gets code 0, the green background.
unsigned nearestVzColour(const DecoderState &state, uint32_t x, uint32_t y);

// The 32 bytes of screen row y (0 to 63), byte 0 first, into row.
void packScreenRow(const DecoderState &state, uint32_t y, uint8_t row[kScreenRowBytes]);

#endif
