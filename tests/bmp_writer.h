// A small BMP writer for test fixtures, and file helpers for the tests.
#ifndef RASTIK_TESTS_BMP_WRITER_H
#define RASTIK_TESTS_BMP_WRITER_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct TestBmp {
    int32_t width = 128;
    int32_t height = 64;          // negative: rows stored top row first
    uint16_t bitCount = 24;
    uint16_t planes = 1;
    uint32_t compression = 0;
    uint32_t headerSize = 40;     // above 40: the extra header bytes are zero
    uint32_t clrUsed = 0;
    std::vector<uint32_t> palette; // 0xRRGGBB entries, written in this order
    uint32_t gap = 0;             // bytes between the table and the pixels
    bool offBitsToPixels = true;  // bfOffBits points at the pixels, else 0
    // Value of pixel (x, y), y = 0 the top row: 0xRRGGBB at 24 bits, else
    // the palette index. Unset: all zero.
    std::function<uint32_t(int x, int y)> pixel;
    Bytes trailing;               // bytes after the last row
};

// The file bytes of the picture.
Bytes makeBmp(const TestBmp &picture);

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
