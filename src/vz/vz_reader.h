// Reading back a snapshot as rastik writes it, and the pixels of its screen.
#ifndef RASTIK_VZ_VZ_READER_H
#define RASTIK_VZ_VZ_READER_H

#include "image/colour_match.h"

#include <cstdint>

// Reads the snapshot name into screen (2,048 bytes). The file must be 2,072
// bytes long (no loader) or 2,097 (with it), begin with the signature 20 20
// 00 00 and have block type F1. Returns false after a message on standard
// error that names the file.
bool readVzSnapshot(const char *name, uint8_t screen[kScreenBytes]);

// The colour code (0 to 3) of screen pixel (x, y).
inline unsigned screenPixel(const uint8_t *screen, uint32_t x, uint32_t y)
{
    return (screen[y * kScreenRowBytes + x / 4] >> (6 - 2 * (x % 4))) & 3u;
}

#endif
