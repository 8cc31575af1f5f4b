// Showing a VZ screen image: as a BMP or PNG preview, or drawn in a terminal.
#ifndef RASTIK_VIEW_PREVIEW_H
#define RASTIK_VIEW_PREVIEW_H

#include "vz/vz_screen.h"

#include <cstdio>

constexpr uint32_t kPreviewWidth = 256;  // each screen pixel 2 wide
constexpr uint32_t kPreviewHeight = 192; // and 3 high, as the VZ shows it

// Writes a 24-bit BMP (40-byte info header, bottom row first) of 256 x 192
// pixels in the measured colours of colourSet (0 or 1). The caller checks
// the stream and closes it.
void writePreviewBmp(FILE *out, const uint8_t screen[kScreenBytes], unsigned colourSet);

// Writes the same picture as an 8-bit RGB PNG. Returns false when libpng
// failed.
bool writePreviewPng(FILE *out, const uint8_t screen[kScreenBytes], unsigned colourSet);

// True when name ends in ".png", in any case: the preview is written as PNG.
bool isPngName(const char *name);

// Draws the screen as 32 lines of 128 upper-half blocks, each in the colour
// of one screen pixel over the colour of the one below it (24-bit colour
// escapes of colourSet's measured colours, reset at the end of every line).
void drawScreenInColour(FILE *out, const uint8_t screen[kScreenBytes], unsigned colourSet);

// Draws the screen as 64 lines of 128 characters, one per colour code:
// '.' 0 (green or buff), 'o' 1 (yellow or cyan), '#' 2 (blue or magenta),
// '%' 3 (red or orange).
void drawScreenInAscii(FILE *out, const uint8_t screen[kScreenBytes]);

#endif
