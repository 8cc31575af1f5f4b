// The BMP stream decoder: one DecoderState record, fed the file's bytes in
// blocks of any size.
//
// A BMP file is, in order:
//   file header   14 bytes: "BM", size, reserved, offset of the pixel data
//   info header   biSize bytes: 12 (OS/2 1.x core header: 16-bit width and
//                 height), 16 (OS/2 2.x, only the fields of the core header,
//                 32 bits wide), or 40 and more (Windows, and OS/2 2.x at
//                 64); the first 40 are read, the rest skipped
//   bit masks     at BI_BITFIELDS and BI_ALPHABITFIELDS: red, green, blue
//                 (and alpha) masks of 4 bytes each, after a 40-byte header
//                 or inside a longer one
//   colour table  4 bytes per entry (blue, green, red, reserved), 3 after a
//                 12-byte header; none at 16, 24 and 32 bits
//   gap           skipped up to bfOffBits, when that lies beyond the table
//   pixel rows    padded to 4 bytes each, bottom row first unless biHeight
//                 is negative; or, at RLE8 and RLE4, the run-length codes of
//                 the whole picture, bottom row first
//
// The decoder is a push decoder: the caller hands the bytes of the file to
// feedBytes in order, in blocks of any size, and the current stage routine
// takes as many of them as its unit allows (a header, the rest of a row, a
// run-length code), acts on them and, when its unit is complete, installs
// the next stage. It never looks ahead or back. The picture is not kept:
// each pixel goes out through the caller's PictureRows (picture_reader.h)
// as soon as it is decoded, y the picture row (0 at the top) whatever order
// the file stores its rows in; a run-length file's pixels that no code sets go in as entry 0
// of the colour table, whole rows by their count.
//
// Use:
//   DecoderState state;               // large: static or on the heap
//   PictureRows rows;                 // where the pixels go (picture_reader.h)
//   startDecoder(state, rows);        // rows must outlive the decoding
//   for each block of the file: feedBytes(state, block, size);
//                                     // stop early once state.fault is set
//   faulty(state.fault)         refused: fault.message says why
//   pictureComplete(state)      every pixel of the picture is in rows
// fileHeaderRead and infoHeaderRead tell which header records are filled,
// for the report of a file refused or cut short.
#ifndef RASTIK_FORMATS_BMP_DECODER_STATE_H
#define RASTIK_FORMATS_BMP_DECODER_STATE_H

#include "base/fault.h"
#include "base/vector_body.h"
#include "formats/picture_reader.h"

#include <cstddef>
#include <cstdint>

struct DecoderState;

// A stage routine: takes the state and count bytes (count at least 1) and
// returns how many of them it used, at least 1; the bytes after those go to
// the stage stored in the state by then.
using SpanStage = size_t (*)(DecoderState &state, const uint8_t *bytes, size_t count);

// Starts the next section of the file once a skipped run of bytes is over.
using SectionStart = void (*)(DecoderState &state);

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kMaxPaletteEntries = 256;
constexpr uint32_t kColourChannels = 3; // red, green, blue

// Pixels handed to the rows in one call at most: the decoder expands
// them into a span of its own, which holds a little more than that, since
// some expansions write a few bytes past the last pixel.
constexpr uint32_t kSpanPixels = 1024;
constexpr uint32_t kSpanSlack = 32;

// The file header's fields. bfReserved holds both reserved words, the first
// in the low half.
struct BmpFileHeader {
    uint16_t bfType;
    uint32_t bfSize;
    uint32_t bfReserved;
    uint32_t bfOffBits;
};

// The info header's fields. A 12- or 16-byte header fills the first five
// (from 16-bit fields in the 12-byte one) and leaves the others 0.
struct BmpInfoHeader {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};

// How one colour channel of a bit-field pixel becomes 0..255: the value
// under the mask, times 255, divided by the largest value, fraction dropped.
struct ChannelScale {
    uint32_t mask;       // the channel's bits in the pixel
    uint32_t maximum;    // mask >> shift, all ones
    uint8_t shift;       // the mask's lowest bit
    uint8_t bits;        // the mask's width, 1 to 30
    uint8_t scaled[256]; // the result for every value, when bits <= 8
};

struct DecoderState {
    SpanStage stage;          // receives the next input bytes
    SpanStage pixelStage;     // the pixel stage of the file's kind
    const PictureRows *rows;  // where the pixels go
    VectorBody body;          // the bodies of the pixel kinds with vector forms:
                              // plain, SSSE3 or AVX2 shuffles
    uint32_t width, height;   // the picture's size
    uint32_t row;             // the picture row that the current file row is
    uint32_t rowStep;         // added to row after each file row, modulo 2^32
    uint32_t column;          // pixels of the current row decoded
    uint32_t rowBytes;        // bytes of a file row, pad included (uncompressed)
    uint32_t dataBytes;       // bytes of a file row that hold pixels
    uint32_t rowByte;         // bytes of the current file row taken
    uint32_t rowsLeft;        // file rows still to come (run-length: rows not finished)
    uint32_t position;        // next write index in the header or colour table
    uint32_t countdown;       // bytes left in a skipped run
    uint32_t paletteCount;    // colour-table entries read; 0 above 8 bits
    uint32_t gapBytes;        // bytes between the colour table and bfOffBits
    SectionStart afterSkip;   // what follows the bytes being skipped
    Fault fault;              // refused (with its message) once the file is refused
    bool fileHeaderRead;      // fileHeader is filled
    bool infoHeaderRead;      // infoHeader is filled
    bool rowsStarted;         // the header is complete and rows was started
    BmpFileHeader fileHeader;
    BmpInfoHeader infoHeader;
    uint8_t palette[3 * kMaxPaletteEntries]; // blue, green, red per entry
    uint8_t headerBytes[kInfoHeaderSize];    // the header or masks being collected
    uint32_t runLeft;         // RLE: pixels of the run or bytes still to come
    uint8_t deltaRight;       // RLE: the first byte of a delta
    bool runPadded;           // RLE: a pad byte follows the absolute run
    uint8_t partial[4];       // the bytes so far of a pixel split between blocks
    uint32_t partialBytes;
    uint8_t channelByte[kColourChannels]; // 32 bits with byte masks: the byte of
                              // the pixel that holds red, green and blue
    ChannelScale channels[kColourChannels]; // bit fields: red, green, blue
    // What one byte of a 1- to 8-bit row expands to: its pixels, red, green,
    // blue (at 8 bits one pixel, then one byte more, so that it can be
    // copied 4 bytes at a time).
    uint8_t expansion[256][24];
    uint8_t span[3 * kSpanPixels + kSpanSlack]; // pixels on their way to rows
    // Laying a bit-field picture's alpha over a background (blendAlphaOver).
    bool blendAlpha;          // asked for; cleared when the file has no alpha mask
    uint8_t alphaBackground[3];
    ChannelScale alphaChannel;
};

// Clears the state and puts the decoder into its first stage, the pixels to
// go out through rows (begun once the header gives the size); the pixel
// kinds with vector forms run in the bodies vectors allows.
void startDecoder(DecoderState &state, const PictureRows &rows, VectorBody vectors);

// After startDecoder: a 16- or 32-bit bit-field picture with an alpha mask
// (the fourth mask of BI_ALPHABITFIELDS, or that of a header of 56 bytes or
// more) has each pixel laid over background (red, green, blue) by its alpha,
// (c x a + b x (255 - a)) / 255 rounded; without this call alpha is ignored.
void blendAlphaOver(DecoderState &state, const uint8_t background[3]);

// Hands count bytes to the decoder in order, each stage taking what it can.
// The caller stops once the decoder has refused the file (state.fault set);
// the bytes after the refusal in this block are ignored by the decoder.
void feedBytes(DecoderState &state, const uint8_t *bytes, size_t count);

// Hands one byte to the decoder.
inline void feedByte(DecoderState &state, uint8_t byte) { feedBytes(state, &byte, 1); }

// True once every pixel of the picture has gone into rows.
inline bool pictureComplete(const DecoderState &state)
{
    return !faulty(state.fault) && state.rowsStarted && state.rowsLeft == 0;
}

#endif
