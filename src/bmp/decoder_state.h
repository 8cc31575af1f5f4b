// The BMP stream decoder: one DecoderState record, fed one byte per call.
//
// A BMP file is, in order:
//   file header   14 bytes: "BM", size, reserved, offset of the pixel data
//   info header   biSize bytes; the first 40 are read, the rest skipped
//   colour table  4 bytes per entry (blue, green, red, reserved); none at 24 bits
//   gap           skipped up to bfOffBits, when that lies beyond the table
//   pixel rows    rowBytes each (padded to 4 bytes), bottom row first unless
//                 biHeight is negative
//
// The decoder is a push decoder: the caller hands every byte of the file to
// feedByte in order, and the current stage routine stores it, counts its unit
// down and, when the unit is complete, acts on it and installs the next stage.
// The pixel stages count a row by comparing position with rowEnd, which keeps
// one field update per byte off their path.
// The decoder never looks ahead or back. Rows are expanded into the
// ImageBuffer, 3 bytes per pixel (red, green, blue), row 0 at the top.
//
// A stage that finds the file unsupported hands its message to rejectInput,
// which ends the run; the report lines printed before stay printed.
#ifndef RASTIK_BMP_DECODER_STATE_H
#define RASTIK_BMP_DECODER_STATE_H

#include <cstdint>

struct DecoderState;

// A stage routine: takes the state and one input byte.
using ByteStage = void (*)(DecoderState &state, uint8_t byte);

// Starts the next section of the file once a skipped run of bytes is over.
using SectionStart = void (*)(DecoderState &state);

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kMaxPaletteEntries = 256;

struct DecoderState {
    // The fields the per-byte stages touch come first, so that a pixel stage
    // works on one cache line of the record besides the palette.
    ByteStage stage;          // receives the next input byte
    ByteStage nextStage;      // the pixel stage of the file's depth
    uint32_t position;        // next write index in the current stage's store
    uint32_t rowEnd;          // index in pixels where the current row ends
    uint32_t countdown;       // bytes left in a header or a skipped run
    uint32_t paletteCount;    // colour-table entries in the file; 0 at 24 bits
    uint32_t paddedWidth;     // pixels per ImageBuffer row
    uint32_t height;          // rows of the picture: |biHeight|
    uint32_t rowBytes;        // file bytes per pixel row, pad bytes included
    uint32_t rowStride;       // bytes per ImageBuffer row
    uint32_t rowsLeft;        // pixel rows still to come
    uint8_t *pixels;          // the ImageBuffer: rowStride x height bytes
    uint32_t rowMove;         // added to position after each row (mod 2^32)
    uint32_t gapBytes;        // bytes between the colour table and bfOffBits
    SectionStart afterSkip;   // what follows the bytes being skipped
    uint8_t palette[3 * kMaxPaletteEntries];     // blue, green, red per entry
    uint8_t paletteRaw[4 * kMaxPaletteEntries];  // the table as read
    uint8_t fileHeader[kFileHeaderSize];
    uint8_t infoHeader[kInfoHeaderSize];
};

// Puts the decoder into its first stage. The state must be all zero before.
void startDecoder(DecoderState &state);

// Hands one input byte to the current stage.
inline void feedByte(DecoderState &state, uint8_t byte) { state.stage(state, byte); }

// True once every pixel row of the picture has arrived.
inline bool pictureComplete(const DecoderState &state)
{
    return state.pixels != nullptr && state.rowsLeft == 0;
}

// Little-endian fields of the two headers, read from the stored bytes.
uint16_t readLe16(const uint8_t *bytes);
uint32_t readLe32(const uint8_t *bytes);
inline int32_t biWidth(const DecoderState &s) { return static_cast<int32_t>(readLe32(s.infoHeader + 4)); }
inline int32_t biHeight(const DecoderState &s) { return static_cast<int32_t>(readLe32(s.infoHeader + 8)); }

// The stages, in file order.
void readFileHeader(DecoderState &state, uint8_t byte);
void readInfoHeader(DecoderState &state, uint8_t byte);
void skipBytes(DecoderState &state, uint8_t byte);
void readPalette(DecoderState &state, uint8_t byte);
void decode1Bit(DecoderState &state, uint8_t byte);
void decode4Bit(DecoderState &state, uint8_t byte);
void decode8Bit(DecoderState &state, uint8_t byte);
void store24Bit(DecoderState &state, uint8_t byte);
void ignoreTrailingByte(DecoderState &state, uint8_t byte);

// Section starters used by the header stage: the colour table (or what
// follows it when there is none), then the gap, then the first pixel row.
void beginPalette(DecoderState &state);
void beginGap(DecoderState &state);
void beginPixels(DecoderState &state);

#endif
