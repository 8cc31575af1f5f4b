// sRGB to linear light by table, linear light to CIELAB, and the local
// metric of CIELAB.
#include "perception/perceptual.h"

#include "base/vector_body.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <cmath>
#include <cstring>

namespace {

// Linear red, green, blue to CIE XYZ (sRGB primaries, D65), each row divided
// by the white point's component, so that white gives 1, 1, 1.
constexpr float kWhiteX = 0.95047f, kWhiteZ = 1.08883f;
constexpr float kToXyz[3][3] = {
    {0.4124564f / kWhiteX, 0.3575761f / kWhiteX, 0.1804375f / kWhiteX},
    {0.2126729f, 0.7151522f, 0.0721750f},
    {0.0193339f / kWhiteZ, 0.1191920f / kWhiteZ, 0.9503041f / kWhiteZ},
};

// Lab's f(t): the cube root above (6/29)^3, a straight line below it.
constexpr float kLabKnee = 216.0f / 24389.0f;       // (6/29)^3
constexpr float kLabSlope = 24389.0f / 3132.0f;     // 1 / (3 (6/29)^2)
constexpr float kLabOffset = 4.0f / 29.0f;

struct SrgbTable {
    float value[256];
};

SrgbTable makeSrgbTable()
{
    SrgbTable table;
    for (int i = 0; i < 256; i++) {
        const double c = i / 255.0;
        table.value[i] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    }
    return table;
}

// The cube root of a positive value: a first guess from the exponent bits,
// then two Newton steps (relative error below 1e-6 over Lab's range).
inline float cubeRoot(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits = bits / 3 + 709921077u;
    float r;
    std::memcpy(&r, &bits, sizeof r);
    r = (2.0f * r + v / (r * r)) * (1.0f / 3.0f);
    r = (2.0f * r + v / (r * r)) * (1.0f / 3.0f);
    return r;
}

float labF(float t) { return t > kLabKnee ? cubeRoot(t) : kLabSlope * t + kLabOffset; }

// The derivative of labF.
float labFSlope(float t)
{
    if (t <= kLabKnee)
        return kLabSlope;
    const float root = cubeRoot(t);
    return 1.0f / (3.0f * root * root);
}

void xyzFromLinear(const float linear[3], float xyz[3])
{
    for (int i = 0; i < 3; i++)
        xyz[i] = kToXyz[i][0] * linear[0] + kToXyz[i][1] * linear[1] + kToXyz[i][2] * linear[2];
}

// Made once, as the program starts.
const SrgbTable kSrgbTable = makeSrgbTable();

} // namespace

float linearFromSrgb(uint8_t value)
{
    return kSrgbTable.value[value];
}

void labFromLinear(const float linear[3], float lab[3])
{
    float xyz[3];
    xyzFromLinear(linear, xyz);
    const float fx = labF(xyz[0]), fy = labF(xyz[1]), fz = labF(xyz[2]);
    lab[0] = 116.0f * fy - 16.0f;
    lab[1] = 500.0f * (fx - fy);
    lab[2] = 200.0f * (fy - fz);
}

namespace {

RASTIK_BODY void labLinesBody(const float *red, const float *green, const float *blue, float *lightness, float *a,
                              float *b, uint32_t n)
{
    // In chunks of a fixed length (the last one filled up with black), each
    // step over a whole chunk.
    constexpr uint32_t kChunk = 64;
    for (uint32_t start = 0; start < n; start += kChunk) {
        const uint32_t count = n - start < kChunk ? n - start : kChunk;
        // A whole chunk is read where it lies; the last, shorter one from a
        // copy filled up with black.
        float in[3][kChunk], f[3][kChunk];
        const float *r0 = red + start, *g0 = green + start, *b0 = blue + start;
        if (count < kChunk) {
            for (uint32_t i = 0; i < kChunk; i++) {
                const bool inside = i < count;
                in[0][i] = inside ? r0[i] : 0.0f, in[1][i] = inside ? g0[i] : 0.0f, in[2][i] = inside ? b0[i] : 0.0f;
            }
            r0 = in[0], g0 = in[1], b0 = in[2];
        }
        for (int row = 0; row < 3; row++)
            for (uint32_t i = 0; i < kChunk; i++) {
                const float t = kToXyz[row][0] * r0[i] + kToXyz[row][1] * g0[i] + kToXyz[row][2] * b0[i];
                // cubeRoot and the straight line, one of them kept by a
                // factor of 0 or 1 rather than a branch.
                const float r = cubeRoot(t);
                const float line = kLabSlope * t + kLabOffset;
                const float above = static_cast<float>(t > kLabKnee);
                f[row][i] = line + above * (r - line);
            }
        for (uint32_t i = 0; i < count; i++) {
            lightness[start + i] = 116.0f * f[1][i] - 16.0f;
            a[start + i] = 500.0f * (f[0][i] - f[1][i]);
            b[start + i] = 200.0f * (f[1][i] - f[2][i]);
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
// labF of eight values, as labLinesBody takes it: the same operations in
// the same order, eight lanes at a time. The division of the bits by 3 is
// the high half of their product with 0xAAAAAAAB, shifted.
RASTIK_WIDE __m256 labFWide(__m256 t)
{
    const __m256i bits = _mm256_castps_si256(t);
    const __m256i third = _mm256_set1_epi32(static_cast<int>(0xAAAAAAABu));
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(bits, third), 33);
    const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(bits, 32), third), 33);
    const __m256i quotient = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
    __m256 r = _mm256_castsi256_ps(_mm256_add_epi32(quotient, _mm256_set1_epi32(709921077)));
    const __m256 two = _mm256_set1_ps(2.0f), oneThird = _mm256_set1_ps(1.0f / 3.0f);
    r = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(two, r), _mm256_div_ps(t, _mm256_mul_ps(r, r))), oneThird);
    r = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(two, r), _mm256_div_ps(t, _mm256_mul_ps(r, r))), oneThird);
    const __m256 line = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(kLabSlope), t), _mm256_set1_ps(kLabOffset));
    const __m256 above = _mm256_and_ps(_mm256_cmp_ps(t, _mm256_set1_ps(kLabKnee), _CMP_GT_OQ), _mm256_set1_ps(1.0f));
    return _mm256_add_ps(line, _mm256_mul_ps(above, _mm256_sub_ps(r, line)));
}

// One component of XYZ (a row of kToXyz) of eight colours.
RASTIK_WIDE __m256 xyzWide(const float row[3], __m256 r, __m256 g, __m256 b)
{
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(row[0]), r), _mm256_mul_ps(_mm256_set1_ps(row[1]), g)),
                         _mm256_mul_ps(_mm256_set1_ps(row[2]), b));
}

// labLinesBody in AVX2, eight colours at a time; a last shorter group is
// read from a copy filled up with black.
RASTIK_WIDE void labLinesWide(const float *red, const float *green, const float *blue, float *lightness, float *a,
                              float *b, uint32_t n)
{
    for (uint32_t start = 0; start < n; start += 8) {
        const uint32_t count = n - start < 8 ? n - start : 8;
        __m256 r, g, bl;
        if (count == 8) {
            r = _mm256_loadu_ps(red + start), g = _mm256_loadu_ps(green + start), bl = _mm256_loadu_ps(blue + start);
        } else {
            float in[3][8] = {};
            for (uint32_t i = 0; i < count; i++)
                in[0][i] = red[start + i], in[1][i] = green[start + i], in[2][i] = blue[start + i];
            r = _mm256_loadu_ps(in[0]), g = _mm256_loadu_ps(in[1]), bl = _mm256_loadu_ps(in[2]);
        }
        const __m256 fx = labFWide(xyzWide(kToXyz[0], r, g, bl));
        const __m256 fy = labFWide(xyzWide(kToXyz[1], r, g, bl));
        const __m256 fz = labFWide(xyzWide(kToXyz[2], r, g, bl));
        const __m256 l = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(116.0f), fy), _mm256_set1_ps(16.0f));
        const __m256 aa = _mm256_mul_ps(_mm256_set1_ps(500.0f), _mm256_sub_ps(fx, fy));
        const __m256 bb = _mm256_mul_ps(_mm256_set1_ps(200.0f), _mm256_sub_ps(fy, fz));
        if (count == 8) {
            _mm256_storeu_ps(lightness + start, l), _mm256_storeu_ps(a + start, aa), _mm256_storeu_ps(b + start, bb);
        } else {
            float out[3][8];
            _mm256_storeu_ps(out[0], l), _mm256_storeu_ps(out[1], aa), _mm256_storeu_ps(out[2], bb);
            for (uint32_t i = 0; i < count; i++)
                lightness[start + i] = out[0][i], a[start + i] = out[1][i], b[start + i] = out[2][i];
        }
    }
}
#endif

void labLinesPlain(const float *red, const float *green, const float *blue, float *lightness, float *a, float *b,
                   uint32_t n)
{
    labLinesBody(red, green, blue, lightness, a, b, n);
}

} // namespace

void labFromLinearLines(const float *red, const float *green, const float *blue, float *lightness, float *a,
                        float *b, uint32_t n, VectorBody body)
{
#if defined(__x86_64__) || defined(__i386__)
    if (body == VectorBody::avx2) {
        labLinesWide(red, green, blue, lightness, a, b, n);
        return;
    }
#endif
    labLinesPlain(red, green, blue, lightness, a, b, n);
}

namespace {

// The derivative of L*, a*, b* by linear red, green, blue at a colour.
void labJacobian(const float linear[3], float jacobian[3][3])
{
    float xyz[3];
    xyzFromLinear(linear, xyz);
    // J = A diag(f'(x), f'(y), f'(z)) kToXyz, A taking fx, fy, fz to L, a, b.
    const float slope[3] = {labFSlope(xyz[0]), labFSlope(xyz[1]), labFSlope(xyz[2])};
    float d[3][3]; // rows: d fx, d fy, d fz by linear red, green, blue
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            d[i][j] = slope[i] * kToXyz[i][j];
    for (int j = 0; j < 3; j++) {
        jacobian[0][j] = 116.0f * d[1][j];
        jacobian[1][j] = 500.0f * (d[0][j] - d[1][j]);
        jacobian[2][j] = 200.0f * (d[1][j] - d[2][j]);
    }
}

constexpr int kEntry[kMetricEntries][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};

// The six entries of the sum over rows first .. last - 1 of J^T J.
void gramOfRows(const float jacobian[3][3], int first, int last, float out[kMetricEntries])
{
    for (uint32_t k = 0; k < kMetricEntries; k++) {
        float sum = 0;
        for (int row = first; row < last; row++)
            sum += jacobian[row][kEntry[k][0]] * jacobian[row][kEntry[k][1]];
        out[k] = sum;
    }
}

} // namespace

void labMetric(const float linear[3], float metric[kMetricEntries])
{
    float jacobian[3][3];
    labJacobian(linear, jacobian);
    gramOfRows(jacobian, 0, 3, metric);
}

void labMetricParts(const float linear[3], float lightness[kMetricEntries], float chroma[kMetricEntries])
{
    float jacobian[3][3];
    labJacobian(linear, jacobian);
    gramOfRows(jacobian, 0, 1, lightness);
    gramOfRows(jacobian, 1, 3, chroma);
}

void ciede2000MetricParts(const float linear[3], float lightness[kMetricEntries], float chroma[kMetricEntries])
{
    float jacobian[3][3], lab[3];
    labJacobian(linear, jacobian);
    labFromLinear(linear, lab);
    constexpr double kPi = 3.14159265358979323846;
    constexpr double k25To7 = 6103515625.0; // 25^7
    const double l = lab[0], a = lab[1], b = lab[2];
    const double c7 = std::pow(std::sqrt(a * a + b * b), 7.0);
    const double widen = 1 + 0.5 * (1 - std::sqrt(c7 / (c7 + k25To7))); // a' = widen x a*
    const double aPrime = widen * a;
    const double cPrime = std::sqrt(aPrime * aPrime + b * b);
    double hue = std::atan2(b, aPrime) * (180 / kPi);
    if (hue < 0)
        hue += 360;
    auto cosine = [](double degrees) { return std::cos(degrees * (kPi / 180)); };
    const double t = 1 - 0.17 * cosine(hue - 30) + 0.24 * cosine(2 * hue) + 0.32 * cosine(3 * hue + 6) -
                     0.20 * cosine(4 * hue - 63);
    const double offset = (l - 50) * (l - 50);
    const double sl = 1 + 0.015 * offset / std::sqrt(20 + offset);
    const double sc = 1 + 0.045 * cPrime, sh = 1 + 0.015 * cPrime * t;
    const double cp7 = std::pow(cPrime, 7.0);
    const double turn = 60 * std::exp(-((hue - 275) / 25) * ((hue - 275) / 25));
    const double rotation = -2 * std::sqrt(cp7 / (cp7 + k25To7)) * std::sin(turn * (kPi / 180));
    // The rows of the derivative of the three scaled differences: L*, chroma
    // (along a', b*) and hue (across it); near grey, chroma along a'.
    const double ca = cPrime > 1e-6 ? aPrime / cPrime : 1, cb = cPrime > 1e-6 ? b / cPrime : 0;
    double rows[3][3];
    for (int j = 0; j < 3; j++) {
        const double da = widen * jacobian[1][j], db = jacobian[2][j];
        rows[0][j] = jacobian[0][j] / sl;
        rows[1][j] = (ca * da + cb * db) / sc;
        rows[2][j] = (ca * db - cb * da) / sh;
    }
    for (uint32_t k = 0; k < kMetricEntries; k++) {
        const int i = kEntry[k][0], j = kEntry[k][1];
        lightness[k] = static_cast<float>(rows[0][i] * rows[0][j]);
        chroma[k] = static_cast<float>(rows[1][i] * rows[1][j] + rows[2][i] * rows[2][j] +
                                       rotation * 0.5 * (rows[1][i] * rows[2][j] + rows[2][i] * rows[1][j]));
    }
}
