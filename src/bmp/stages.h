// The decoder's stage routines and section starters, private to src/bmp.
#ifndef RASTIK_BMP_STAGES_H
#define RASTIK_BMP_STAGES_H

#include "bmp/decoder_state.h"

// Refuses the file: keeps message and ignores every further byte.
void refuseInput(DecoderState &state, const char *message);

// The stages, in file order.
void readFileHeader(DecoderState &state, uint8_t byte);
void readInfoHeader(DecoderState &state, uint8_t byte);
void skipBytes(DecoderState &state, uint8_t byte);
void readPalette(DecoderState &state, uint8_t byte);
void decode1Bit(DecoderState &state, uint8_t byte);
void decode4Bit(DecoderState &state, uint8_t byte);
void decode8Bit(DecoderState &state, uint8_t byte);
void store24Bit(DecoderState &state, uint8_t byte);
// After the last pixel row or a refusal: every byte is ignored.
void ignoreByte(DecoderState &state, uint8_t byte);

// Section starters used by the header stage: the colour table (or what
// follows it when there is none), then the gap, then the first pixel row.
void beginPalette(DecoderState &state);
void beginGap(DecoderState &state);
void beginPixels(DecoderState &state);

#endif
