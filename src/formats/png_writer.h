// Writing a small RGB picture as PNG through libpng: vzview's previews and
// the sheet of the screens -p tried.
#ifndef RASTIK_FORMATS_PNG_WRITER_H
#define RASTIK_FORMATS_PNG_WRITER_H

#include <cstdint>
#include <cstdio>

// Writes an 8-bit RGB PNG, not interlaced, of width x height pixels from
// rgb (rows of 3 x width bytes, top row first) to out; with software, a
// tEXt chunk "Software" holding it comes first after IHDR (as
// pngWrittenBy of formats/picture_format.h looks for it). Returns false
// when libpng failed; the caller checks the stream and closes it.
bool writeRgbPng(FILE *out, uint32_t width, uint32_t height, const uint8_t *rgb, const char *software = nullptr);


#endif
