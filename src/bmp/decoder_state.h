// The BMP stream decoder: one DecoderState record, fed one byte per call.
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
// The decoder is a push decoder: the caller hands every byte of the file to
// feedByte in order, and the current stage routine stores it, counts its
// unit down and, when the unit is complete, acts on it and installs the next
// stage. It never looks ahead or back. Rows are expanded into the picture,
// 3 bytes per pixel (red, green, blue), row 0 at the top.
//
// Use:
//   DecoderState state;
//   startDecoder(state);
//   for each byte of the file: feedByte(state, byte);   // stop early once
//                                                       // state.error is set
//   state.error != nullptr      refused: the message to show
//   pictureComplete(state)      state.picture holds the whole picture
//   releaseDecoder(state);      gives the picture memory back
// fileHeaderRead and infoHeaderRead tell which header records are filled,
// for the report of a file refused or cut short.
#ifndef RASTIK_BMP_DECODER_STATE_H
#define RASTIK_BMP_DECODER_STATE_H

#include "image/picture.h"

#include <cstddef>
#include <cstdint>

struct DecoderState;

// A stage routine: takes the state and one input byte.
using ByteStage = void (*)(DecoderState &state, uint8_t byte);

// Starts the next section of the file once a skipped run of bytes is over.
using SectionStart = void (*)(DecoderState &state);

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kMaxPaletteEntries = 256;
constexpr uint32_t kColourChannels = 3; // red, green, blue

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
    // The fields the per-byte stages touch come first, so that a pixel stage
    // works on one cache line of the record besides the palette.
    ByteStage stage;          // receives the next input byte
    ByteStage pixelStage;     // the pixel stage of the file's depth
    uint32_t position;        // next write index in the current stage's store
    uint32_t rowEnd;          // index in pixels where the current row ends
    uint32_t countdown;       // bytes left in a header or a skipped run
    uint32_t rowsLeft;        // pixel rows still to come
    uint32_t rowMove;         // added to position after each row, modulo 2^32
    uint32_t firstRowStart;   // where the first file row goes in pixels
    Picture picture;          // pixels is the one heap block of the decoder
    uint32_t paletteCount;    // colour-table entries read; 0 above 8 bits
    uint32_t gapBytes;        // bytes between the colour table and bfOffBits
    SectionStart afterSkip;   // what follows the bytes being skipped
    const char *error;        // the refusal message, once the file is refused
    bool fileHeaderRead;      // fileHeader is filled
    bool infoHeaderRead;      // infoHeader is filled
    BmpFileHeader fileHeader;
    BmpInfoHeader infoHeader;
    uint8_t palette[3 * kMaxPaletteEntries]; // blue, green, red per entry
    uint8_t headerBytes[kInfoHeaderSize];    // the header or masks being collected
    // The kinds added later keep their fields here, after those of the
    // first ones, whose stages they would otherwise move apart.
    uint32_t runLeft;         // RLE: pixels of the run or bytes still to come
    uint8_t deltaRight;       // RLE: the first byte of a delta
    bool runPadded;           // RLE: a pad byte follows the absolute run
    uint32_t pixelBits;       // bit fields: the bytes of the pixel so far
    uint8_t byteChannel[4];   // 32 bits with byte masks: where each byte of a
                              // pixel goes (0 red, 1 green, 2 blue, 3 nowhere)
    uint32_t pixelByte;       // 32 bits with byte masks: the byte of the pixel
                              // that comes next, 0 to 3
    ChannelScale channels[kColourChannels]; // bit fields: red, green, blue
    // Laying a bit-field picture's alpha over a background (blendAlphaOver).
    bool blendAlpha;          // asked for; cleared when the file has no alpha mask
    uint8_t alphaBackground[3];
    ChannelScale alphaChannel;
};

// Clears the state and puts the decoder into its first stage. A state that
// holds a picture must be released first.
void startDecoder(DecoderState &state);

// After startDecoder: a 16- or 32-bit bit-field picture with an alpha mask
// (the fourth mask of BI_ALPHABITFIELDS, or that of a header of 56 bytes or
// more) has each pixel laid over background (red, green, blue) by its alpha,
// (c x a + b x (255 - a)) / 255 rounded; without this call alpha is ignored.
void blendAlphaOver(DecoderState &state, const uint8_t background[3]);

// Hands one input byte to the current stage.
inline void feedByte(DecoderState &state, uint8_t byte) { state.stage(state, byte); }

// Hands count bytes to the decoder in order, each in a call of the current
// stage of its own, exactly as feedByte would one by one, but faster: the
// pixel stages that most files spend their bytes in are called directly.
// The caller stops once the decoder has refused the file (state.error set);
// the bytes after the refusal in this block are ignored by the decoder.
void feedBytes(DecoderState &state, const uint8_t *bytes, size_t count);

// True once every pixel row of the picture has arrived.
inline bool pictureComplete(const DecoderState &state)
{
    return state.error == nullptr && state.picture.pixels != nullptr && state.rowsLeft == 0;
}

// Frees the picture memory; the picture is then empty.
void releaseDecoder(DecoderState &state);

#endif
