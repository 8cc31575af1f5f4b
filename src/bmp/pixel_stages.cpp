// The stages after the info header: skipped bytes, the colour table, the four
// pixel decoders and the stage that ignores bytes after the picture.
//
// Each pixel stage writes the pixels of one input byte at position and counts
// the row down; finishRow then moves position to the next row to fill (the
// row above for bottom-up files, the row below for top-down ones) or, after
// the last row, installs ignoreTrailingByte so that nothing more is written.
#include "bmp/decoder_state.h"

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
    s.stage = readPalette;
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
    s.stage = s.nextStage;
    s.position = biHeight(s) > 0 ? (s.height - 1) * s.rowStride : 0;
    s.countdown = s.rowBytes;
}

// Reads all 4 x paletteCount bytes of the table; entries past the 256 that
// fit are read over and dropped, so that the pixels still follow the table.
void readPalette(DecoderState &s, uint8_t byte)
{
    if (s.position < sizeof s.paletteRaw)
        s.paletteRaw[s.position] = byte;
    if (++s.position < 4 * s.paletteCount)
        return;
    const uint32_t kept = std::min(s.paletteCount, kMaxPaletteEntries);
    for (uint32_t i = 0; i < kept; i++)
        std::memcpy(s.palette + 3 * i, s.paletteRaw + 4 * i, 3);
    beginGap(s);
}

static inline void finishRow(DecoderState &s)
{
    if (--s.rowsLeft == 0) {
        s.stage = ignoreTrailingByte;
        return;
    }
    s.position += s.rowMove;
    s.countdown = s.rowBytes;
}

// Writes palette entry e as red, green, blue at position.
static inline void putEntry(DecoderState &s, unsigned e)
{
    const uint8_t *bgr = s.palette + 3 * e;
    uint8_t *out = s.pixels + s.position;
    out[0] = bgr[2];
    out[1] = bgr[1];
    out[2] = bgr[0];
    s.position += 3;
}

void decode1Bit(DecoderState &s, uint8_t byte)
{
    for (int bit = 7; bit >= 0; bit--)
        putEntry(s, (byte >> bit) & 1u);
    if (--s.countdown == 0)
        finishRow(s);
}

void decode4Bit(DecoderState &s, uint8_t byte)
{
    putEntry(s, byte >> 4);
    putEntry(s, byte & 0x0Fu);
    if (--s.countdown == 0)
        finishRow(s);
}

void decode8Bit(DecoderState &s, uint8_t byte)
{
    putEntry(s, byte);
    if (--s.countdown == 0)
        finishRow(s);
}

// Stores the bytes of a 24-bit row as they come (blue, green, red per pixel,
// then the pad bytes); once the row is complete each pixel's first and third
// bytes are swapped, so the row ends as red, green, blue without a division
// per byte.
void store24Bit(DecoderState &s, uint8_t byte)
{
    s.pixels[s.position++] = byte;
    if (--s.countdown != 0)
        return;
    uint8_t *pixel = s.pixels + s.position - s.rowBytes;
    uint8_t *const end = pixel + 3 * size_t{s.paddedWidth};
    for (; pixel != end; pixel += 3)
        std::swap(pixel[0], pixel[2]);
    finishRow(s);
}

void ignoreTrailingByte(DecoderState &, uint8_t) {}
