// The decoder's stage routines and section starters, private to src/formats/bmp.
#ifndef RASTIK_FORMATS_BMP_STAGES_H
#define RASTIK_FORMATS_BMP_STAGES_H

#include "formats/bmp/decoder_state.h"

constexpr uint32_t kCoreHeaderSize = 12; // OS/2 1.x: 3-byte colour-table entries

// Refuses the file: keeps message and ignores every further byte.
void refuseInput(DecoderState &state, const char *message);

// The stages, in file order. Each takes the bytes it is given up to the end
// of its unit.
size_t readFileHeader(DecoderState &state, const uint8_t *bytes, size_t count);
size_t readInfoHeader(DecoderState &state, const uint8_t *bytes, size_t count);
size_t readMasks(DecoderState &state, const uint8_t *bytes, size_t count);
size_t skipBytes(DecoderState &state, const uint8_t *bytes, size_t count);
size_t readPalette(DecoderState &state, const uint8_t *bytes, size_t count);
size_t readCorePalette(DecoderState &state, const uint8_t *bytes, size_t count);
// The rows of the kinds without compression: the pixels of as much of the
// current row (and the rows after it) as the bytes hold. Bits is the depth;
// at 16 and 32 bits with masks that are not whole bytes, the masked stage.
template <unsigned Bits>
size_t readPixelRows(DecoderState &state, const uint8_t *bytes, size_t count);
template <unsigned Bytes>
size_t readMaskedRows(DecoderState &state, const uint8_t *bytes, size_t count);
size_t readByteChannelRows(DecoderState &state, const uint8_t *bytes, size_t count);
// The run-length codes of RLE8 and RLE4; the stages of the rest of a code
// follow from its first byte.
size_t readRle8Codes(DecoderState &state, const uint8_t *bytes, size_t count);
size_t readRle4Codes(DecoderState &state, const uint8_t *bytes, size_t count);
// After the last pixel row or a refusal: every byte is ignored.
size_t ignoreBytes(DecoderState &state, const uint8_t *bytes, size_t count);

// Chooses the pixel stage of a 16- or 32-bit picture for its red, green and
// blue masks and sets up their scales. False for masks that are empty,
// overlap, are not contiguous or reach beyond the pixel.
bool chooseMaskStage(DecoderState &state, const uint32_t masks[kColourChannels]);

// Moves on to the next file row once the current one is complete; false,
// with ignoreBytes installed, after the last.
bool nextFileRow(DecoderState &state);

// Sets up the blending of the alpha under alphaMask over the background and
// the pixel stage that does it; clears blendAlpha when the mask is empty,
// overlaps a colour, is not contiguous or reaches beyond the pixel.
void chooseAlphaBlend(DecoderState &state, uint32_t alphaMask);

// Section starters used by the header stage: the colour table (or what
// follows it when there is none), then the gap, then the first pixel row.
void beginPalette(DecoderState &state);
void beginGap(DecoderState &state);
void beginPixels(DecoderState &state);

#endif
