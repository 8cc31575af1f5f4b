// Matching the picture's pixels to the four screen colours, and packing the
// screen image from them.
#ifndef RASTIK_IMAGE_COLOUR_MATCH_H
#define RASTIK_IMAGE_COLOUR_MATCH_H

#include "image/picture.h"
#include "vz/vz_screen.h"

// The code of the screen colour nearest to pixel (x, y) of the picture by
// the distance 55 |dr| + 33 |dg| + 12 |db| against VzColourTable; a tie goes
// to the lower code. A screen pixel that the picture does not cover (a
// picture narrower than 128 or shorter than 64) gets code 0, the green
// background.
unsigned nearestVzColour(const Picture &picture, uint32_t x, uint32_t y);

// The 2,048 bytes of the screen: the nearest colour of every pixel of the
// top-left 128 x 64 of the picture.
void packScreen(const Picture &picture, uint8_t screen[kScreenBytes]);

#endif
