// PNG through libpng: every colour type and depth (palette, grey, grey and
// alpha, RGB, RGBA; 1 to 16 bits), interlaced or not, tRNS transparency;
// gamma and colour chunks are ignored, as a BMP's colour data are.
#ifndef RASTIK_FORMATS_PNG_READER_H
#define RASTIK_FORMATS_PNG_READER_H

#include "formats/byte_source.h"
#include "formats/picture_reader.h"

// Reads the PNG at the source's next byte (its signature included) and
// gives its rows: those of an interlaced file pass by pass, spaced out.
// The reading ends at the last row: what the zlib stream and the file hold
// after it is not read. Bounded by libpng's limits (sides of at most
// kMaxPictureSide, at most 1 MiB for any chunk it keeps, every ancillary
// chunk but tRNS skipped unread), kMaxPicturePixels, and at most 64 MiB of
// the file beyond 4 bytes for every byte of the rows read so far.
void readPng(ByteSource &source, const ReaderSettings &settings, const PictureRows &rows, ReadResult &result);

#endif
