// JPEG through libjpeg-turbo: baseline, sequential and progressive, grey,
// YCbCr and RGB, CMYK and YCCK (Adobe's inverted values too), decoded at
// the size the screen needs and turned upright by its EXIF orientation.
#ifndef RASTIK_FORMATS_JPEG_READER_H
#define RASTIK_FORMATS_JPEG_READER_H

#include "formats/byte_source.h"
#include "formats/jpeg_orientation.h"
#include "formats/picture_reader.h"

#include <cstddef>

// The reduction libjpeg decodes at (1, 2, 4 or 8 for 1/1 to 1/8): the
// largest that leaves the upright picture at least 256 x 192, the view the
// picture modes reduce to, so that each 8 x 8 block becomes at most one
// pixel of a picture still larger than the screen.
unsigned jpegScaleDenominator(uint32_t uprightWidth, uint32_t uprightHeight);

// The most memory libjpeg may take: progressive and multi-scan files keep
// every coefficient of the picture (2 bytes each, 1.5 to 3 per pixel in
// colour), so this is what limits their size; the rest need a few rows.
constexpr long kJpegMemory = 256L << 20;

// The largest picture, at the reduced size, that is held whole to be turned
// (orientations 5 to 8 make rows of columns); beyond it the next reduction is
// taken, and beyond 1/8 the file is refused.
constexpr size_t kTurnBufferBytes = size_t{8} << 20;

// Reads the JPEG at the source's next byte and gives its rows upright.
// Data that end early or are corrupt (a premature marker, a bad code, a
// lost restart) refuse the file rather than fill the rest with grey, so the
// work stays in proportion to the file; arithmetic coding is refused for
// that reason (it can encode a huge picture in a few bytes), and so are
// more than 100 scans (each goes over the whole picture; encoders write 10 to 30)
// and a progressive file that leaves a component out.
void readJpeg(ByteSource &source, const ReaderSettings &settings, const PictureRows &rows, ReadResult &result);

#endif
