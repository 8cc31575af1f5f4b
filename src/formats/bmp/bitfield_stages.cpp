// The pixel stages of 16 and 32 bits: a pixel is a little-endian number of 2
// or 4 bytes, and each of red, green and blue is the value under its mask,
// scaled to 0..255 (value x 255 / largest value, the fraction dropped).
// Alpha is ignored unless blendAlphaOver asked for it. Without compression
// the masks are 5-5-5 at 16 bits and 8-8-8 (blue, green, red, an unused
// byte) at 32 bits.
//
// Three kinds of stage, all on the row driver:
//   32 bits whose three masks are whole bytes (readByteChannelRows, with the
//     pixel stages): every channel is one byte of the pixel, taken as it is;
//   any other masks: each pixel, a little-endian number, scaled channel by
//     channel;
//   an alpha mask to be blended (only asked for by blendAlphaOver, so that
//     the two kinds above stay as fast without it): the masked pixels, each
//     laid over the background.
#include "formats/bmp/row_driver.h"

#include <cstring>

namespace {

constexpr uint32_t kPixelBytes = 3;
constexpr uint32_t kTableBits = 8;              // up to this width a channel is scaled by table
constexpr uint32_t kFullScale = 255;

// The channel's 0..255 value in pixel. Up to 8 bits a table gives it; a
// wider value v of n bits gives v x 255 / (2^n - 1) = its top 8 bits, or one
// less, the one less exactly when v x 255 < top x (2^n - 1).
inline uint8_t scaleChannel(const ChannelScale &c, uint32_t pixel)
{
    const uint32_t value = (pixel & c.mask) >> c.shift;
    if (c.bits <= kTableBits)
        return c.scaled[value];
    const uint32_t top = value >> (c.bits - kTableBits);
    const bool below = uint64_t{value} * kFullScale < uint64_t{top} * c.maximum;
    return static_cast<uint8_t>(top - below);
}

// The little-endian pixel of Bytes bytes at in.
template <unsigned Bytes>
inline uint32_t pixelAt(const uint8_t *in)
{
    uint32_t pixel = 0;
    for (unsigned b = 0; b < Bytes; b++)
        pixel |= uint32_t{in[b]} << (8 * b);
    return pixel;
}

// count pixels of Bytes bytes, each scaled into red, green, blue.
template <unsigned Bytes>
void expandMasked(const DecoderState &s, const uint8_t *in, size_t count, uint8_t *out)
{
    for (size_t i = 0; i < count; i++, in += Bytes, out += kPixelBytes) {
        const uint32_t pixel = pixelAt<Bytes>(in);
        out[0] = scaleChannel(s.channels[0], pixel);
        out[1] = scaleChannel(s.channels[1], pixel);
        out[2] = scaleChannel(s.channels[2], pixel);
    }
}

// The same pixels with each laid over the background by its alpha.
template <unsigned Bytes>
void expandBlended(const DecoderState &s, const uint8_t *in, size_t count, uint8_t *out)
{
    for (size_t i = 0; i < count; i++, in += Bytes, out += kPixelBytes) {
        const uint32_t pixel = pixelAt<Bytes>(in);
        const unsigned alpha = scaleChannel(s.alphaChannel, pixel);
        for (uint32_t c = 0; c < kPixelBytes; c++)
            out[c] = static_cast<uint8_t>(
                (scaleChannel(s.channels[c], pixel) * alpha + s.alphaBackground[c] * (kFullScale - alpha) + 127) /
                kFullScale);
    }
}

template <unsigned Bytes>
size_t readBlendedRows(DecoderState &s, const uint8_t *bytes, size_t count)
{
    return readRows<decodeWholeBytes<Bytes, expandBlended<Bytes>>>(s, bytes, count);
}

unsigned lowestBit(uint32_t mask)
{
    unsigned bit = 0;
    while ((mask >> bit & 1u) == 0)
        bit++;
    return bit;
}

// Sets up the scale of a mask that is not empty; false when it is not
// contiguous.
bool setUpScale(ChannelScale &c, uint32_t mask)
{
    c.mask = mask;
    c.shift = static_cast<uint8_t>(lowestBit(mask));
    c.maximum = mask >> c.shift;
    if ((c.maximum & (c.maximum + 1)) != 0)
        return false;
    unsigned bits = 0;
    while (bits < 32 && (c.maximum >> bits) != 0)
        bits++;
    c.bits = static_cast<uint8_t>(bits);
    if (bits <= kTableBits)
        for (uint32_t value = 0; value <= c.maximum; value++)
            c.scaled[value] = static_cast<uint8_t>(value * kFullScale / c.maximum);
    return true;
}

// True when all three masks are 8 bits at a byte boundary; fills in which
// byte of the pixel holds which channel.
bool chooseByteChannels(DecoderState &s)
{
    for (uint32_t channel = 0; channel < kColourChannels; channel++) {
        const ChannelScale &c = s.channels[channel];
        if (c.bits != 8 || c.shift % 8 != 0)
            return false;
        s.channelByte[channel] = static_cast<uint8_t>(c.shift / 8);
    }
    return true;
}

} // namespace

void chooseAlphaBlend(DecoderState &s, uint32_t alphaMask)
{
    const uint16_t bitCount = s.infoHeader.biBitCount;
    const uint32_t pixelMask = bitCount == 32 ? UINT32_MAX : (uint32_t{1} << bitCount) - 1;
    const uint32_t colours = s.channels[0].mask | s.channels[1].mask | s.channels[2].mask;
    s.blendAlpha = alphaMask != 0 && (alphaMask & colours) == 0 && (alphaMask & ~pixelMask) == 0 &&
                   setUpScale(s.alphaChannel, alphaMask);
    if (s.blendAlpha)
        s.pixelStage = bitCount == 16 ? readBlendedRows<2> : readBlendedRows<4>;
}

bool chooseMaskStage(DecoderState &s, const uint32_t masks[kColourChannels])
{
    const uint16_t bitCount = s.infoHeader.biBitCount;
    const uint32_t pixelMask = bitCount == 32 ? UINT32_MAX : (uint32_t{1} << bitCount) - 1;
    if ((masks[0] & masks[1]) != 0 || (masks[0] & masks[2]) != 0 || (masks[1] & masks[2]) != 0)
        return false;
    for (uint32_t channel = 0; channel < kColourChannels; channel++) {
        const uint32_t mask = masks[channel];
        if (mask == 0 || (mask & ~pixelMask) != 0 || !setUpScale(s.channels[channel], mask))
            return false;
    }
    if (bitCount == 32 && chooseByteChannels(s))
        s.pixelStage = readByteChannelRows;
    else
        s.pixelStage = bitCount == 16 ? readMaskedRows<2> : readMaskedRows<4>;
    return true;
}

template <unsigned Bytes>
size_t readMaskedRows(DecoderState &s, const uint8_t *bytes, size_t count)
{
    return readRows<decodeWholeBytes<Bytes, expandMasked<Bytes>>>(s, bytes, count);
}

template size_t readMaskedRows<2>(DecoderState &, const uint8_t *, size_t);
template size_t readMaskedRows<4>(DecoderState &, const uint8_t *, size_t);
