// The controls of the picture, as a byte table and a mix with the luma.
#include "image/picture_controls.h"

#include <algorithm>
#include <cmath>

bool controlsNeutral(const PictureControls &c)
{
    return c.gamma == 1.0f && c.contrast == 1.0f && c.brightness == 0.0f && c.saturation == 1.0f;
}

namespace {

uint8_t toByte(float v)
{
    // The clamp comes before the rounding, so no value outside 0 .. 1 can wrap in the cast to a
    // byte.
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

} // namespace

ControlTable makeControlTable(const PictureControls &c)
{
    ControlTable table;
    table.neutral = controlsNeutral(c);
    table.saturation = c.saturation;
    for (int i = 0; i < 256; i++) {
        // With gamma 2 and the rest neutral, byte 64 gives 0.251, its square root 0.501, and so
        // tone 128. Nothing is clipped between the steps, only at the end in toByte.
        float v = std::pow(static_cast<float>(i) / 255.0f, 1.0f / c.gamma);
        v = 0.5f + (v - 0.5f) * c.contrast + c.brightness / 100.0f;
        table.tone[i] = toByte(v);
    }
    return table;
}

void applyControls(const ControlTable &table, uint8_t rgb[3])
{
    if (table.neutral)
        return;
    float v[3];
    for (int k = 0; k < 3; k++)
        v[k] = table.tone[rgb[k]] / 255.0f;
    // At saturation 1 the mix below would give each channel back, so the tone bytes are stored
    // without it.
    if (table.saturation == 1.0f) {
        for (int k = 0; k < 3; k++)
            rgb[k] = table.tone[rgb[k]];
        return;
    }
    // The luma is taken from the toned values, so at saturation 0 all three channels become this
    // one grey.
    const float luma = 0.299f * v[0] + 0.587f * v[1] + 0.114f * v[2];
    for (int k = 0; k < 3; k++)
        rgb[k] = toByte(luma + (v[k] - luma) * table.saturation);
}

void applyControls(const ControlTable &table, Picture &picture)
{
    if (table.neutral)
        return;
    for (uint32_t y = 0; y < picture.height; y++)
        for (uint32_t x = 0; x < picture.width; x++)
            applyControls(table, picture.pixels + size_t{y} * picture.stride + 3 * size_t{x});
}
