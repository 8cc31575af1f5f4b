// A JPEG's EXIF orientation and the turning of its rows upright: what
// the JPEG reader needs of the TIFF block in APP1, and the row moves of the
// eight orientations.
#ifndef RASTIK_FORMATS_JPEG_ORIENTATION_H
#define RASTIK_FORMATS_JPEG_ORIENTATION_H

#include <cstddef>
#include <cstdint>

// The orientation (1 to 8, TIFF's numbering) that an APP1 segment's data
// (after the marker's length) holds: 1 when the data are no EXIF block, or
// hold no valid orientation.
unsigned exifOrientation(const uint8_t *data, size_t size);

// Reverses a row of count pixels of red, green, blue (orientations 2 and 4).
void reverseRow(uint8_t *rgb, uint32_t count);

// Stores row y (width pixels) of the stored picture, height rows high, where
// orientation (5 to 8) puts it in the upright one (height pixels wide).
void turnRow(uint8_t *turned, const uint8_t *rgb, uint32_t y, uint32_t width, uint32_t height, unsigned orientation);

#endif
