// A reader's pixels collected, for the tests of the PNG, JPEG and GIF
// readers: each pixel counted as it comes, the row rule checked.
#ifndef RASTIK_TESTS_COLLECTED_ROWS_H
#define RASTIK_TESTS_COLLECTED_ROWS_H

#include "formats/byte_source.h"
#include "formats/picture_reader.h"

#include "bmp_writer.h"

#include <functional>

constexpr uint32_t kBackground = 0x204060;
extern const ReaderSettings kSettings;
extern const ReaderSettings kThroughLibjpeg;

// The pixels a reader gives, collected; each pixel counted as it comes.
// A picture too large to keep is only checked for its places.
// The row stream's rule is checked as well: once a row has begun, all its
// pixels come before any other row's.
struct Collected {
    uint32_t width = 0, height = 0;
    bool kept = false;
    Bytes rgb;
    std::vector<int> given;
    uint32_t openRow = 0, openPixels = 0; // the row begun and its pixels so far
    int ruleBreaches = 0;
};

using Reader = void (*)(ByteSource &, const ReaderSettings &, const PictureRows &, ReadResult &);

struct Read {
    ReadResult result;
    Collected picture;
};

// The PictureRows that collect into c.
PictureRows collectingRows(Collected &c);

// The file in memory read by reader.
Read readBytes(Reader reader, const Bytes &bytes, const ReaderSettings &settings = kSettings);

// The same bytes read from a file on disk, which a reader may read again
// by offsets.
Read readFromFile(Reader reader, const Bytes &bytes, const ReaderSettings &settings = kSettings);

// Pixel (x, y) as 0xRRGGBB.
uint32_t pixelAt(const Collected &c, uint32_t x, uint32_t y);

// Every pixel given once and within tolerance of expected(x, y).
// Pixels where loose(x, y) holds need only be given once.
void expectPicture(const Read &r, uint32_t width, uint32_t height, const std::function<uint32_t(uint32_t, uint32_t)> &expected,
                   int tolerance = 0, const std::function<bool(uint32_t, uint32_t)> &loose = nullptr);

#endif
