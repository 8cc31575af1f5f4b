// The pixel stages of 16 and 32 bits: a pixel is a little-endian number of 2
// or 4 bytes, and each of red, green and blue is the value under its mask,
// scaled to 0..255 (value x 255 / largest value, the fraction dropped).
// Alpha is ignored unless blendAlphaOver asked for it. Without compression the masks are 5-5-5 at 16 bits and
// 8-8-8 (blue, green, red, an unused byte) at 32 bits.
//
// Two kinds of stage:
//   32 bits whose three masks are whole bytes (storeByteChannels, with the
//     other hot stages): every byte is stored straight into its channel, or
//     dropped;
//   any other masks: one routine per byte of the pixel, each installing the
//     next, so that no stage counts bytes; the bytes are gathered and the
//     pixel is scaled at its last byte.
#include "bmp/hot_stages.h"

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

// Lays rgb over the background by the pixel's alpha.
void blendPixel(const DecoderState &s, uint32_t pixel, uint8_t rgb[kPixelBytes])
{
    const unsigned alpha = scaleChannel(s.alphaChannel, pixel);
    for (uint32_t c = 0; c < kPixelBytes; c++)
        rgb[c] = static_cast<uint8_t>((rgb[c] * alpha + s.alphaBackground[c] * (kFullScale - alpha) + 127) / kFullScale);
}

// Gathers byte Byte of a pixel of Bytes bytes; the last one scales the pixel
// into the picture.
template <unsigned Byte, unsigned Bytes>
void gatherMaskedPixel(DecoderState &s, uint8_t byte)
{
    if constexpr (Byte + 1 < Bytes) {
        if constexpr (Byte == 0)
            s.pixelBits = byte;
        else
            s.pixelBits |= uint32_t{byte} << (8 * Byte);
        s.stage = gatherMaskedPixel<Byte + 1, Bytes>;
    } else {
        const uint32_t pixel = s.pixelBits | uint32_t{byte} << (8 * Byte);
        uint8_t rgb[kPixelBytes] = {scaleChannel(s.channels[0], pixel), scaleChannel(s.channels[1], pixel),
                                    scaleChannel(s.channels[2], pixel)};
        if (s.blendAlpha)
            blendPixel(s, pixel, rgb);
        const uint32_t position = s.position;
        const uint32_t rowEnd = s.rowEnd;
        s.stage = gatherMaskedPixel<0, Bytes>;
        s.position = position + kPixelBytes;
        std::memcpy(s.picture.pixels + position, rgb, kPixelBytes);
        if (position + kPixelBytes == rowEnd)
            finishRow(s);
    }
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
// byte of the pixel goes to which channel.
bool chooseByteChannels(DecoderState &s)
{
    std::memset(s.byteChannel, kNoChannel, sizeof s.byteChannel);
    for (uint32_t channel = 0; channel < kColourChannels; channel++) {
        const ChannelScale &c = s.channels[channel];
        if (c.bits != 8 || c.shift % 8 != 0)
            return false;
        s.byteChannel[c.shift / 8] = static_cast<uint8_t>(channel);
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
        s.pixelStage = bitCount == 16 ? gatherMaskedPixel<0, 2> : gatherMaskedPixel<0, 4>;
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
        s.pixelStage = storeByteChannels;
    else
        s.pixelStage = bitCount == 16 ? gatherMaskedPixel<0, 2> : gatherMaskedPixel<0, 4>;
    return true;
}
