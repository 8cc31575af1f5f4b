// The stages after the info header: skipped bytes, the colour table, the
// pixel decoders of the uncompressed depths up to 24 bits and the stage that
// ignores bytes after the picture.
//
// Each pixel stage writes the pixels of one input byte at position; when
// position reaches rowEnd the row is complete, and finishRow moves both to the
// next row to fill (the row above for bottom-up files, the row below for
// top-down ones) or, after the last row, installs ignoreByte so that
// nothing more is written. Every input row yields exactly stride bytes.
#include "bmp/stages.h"

#include <algorithm>
#include <cstring>

void skipBytes(DecoderState &s, uint8_t)
{
    if (--s.countdown == 0)
        s.afterSkip(s);
}

void beginPalette(DecoderState &s)
{
    if (s.paletteCount == 0) {
        beginGap(s);
        return;
    }
    s.stage = s.infoHeader.biSize == kCoreHeaderSize ? readCorePalette : readPalette;
    s.position = 0;
}

void beginGap(DecoderState &s)
{
    if (s.gapBytes == 0) {
        beginPixels(s);
        return;
    }
    s.stage = skipBytes;
    s.countdown = s.gapBytes;
    s.afterSkip = beginPixels;
}

void beginPixels(DecoderState &s)
{
    s.stage = s.pixelStage;
    s.position = s.firstRowStart;
    s.rowEnd = s.position + s.picture.stride;
}

// Reads all 4 x paletteCount bytes of the table, keeping blue, green and red
// of each entry and dropping the reserved byte; entries past the 256 that
// fit are read over and dropped, so that the pixels still follow the table.
// Entries the table does not give stay black.
void readPalette(DecoderState &s, uint8_t byte)
{
    const uint32_t entry = s.position / 4, component = s.position % 4;
    if (entry < kMaxPaletteEntries && component < 3)
        s.palette[3 * entry + component] = byte;
    if (++s.position == 4 * s.paletteCount)
        beginGap(s);
}

// The table after a 12-byte header: 3 bytes per entry, blue, green, red, as
// palette keeps them; entries past the 256 that fit are read over.
void readCorePalette(DecoderState &s, uint8_t byte)
{
    if (s.position < sizeof s.palette)
        s.palette[s.position] = byte;
    if (++s.position == 3 * s.paletteCount)
        beginGap(s);
}

[[gnu::noinline]] void finishRow(DecoderState &s)
{
    if (--s.rowsLeft == 0) {
        s.stage = ignoreByte;
        return;
    }
    s.position += s.rowMove;
    s.rowEnd = s.position + s.picture.stride;
}

// The colour-table stages copy what they need into locals before writing:
// stores through the pixel pointer may alias the state record, and would
// otherwise make the compiler reload every field after every byte written.

// Writes the entry's red, green, blue (its bytes 2, 1, 0) at out.
static inline uint8_t *putEntry(uint8_t *out, const uint8_t bgr[3])
{
    out[0] = bgr[2];
    out[1] = bgr[1];
    out[2] = bgr[0];
    return out + 3;
}

// Moves position on by the bytes written and finishes the row at its end.
static inline void advance(DecoderState &s, uint32_t position, uint32_t written)
{
    s.position = position + written;
    if (position + written == s.rowEnd)
        finishRow(s);
}

void decode1Bit(DecoderState &s, uint8_t byte)
{
    uint8_t entries[2][3];
    std::memcpy(entries, s.palette, sizeof entries);
    const uint32_t position = s.position;
    uint8_t *out = s.picture.pixels + position;
    for (int bit = 7; bit >= 0; bit--)
        out = putEntry(out, entries[(byte >> bit) & 1u]);
    advance(s, position, 24);
}

void decode2Bit(DecoderState &s, uint8_t byte)
{
    uint8_t entries[4][3];
    std::memcpy(entries, s.palette, sizeof entries);
    const uint32_t position = s.position;
    uint8_t *out = s.picture.pixels + position;
    for (int shift = 6; shift >= 0; shift -= 2)
        out = putEntry(out, entries[(byte >> shift) & 3u]);
    advance(s, position, 12);
}

void decode4Bit(DecoderState &s, uint8_t byte)
{
    uint8_t high[3], low[3];
    std::memcpy(high, s.palette + 3 * (byte >> 4), 3);
    std::memcpy(low, s.palette + 3 * (byte & 0x0Fu), 3);
    const uint32_t position = s.position;
    putEntry(putEntry(s.picture.pixels + position, high), low);
    advance(s, position, 6);
}

void decode8Bit(DecoderState &s, uint8_t byte)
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
[[gnu::noinline]] static void finish24BitRow(DecoderState &s)
{
    uint8_t *pixel = s.picture.pixels + s.rowEnd - s.picture.stride;
    uint8_t *const end = pixel + 3 * size_t{s.picture.width};
    for (; pixel != end; pixel += 3)
        std::swap(pixel[0], pixel[2]);
    finishRow(s);
}

// Stores each byte of a 24-bit row where it comes: blue, green, red per
// pixel, then the pad bytes.
void store24Bit(DecoderState &s, uint8_t byte)
{
    const uint32_t position = s.position;
    s.picture.pixels[position] = byte;
    s.position = position + 1;
    if (position + 1 == s.rowEnd)
        finish24BitRow(s);
}

void ignoreByte(DecoderState &, uint8_t) {}
