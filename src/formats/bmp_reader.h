// BMP through the project's own stream decoder (formats/bmp): every depth
// from 1 to 32 bits, bit fields, RLE8 and RLE4, OS/2 and Windows headers.
#ifndef RASTIK_FORMATS_BMP_READER_H
#define RASTIK_FORMATS_BMP_READER_H

#include "formats/byte_source.h"
#include "formats/picture_reader.h"

// Reads the BMP at the source's next byte and gives its pixels. The report
// holds the file header's and info header's fields as far as they were
// read, also for a file refused or cut short. The limits: decoded rows of
// at most 2^32 bytes, a colour table of at most 256 entries, at most
// kMaxPicturePixels but for run-length files (whose work follows their
// codes), and at most 64 MiB of bytes beyond 4 for every pixel and row
// decoded so far (bmp_reader.cpp). The reading stops at the last pixel,
// whatever follows.
void readBmp(ByteSource &source, const ReaderSettings &settings, const PictureRows &rows, ReadResult &result);

#endif
