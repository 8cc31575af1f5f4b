// The colour difference and the structure measure.
#include "perception/likeness.h"

#include "perception/perceptual.h"
#include "perception/wide_vectors.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <cmath>
#include <cstring>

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
RASTIK_BODY void multiplyBody(const ViewPlane &a, const ViewPlane &b, ViewPlane &out, uint32_t width,
                              uint32_t height)
{
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            out[y][x] = a[y][x] * b[y][x];
}

// The sum of the CIE76 differences of two planes of Lab colours, the
// squares a row at a time (vector operations), their roots added up in order.
RASTIK_BODY double differenceBody(const ViewPlane &lightnessX, const ViewPlane &aX, const ViewPlane &bX,
                                  const ViewPlane lab[3], uint32_t width, uint32_t height)
{
    double difference = 0;
    for (uint32_t y = 0; y < height; y++) {
        float squared[kViewWidth];
        const float *lX = lightnessX[y], *aXs = aX[y], *bXs = bX[y];
        const float *lY = lab[0][y], *aY = lab[1][y], *bY = lab[2][y];
        for (uint32_t x = 0; x < width; x++) {
            const float p[3] = {lX[x], aXs[x], bXs[x]};
            const float q[3] = {lY[x], aY[x], bY[x]};
            squared[x] = labDistanceSquared(p, q);
        }
        for (uint32_t x = 0; x < width; x++)
            difference += std::sqrt(squared[x]);
    }
    return difference;
}

// Adds count floats to sum in order, in double.
inline double addInOrderPlain(double sum, const float *value, uint32_t count)
{
    for (uint32_t x = 0; x < count; x++)
        sum += value[x];
    return sum;
}

// The sum of the structure measure's terms: each unit's in single precision
// a row at a time (vector operations), then added up in order in double by
// addInOrder.
template <double (*addInOrder)(double, const float *, uint32_t)>
RASTIK_BODY double structureBody(const ViewPlane &mean, const ViewPlane &meanY, const ViewPlane &square,
                                 const ViewPlane &varianceY, const ViewPlane &product, uint32_t width,
                                 uint32_t height)
{
    double structure = 0;
    for (uint32_t y = 0; y < height; y++) {
        float term[kViewWidth];
        const float *meanXs = mean[y], *meanYs = meanY[y], *squareX = square[y];
        const float *varianceYs = varianceY[y], *productXY = product[y];
        for (uint32_t x = 0; x < width; x++) {
            const float mx = meanXs[x], my = meanYs[x];
            const float vx = squareX[x] - mx * mx, vy = varianceYs[x];
            const float cxy = productXY[x] - mx * my;
            term[x] = (2 * mx * my + kStructureC1) * (2 * cxy + kStructureC2) /
                      ((mx * mx + my * my + kStructureC1) * (vx + vy + kStructureC2));
        }
        structure = addInOrder(structure, term, width);
    }
    return structure;
}

RASTIK_WIDE void multiplyWide(const ViewPlane &a, const ViewPlane &b, ViewPlane &out, uint32_t width, uint32_t height)
{
    multiplyBody(a, b, out, width, height);
}

void multiplyPlain(const ViewPlane &a, const ViewPlane &b, ViewPlane &out, uint32_t width, uint32_t height)
{
    multiplyBody(a, b, out, width, height);
}

#if defined(__x86_64__) || defined(__i386__)
// Adds count floats to sum in order, in double: each widened (four at a
// time) before it is added.
RASTIK_WIDE double addInOrderWide(double sum, const float *value, uint32_t count)
{
    uint32_t x = 0;
    for (; x + 8 <= count; x += 8) {
        double wide[8];
        _mm256_storeu_pd(wide, _mm256_cvtps_pd(_mm_loadu_ps(value + x)));
        _mm256_storeu_pd(wide + 4, _mm256_cvtps_pd(_mm_loadu_ps(value + x + 4)));
        for (int i = 0; i < 8; i++)
            sum += wide[i];
    }
    for (; x < count; x++)
        sum += value[x];
    return sum;
}

// differenceBody in AVX2: the squares and their roots eight units at a time
// (the root rounded as std::sqrt rounds it), the roots added up in order.
RASTIK_WIDE double differenceWide(const ViewPlane &lightnessX, const ViewPlane &aX, const ViewPlane &bX,
                                  const ViewPlane lab[3], uint32_t width, uint32_t height)
{
    double difference = 0;
    for (uint32_t y = 0; y < height; y++) {
        float root[kViewWidth];
        const float *lX = lightnessX[y], *aXs = aX[y], *bXs = bX[y];
        const float *lY = lab[0][y], *aY = lab[1][y], *bY = lab[2][y];
        uint32_t x = 0;
        for (; x + 8 <= width; x += 8) {
            const __m256 dl = _mm256_sub_ps(_mm256_loadu_ps(lX + x), _mm256_loadu_ps(lY + x));
            const __m256 da = _mm256_sub_ps(_mm256_loadu_ps(aXs + x), _mm256_loadu_ps(aY + x));
            const __m256 db = _mm256_sub_ps(_mm256_loadu_ps(bXs + x), _mm256_loadu_ps(bY + x));
            const __m256 squared =
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dl, dl), _mm256_mul_ps(da, da)), _mm256_mul_ps(db, db));
            _mm256_storeu_ps(root + x, _mm256_sqrt_ps(squared));
        }
        for (; x < width; x++) {
            const float p[3] = {lX[x], aXs[x], bXs[x]};
            const float q[3] = {lY[x], aY[x], bY[x]};
            root[x] = std::sqrt(labDistanceSquared(p, q));
        }
        difference = addInOrderWide(difference, root, width);
    }
    return difference;
}
#endif

double differencePlain(const ViewPlane &lightnessX, const ViewPlane &aX, const ViewPlane &bX, const ViewPlane lab[3],
                       uint32_t width, uint32_t height)
{
    return differenceBody(lightnessX, aX, bX, lab, width, height);
}

#if defined(__x86_64__) || defined(__i386__)
RASTIK_WIDE double structureWide(const ViewPlane &mean, const ViewPlane &meanY, const ViewPlane &square,
                                 const ViewPlane &varianceY, const ViewPlane &product, uint32_t width,
                                 uint32_t height)
{
    return structureBody<addInOrderWide>(mean, meanY, square, varianceY, product, width, height);
}
#endif

double structurePlain(const ViewPlane &mean, const ViewPlane &meanY, const ViewPlane &square,
                      const ViewPlane &varianceY, const ViewPlane &product, uint32_t width, uint32_t height)
{
    return structureBody<addInOrderPlain>(mean, meanY, square, varianceY, product, width, height);
}

void multiply(const ViewPlane &a, const ViewPlane &b, ViewPlane &out, uint32_t width, uint32_t height)
{
    if (wideVectors())
        multiplyWide(a, b, out, width, height);
    else
        multiplyPlain(a, b, out, width, height);
}

// The mean CIE76 difference of the Lab planes lightnessX, aX, bX and lab.
float meanDifference(const ViewPlane &lightnessX, const ViewPlane &aX, const ViewPlane &bX, const ViewPlane lab[3],
                     uint32_t width, uint32_t height)
{
#if defined(__x86_64__) || defined(__i386__)
    const double difference = wideVectors() ? differenceWide(lightnessX, aX, bX, lab, width, height)
                                            : differencePlain(lightnessX, aX, bX, lab, width, height);
#else
    const double difference = differencePlain(lightnessX, aX, bX, lab, width, height);
#endif
    return static_cast<float>(difference / (static_cast<double>(width) * height));
}

// The structure measure of a screen whose lightness as seen is in lightness
// (read only), against the reference's lightness lightnessY and its mean and
// variance through the window; mean, square and product are lent.
float structureMeasure(const ViewPlane &lightness, const ViewPlane &lightnessY, const ViewPlane &meanY,
                       const ViewPlane &varianceY, ViewPlane &mean, ViewPlane &square, ViewPlane &product,
                       ViewPlane &across, uint32_t width, uint32_t height)
{
    multiply(lightness, lightness, square, width, height);
    multiply(lightness, lightnessY, product, width, height);
    blurPlane(lightness, mean, across, width, height);
    blurPlane(square, square, across, width, height);
    blurPlane(product, product, across, width, height);
#if defined(__x86_64__) || defined(__i386__)
    const double structure = wideVectors() ? structureWide(mean, meanY, square, varianceY, product, width, height)
                                           : structurePlain(mean, meanY, square, varianceY, product, width, height);
#else
    const double structure = structurePlain(mean, meanY, square, varianceY, product, width, height);
#endif
    return static_cast<float>(structure / (static_cast<double>(width) * height));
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
    for (uint32_t y = 0; y < height; y++)
        labFromLinearLines(shown[0][y], shown[1][y], shown[2][y], lightness[y], shown[1][y], shown[2][y], width);
    return meanDifference(lightness, shown[1], shown[2], seen.lab, width, height);
}

float measureStructure(const SeenReference &seen, LikenessPlanes &planes)
{
    return structureMeasure(planes.lightness, seen.lab[0], seen.meanLightness, seen.lightnessVariance, planes.mean,
                            planes.square, planes.product, planes.across, seen.viewWidth, seen.viewHeight);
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

void seeReferenceAtDistances(const ScreenReference &r, DistantReference &d, ViewPlane &across, bool atBlurSigmaToo)
{
    const uint32_t width = r.viewWidth, height = r.viewHeight;
    d.viewWidth = width, d.viewHeight = height;
    for (unsigned k = 0; k < kDistances; k++) {
        makeBlurKernel(kDistanceSigmas[k], d.kernels[k]);
        if (kDistanceSigmas[k] == kBlurSigma && !atBlurSigmaToo)
            continue; // measureAtDistances takes the measures there from the caller
        seeAt(d.kernels[k], r.sharp, d.lab[k], width, height, across, 1);
        blurPlane(d.lab[k][0], d.meanLightness[k], across, width, height);
        multiply(d.lab[k][0], d.lab[k][0], d.lightnessVariance[k], width, height);
        blurPlane(d.lightnessVariance[k], d.lightnessVariance[k], across, width, height);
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
    for (uint32_t y = 0; y < r.viewHeight; y++) {
        if (y % kUnitsDown != 0) { // the row above, of the same screen pixels
            for (int c = 0; c < 3; c++)
                std::memcpy(shown[c][y], shown[c][y - 1], r.viewWidth * sizeof(float));
            continue;
        }
        for (uint32_t x = 0; x < r.viewWidth; x++) {
            const unsigned code = screenPixel(screen, r.area.left + x / kUnitsAcross, r.area.top + y / kUnitsDown);
            for (int c = 0; c < 3; c++)
                shown[c][y][x] = colours[code][c];
        }
    }
}

void measureAtDistance(const DistantReference &d, LikenessPlanes &planes, unsigned k, Likeness &likeness)
{
    const uint32_t width = d.viewWidth, height = d.viewHeight;
    // The screen as seen lies in lightness, square and product: its L*, a*
    // and b*, then (a* and b* done with) the lightness's square and product.
    ViewPlane &lightness = planes.lightness, &square = planes.square, &product = planes.product;
    blurPlaneBy(d.kernels[k], planes.shown[0], lightness, width, height, planes.across, kUnitsDown);
    blurPlaneBy(d.kernels[k], planes.shown[1], square, width, height, planes.across, kUnitsDown);
    blurPlaneBy(d.kernels[k], planes.shown[2], product, width, height, planes.across, kUnitsDown);
    for (uint32_t y = 0; y < height; y++)
        labFromLinearLines(lightness[y], square[y], product[y], lightness[y], square[y], product[y], width);
    likeness.colourDifference = meanDifference(lightness, square, product, d.lab[k], width, height);
    likeness.structure = structureMeasure(lightness, d.lab[k][0], d.meanLightness[k], d.lightnessVariance[k],
                                          planes.mean, square, product, planes.across, width, height);
}

void measureAtDistances(const DistantReference &d, LikenessPlanes &planes, Likeness likeness[kDistances],
                        const Likeness *atBlurSigma)
{
    for (unsigned k = 0; k < kDistances; k++) {
        if (atBlurSigma != nullptr && kDistanceSigmas[k] == kBlurSigma)
            likeness[k] = *atBlurSigma;
        else
            measureAtDistance(d, planes, k, likeness[k]);
    }
}
