// The stages after the info header that are not pixel stages: skipped
// bytes, the colour table, the start of the pixels and the stage that
// ignores bytes after the picture.
#include "bmp/stages.h"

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

void ignoreByte(DecoderState &, uint8_t) {}
