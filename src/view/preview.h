// Showing a VZ screen image: as a BMP or PNG preview, or drawn in a terminal.
#ifndef RASTIK_VIEW_PREVIEW_H
#define RASTIK_VIEW_PREVIEW_H

#include "vz/vz_screen.h"
#include "vz/vz_text.h"

#include <cstdio>

constexpr uint32_t kPreviewWidth = kShownWidth; // each screen pixel 2 wide
constexpr uint32_t kPreviewHeight = kShownHeight; // and 3 high, as the VZ shows it

// Writes a 24-bit BMP (40-byte info header, bottom row first) of 256 x 192
// pixels in the measured colours of colourSet (0 or 1). The caller checks
// the stream and closes it.
void writePreviewBmp(FILE *out, const uint8_t screen[kScreenBytes], unsigned colourSet);

// Writes the same picture as an 8-bit RGB PNG. Returns false when libpng
// failed.
bool writePreviewPng(FILE *out, const uint8_t screen[kScreenBytes], unsigned colourSet);

// True when name is a preview file as vzview writes them: a BMP with its
// headers, or a PNG of its size, whose pixels are the VZ's colours in the
// 2 x 3 blocks of the screen's pixels. Another picture is not replaced.
bool isPreviewFile(const char *name);

// True when name ends in ".png", in any case: the preview is written as PNG.
bool isPngName(const char *name);

// The size of a terminal drawing in character cells.
struct DrawingSize {
    uint32_t columns; // 1 to 128
    uint32_t lines;   // at least 1
};

// The drawings when standard output is no terminal: the graphics screen
// in colour with each screen pixel one column and half a line; the text
// blocks in colour 64 x 24, their 4:3; either in ASCII within 80 x 24, at
// 4:3.
constexpr DrawingSize kColourDrawing = {kScreenWidth, kScreenHeight / 2};
constexpr DrawingSize kTextColourDrawing = {kBlocksAcross, 24};
constexpr DrawingSize kAsciiDrawing = {64, 24};

// The largest drawing that fits a terminal of columns x rows cells (one row
// left for the prompt) in the VZ's 4:3 shape, as closely as whole cells
// allow, at most 128 columns wide. A cell is cellHeight / cellWidth times
// as high as it is wide (2 when the terminal does not say).
DrawingSize fitDrawing(uint32_t columns, uint32_t rows, uint32_t cellWidth, uint32_t cellHeight);

// Draws the screen as size.lines lines of size.columns upper-half blocks,
// each half in the colour of colourSet's measured colours nearest to the
// mean of the preview pixels it covers (24-bit colour escapes, reset at the
// end of every line). kColourDrawing draws every pixel once.
void drawScreenInColour(FILE *out, const uint8_t screen[kScreenBytes], unsigned colourSet,
                        DrawingSize size = kColourDrawing);

// Draws the screen as size.lines lines of size.columns characters, one per
// colour code as the colour drawing picks them: '.' 0 (green or buff), 'o'
// 1 (yellow or cyan), '#' 2 (blue or magenta), '%' 3 (red or orange).
void drawScreenInAscii(FILE *out, const uint8_t screen[kScreenBytes], DrawingSize size = kAsciiDrawing);

// The same for a text screen's 512 bytes (vz/vz_text.h): the preview with
// each block 4 x 6 pixels; the drawings pick among the eight colours and
// black, in ASCII '.' for a dark block, a lit one its colour's letter: g
// green, y yellow, b blue, r red, f buff, c cyan, m magenta, o orange. A
// character cell shows as the green of its background.
void writeTextPreviewBmp(FILE *out, const uint8_t cells[kTextBytes]);
bool writeTextPreviewPng(FILE *out, const uint8_t cells[kTextBytes]);
void drawTextInColour(FILE *out, const uint8_t cells[kTextBytes], DrawingSize size = kTextColourDrawing);
void drawTextInAscii(FILE *out, const uint8_t cells[kTextBytes], DrawingSize size = kAsciiDrawing);

#endif
