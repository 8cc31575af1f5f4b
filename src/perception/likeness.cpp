// The colour difference and the structure measure.
#include "perception/likeness.h"

#include "perception/perceptual.h"

#include <cmath>

namespace {

constexpr float kStructureC1 = 1.0f; // (0.01 x 100)^2
constexpr float kStructureC2 = 9.0f; // (0.03 x 100)^2

// Turns three linear planes into CIELAB, in place.
void turnIntoLab(ViewPlane planes[3], uint32_t width, uint32_t height)
{
    for (uint32_t y = 0; y < height; y++)
        labFromLinearLines(planes[0][y], planes[1][y], planes[2][y], planes[0][y], planes[1][y], planes[2][y], width);
}

// The product of two planes, unit by unit.
void multiply(const ViewPlane &a, const ViewPlane &b, ViewPlane &out, uint32_t width, uint32_t height)
{
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            out[y][x] = a[y][x] * b[y][x];
}

} // namespace

void seeReference(const ScreenReference &r, SeenReference &seen, ViewPlane &across)
{
    const uint32_t width = r.viewWidth, height = r.viewHeight;
    seen.viewWidth = width, seen.viewHeight = height;
    for (int c = 0; c < 3; c++)
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++)
                seen.lab[c][y][x] = r.blurred[c][y][x];
    turnIntoLab(seen.lab, width, height);
    blurPlane(seen.lab[0], seen.meanLightness, across, width, height);
    multiply(seen.lab[0], seen.lab[0], seen.lightnessVariance, width, height);
    blurPlane(seen.lightnessVariance, seen.lightnessVariance, across, width, height);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            seen.lightnessVariance[y][x] -= seen.meanLightness[y][x] * seen.meanLightness[y][x];
}

float measureColourDifference(const ScreenReference &r, const SeenReference &seen, const uint8_t screen[kScreenBytes],
                              unsigned colourSet, LikenessPlanes &planes)
{
    ViewPlane *shown = planes.shown;
    const uint32_t width = seen.viewWidth, height = seen.viewHeight;
    float colours[4][3];
    for (unsigned code = 0; code < 4; code++)
        for (int c = 0; c < 3; c++)
            colours[code][c] = linearFromSrgb(VzMeasuredColours[colourSet][code][c]);
    for (uint32_t y = 0; y < height; y += kUnitsDown) // the rows blurring reads
        for (uint32_t x = 0; x < width; x++) {
            const unsigned code = screenPixel(screen, r.area.left + x / kUnitsAcross, r.area.top + y / kUnitsDown);
            for (int c = 0; c < 3; c++)
                shown[c][y][x] = colours[code][c];
        }
    return measureShownDifference(seen, kUnitsDown, planes);
}

float measureShownDifference(const SeenReference &seen, uint32_t rowsAlike, LikenessPlanes &planes)
{
    ViewPlane *shown = planes.shown;
    ViewPlane &lightness = planes.lightness, &across = planes.across;
    const uint32_t width = seen.viewWidth, height = seen.viewHeight;
    for (int c = 0; c < 3; c++) // its rows come in runs of equal ones
        blurPlane(shown[c], shown[c], across, width, height, rowsAlike);
    double difference = 0;
    for (uint32_t y = 0; y < height; y++) {
        labFromLinearLines(shown[0][y], shown[1][y], shown[2][y], lightness[y], shown[1][y], shown[2][y], width);
        // The squared differences of the row in vector operations, then
        // their roots added up in order.
        float squared[kViewWidth];
        const float *lightnessX = lightness[y], *aX = shown[1][y], *bX = shown[2][y];
        const float *lightnessY = seen.lab[0][y], *aY = seen.lab[1][y], *bY = seen.lab[2][y];
        for (uint32_t x = 0; x < width; x++) {
            const float a[3] = {lightnessX[x], aX[x], bX[x]};
            const float b[3] = {lightnessY[x], aY[x], bY[x]};
            squared[x] = labDistanceSquared(a, b);
        }
        for (uint32_t x = 0; x < width; x++)
            difference += std::sqrt(squared[x]);
    }
    return static_cast<float>(difference / (static_cast<double>(width) * height));
}

float measureStructure(const SeenReference &seen, LikenessPlanes &planes)
{
    const uint32_t width = seen.viewWidth, height = seen.viewHeight;
    const ViewPlane &lightness = planes.lightness;
    ViewPlane &mean = planes.mean, &square = planes.square, &product = planes.product;
    multiply(lightness, lightness, square, width, height);
    multiply(lightness, seen.lab[0], product, width, height);
    blurPlane(lightness, mean, planes.across, width, height);
    blurPlane(square, square, planes.across, width, height);
    blurPlane(product, product, planes.across, width, height);
    // Each unit's term in single precision a row at a time (vector
    // operations), then added up in order in double.
    double structure = 0;
    for (uint32_t y = 0; y < height; y++) {
        float term[kViewWidth];
        const float *meanX = mean[y], *meanY = seen.meanLightness[y], *squareX = square[y];
        const float *varianceY = seen.lightnessVariance[y], *productXY = product[y];
        for (uint32_t x = 0; x < width; x++) {
            const float mx = meanX[x], my = meanY[x];
            const float vx = squareX[x] - mx * mx, vy = varianceY[x];
            const float cxy = productXY[x] - mx * my;
            term[x] = (2 * mx * my + kStructureC1) * (2 * cxy + kStructureC2) /
                      ((mx * mx + my * my + kStructureC1) * (vx + vy + kStructureC2));
        }
        for (uint32_t x = 0; x < width; x++)
            structure += term[x];
    }
    return static_cast<float>(structure / (static_cast<double>(width) * height));
}

namespace {

// Lab of three linear planes blurred by kernel, into lab.
void seeAt(const BlurKernel &kernel, const ViewPlane linear[3], ViewPlane lab[3], uint32_t width, uint32_t height,
           ViewPlane &across, uint32_t rowsAlike)
{
    for (int c = 0; c < 3; c++)
        blurPlaneBy(kernel, linear[c], lab[c], width, height, across, rowsAlike);
    turnIntoLab(lab, width, height);
}

} // namespace

void seeReferenceAtDistances(const ScreenReference &r, DistantReference &d, bool atBlurSigmaToo)
{
    const uint32_t width = r.viewWidth, height = r.viewHeight;
    d.viewWidth = width, d.viewHeight = height;
    for (unsigned k = 0; k < kDistances; k++) {
        makeBlurKernel(kDistanceSigmas[k], d.kernels[k]);
        if (kDistanceSigmas[k] == kBlurSigma && !atBlurSigmaToo)
            continue; // measureAtDistances takes the measures there from the caller
        seeAt(d.kernels[k], r.sharp, d.lab[k], width, height, d.across, 1);
        blurPlane(d.lab[k][0], d.meanLightness[k], d.across, width, height);
        multiply(d.lab[k][0], d.lab[k][0], d.lightnessVariance[k], width, height);
        blurPlane(d.lightnessVariance[k], d.lightnessVariance[k], d.across, width, height);
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++)
                d.lightnessVariance[k][y][x] -= d.meanLightness[k][y][x] * d.meanLightness[k][y][x];
    }
}

void showGraphicsScreen(const ScreenReference &r, const uint8_t screen[kScreenBytes], unsigned colourSet,
                        ViewPlane shown[3])
{
    float colours[4][3];
    for (unsigned code = 0; code < 4; code++)
        for (int c = 0; c < 3; c++)
            colours[code][c] = linearFromSrgb(VzMeasuredColours[colourSet][code][c]);
    for (uint32_t y = 0; y < r.viewHeight; y++)
        for (uint32_t x = 0; x < r.viewWidth; x++) {
            const unsigned code = screenPixel(screen, r.area.left + x / kUnitsAcross, r.area.top + y / kUnitsDown);
            for (int c = 0; c < 3; c++)
                shown[c][y][x] = colours[code][c];
        }
}

void measureAtDistances(DistantReference &d, const ViewPlane shown[3], Likeness likeness[kDistances],
                        const Likeness *atBlurSigma)
{
    const uint32_t width = d.viewWidth, height = d.viewHeight;
    for (unsigned k = 0; k < kDistances; k++) {
        if (atBlurSigma != nullptr && kDistanceSigmas[k] == kBlurSigma) {
            likeness[k] = *atBlurSigma;
            continue;
        }
        seeAt(d.kernels[k], shown, d.seen, width, height, d.across, kUnitsDown);
        double difference = 0;
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++) {
                const float a[3] = {d.seen[0][y][x], d.seen[1][y][x], d.seen[2][y][x]};
                const float b[3] = {d.lab[k][0][y][x], d.lab[k][1][y][x], d.lab[k][2][y][x]};
                difference += std::sqrt(labDistanceSquared(a, b));
            }
        likeness[k].colourDifference = static_cast<float>(difference / (static_cast<double>(width) * height));
        // The structure measure as measureStructure takes it, from the
        // reference's parts at this distance (seen[1] and seen[2], done
        // with, hold the lightness's square and product).
        ViewPlane &lightness = d.seen[0], &square = d.seen[1], &product = d.seen[2], &mean = d.mean;
        multiply(lightness, lightness, square, width, height);
        multiply(lightness, d.lab[k][0], product, width, height);
        blurPlane(lightness, mean, d.across, width, height);
        blurPlane(square, square, d.across, width, height);
        blurPlane(product, product, d.across, width, height);
        double structure = 0;
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++) {
                const float mx = mean[y][x], my = d.meanLightness[k][y][x];
                const float vx = square[y][x] - mx * mx, vy = d.lightnessVariance[k][y][x];
                const float cxy = product[y][x] - mx * my;
                structure += (2 * mx * my + kStructureC1) * (2 * cxy + kStructureC2) /
                             ((mx * mx + my * my + kStructureC1) * (vx + vy + kStructureC2));
            }
        likeness[k].structure = static_cast<float>(structure / (static_cast<double>(width) * height));
    }
}
