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
// Pixels left by an end of line, an end of picture or a delta take entry 0.
// A run or delta that reaches past the end of the row stops there; the
// cursor then waits at the row's end for the code that leaves the row. A
// delta past the last row ends the picture, and so does the last pixel of
// the last row: nothing that follows could set another pixel.
//
// position is the cursor, rowEnd the end of its row; rowsLeft counts the rows
// that are not finished, and reaches 0 when the picture ends.
#include "bmp/stages.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kEndOfLine = 0, kEndOfPicture = 1, kDelta = 2;
constexpr uint32_t kPixelBytes = 3;

// Writes entry (blue, green, red) as red, green, blue over [from, to).
void fillWithEntry(uint8_t *from, uint8_t *to, const uint8_t bgr[3])
{
    const uint8_t red = bgr[2], green = bgr[1], blue = bgr[0];
    for (; from != to; from += kPixelBytes) {
        from[0] = red;
        from[1] = green;
        from[2] = blue;
    }
}

// Gives entry 0 to the pixels from the cursor up to byte index end, in the
// cursor's row, and moves the cursor there.
void skipTo(DecoderState &s, uint32_t end)
{
    uint8_t entry[3];
    std::memcpy(entry, s.palette, sizeof entry);
    fillWithEntry(s.picture.pixels + s.position, s.picture.pixels + end, entry);
    s.position = end;
}

// Ends the picture: nothing more is written.
void completePicture(DecoderState &s)
{
    s.rowsLeft = 0;
    s.stage = ignoreByte;
}

// Leaves the cursor's row, its rest taking entry 0, for the start of the next
// one. Returns false when that was the last row.
bool leaveRow(DecoderState &s)
{
    skipTo(s, s.rowEnd);
    if (--s.rowsLeft == 0) {
        s.stage = ignoreByte;
        return false;
    }
    s.position = s.rowEnd + s.rowMove;
    s.rowEnd = s.position + s.picture.stride;
    return true;
}

// After pixels were written: the last pixel of the last row ends the picture.
void checkPictureFilled(DecoderState &s)
{
    if (s.position == s.rowEnd && s.rowsLeft == 1)
        completePicture(s);
}

// How many bytes of the row a run of count pixels may fill from the cursor.
uint32_t runBytes(const DecoderState &s, uint32_t count)
{
    return std::min(kPixelBytes * count, s.rowEnd - s.position);
}

// The end of picture: every pixel still to come takes entry 0.
void skipRestOfPicture(DecoderState &s)
{
    while (leaveRow(s)) {
    }
}

// The delta: dx pixels right within the row, then dy rows up to the same
// column; every pixel passed over takes entry 0.
void moveCursor(DecoderState &s, uint32_t right, uint32_t up)
{
    skipTo(s, s.position + runBytes(s, right));
    if (up == 0) {
        checkPictureFilled(s);
        return;
    }
    const uint32_t column = s.position - (s.rowEnd - s.picture.stride);
    for (; up != 0; up--) {
        if (!leaveRow(s))
            return;
    }
    skipTo(s, s.position + column);
    checkPictureFilled(s);
}

void readDeltaUp(DecoderState &s, uint8_t byte)
{
    s.stage = s.pixelStage;
    moveCursor(s, s.deltaRight, byte);
}

void readDeltaRight(DecoderState &s, uint8_t byte)
{
    s.deltaRight = byte;
    s.stage = readDeltaUp;
}

// The second byte of an escape: what the code does after its 0.
void escape(DecoderState &s, uint8_t byte, ByteStage absoluteStage, uint32_t absoluteBytes)
{
    switch (byte) {
    case kEndOfLine:
        if (leaveRow(s))
            s.stage = s.pixelStage;
        return;
    case kEndOfPicture:
        skipRestOfPicture(s);
        return;
    case kDelta:
        s.stage = readDeltaRight;
        return;
    default:
        s.runLeft = byte;
        s.runPadded = absoluteBytes % 2 != 0;
        s.stage = absoluteStage;
        return;
    }
}

void skipPadByte(DecoderState &s, uint8_t) { s.stage = s.pixelStage; }

// The stage after the last byte of an absolute run.
ByteStage afterAbsoluteRun(const DecoderState &s) { return s.runPadded ? skipPadByte : s.pixelStage; }

// One byte of an RLE8 absolute run: one pixel.
void readRle8Absolute(DecoderState &s, uint8_t byte)
{
    if (--s.runLeft == 0)
        s.stage = afterAbsoluteRun(s);
    const uint32_t position = s.position;
    if (position == s.rowEnd)
        return;
    uint8_t entry[3];
    std::memcpy(entry, s.palette + 3 * byte, sizeof entry);
    uint8_t *out = s.picture.pixels + position;
    out[0] = entry[2];
    out[1] = entry[1];
    out[2] = entry[0];
    s.position = position + kPixelBytes;
    checkPictureFilled(s);
}

void readRle8Value(DecoderState &s, uint8_t byte)
{
    const uint32_t count = s.runLeft;
    if (count == 0) {
        escape(s, byte, readRle8Absolute, byte);
        return;
    }
    s.stage = readRle8Code;
    const uint32_t bytes = runBytes(s, count);
    uint8_t entry[3];
    std::memcpy(entry, s.palette + 3 * byte, sizeof entry);
    uint8_t *const out = s.picture.pixels + s.position;
    fillWithEntry(out, out + bytes, entry);
    s.position += bytes;
    checkPictureFilled(s);
}

// One byte of an RLE4 absolute run: two pixels, or one at the end of a run
// of odd length.
void readRle4Absolute(DecoderState &s, uint8_t byte)
{
    const uint32_t pixels = std::min(s.runLeft, 2u);
    s.runLeft -= pixels;
    if (s.runLeft == 0)
        s.stage = afterAbsoluteRun(s);
    uint8_t high[3], low[3];
    std::memcpy(high, s.palette + 3 * (byte >> 4), sizeof high);
    std::memcpy(low, s.palette + 3 * (byte & 0x0Fu), sizeof low);
    const uint32_t position = s.position;
    const uint32_t bytes = runBytes(s, pixels);
    uint8_t *const out = s.picture.pixels + position;
    if (bytes >= kPixelBytes)
        fillWithEntry(out, out + kPixelBytes, high);
    if (bytes == 2 * kPixelBytes)
        fillWithEntry(out + kPixelBytes, out + bytes, low);
    s.position = position + bytes;
    checkPictureFilled(s);
}

void readRle4Value(DecoderState &s, uint8_t byte)
{
    const uint32_t count = s.runLeft;
    if (count == 0) {
        escape(s, byte, readRle4Absolute, (byte + 1u) / 2);
        return;
    }
    s.stage = readRle4Code;
    const uint32_t bytes = runBytes(s, count);
    uint8_t high[3], low[3];
    std::memcpy(high, s.palette + 3 * (byte >> 4), sizeof high);
    std::memcpy(low, s.palette + 3 * (byte & 0x0Fu), sizeof low);
    uint8_t *out = s.picture.pixels + s.position;
    uint32_t pixels = bytes / kPixelBytes;
    for (; pixels >= 2; pixels -= 2, out += 2 * kPixelBytes) {
        fillWithEntry(out, out + kPixelBytes, high);
        fillWithEntry(out + kPixelBytes, out + 2 * kPixelBytes, low);
    }
    if (pixels != 0)
        fillWithEntry(out, out + kPixelBytes, high);
    s.position += bytes;
    checkPictureFilled(s);
}

} // namespace

void readRle8Code(DecoderState &s, uint8_t byte)
{
    s.runLeft = byte;
    s.stage = readRle8Value;
}

void readRle4Code(DecoderState &s, uint8_t byte)
{
    s.runLeft = byte;
    s.stage = readRle4Value;
}
