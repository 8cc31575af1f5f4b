// A small BMP writer for test fixtures, and file helpers for the tests.
#ifndef RASTIK_TESTS_BMP_WRITER_H
#define RASTIK_TESTS_BMP_WRITER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// biCompression values.
constexpr uint32_t kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

struct TestBmp {
    int32_t width = 128;
    int32_t height = 64;          // negative: rows stored top row first
    uint16_t bitCount = 24;
    uint16_t planes = 1;
    uint32_t compression = 0;
    // 12: the OS/2 core header (16-bit width and height, 3-byte table
    // entries); 16: its OS/2 2.x form with 32-bit fields; 40 or more: the
    // Windows header, the bytes after its 40 zero but for the masks.
    uint32_t headerSize = 40;
    uint32_t clrUsed = 0;
    std::vector<uint32_t> palette; // 0xRRGGBB entries, written in this order
    // Red, green, blue (and alpha) masks: after a 40-byte header, else in
    // the header from its byte 40 on.
    std::vector<uint32_t> masks;
    uint32_t gap = 0;             // bytes between the table and the pixels
    bool offBitsToPixels = true;  // bfOffBits points at the pixels, else 0
    // Value of pixel (x, y), y = 0 the top row: 0xRRGGBB at 24 bits, the
    // stored number at 16 and 32, else the palette index. Unset: all zero.
    std::function<uint32_t(int x, int y)> pixel;
    // Written in place of the rows when not empty, as run-length codes are;
    // at RLE8 and RLE4 left empty it is filled by encodeRle.
    Bytes pixelData;
    Bytes trailing;               // bytes after the last row
};

// The file bytes of the picture.
Bytes makeBmp(const TestBmp &picture);

// Run-length codes of the picture's indexes at RLE8 or RLE4 (compression),
// bottom row first: equal neighbours as encoded runs, stretches of 3 or more
// that differ as absolute runs, single pixels as runs of 1; an end of line
// after every row and an end of picture after the last.
Bytes encodeRle(const TestBmp &picture);

// A 1 x 1 24-bit file with these info-header fields patched in, for files
// that are refused once the info header is complete (the pixel row after it
// must then never be decoded).
Bytes headerOnly(uint32_t headerSize, int32_t width, int32_t height, uint16_t planes, uint16_t bitCount,
                 uint32_t compression);

// Little-endian fields patched into file bytes.
void putLe16(Bytes &bytes, size_t at, uint16_t value);
void putLe32(Bytes &bytes, size_t at, uint32_t value);

Bytes readFile(const std::string &path);

// Writes bytes to path, and to the seed folder as saveSeed does.
void writeFile(const std::string &path, const Bytes &bytes);

// When RASTIK_SEED_DIR is set, writes bytes there, one file per content, so
// that the fuzz target starts from every input the tests use.
void saveSeed(const Bytes &bytes);

#endif
