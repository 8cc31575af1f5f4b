// Telling the picture formats apart by their first bytes, never by the name,
// and knowing a PNG that rastik wrote by its mark.
#ifndef RASTIK_FORMATS_PICTURE_FORMAT_H
#define RASTIK_FORMATS_PICTURE_FORMAT_H

#include <cstddef>
#include <cstdint>

enum class PictureFormat { bmp, png, jpeg, gif, unknown };

// The bytes needed to tell every format: "GIF87a" and "GIF89a".
constexpr size_t kFormatSignatureBytes = 6;

// The format whose signature the first count bytes begin with: "BM" BMP,
// 89 50 4E 47 PNG, FF D8 FF JPEG, "GIF87a" or "GIF89a" GIF; unknown for
// anything else, and for fewer bytes than a signature.
PictureFormat tellPictureFormat(const uint8_t *bytes, size_t count);

// Whether the first bytes of a file (size of them) are a PNG whose first
// chunk after IHDR is the tEXt "Software" holding software, as
// writeRgbPng (formats/png_writer.h) writes it.
bool pngWrittenBy(const uint8_t *start, size_t size, const char *software);

#endif
