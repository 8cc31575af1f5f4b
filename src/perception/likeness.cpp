// The colour difference, the structure measure and the CIEDE2000 estimate,
// at sigma 1.5 and at every distance; each float loop has a plain body and
// an AVX2 one, taken by the reference's choice.
#include "perception/likeness.h"

#include "perception/perceptual.h"
#include "base/vector_body.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <cmath>
#include <cstring>

namespace {

constexpr float kStructureC1 = 1.0f; // (0.01 x 100)^2
constexpr float kStructureC2 = 9.0f; // (0.03 x 100)^2

// Turns three linear planes into CIELAB, in place.
void turnIntoLab(ViewPlane planes[3], uint32_t width, uint32_t height, VectorBody v)
{
    for (uint32_t y = 0; y < height; y++)
        labFromLinearLines(planes[0][y], planes[1][y], planes[2][y], planes[0][y], planes[1][y], planes[2][y], width, v);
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

void multiply(const ViewPlane &a, const ViewPlane &b, ViewPlane &out, uint32_t width, uint32_t height, VectorBody v)
{
    if (takesBody(v, VectorBody::avx2))
        multiplyWide(a, b, out, width, height);
    else
        multiplyPlain(a, b, out, width, height);
}

// The mean CIE76 difference of the Lab planes lightnessX, aX, bX and lab.
float meanDifference(const ViewPlane &lightnessX, const ViewPlane &aX, const ViewPlane &bX, const ViewPlane lab[3],
                     uint32_t width, uint32_t height, VectorBody v)
{
#if defined(__x86_64__) || defined(__i386__)
    const double difference = takesBody(v, VectorBody::avx2) ? differenceWide(lightnessX, aX, bX, lab, width, height)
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
                       ViewPlane &across, uint32_t width, uint32_t height, VectorBody v)
{
    multiply(lightness, lightness, square, width, height, v);
    multiply(lightness, lightnessY, product, width, height, v);
    blurPlane(lightness, mean, across, width, height, 1, v);
    blurPlane(square, square, across, width, height, 1, v);
    blurPlane(product, product, across, width, height, 1, v);
#if defined(__x86_64__) || defined(__i386__)
    const double structure = takesBody(v, VectorBody::avx2) ? structureWide(mean, meanY, square, varianceY, product, width, height)
                                           : structurePlain(mean, meanY, square, varianceY, product, width, height);
#else
    const double structure = structurePlain(mean, meanY, square, varianceY, product, width, height);
#endif
    return static_cast<float>(structure / (static_cast<double>(width) * height));
}

// CIEDE2000's terms of a reference in Lab: the factor that widens a* (1 + G,
// G from the chroma) and the slope of SH (0.015 T, T from the hue of a*
// widened and b*, by the angle sums rather than by trigonometry). The plain
// body a unit at a time; the AVX2 one (below) the same operations in the
// same order, eight units at a time.
constexpr float k25To7 = 6103515625.0f; // 25^7
constexpr float kCos30 = 0.866025404f, kSin30 = 0.5f;
constexpr float kCos6 = 0.994521895f, kSin6 = 0.104528463f;
constexpr float kCos63 = 0.453990500f, kSin63 = 0.891006524f;
constexpr float kGrey = 1e-6f; // a chroma below it has no hue
// The CIEDE2000 difference is taken on every kCiede2000Rows-th row of units
// from the first: the planes are blurred, so that their rows change slowly,
// and a step prime to the 3 units of a graphics pixel's height and the 6 of
// a text block's meets every row of both alike. The mean comes out within
// a few tenths of the one over all rows, at a fifth of the cost. Row y's
// terms of the reference are row y / kCiede2000Rows of its sampled planes.

// The two terms of one unit of a* and b*.
inline void referenceTermsUnit(float a, float b, float &widening, float &hueSlope)
{
    const float c2 = a * a + b * b;
    const float c7 = c2 * c2 * c2 * std::sqrt(c2);
    const float widen = 1.0f + 0.5f * (1.0f - std::sqrt(c7 / (c7 + k25To7)));
    const float aw = widen * a;
    const float chroma = std::sqrt(aw * aw + b * b);
    const bool grey = chroma < kGrey;
    const float c = grey ? 1.0f : aw / chroma, s = grey ? 0.0f : b / chroma;
    const float c2h = c * c - s * s, s2h = 2.0f * c * s;
    const float c3h = c * (4.0f * c * c - 3.0f), s3h = s * (3.0f - 4.0f * s * s);
    const float c4h = 2.0f * c2h * c2h - 1.0f, s4h = 2.0f * s2h * c2h;
    const float t = 1.0f - 0.17f * (c * kCos30 + s * kSin30) + 0.24f * c2h + 0.32f * (c3h * kCos6 - s3h * kSin6) -
                    0.20f * (c4h * kCos63 + s4h * kSin63);
    widening = widen;
    hueSlope = 0.015f * t;
}

void referenceTermsPlain(const ViewPlane lab[3], SampledPlane &widening, SampledPlane &hueSlope, uint32_t width,
                         uint32_t height)
{
    for (uint32_t y = 0, row = 0; y < height; y += kCiede2000Rows, row++)
        for (uint32_t x = 0; x < width; x++)
            referenceTermsUnit(lab[1][y][x], lab[2][y][x], widening[row][x], hueSlope[row][x]);
}

// The CIEDE2000 difference of unit x of the Lab lines of the shown screen
// (lX, aX, bX) from the reference's (lY, aY, bY), with its terms.
inline float ciede2000Unit(float lX, float aX, float bX, float lY, float aY, float bY, float widen, float slope)
{
    const float a1 = widen * aY, b1 = bY, a2 = widen * aX, b2 = bX;
    const float c1 = std::sqrt(a1 * a1 + b1 * b1), c2 = std::sqrt(a2 * a2 + b2 * b2);
    const float meanL = 0.5f * (lX + lY) - 50.0f, meanC = 0.5f * (c1 + c2);
    const float offset = meanL * meanL;
    const float sl = 1.0f + 0.015f * offset / std::sqrt(20.0f + offset);
    const float sc = 1.0f + 0.045f * meanC, sh = 1.0f + slope * meanC;
    const float dl = (lX - lY) / sl, dc = (c2 - c1) / sc;
    const float cross = 2.0f * (c1 * c2 - a1 * a2 - b1 * b2); // the squared hue difference
    const float dh2 = (cross > 0.0f ? cross : 0.0f) / (sh * sh);
    return std::sqrt(dl * dl + dc * dc + dh2);
}

double ciede2000Plain(const ViewPlane &lightnessX, const ViewPlane &aX, const ViewPlane &bX, const ViewPlane lab[3],
                      const SampledPlane &widening, const SampledPlane &hueSlope, uint32_t width, uint32_t height)
{
    double sum = 0;
    for (uint32_t y = 0, row = 0; y < height; y += kCiede2000Rows, row++)
        for (uint32_t x = 0; x < width; x++)
            sum += ciede2000Unit(lightnessX[y][x], aX[y][x], bX[y][x], lab[0][y][x], lab[1][y][x], lab[2][y][x],
                                 widening[row][x], hueSlope[row][x]);
    return sum;
}

#if defined(__x86_64__) || defined(__i386__)
// Eight copies of v.
RASTIK_WIDE inline __m256 splat(float v) { return _mm256_set1_ps(v); }

RASTIK_WIDE void referenceTermsWide(const ViewPlane lab[3], SampledPlane &widening, SampledPlane &hueSlope, uint32_t width,
                                    uint32_t height)
{
    for (uint32_t y = 0, row = 0; y < height; y += kCiede2000Rows, row++) {
        uint32_t x = 0;
        for (; x + 8 <= width; x += 8) {
            const __m256 a = _mm256_loadu_ps(lab[1][y] + x), b = _mm256_loadu_ps(lab[2][y] + x);
            const __m256 c2 = _mm256_add_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(b, b));
            const __m256 c7 = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(c2, c2), c2), _mm256_sqrt_ps(c2));
            const __m256 widen = _mm256_add_ps(
                splat(1.0f), _mm256_mul_ps(splat(0.5f), _mm256_sub_ps(splat(1.0f), _mm256_sqrt_ps(_mm256_div_ps(
                                                                          c7, _mm256_add_ps(c7, splat(k25To7)))))));
            const __m256 aw = _mm256_mul_ps(widen, a);
            const __m256 chroma = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(aw, aw), _mm256_mul_ps(b, b)));
            const __m256 grey = _mm256_cmp_ps(chroma, splat(kGrey), _CMP_LT_OQ);
            const __m256 c = _mm256_blendv_ps(_mm256_div_ps(aw, chroma), splat(1.0f), grey);
            const __m256 s = _mm256_blendv_ps(_mm256_div_ps(b, chroma), splat(0.0f), grey);
            const __m256 c2h = _mm256_sub_ps(_mm256_mul_ps(c, c), _mm256_mul_ps(s, s));
            const __m256 s2h = _mm256_mul_ps(_mm256_mul_ps(splat(2.0f), c), s);
            const __m256 c3h = _mm256_mul_ps(c, _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(splat(4.0f), c), c), splat(3.0f)));
            const __m256 s3h = _mm256_mul_ps(s, _mm256_sub_ps(splat(3.0f), _mm256_mul_ps(_mm256_mul_ps(splat(4.0f), s), s)));
            const __m256 c4h = _mm256_sub_ps(_mm256_mul_ps(_mm256_mul_ps(splat(2.0f), c2h), c2h), splat(1.0f));
            const __m256 s4h = _mm256_mul_ps(_mm256_mul_ps(splat(2.0f), s2h), c2h);
            __m256 t = _mm256_sub_ps(
                splat(1.0f), _mm256_mul_ps(splat(0.17f), _mm256_add_ps(_mm256_mul_ps(c, splat(kCos30)), _mm256_mul_ps(s, splat(kSin30)))));
            t = _mm256_add_ps(t, _mm256_mul_ps(splat(0.24f), c2h));
            t = _mm256_add_ps(
                t, _mm256_mul_ps(splat(0.32f), _mm256_sub_ps(_mm256_mul_ps(c3h, splat(kCos6)), _mm256_mul_ps(s3h, splat(kSin6)))));
            t = _mm256_sub_ps(
                t, _mm256_mul_ps(splat(0.20f), _mm256_add_ps(_mm256_mul_ps(c4h, splat(kCos63)), _mm256_mul_ps(s4h, splat(kSin63)))));
            _mm256_storeu_ps(widening[row] + x, widen);
            _mm256_storeu_ps(hueSlope[row] + x, _mm256_mul_ps(splat(0.015f), t));
        }
        for (; x < width; x++) // the last units of the row, as the plain body takes them
            referenceTermsUnit(lab[1][y][x], lab[2][y][x], widening[row][x], hueSlope[row][x]);
    }
}

// ciede2000Plain in AVX2: eight units' differences at a time, added up in
// order as the plain body adds them.
RASTIK_WIDE double ciede2000Wide(const ViewPlane &lightnessX, const ViewPlane &aX, const ViewPlane &bX,
                                 const ViewPlane lab[3], const SampledPlane &widening, const SampledPlane &hueSlope,
                                 uint32_t width, uint32_t height)
{
    double sum = 0;
    for (uint32_t y = 0, row = 0; y < height; y += kCiede2000Rows, row++) {
        uint32_t x = 0;
        for (; x + 8 <= width; x += 8) {
            const __m256 lx = _mm256_loadu_ps(lightnessX[y] + x), ly = _mm256_loadu_ps(lab[0][y] + x);
            const __m256 widen = _mm256_loadu_ps(widening[row] + x), slope = _mm256_loadu_ps(hueSlope[row] + x);
            const __m256 a1 = _mm256_mul_ps(widen, _mm256_loadu_ps(lab[1][y] + x)), b1 = _mm256_loadu_ps(lab[2][y] + x);
            const __m256 a2 = _mm256_mul_ps(widen, _mm256_loadu_ps(aX[y] + x)), b2 = _mm256_loadu_ps(bX[y] + x);
            const __m256 c1 = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(a1, a1), _mm256_mul_ps(b1, b1)));
            const __m256 c2 = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(a2, a2), _mm256_mul_ps(b2, b2)));
            const __m256 meanL = _mm256_sub_ps(_mm256_mul_ps(splat(0.5f), _mm256_add_ps(lx, ly)), splat(50.0f));
            const __m256 meanC = _mm256_mul_ps(splat(0.5f), _mm256_add_ps(c1, c2));
            const __m256 offset = _mm256_mul_ps(meanL, meanL);
            const __m256 sl = _mm256_add_ps(
                splat(1.0f), _mm256_div_ps(_mm256_mul_ps(splat(0.015f), offset), _mm256_sqrt_ps(_mm256_add_ps(splat(20.0f), offset))));
            const __m256 sc = _mm256_add_ps(splat(1.0f), _mm256_mul_ps(splat(0.045f), meanC));
            const __m256 sh = _mm256_add_ps(splat(1.0f), _mm256_mul_ps(slope, meanC));
            const __m256 dl = _mm256_div_ps(_mm256_sub_ps(lx, ly), sl);
            const __m256 dc = _mm256_div_ps(_mm256_sub_ps(c2, c1), sc);
            const __m256 cross = _mm256_mul_ps(
                splat(2.0f), _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(c1, c2), _mm256_mul_ps(a1, a2)), _mm256_mul_ps(b1, b2)));
            const __m256 dh2 = _mm256_div_ps(_mm256_max_ps(cross, _mm256_setzero_ps()), _mm256_mul_ps(sh, sh));
            const __m256 term =
                _mm256_sqrt_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dl, dl), _mm256_mul_ps(dc, dc)), dh2));
            float terms[8];
            _mm256_storeu_ps(terms, term);
            for (int i = 0; i < 8; i++)
                sum += terms[i];
        }
        for (; x < width; x++)
            sum += ciede2000Unit(lightnessX[y][x], aX[y][x], bX[y][x], lab[0][y][x], lab[1][y][x], lab[2][y][x],
                                 widening[row][x], hueSlope[row][x]);
    }
    return sum;
}
#endif

void referenceTerms(const ViewPlane lab[3], SampledPlane &widening, SampledPlane &hueSlope, uint32_t width, uint32_t height,
                    VectorBody v)
{
#if defined(__x86_64__) || defined(__i386__)
    if (takesBody(v, VectorBody::avx2)) {
        referenceTermsWide(lab, widening, hueSlope, width, height);
        return;
    }
#endif
    referenceTermsPlain(lab, widening, hueSlope, width, height);
}

// The mean CIEDE2000 difference of the Lab planes lightnessX, aX, bX from the
// reference's lab, with its terms.
float meanCiede2000(const ViewPlane &lightnessX, const ViewPlane &aX, const ViewPlane &bX, const ViewPlane lab[3],
                    const SampledPlane &widening, const SampledPlane &hueSlope, uint32_t width, uint32_t height,
                    VectorBody v)
{
#if defined(__x86_64__) || defined(__i386__)
    const double sum = takesBody(v, VectorBody::avx2) ? ciede2000Wide(lightnessX, aX, bX, lab, widening, hueSlope, width, height)
                                     : ciede2000Plain(lightnessX, aX, bX, lab, widening, hueSlope, width, height);
#else
    const double sum = ciede2000Plain(lightnessX, aX, bX, lab, widening, hueSlope, width, height);
#endif
    const uint32_t rows = (height + kCiede2000Rows - 1) / kCiede2000Rows;
    return static_cast<float>(sum / (static_cast<double>(width) * rows));
}

} // namespace

void seeReference(const ScreenReference &r, SeenReference &seen, ViewPlane &across)
{
    const uint32_t width = r.viewWidth, height = r.viewHeight;
    const VectorBody v = r.vectors;
    seen.viewWidth = width, seen.viewHeight = height;
    seen.vectors = v;
    for (int c = 0; c < 3; c++)
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++)
                seen.lab[c][y][x] = r.blurred[c][y][x];
    turnIntoLab(seen.lab, width, height, v);
    blurPlane(seen.lab[0], seen.meanLightness, across, width, height, 1, v);
    multiply(seen.lab[0], seen.lab[0], seen.lightnessVariance, width, height, v);
    blurPlane(seen.lightnessVariance, seen.lightnessVariance, across, width, height, 1, v);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            seen.lightnessVariance[y][x] -= seen.meanLightness[y][x] * seen.meanLightness[y][x];
    referenceTerms(seen.lab, seen.widening, seen.hueSlope, width, height, v);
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
    const VectorBody v = seen.vectors;
    for (int c = 0; c < 3; c++) // its rows come in runs of equal ones
        blurPlane(shown[c], shown[c], across, width, height, rowsAlike, v);
    for (uint32_t y = 0; y < height; y++)
        labFromLinearLines(shown[0][y], shown[1][y], shown[2][y], lightness[y], shown[1][y], shown[2][y], width, v);
    return meanDifference(lightness, shown[1], shown[2], seen.lab, width, height, v);
}

float measureCiede2000(const SeenReference &seen, const LikenessPlanes &planes)
{
    return meanCiede2000(planes.lightness, planes.shown[1], planes.shown[2], seen.lab, seen.widening, seen.hueSlope,
                         seen.viewWidth, seen.viewHeight, seen.vectors);
}

float measureStructure(const SeenReference &seen, LikenessPlanes &planes)
{
    return structureMeasure(planes.lightness, seen.lab[0], seen.meanLightness, seen.lightnessVariance, planes.mean,
                            planes.square, planes.product, planes.across, seen.viewWidth, seen.viewHeight,
                            seen.vectors);
}

namespace {

// Lab of three linear planes blurred by kernel, into lab.
void seeAt(const BlurKernel &kernel, const ViewPlane linear[3], ViewPlane lab[3], uint32_t width, uint32_t height,
           ViewPlane &across, uint32_t rowsAlike, VectorBody v)
{
    for (int c = 0; c < 3; c++)
        blurPlaneBy(kernel, linear[c], lab[c], width, height, across, rowsAlike, v);
    turnIntoLab(lab, width, height, v);
}

} // namespace

void seeReferenceAtDistances(const ScreenReference &r, DistantReference &d, ViewPlane &across, bool atBlurSigmaToo)
{
    const uint32_t width = r.viewWidth, height = r.viewHeight;
    const VectorBody v = r.vectors;
    d.viewWidth = width, d.viewHeight = height;
    d.vectors = v;
    for (unsigned k = 0; k < kDistances; k++) {
        makeBlurKernel(kDistanceSigmas[k], d.kernels[k]);
        if (kDistanceSigmas[k] == kBlurSigma && !atBlurSigmaToo)
            continue; // measureAtDistances takes the measures there from the caller
        seeAt(d.kernels[k], r.sharp, d.lab[k], width, height, across, 1, v);
        blurPlane(d.lab[k][0], d.meanLightness[k], across, width, height, 1, v);
        multiply(d.lab[k][0], d.lab[k][0], d.lightnessVariance[k], width, height, v);
        blurPlane(d.lightnessVariance[k], d.lightnessVariance[k], across, width, height, 1, v);
        for (uint32_t y = 0; y < height; y++)
            for (uint32_t x = 0; x < width; x++)
                d.lightnessVariance[k][y][x] -= d.meanLightness[k][y][x] * d.meanLightness[k][y][x];
        referenceTerms(d.lab[k], d.widening[k], d.hueSlope[k], width, height, v);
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
    const VectorBody v = d.vectors;
    // The screen as seen lies in lightness, square and product: its L*, a*
    // and b*, then (a* and b* done with) the lightness's square and product.
    ViewPlane &lightness = planes.lightness, &square = planes.square, &product = planes.product;
    blurPlaneBy(d.kernels[k], planes.shown[0], lightness, width, height, planes.across, kUnitsDown, v);
    blurPlaneBy(d.kernels[k], planes.shown[1], square, width, height, planes.across, kUnitsDown, v);
    blurPlaneBy(d.kernels[k], planes.shown[2], product, width, height, planes.across, kUnitsDown, v);
    for (uint32_t y = 0; y < height; y++)
        labFromLinearLines(lightness[y], square[y], product[y], lightness[y], square[y], product[y], width, v);
    likeness.colourDifference = meanDifference(lightness, square, product, d.lab[k], width, height, v);
    likeness.ciede2000 =
        meanCiede2000(lightness, square, product, d.lab[k], d.widening[k], d.hueSlope[k], width, height, v);
    likeness.structure = structureMeasure(lightness, d.lab[k][0], d.meanLightness[k], d.lightnessVariance[k],
                                          planes.mean, square, product, planes.across, width, height, v);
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
