// The pixel stages of the uncompressed kinds that most files are, defined
// here so that the feed loop can call them directly and the compiler can see
// through them; private to src/bmp.
//
// Each pixel stage writes the pixels of one input byte at position; when
// position reaches rowEnd the row is complete, and finishRow moves both to the
// next row to fill (the row above for bottom-up files, the row below for
// top-down ones) or, after the last row, installs ignoreByte so that
// nothing more is written. Every input row yields exactly stride bytes.
//
// Everything a pixel stage calls is inline too: the feed loop runs a stage on
// a copy of the record in its own frame, and that copy stays in registers
// only as long as its address goes to no routine the compiler cannot see.
#ifndef RASTIK_BMP_HOT_STAGES_H
#define RASTIK_BMP_HOT_STAGES_H

#include "bmp/stages.h"

#include <cstring>
#include <utility>

// A byte of a 32-bit pixel that no colour mask covers.
constexpr uint8_t kNoChannel = kColourChannels;

// Called by a pixel stage when position has reached rowEnd: moves on to the
// next row, or after the last row installs ignoreByte.
inline void finishRow(DecoderState &s)
{
    if (--s.rowsLeft == 0) {
        s.stage = ignoreByte;
        return;
    }
    s.position += s.rowMove;
    s.rowEnd = s.position + s.picture.stride;
}

// Writes the entry's red, green, blue (its bytes 2, 1, 0) at out.
inline uint8_t *putEntry(uint8_t *out, const uint8_t bgr[3])
{
    out[0] = bgr[2];
    out[1] = bgr[1];
    out[2] = bgr[0];
    return out + 3;
}

// Moves position on by the bytes written and finishes the row at its end.
inline void advance(DecoderState &s, uint32_t position, uint32_t written)
{
    s.position = position + written;
    if (position + written == s.rowEnd)
        finishRow(s);
}

// The colour-table stages copy what they need into locals before writing:
// called through the stored pointer on the record itself, their stores
// through the pixel pointer may alias the record, and would otherwise make
// the compiler reload every field after every byte written.

inline void decode1Bit(DecoderState &s, uint8_t byte)
{
    uint8_t entries[2][3];
    std::memcpy(entries, s.palette, sizeof entries);
    const uint32_t position = s.position;
    uint8_t *out = s.picture.pixels + position;
    for (int bit = 7; bit >= 0; bit--)
        out = putEntry(out, entries[(byte >> bit) & 1u]);
    advance(s, position, 24);
}

inline void decode2Bit(DecoderState &s, uint8_t byte)
{
    uint8_t entries[4][3];
    std::memcpy(entries, s.palette, sizeof entries);
    const uint32_t position = s.position;
    uint8_t *out = s.picture.pixels + position;
    for (int shift = 6; shift >= 0; shift -= 2)
        out = putEntry(out, entries[(byte >> shift) & 3u]);
    advance(s, position, 12);
}

inline void decode4Bit(DecoderState &s, uint8_t byte)
{
    uint8_t high[3], low[3];
    std::memcpy(high, s.palette + 3 * (byte >> 4), 3);
    std::memcpy(low, s.palette + 3 * (byte & 0x0Fu), 3);
    const uint32_t position = s.position;
    putEntry(putEntry(s.picture.pixels + position, high), low);
    advance(s, position, 6);
}

inline void decode8Bit(DecoderState &s, uint8_t byte)
{
    uint8_t entry[3];
    std::memcpy(entry, s.palette + 3 * byte, 3);
    const uint32_t position = s.position;
    putEntry(s.picture.pixels + position, entry);
    advance(s, position, 3);
}

// Swaps the first and third byte of every pixel of the row just completed, so
// that it reads red, green, blue: cheaper than placing each byte by its
// component, which would take a division or a counter per byte.
inline void finish24BitRow(DecoderState &s)
{
    uint8_t *pixel = s.picture.pixels + s.rowEnd - s.picture.stride;
    uint8_t *const end = pixel + 3 * size_t{s.picture.width};
    for (; pixel != end; pixel += 3)
        std::swap(pixel[0], pixel[2]);
    finishRow(s);
}

// Stores each byte of a 24-bit row where it comes: blue, green, red per
// pixel, then the pad bytes.
inline void store24Bit(DecoderState &s, uint8_t byte)
{
    const uint32_t position = s.position;
    s.picture.pixels[position] = byte;
    s.position = position + 1;
    if (position + 1 == s.rowEnd)
        finish24BitRow(s);
}

// Stores a byte of a 32-bit pixel whose masks are whole bytes straight into
// its channel (byteChannel tells which byte goes where), or drops it; the
// fourth byte of a pixel moves position on to the next pixel.
inline void storeByteChannels(DecoderState &s, uint8_t byte)
{
    const uint32_t position = s.position;
    const uint32_t index = s.pixelByte;
    const uint32_t channel = s.byteChannel[index];
    uint8_t *const pixels = s.picture.pixels;
    if (channel != kNoChannel)
        pixels[position + channel] = byte;
    if (index != 3) {
        s.pixelByte = index + 1;
        return;
    }
    s.pixelByte = 0;
    advance(s, position, 3);
}

#endif
