// The run-length stages of RLE8 and RLE4 pictures.
//
// The data is a sequence of codes of two bytes, count and value, bottom row
// first:
//   count > 0        an encoded run: count pixels of the value's entry (at
//                    RLE4 the value's high and low nibble by turns)
//   0, 0             end of line: the rest of the row is left
//   0, 1             end of picture: the rest of the picture is left
//   0, 2, dx, dy     delta: dx pixels right and dy rows up
//   0, n (n >= 3)    an absolute run: n pixels follow, one byte each at RLE8,
//                    two to a byte at RLE4, padded to an even byte count
// Pixels left by an end of line, an end of picture or a delta take entry 0;
// they go out to the caller's rows by their count, whole rows as rows, so that
// the work follows the codes, not the pixels a file claims. A run or delta
// that reaches past the end of the row stops there; the cursor then waits at
// the row's end for the code that leaves the row. A delta past the last row
// ends the picture, and so does the last pixel of the last row: nothing that
// follows could set another pixel.
//
// The cursor is column in picture row `row`; rowsLeft counts the rows that
// are not finished, and reaches 0 when the picture ends.
#include "formats/bmp/stages.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kEndOfLine = 0, kEndOfPicture = 1, kDelta = 2;
constexpr uint32_t kPixelBytes = 3;

// Entry index's red, green, blue.
void entryRgb(const DecoderState &s, unsigned index, uint8_t rgb[3])
{
    const uint8_t *bgr = s.palette + 3 * index;
    rgb[0] = bgr[2];
    rgb[1] = bgr[1];
    rgb[2] = bgr[0];
}

// Gives entry 0 to the pixels of the cursor's row from the cursor up to
// column end, and moves the cursor there.
void skipTo(DecoderState &s, uint32_t end)
{
    uint8_t rgb[3];
    entryRgb(s, 0, rgb);
    addRepeatedPixels(*s.rows, s.row, s.column, end - s.column, rgb);
    s.column = end;
}

// Ends the picture: nothing more is added.
void completePicture(DecoderState &s)
{
    s.rowsLeft = 0;
    s.stage = ignoreBytes;
}

// Leaves the cursor's row, its rest taking entry 0, for the start of the row
// above. Returns false when that was the last row.
bool leaveRow(DecoderState &s)
{
    skipTo(s, s.width);
    if (--s.rowsLeft == 0) {
        s.stage = ignoreBytes;
        return false;
    }
    s.row--;
    s.column = 0;
    return true;
}

// With the cursor at the start of its row: gives entry 0 to count whole
// rows from it up (fewer than the rows left), and moves the cursor to the
// start of the row above them.
void skipRows(DecoderState &s, uint32_t count)
{
    if (count == 0)
        return;
    uint8_t rgb[3];
    entryRgb(s, 0, rgb);
    addRepeatedRows(*s.rows, s.row - count + 1, count, rgb);
    s.rowsLeft -= count;
    s.row -= count;
}

// After pixels were added: the last pixel of the last row ends the picture.
void checkPictureFilled(DecoderState &s)
{
    if (s.column == s.width && s.rowsLeft == 1)
        completePicture(s);
}

// How many pixels of a run of count the row has room for from the cursor.
uint32_t runPixels(const DecoderState &s, uint32_t count) { return std::min(count, s.width - s.column); }

// The end of picture: every pixel still to come takes entry 0.
void skipRestOfPicture(DecoderState &s)
{
    if (!leaveRow(s))
        return;
    skipRows(s, s.rowsLeft - 1);
    leaveRow(s);
}

// The delta: dx pixels right within the row, then dy rows up to the same
// column; every pixel passed over takes entry 0.
void moveCursor(DecoderState &s, uint32_t right, uint32_t up)
{
    skipTo(s, s.column + runPixels(s, right));
    if (up == 0) {
        checkPictureFilled(s);
        return;
    }
    const uint32_t column = s.column;
    if (!leaveRow(s))
        return;
    const uint32_t whole = up - 1; // rows passed over from their start to their end
    if (whole >= s.rowsLeft) {
        skipRows(s, s.rowsLeft - 1);
        leaveRow(s);
        return;
    }
    skipRows(s, whole);
    skipTo(s, column);
    checkPictureFilled(s);
}

template <SpanStage Codes>
size_t readDeltaUp(DecoderState &s, const uint8_t *bytes, size_t)
{
    s.stage = Codes;
    moveCursor(s, s.deltaRight, bytes[0]);
    return 1;
}

template <SpanStage Codes>
size_t readDeltaRight(DecoderState &s, const uint8_t *bytes, size_t)
{
    s.deltaRight = bytes[0];
    s.stage = readDeltaUp<Codes>;
    return 1;
}

template <SpanStage Codes>
size_t skipPadByte(DecoderState &s, const uint8_t *, size_t)
{
    s.stage = Codes;
    return 1;
}

// The stage after the last byte of an absolute run.
template <SpanStage Codes>
SpanStage afterAbsoluteRun(const DecoderState &s)
{
    return s.runPadded ? skipPadByte<Codes> : Codes;
}

// Bytes of an RLE8 absolute run: a pixel each; pixels past the row's end are
// dropped.
size_t readRle8Absolute(DecoderState &s, const uint8_t *bytes, size_t count)
{
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>({count, s.runLeft, kSpanPixels}));
    s.runLeft -= n;
    if (s.runLeft == 0)
        s.stage = afterAbsoluteRun<readRle8Codes>(s);
    const uint32_t pixels = runPixels(s, n);
    if (pixels == 0)
        return n;
    uint8_t *out = s.span; // the colour table's expansion: 4 bytes copied a pixel
    for (uint32_t i = 0; i < pixels; i++, out += kPixelBytes)
        std::memcpy(out, s.expansion[bytes[i]], 4);
    addPixels(*s.rows, s.row, s.column, pixels, s.span);
    s.column += pixels;
    checkPictureFilled(s);
    return n;
}

// Bytes of an RLE4 absolute run: two pixels each, or one at the end of a run
// of odd length.
size_t readRle4Absolute(DecoderState &s, const uint8_t *bytes, size_t count)
{
    const uint32_t runBytes = (s.runLeft + 1) / 2;
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>({count, runBytes, kSpanPixels / 2}));
    const uint32_t runPixelsHere = std::min(2 * n, s.runLeft);
    s.runLeft -= runPixelsHere;
    if (s.runLeft == 0)
        s.stage = afterAbsoluteRun<readRle4Codes>(s);
    const uint32_t pixels = runPixels(s, runPixelsHere);
    if (pixels == 0)
        return n;
    uint8_t *out = s.span; // the expansion of a byte: its two pixels, 8 bytes copied
    for (uint32_t i = 0; i < n; i++, out += 2 * kPixelBytes)
        std::memcpy(out, s.expansion[bytes[i]], 8);
    addPixels(*s.rows, s.row, s.column, pixels, s.span);
    s.column += pixels;
    checkPictureFilled(s);
    return n;
}

// An encoded run of count pixels of value at RLE8: one entry.
void encodedRle8(DecoderState &s, uint32_t count, uint8_t value)
{
    const uint32_t pixels = runPixels(s, count);
    if (pixels == 0)
        return;
    uint8_t rgb[3];
    entryRgb(s, value, rgb);
    addRepeatedPixels(*s.rows, s.row, s.column, pixels, rgb);
    s.column += pixels;
    checkPictureFilled(s);
}

// At RLE4: the value's high and low nibble by turns.
void encodedRle4(DecoderState &s, uint32_t count, uint8_t value)
{
    const uint32_t pixels = runPixels(s, count);
    if (pixels == 0)
        return;
    if ((value >> 4) == (value & 0x0Fu)) {
        encodedRle8(s, pixels, value >> 4);
        return;
    }
    uint8_t pair[2][3];
    entryRgb(s, value >> 4, pair[0]);
    entryRgb(s, value & 0x0Fu, pair[1]);
    uint8_t *out = s.span;
    for (uint32_t i = 0; i < pixels; i++, out += kPixelBytes)
        std::copy(pair[i % 2], pair[i % 2] + kPixelBytes, out);
    addPixels(*s.rows, s.row, s.column, pixels, s.span);
    s.column += pixels;
    checkPictureFilled(s);
}

// The second byte of an escape: what the code does after its 0.
template <SpanStage Codes>
void escape(DecoderState &s, uint8_t byte, SpanStage absoluteStage, uint32_t absoluteBytes)
{
    switch (byte) {
    case kEndOfLine:
        leaveRow(s);
        return;
    case kEndOfPicture:
        skipRestOfPicture(s);
        return;
    case kDelta:
        s.stage = readDeltaRight<Codes>;
        return;
    default:
        s.runLeft = byte;
        s.runPadded = absoluteBytes % 2 != 0;
        s.stage = absoluteStage;
        return;
    }
}

// The second byte of a code whose first byte ended the last block.
template <SpanStage Codes, void (*Encoded)(DecoderState &, uint32_t, uint8_t), SpanStage Absolute, bool Rle4>
size_t readValue(DecoderState &s, const uint8_t *bytes, size_t)
{
    s.stage = Codes;
    if (s.runLeft == 0)
        escape<Codes>(s, bytes[0], Absolute, Rle4 ? (bytes[0] + 1u) / 2 : bytes[0]);
    else
        Encoded(s, s.runLeft, bytes[0]);
    return 1;
}

// Whole codes, as many as the bytes hold, until one needs another stage:
// an escape's delta or absolute run, a code cut by the block's end, or the
// end of the picture.
template <SpanStage Codes, void (*Encoded)(DecoderState &, uint32_t, uint8_t), SpanStage Absolute, bool Rle4>
size_t readCodes(DecoderState &s, const uint8_t *bytes, size_t count)
{
    size_t used = 0;
    while (count - used >= 2 && s.stage == Codes) {
        const uint8_t first = bytes[used], second = bytes[used + 1];
        used += 2;
        if (first != 0)
            Encoded(s, first, second);
        else
            escape<Codes>(s, second, Absolute, Rle4 ? (second + 1u) / 2 : second);
    }
    if (used == 0) { // one byte: the code's second comes with the next block
        s.runLeft = bytes[0];
        s.stage = readValue<Codes, Encoded, Absolute, Rle4>;
        return 1;
    }
    return used;
}

} // namespace

size_t readRle8Codes(DecoderState &s, const uint8_t *bytes, size_t count)
{
    return readCodes<readRle8Codes, encodedRle8, readRle8Absolute, false>(s, bytes, count);
}

size_t readRle4Codes(DecoderState &s, const uint8_t *bytes, size_t count)
{
    return readCodes<readRle4Codes, encodedRle4, readRle4Absolute, true>(s, bytes, count);
}
