// The VZ's text screen used for block graphics: its geometry, its nine
// colours, the block bytes, and the snapshot that holds such a screen.
//
// Screen: 32 x 16 cells at 7000h-71FFh, 512 bytes, top row first. A byte
// with bit 7 set is a block cell (the MC6847's semigraphics):
//   bit  7     1: a block cell (0: a character)
//   bits 6-4   its colour, 0-7 = green, yellow, blue, red, buff, cyan,
//              magenta, orange (the eight colours of both colour sets)
//   bits 3-0   its four blocks, each lit in the cell's colour or dark:
//              bit 3 top left, 2 top right, 1 bottom left, 0 bottom right
// So 64 x 32 blocks, each 4 x 6 units of the 256 x 192 view, one colour
// and black in every 2 x 2 of them.
//
// The snapshot: the header as for a graphics screen, the loader when asked
// for (the same 25 bytes, vz_file.h, in text mode: OR 00h, LD BC,0200h; or
// the waiting loader's 93), then the 512 bytes; 536 bytes without the
// loader, 561 with it, 629 with the waiting one.
#ifndef RASTIK_VZ_VZ_TEXT_H
#define RASTIK_VZ_VZ_TEXT_H

#include "vz/vz_file.h"

#include <cstdint>
#include <cstdio>

constexpr uint32_t kTextColumns = 32;
constexpr uint32_t kTextRows = 16;
constexpr uint32_t kTextBytes = kTextColumns * kTextRows;
constexpr uint32_t kBlocksAcross = 2 * kTextColumns; // 64
constexpr uint32_t kBlocksDown = 2 * kTextRows;      // 32
constexpr unsigned kTextColours = 8;
constexpr uint8_t kBlockCell = 0x80; // bit 7: a block cell
constexpr uint8_t kLatchTextMode = 0x00; // the loader's OR operand: bits 3 and 4 clear
constexpr uint32_t kVzTextBareSize = kVzHeaderSize + kTextBytes;          // 536
constexpr uint32_t kVzTextLoaderFileSize = kVzTextBareSize + kLoaderSize; // 561
constexpr uint32_t kVzTextWaitingFileSize = kVzTextBareSize + kWaitingLoaderSize; // 629

// The bytes of a snapshot's block: the text or the graphics screen's image,
// and the loader before it when there is one (the waiting one with
// waitForKey).
constexpr uint32_t vzBlockSize(bool textBlocks, bool withLoader, bool waitForKey = false)
{
    return (textBlocks ? kTextBytes : kScreenBytes) +
           (withLoader ? (waitForKey ? kWaitingLoaderSize : kLoaderSize) : 0);
}

// Red, green, blue of the MC6847's black, as measured: the dark blocks.
extern const uint8_t VzTextBlack[3];

// Red, green, blue of text colour index (0-7: the eight block colours, the
// measured colours of set 0 then set 1; kTextColours: black).
inline const uint8_t *textColourRgb(unsigned index)
{
    return index < kTextColours ? VzMeasuredColours[index / 4][index % 4] : VzTextBlack;
}

// The byte of a block cell of colour (0-7) and the four blocks of pattern
// (bits 3-0 as above).
inline uint8_t textCell(unsigned colour, unsigned pattern)
{
    return static_cast<uint8_t>(kBlockCell | (colour & 7u) << 4 | (pattern & 15u));
}

// Whether block (x, y) of a cell (x, y each 0 or 1) is lit in cell's colour.
inline bool textBlockLit(uint8_t cell, unsigned x, unsigned y) { return (cell >> (3 - 2 * y - x) & 1u) != 0; }

// What block (bx, by) of the 64 x 32 shows: the colour index 0-7, or
// kTextColours for a dark block. A character cell (bit 7 clear) is shown as
// the green box of its background: no character font is drawn.
inline unsigned textBlockColour(const uint8_t cells[kTextBytes], uint32_t bx, uint32_t by)
{
    const uint8_t cell = cells[(by / 2) * kTextColumns + bx / 2];
    if ((cell & kBlockCell) == 0)
        return 0;
    return textBlockLit(cell, bx % 2, by % 2) ? (cell >> 4 & 7u) : kTextColours;
}

// Writes the whole snapshot of a text screen to out: the header as
// writeVzFile writes it, the text-mode loader when withLoader is set (the
// waiting one with waitForKey), then the 512 bytes. The caller checks the
// stream's error state and closes it.
void writeVzTextFile(FILE *out, const char *nameSource, uint16_t loadAddress, bool withLoader,
                     const uint8_t cells[kTextBytes], bool waitForKey = false);

#endif
