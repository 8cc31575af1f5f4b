// PNG, JPEG and GIF fixtures for the tests, written through the same
// libraries the readers use.
#ifndef RASTIK_TESTS_PICTURE_WRITERS_H
#define RASTIK_TESTS_PICTURE_WRITERS_H

#include "bmp_writer.h"

#include <functional>

struct TestPng {
    uint32_t width = 8, height = 4;
    int colourType = 2; // PNG_COLOR_TYPE_*: 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    int depth = 8;
    bool interlaced = false;
    std::vector<uint32_t> palette;     // 0xRRGGBB
    std::vector<uint8_t> paletteAlpha; // tRNS of a palette picture
    std::vector<uint16_t> keyColour;   // tRNS of grey (1 value) or RGB (3)
    // The stored value of channel c of pixel (x, y), y = 0 the top row.
    std::function<uint16_t(uint32_t x, uint32_t y, unsigned c)> sample;
};

Bytes makePng(const TestPng &picture);

enum class JpegKind { grey, colour, cmyk, ycck };

struct TestJpeg {
    uint32_t width = 16, height = 16;
    JpegKind kind = JpegKind::colour;
    bool progressive = false;
    bool scanPerCoefficient = false; // progressive, a scan for each AC coefficient of each component
    bool dcScanPerComponent = false; // progressive, each component's DC in scans of its own, refined once
    unsigned orientation = 0; // an EXIF orientation tag when not 0
    int quality = 98;
    unsigned lumaAcross = 1, lumaDown = 1; // sampling factors of Y (Cb and Cr take 1): 2, 2 is 4:2:0
    unsigned restartInterval = 0;          // MCUs between restart markers, 0 none
    bool optimiseCoding = false;           // Huffman tables made for the picture, not the standard ones
    // Pixel (x, y) as 0xRRGGBB (grey: the red byte). CMYK and YCCK files
    // store it as Adobe's inverted CMYK: C M Y = R G B, K = 255.
    std::function<uint32_t(uint32_t x, uint32_t y)> pixel;
};

Bytes makeJpeg(const TestJpeg &picture);

struct TestGifFrame {
    uint32_t left = 0, top = 0, width = 8, height = 4;
    bool interlaced = false;
    int transparent = -1; // the graphics control's transparent index
    std::function<uint8_t(uint32_t x, uint32_t y)> index;
    // When not empty, the frame's LZW data as they stand, in sub-blocks of
    // subBlock bytes, instead of index's pixels. Their code size is the
    // palette's bits, at least 2.
    Bytes data;
    unsigned subBlock = 255;
};

struct TestGif {
    uint32_t width = 8, height = 4;
    std::vector<uint32_t> palette; // 0xRRGGBB, a power of two entries
    std::vector<TestGifFrame> frames;
};

Bytes makeGif(const TestGif &picture);

// A 10 x 9 screen of two frames: a 7 x 7 one at 2, 1 with a transparent
// index, then an 8 x 4 one of index 2.
TestGif twoFrameGif(bool interlaced);

// The APP1 segment data of an EXIF block with one orientation entry.
Bytes exifBlock(unsigned orientation, bool bigEndian);

// The pixel rgb (0xRRGGBB) with alpha laid over background (0xRRGGBB),
// each channel rounded as the readers round it.
uint32_t over(uint32_t rgb, unsigned alpha, uint32_t background);

#endif
