// The decoder's stage routines and section starters, private to src/bmp.
#ifndef RASTIK_BMP_STAGES_H
#define RASTIK_BMP_STAGES_H

#include "bmp/decoder_state.h"

constexpr uint32_t kCoreHeaderSize = 12; // OS/2 1.x: 3-byte colour-table entries

// Refuses the file: keeps message and ignores every further byte.
void refuseInput(DecoderState &state, const char *message);

// The stages, in file order.
void readFileHeader(DecoderState &state, uint8_t byte);
void readInfoHeader(DecoderState &state, uint8_t byte);
void readMasks(DecoderState &state, uint8_t byte);
void skipBytes(DecoderState &state, uint8_t byte);
void readPalette(DecoderState &state, uint8_t byte);
void readCorePalette(DecoderState &state, uint8_t byte);
// (the pixel stages of the uncompressed kinds are in hot_stages.h)
// The first byte of a run-length code; the stages of the rest of the code
// follow from it.
void readRle8Code(DecoderState &state, uint8_t byte);
void readRle4Code(DecoderState &state, uint8_t byte);
// After the last pixel row or a refusal: every byte is ignored.
void ignoreByte(DecoderState &state, uint8_t byte);

// Chooses the pixel stage of a 16- or 32-bit picture for its red, green and
// blue masks and sets up their scales. False for masks that are empty,
// overlap, are not contiguous or reach beyond the pixel.
bool chooseMaskStage(DecoderState &state, const uint32_t masks[kColourChannels]);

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
