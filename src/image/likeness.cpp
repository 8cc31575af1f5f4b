// The colour difference and the structure measure.
#include "image/likeness.h"

#include "image/perceptual.h"

#include <cmath>

namespace {

// These constants keep the quotient defined and steady where both planes are nearly black or
// nearly flat.
constexpr float kStructureC1 = 1.0f; // (0.01 x 100)^2
constexpr float kStructureC2 = 9.0f; // (0.03 x 100)^2

// Blurs the three linear planes and turns them into CIELAB, in place.
void seeInLab(ViewPlane planes[3], uint32_t width, uint32_t height)
{
    // The blur must come before the conversion: the eye averages light, which adds up in linear
    // values but not in CIELAB.
    for (int c = 0; c < 3; c++)
        blurPlane(planes[c], planes[c], width, height);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            // All three values are read before any is written, as the result goes back into the
            // same planes.
            const float linear[3] = {planes[0][y][x], planes[1][y][x], planes[2][y][x]};
            float lab[3];
            labFromLinear(linear, lab);
            for (int c = 0; c < 3; c++)
                planes[c][y][x] = lab[c];
        }
}

// The product of two planes, unit by unit.
void multiply(const ViewPlane &a, const ViewPlane &b, ViewPlane &out, uint32_t width, uint32_t height)
{
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            out[y][x] = a[y][x] * b[y][x];
}

} // namespace

// Does once the work that depends on the reference alone, so that many screens can be measured
// against it. It must run before measureLikeness, which takes the view's size from seen.
void seeReference(const ScreenReference &r, SeenReference &seen)
{
    const uint32_t width = r.viewWidth, height = r.viewHeight;
    seen.viewWidth = width, seen.viewHeight = height;
    for (int c = 0; c < 3; c++)
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++)
                seen.lab[c][y][x] = r.linear[c][y][x];
    seeInLab(seen.lab, width, height);
    blurPlane(seen.lab[0], seen.meanLightness, width, height);
    // Variance as the mean of the squares less the square of the mean: lightness 40 and 60 in
    // equal parts gives 2,600 - 2,500 = 100.
    multiply(seen.lab[0], seen.lab[0], seen.lightnessVariance, width, height);
    blurPlane(seen.lightnessVariance, seen.lightnessVariance, width, height);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            seen.lightnessVariance[y][x] -= seen.meanLightness[y][x] * seen.meanLightness[y][x];
}

// A lower colour difference is better, a higher structure is better; a screen seen exactly like
// the reference gives 0 and 1.
Likeness measureLikeness(const ScreenReference &r, const SeenReference &seen, const uint8_t screen[kScreenBytes],
                         unsigned colourSet)
{
    const uint32_t width = seen.viewWidth, height = seen.viewHeight;
    float colours[4][3];
    for (unsigned code = 0; code < 4; code++)
        for (int c = 0; c < 3; c++)
            colours[code][c] = linearFromSrgb(VzMeasuredColours[colourSet][code][c]);
    static ViewPlane shown[3];
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            // The integer divisions repeat each screen pixel over its kUnitsAcross x kUnitsDown
            // view units.
            const unsigned code = screenPixel(screen, r.area.left + x / kUnitsAcross, r.area.top + y / kUnitsDown);
            for (int c = 0; c < 3; c++)
                shown[c][y][x] = colours[code][c];
        }
    seeInLab(shown, width, height);

    double difference = 0;
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            const float a[3] = {shown[0][y][x], shown[1][y][x], shown[2][y][x]};
            const float b[3] = {seen.lab[0][y][x], seen.lab[1][y][x], seen.lab[2][y][x]};
            difference += std::sqrt(labDistanceSquared(a, b));
        }

    // SSIM of the lightness planes: shown[0] is the screen's, seen.lab[0] the
    // reference's; shown[1] and shown[2] are free for the window's sums.
    static ViewPlane mean;
    // Reusing these planes is possible only after the loop above has read the screen's colour from
    // them.
    ViewPlane &square = shown[1], &product = shown[2];
    blurPlane(shown[0], mean, width, height);
    // shown[0] has to stay without the window's blur for both products, which is why its mean goes
    // to a plane of its own.
    multiply(shown[0], shown[0], square, width, height);
    multiply(shown[0], seen.lab[0], product, width, height);
    blurPlane(square, square, width, height);
    blurPlane(product, product, width, height);
    double structure = 0;
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            const float mx = mean[y][x], my = seen.meanLightness[y][x];
            const float vx = square[y][x] - mx * mx, vy = seen.lightnessVariance[y][x];
            const float cxy = product[y][x] - mx * my;
            // With equal means, a flat screen (vx and cxy 0) against a reference of variance 100
            // scores 9 / 109, about 0.08: lost texture costs nearly everything.
            structure += (2 * mx * my + kStructureC1) * (2 * cxy + kStructureC2) /
                         ((mx * mx + my * my + kStructureC1) * (vx + vy + kStructureC2));
        }
    const double units = static_cast<double>(width) * height;
    return {static_cast<float>(difference / units), static_cast<float>(structure / units)};
}
