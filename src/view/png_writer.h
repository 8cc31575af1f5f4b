// Writing a small RGB picture as PNG through libpng.
#ifndef RASTIK_VIEW_PNG_WRITER_H
#define RASTIK_VIEW_PNG_WRITER_H

#include <cstdint>
#include <cstdio>

// Writes an 8-bit RGB PNG, not interlaced, of width x height pixels from
// rgb (rows of 3 x width bytes, top row first) to out. Returns false when
// libpng failed; the caller checks the stream and closes it.
bool writeRgbPng(FILE *out, uint32_t width, uint32_t height, const uint8_t *rgb);

#endif
