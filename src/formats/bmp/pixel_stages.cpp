// The stages after the info header: skipped bytes, the colour table, the
// rows of the kinds without compression, and the stage that ignores bytes
// after the picture.
//
// The pixel stages run on the row driver (row_driver.h); the bodies of 24
// and 32 bits have vector forms besides the plain ones.
#include "formats/bmp/row_driver.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RASTIK_X86 1
#endif

namespace {

constexpr uint32_t kPixelBytes = 3;

// ---- Expansions: count units of the file into red, green, blue at out ------

// 1 to 8 bits: count bytes, each into its pixels by the expansion table. An
// entry is copied in a size the compiler moves in one or two steps (4 bytes
// for the 3 of a pixel at 8 bits, 8 for 6 at 4, 16 for 12 at 2), the bytes
// past its pixels into the room of the next ones or the span's slack.
template <unsigned Bits>
void expandIndexed(const DecoderState &s, const uint8_t *in, size_t count, uint8_t *out)
{
    constexpr unsigned kPixels = 8 / Bits;
    constexpr size_t kCopied = Bits == 8 ? 4 : Bits == 4 ? 8 : Bits == 2 ? 16 : 24;
    for (size_t i = 0; i < count; i++, out += kPixels * kPixelBytes)
        std::memcpy(out, s.expansion[in[i]], kCopied);
}

// The data bytes [in, in + count) of the current row at 1 to 8 bits: each
// byte gives 8 / Bits pixels, of which those past the width (the row's pad
// bits) are dropped.
template <unsigned Bits>
void decodeIndexedBytes(DecoderState &s, const uint8_t *in, size_t count)
{
    constexpr uint32_t kPixels = 8 / Bits, kSpanBytes = kSpanPixels / kPixels;
    while (count != 0) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, kSpanBytes));
        expandIndexed<Bits>(s, in, n, s.span);
        const uint32_t pixels = std::min(n * kPixels, s.width - s.column);
        addPixels(*s.rows, s.row, s.column, pixels, s.span);
        s.column += pixels;
        in += n;
        count -= n;
    }
}

// 24 bits: count pixels of blue, green, red.
void expand24Plain(const uint8_t *in, size_t count, uint8_t *out)
{
    for (size_t i = 0; i < count; i++, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

// 32 bits with whole-byte masks: count pixels of 4 bytes.
void expandByteChannelsPlain(const uint8_t channelByte[3], const uint8_t *in, size_t count, uint8_t *out)
{
    const unsigned r = channelByte[0], g = channelByte[1], b = channelByte[2];
    for (size_t i = 0; i < count; i++, in += 4, out += 3) {
        out[0] = in[r];
        out[1] = in[g];
        out[2] = in[b];
    }
}

#ifdef RASTIK_X86
// The byte shuffles: 16 bytes of input give 12 of output (4 pixels of 24
// bits each read 16 bytes, of which the first 12 are theirs; 4 of 32 bits
// are 16 bytes exactly); a vector store writes 4 bytes past the 12, into
// the room of the next pixels or the span's slack. A load never reaches
// past the pixels given.

__attribute__((target("ssse3"))) void expand24Ssse3(const uint8_t *in, size_t count, uint8_t *out)
{
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1);
    size_t i = 0;
    for (; i + 6 <= count; i += 4, in += 12, out += 12) // 6: the load's 16 bytes lie within
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), swap));
    expand24Plain(in, count - i, out);
}

__attribute__((target("avx2"))) void expand24Avx2(const uint8_t *in, size_t count, uint8_t *out)
{
    // 8 pixels at a time: 12 bytes into each 128-bit lane, shuffled in the
    // lane, then the lanes' 12-byte results put side by side.
    const __m256i swap = _mm256_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1,
                                          2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1);
    const __m256i pack = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    size_t i = 0;
    for (; i + 10 <= count; i += 8, in += 24, out += 24) { // 10: the second load's 16 bytes lie within
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 12));
        const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
        const __m256i swapped = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(both, swap), pack);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), swapped);
    }
    expand24Ssse3(in, count - i, out);
}

// The shuffle that takes red, green and blue out of 4 pixels of 4 bytes.
__attribute__((target("ssse3"))) __m128i byteChannelShuffle(const uint8_t channelByte[3])
{
    alignas(16) int8_t order[16];
    for (int p = 0; p < 4; p++)
        for (int c = 0; c < 3; c++)
            order[3 * p + c] = static_cast<int8_t>(4 * p + channelByte[c]);
    for (int i = 12; i < 16; i++)
        order[i] = -1;
    return _mm_load_si128(reinterpret_cast<const __m128i *>(order));
}

__attribute__((target("ssse3"))) void expandByteChannelsSsse3(const uint8_t channelByte[3], const uint8_t *in,
                                                               size_t count, uint8_t *out)
{
    const __m128i order = byteChannelShuffle(channelByte);
    size_t i = 0;
    for (; i + 4 <= count; i += 4, in += 16, out += 12)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), order));
    expandByteChannelsPlain(channelByte, in, count - i, out);
}

__attribute__((target("avx2"))) void expandByteChannelsAvx2(const uint8_t channelByte[3], const uint8_t *in,
                                                             size_t count, uint8_t *out)
{
    const __m128i lane = byteChannelShuffle(channelByte);
    const __m256i order = _mm256_inserti128_si256(_mm256_castsi128_si256(lane), lane, 1);
    const __m256i pack = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    size_t i = 0;
    for (; i + 8 <= count; i += 8, in += 32, out += 24) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, order), pack));
    }
    expandByteChannelsSsse3(channelByte, in, count - i, out);
}
#endif

void expand24(const DecoderState &s, const uint8_t *in, size_t count, uint8_t *out)
{
#ifdef RASTIK_X86
    if (takesBody(s.body, VectorBody::avx2))
        return expand24Avx2(in, count, out);
    if (takesBody(s.body, VectorBody::ssse3))
        return expand24Ssse3(in, count, out);
#endif
    expand24Plain(in, count, out);
}

void expandByteChannels(const DecoderState &s, const uint8_t *in, size_t count, uint8_t *out)
{
#ifdef RASTIK_X86
    if (takesBody(s.body, VectorBody::avx2))
        return expandByteChannelsAvx2(s.channelByte, in, count, out);
    if (takesBody(s.body, VectorBody::ssse3))
        return expandByteChannelsSsse3(s.channelByte, in, count, out);
#endif
    expandByteChannelsPlain(s.channelByte, in, count, out);
}

// The expansion table of the colour table at 1 to 8 bits.
void makeExpansion(DecoderState &s)
{
    const unsigned bits = s.infoHeader.biBitCount;
    const unsigned pixels = 8 / bits, mask = (1u << bits) - 1;
    for (unsigned byte = 0; byte < 256; byte++)
        for (unsigned p = 0; p < pixels; p++) {
            const unsigned index = (byte >> (8 - bits * (p + 1))) & mask;
            const uint8_t *bgr = s.palette + 3 * index;
            uint8_t *out = s.expansion[byte] + kPixelBytes * p;
            out[0] = bgr[2];
            out[1] = bgr[1];
            out[2] = bgr[0];
        }
}

} // namespace

template <unsigned Bits>
size_t readPixelRows(DecoderState &s, const uint8_t *bytes, size_t count)
{
    if constexpr (Bits == 24)
        return readRows<decodeWholeBytes<3, expand24>>(s, bytes, count);
    else
        return readRows<decodeIndexedBytes<Bits>>(s, bytes, count);
}

template size_t readPixelRows<1>(DecoderState &, const uint8_t *, size_t);
template size_t readPixelRows<2>(DecoderState &, const uint8_t *, size_t);
template size_t readPixelRows<4>(DecoderState &, const uint8_t *, size_t);
template size_t readPixelRows<8>(DecoderState &, const uint8_t *, size_t);
template size_t readPixelRows<24>(DecoderState &, const uint8_t *, size_t);

size_t readByteChannelRows(DecoderState &s, const uint8_t *bytes, size_t count)
{
    return readRows<decodeWholeBytes<4, expandByteChannels>>(s, bytes, count);
}

bool nextFileRow(DecoderState &s)
{
    if (--s.rowsLeft == 0) {
        s.stage = ignoreBytes;
        return false;
    }
    s.row += s.rowStep;
    s.column = 0;
    s.rowByte = 0;
    return true;
}

size_t skipBytes(DecoderState &s, const uint8_t *, size_t count)
{
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, s.countdown));
    s.countdown -= n;
    if (s.countdown == 0)
        s.afterSkip(s);
    return n;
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
    if (s.infoHeader.biBitCount <= 8)
        makeExpansion(s);
    s.stage = s.pixelStage;
    s.column = 0;
    s.rowByte = 0;
    s.partialBytes = 0;
}

// Reads all 4 x paletteCount bytes of the table, keeping blue, green and red
// of each entry and dropping the reserved byte; entries past the 256 that
// fit are read over and dropped, so that the pixels still follow the table.
// Entries the table does not give stay black.
size_t readPalette(DecoderState &s, const uint8_t *bytes, size_t count)
{
    const uint64_t end = uint64_t{4} * s.paletteCount;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, end - s.position));
    for (size_t i = 0; i < n; i++, s.position++) {
        const uint32_t entry = s.position / 4, component = s.position % 4;
        if (entry < kMaxPaletteEntries && component < 3)
            s.palette[3 * entry + component] = bytes[i];
    }
    if (s.position == end)
        beginGap(s);
    return n;
}

// The table after a 12-byte header: 3 bytes per entry, blue, green, red, as
// palette keeps them; entries past the 256 that fit are read over.
size_t readCorePalette(DecoderState &s, const uint8_t *bytes, size_t count)
{
    const uint64_t end = uint64_t{3} * s.paletteCount;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, end - s.position));
    for (size_t i = 0; i < n; i++, s.position++)
        if (s.position < sizeof s.palette)
            s.palette[s.position] = bytes[i];
    if (s.position == end)
        beginGap(s);
    return n;
}

size_t ignoreBytes(DecoderState &, const uint8_t *, size_t count) { return count; }
