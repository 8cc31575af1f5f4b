// Showing a VZ screen image: as a BMP preview, or drawn in a terminal.
#ifndef RASTIK_VIEW_PREVIEW_H
#define RASTIK_VIEW_PREVIEW_H

#include "vz/vz_screen.h"

#include <cstdio>

constexpr uint32_t kPreviewWidth = 256;  // each screen pixel 2 wide
constexpr uint32_t kPreviewHeight = 192; // and 3 high, as the VZ shows it

// Writes a 24-bit BMP (40-byte info header, bottom row first) of 256 x 192
// pixels in the screen colours. The caller checks the stream and closes it.
void writePreviewBmp(FILE *out, const uint8_t screen[kScreenBytes]);

// Draws the screen as 32 lines of 128 upper-half blocks, each in the colour
// of one screen pixel over the colour of the one below it (24-bit colour
// escapes, reset at the end of every line).
void drawScreenInColour(FILE *out, const uint8_t screen[kScreenBytes]);

// Draws the screen as 64 lines of 128 characters, one per colour code:
// '.' green, 'o' yellow, '#' blue, '%' red.
void drawScreenInAscii(FILE *out, const uint8_t screen[kScreenBytes]);

#endif
