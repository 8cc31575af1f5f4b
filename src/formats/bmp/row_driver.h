// The row driver of the kinds without compression, private to src/formats/bmp.
//
// A row of the file is dataBytes of pixels, then pad bytes up to rowBytes.
// A pixel stage takes as much of the rows as a block holds: the pixels of
// the data bytes are expanded into the span, red, green, blue, up to
// kSpanPixels at a time, and handed to the caller's rows as picture row `row`,
// from `column` on; the pad is passed over. A pixel of 2 or more bytes that
// a block cuts waits in `partial` for the rest of its bytes.
#ifndef RASTIK_FORMATS_BMP_ROW_DRIVER_H
#define RASTIK_FORMATS_BMP_ROW_DRIVER_H

#include "formats/bmp/stages.h"

#include <algorithm>
#include <cstring>

// Expands count units of the file (bytes at 1 to 8 bits, else pixels) at in
// into red, green, blue at out.
using Expand = void (*)(const DecoderState &s, const uint8_t *in, size_t count, uint8_t *out);

// The data bytes of the current row at Bytes bytes a pixel.
template <uint32_t Bytes, Expand Body>
inline void decodeWholeBytes(DecoderState &s, const uint8_t *in, size_t count)
{
    if (s.partialBytes != 0) {
        const uint32_t taken = static_cast<uint32_t>(std::min<size_t>(count, Bytes - s.partialBytes));
        std::memcpy(s.partial + s.partialBytes, in, taken);
        s.partialBytes += taken;
        in += taken;
        count -= taken;
        if (s.partialBytes < Bytes)
            return;
        s.partialBytes = 0;
        Body(s, s.partial, 1, s.span);
        addPixels(*s.rows, s.row, s.column, 1, s.span);
        s.column++;
    }
    while (count >= Bytes) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(count / Bytes, kSpanPixels));
        Body(s, in, n, s.span);
        addPixels(*s.rows, s.row, s.column, n, s.span);
        s.column += n;
        in += size_t{n} * Bytes;
        count -= size_t{n} * Bytes;
    }
    std::memcpy(s.partial, in, count);
    s.partialBytes = static_cast<uint32_t>(count);
}

using DecodeData = void (*)(DecoderState &s, const uint8_t *in, size_t count);

// Takes as much of the rows as count bytes hold.
template <DecodeData Decode>
inline size_t readRows(DecoderState &s, const uint8_t *bytes, size_t count)
{
    const uint8_t *const start = bytes, *const end = bytes + count;
    while (bytes != end) {
        const size_t left = static_cast<size_t>(end - bytes);
        if (s.rowByte < s.dataBytes) {
            const size_t n = std::min<size_t>(left, s.dataBytes - s.rowByte);
            Decode(s, bytes, n);
            bytes += n;
            s.rowByte += static_cast<uint32_t>(n);
        } else {
            const size_t n = std::min<size_t>(left, s.rowBytes - s.rowByte);
            bytes += n;
            s.rowByte += static_cast<uint32_t>(n);
        }
        if (s.rowByte == s.rowBytes && !nextFileRow(s))
            break;
    }
    return static_cast<size_t>(bytes - start);
}

#endif
