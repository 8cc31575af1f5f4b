// The separable Gaussian blurs of viewing distance, plain and AVX2, and the
// reach of a run of units through a blur.
#include "perception/viewing.h"

#include "base/vector_body.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kTaps = 2 * kBlurRadius + 1;

struct Kernel {
    float tap[kTaps];
};

Kernel makeKernel()
{
    Kernel kernel;
    double sum = 0;
    double tap[kTaps];
    for (int k = -kBlurRadius; k <= kBlurRadius; k++)
        sum += tap[k + kBlurRadius] = std::exp(-k * k / (2.0 * kBlurSigma * kBlurSigma));
    for (int k = 0; k < kTaps; k++)
        kernel.tap[k] = static_cast<float>(tap[k] / sum);
    return kernel;
}

static_assert(kTaps == 11, "blurLine and blurDown write out eleven taps");

// The line of n values padded by kBlurRadius mirrored values at each end,
// blurred into out: padded[i] is value i - kBlurRadius of the line. Written
// out tap by tap like blurDown.
RASTIK_BODY void blurLine(const float *padded, float *out, uint32_t n, const float *kernel)
{
    const float k0 = kernel[0], k1 = kernel[1], k2 = kernel[2], k3 = kernel[3], k4 = kernel[4], k5 = kernel[5];
    for (uint32_t i = 0; i < n; i++) {
        const float *p = padded + i;
        out[i] = k0 * (p[0] + p[10]) + k1 * (p[1] + p[9]) + k2 * (p[2] + p[8]) + k3 * (p[3] + p[7]) +
                 k4 * (p[4] + p[6]) + k5 * p[5];
    }
}

// Row y of the blur down the columns: rows[k] is the row that tap k reads.
// The kernel is symmetric, so the rows pair up around the middle one; the
// taps are written out, and out (never one of the rows) is marked as such,
// so that the loop over the row becomes vector operations.
RASTIK_BODY void blurDown(const float *const rows[kTaps], float *__restrict out, uint32_t n, const float *kernel)
{
    const float *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4], *r5 = rows[5];
    const float *r6 = rows[6], *r7 = rows[7], *r8 = rows[8], *r9 = rows[9], *r10 = rows[10];
    const float k0 = kernel[0], k1 = kernel[1], k2 = kernel[2], k3 = kernel[3], k4 = kernel[4], k5 = kernel[5];
    for (uint32_t x = 0; x < n; x++)
        out[x] = k0 * (r0[x] + r10[x]) + k1 * (r1[x] + r9[x]) + k2 * (r2[x] + r8[x]) + k3 * (r3[x] + r7[x]) +
                 k4 * (r4[x] + r6[x]) + k5 * r5[x];
}

// Made once, as the program starts.
const Kernel kKernel = makeKernel();

} // namespace

const float *blurKernel()
{
    return kKernel.tap;
}

uint32_t mirroredIndex(int64_t i, uint32_t n)
{
    const int64_t period = 2 * int64_t{n};
    int64_t m = i % period;
    if (m < 0)
        m += period;
    return static_cast<uint32_t>(m < n ? m : period - 1 - m);
}

void measureBlurReach(const float *taps, int radius, uint32_t start, uint32_t length, uint32_t n, uint32_t &first,
                      uint32_t &count, float *weight)
{
    // A unit further than radius from the run takes none of it: on a line
    // shorter than radius every unit lies within that.
    first = start > static_cast<uint32_t>(radius) ? start - radius : 0;
    const uint32_t end = std::min(n, start + length + radius);
    count = end - first;
    for (uint32_t i = first; i < end; i++) {
        float sum = 0;
        for (int k = -radius; k <= radius; k++) {
            const uint32_t from = mirroredIndex(int64_t{i} + k, n);
            if (from >= start && from < start + length)
                sum += taps[k + radius];
        }
        weight[i - first] = sum;
    }
}

float blurReachOverlap(uint32_t firstA, uint32_t countA, const float *weightA, uint32_t firstB, uint32_t countB,
                       const float *weightB)
{
    float sum = 0;
    for (uint32_t i = 0; i < countA; i++) {
        const uint32_t at = firstA + i;
        if (at >= firstB && at < firstB + countB)
            sum += weightA[i] * weightB[at - firstB];
    }
    return sum;
}

namespace {

RASTIK_BODY void blurPlaneBody(const ViewPlane &in, ViewPlane &out, ViewPlane &across, uint32_t width,
                               uint32_t height, uint32_t rowsAlike)
{
    const float *kernel = blurKernel();
    float padded[kViewWidth + 2 * kBlurRadius];
    // The mirrored ends of a row: padded[i] for i below kBlurRadius and from
    // width + kBlurRadius on; the row itself lies in between as it is.
    uint32_t columnOf[kViewWidth + 2 * kBlurRadius];
    for (int64_t i = -kBlurRadius; i < int64_t{width} + kBlurRadius; i++)
        columnOf[i + kBlurRadius] = mirroredIndex(i, width);
    const float *last = nullptr; // the row last blurred along
    for (uint32_t y = 0; y < height; y += rowsAlike) {
        // A row equal to the last one blurs to the same values.
        if (last != nullptr && std::memcmp(in[y], last, width * sizeof(float)) == 0) {
            std::memcpy(across[y], across[y - rowsAlike], width * sizeof(float));
            last = in[y];
            continue;
        }
        last = in[y];
        for (uint32_t i = 0; i < static_cast<uint32_t>(kBlurRadius); i++)
            padded[i] = in[y][columnOf[i]];
        std::memcpy(padded + kBlurRadius, in[y], width * sizeof(float));
        for (uint32_t i = width + kBlurRadius; i < width + 2 * kBlurRadius; i++)
            padded[i] = in[y][columnOf[i]];
        blurLine(padded, across[y], width, kernel);
    }
    uint32_t rowOf[kViewHeight + 2 * kBlurRadius];
    for (int64_t i = -kBlurRadius; i < int64_t{height} + kBlurRadius; i++)
        rowOf[i + kBlurRadius] = mirroredIndex(i, height) / rowsAlike * rowsAlike;
    for (uint32_t y = 0; y < height; y++) {
        const float *rows[kTaps];
        for (int k = 0; k < kTaps; k++)
            rows[k] = across[rowOf[y + k]];
        blurDown(rows, out[y], width, kernel);
    }
}

RASTIK_WIDE void blurPlaneWide(const ViewPlane &in, ViewPlane &out, ViewPlane &across, uint32_t width,
                               uint32_t height, uint32_t rowsAlike)
{
    blurPlaneBody(in, out, across, width, height, rowsAlike);
}

void blurPlanePlain(const ViewPlane &in, ViewPlane &out, ViewPlane &across, uint32_t width, uint32_t height,
                    uint32_t rowsAlike)
{
    blurPlaneBody(in, out, across, width, height, rowsAlike);
}

} // namespace

void blurPlane(const ViewPlane &in, ViewPlane &out, ViewPlane &across, uint32_t width, uint32_t height,
               uint32_t rowsAlike, VectorBody body)
{
    if (body == VectorBody::avx2)
        blurPlaneWide(in, out, across, width, height, rowsAlike);
    else
        blurPlanePlain(in, out, across, width, height, rowsAlike);
}

void makeBlurKernel(float sigma, BlurKernel &kernel)
{
    kernel.radius = std::min(kMaxBlurRadius, static_cast<int>(std::ceil(3 * sigma)));
    double tap[2 * kMaxBlurRadius + 1], sum = 0;
    for (int k = -kernel.radius; k <= kernel.radius; k++)
        sum += tap[k + kernel.radius] = std::exp(-k * k / (2.0 * sigma * sigma));
    for (int k = 0; k <= 2 * kernel.radius; k++)
        kernel.tap[k] = static_cast<float>(tap[k] / sum);
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
// out[x] = tap[0] from[0][x] + tap[1] from[1][x] + ... for x below n, added
// up from 0 in the order of the taps, in AVX2: 32 outputs at a time kept in
// registers while the taps go by, so that each tap costs one load, multiplication and addition per
// eight outputs.
RASTIK_WIDE void addTapsWide(const float *const from[], const float *tap, int taps, float *__restrict out, uint32_t n)
{
    uint32_t x = 0;
    for (; x + 32 <= n; x += 32) {
        __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        for (int k = 0; k < taps; k++) {
            const __m256 t = _mm256_set1_ps(tap[k]);
            const float *f = from[k] + x;
            s0 = _mm256_add_ps(s0, _mm256_mul_ps(t, _mm256_loadu_ps(f)));
            s1 = _mm256_add_ps(s1, _mm256_mul_ps(t, _mm256_loadu_ps(f + 8)));
            s2 = _mm256_add_ps(s2, _mm256_mul_ps(t, _mm256_loadu_ps(f + 16)));
            s3 = _mm256_add_ps(s3, _mm256_mul_ps(t, _mm256_loadu_ps(f + 24)));
        }
        _mm256_storeu_ps(out + x, s0);
        _mm256_storeu_ps(out + x + 8, s1);
        _mm256_storeu_ps(out + x + 16, s2);
        _mm256_storeu_ps(out + x + 24, s3);
    }
    for (; x + 8 <= n; x += 8) {
        __m256 s0 = _mm256_setzero_ps();
        for (int k = 0; k < taps; k++)
            s0 = _mm256_add_ps(s0, _mm256_mul_ps(_mm256_set1_ps(tap[k]), _mm256_loadu_ps(from[k] + x)));
        _mm256_storeu_ps(out + x, s0);
    }
    for (; x < n; x++) {
        float sum = 0;
        for (int k = 0; k < taps; k++)
            sum += tap[k] * from[k][x];
        out[x] = sum;
    }
}

// The AVX2 body; a row equal to the last one blurs to the same values.
RASTIK_WIDE void blurPlaneByWide(const BlurKernel &kernel, const ViewPlane &in, ViewPlane &out, uint32_t width,
                                 uint32_t height, ViewPlane &across, uint32_t rowsAlike)
{
    const int radius = kernel.radius, taps = 2 * radius + 1;
    uint32_t columnOf[kViewWidth + 2 * kMaxBlurRadius];
    for (int64_t i = -radius; i < int64_t{width} + radius; i++)
        columnOf[i + radius] = mirroredIndex(i, width);
    const float *from[2 * kMaxBlurRadius + 1];
    const float *last = nullptr; // the row last blurred along
    for (uint32_t y = 0; y < height; y += rowsAlike) {
        if (last != nullptr && std::memcmp(in[y], last, width * sizeof(float)) == 0) {
            std::memcpy(across[y], across[y - rowsAlike], width * sizeof(float));
            last = in[y];
            continue;
        }
        last = in[y];
        float padded[kViewWidth + 2 * kMaxBlurRadius];
        for (uint32_t i = 0; i < width + 2 * static_cast<uint32_t>(radius); i++)
            padded[i] = in[y][columnOf[i]];
        for (int k = 0; k < taps; k++)
            from[k] = padded + k;
        addTapsWide(from, kernel.tap, taps, across[y], width);
    }
    uint32_t rowOf[kViewHeight + 2 * kMaxBlurRadius];
    for (int64_t i = -radius; i < int64_t{height} + radius; i++)
        rowOf[i + radius] = mirroredIndex(i, height) / rowsAlike * rowsAlike;
    for (uint32_t y = 0; y < height; y++) {
        for (int k = 0; k < taps; k++)
            from[k] = across[rowOf[y + static_cast<uint32_t>(k)]];
        addTapsWide(from, kernel.tap, taps, out[y], width);
    }
}
#endif

// The plain body: tap by tap along the whole row (vector operations), the
// same sums as addTapsWide's.
void blurPlaneByPlain(const BlurKernel &kernel, const ViewPlane &in, ViewPlane &out, uint32_t width,
                      uint32_t height, ViewPlane &across, uint32_t rowsAlike)
{
    const int radius = kernel.radius, taps = 2 * radius + 1;
    uint32_t columnOf[kViewWidth + 2 * kMaxBlurRadius];
    for (int64_t i = -radius; i < int64_t{width} + radius; i++)
        columnOf[i + radius] = mirroredIndex(i, width);
    for (uint32_t y = 0; y < height; y += rowsAlike) {
        float padded[kViewWidth + 2 * kMaxBlurRadius];
        for (uint32_t i = 0; i < width + 2 * static_cast<uint32_t>(radius); i++)
            padded[i] = in[y][columnOf[i]];
        float *__restrict row = across[y];
        for (uint32_t x = 0; x < width; x++)
            row[x] = 0;
        for (int k = 0; k < taps; k++) {
            const float tap = kernel.tap[k];
            const float *from = padded + k;
            for (uint32_t x = 0; x < width; x++)
                row[x] += tap * from[x];
        }
    }
    uint32_t rowOf[kViewHeight + 2 * kMaxBlurRadius];
    for (int64_t i = -radius; i < int64_t{height} + radius; i++)
        rowOf[i + radius] = mirroredIndex(i, height) / rowsAlike * rowsAlike;
    for (uint32_t y = 0; y < height; y++) {
        float *__restrict row = out[y];
        for (uint32_t x = 0; x < width; x++)
            row[x] = 0;
        for (int k = 0; k < taps; k++) {
            const float tap = kernel.tap[k];
            const float *from = across[rowOf[y + static_cast<uint32_t>(k)]];
            for (uint32_t x = 0; x < width; x++)
                row[x] += tap * from[x];
        }
    }
}

} // namespace

void blurPlaneBy(const BlurKernel &kernel, const ViewPlane &in, ViewPlane &out, uint32_t width, uint32_t height,
                 ViewPlane &across, uint32_t rowsAlike, VectorBody body)
{
#if defined(__x86_64__) || defined(__i386__)
    if (body == VectorBody::avx2) {
        blurPlaneByWide(kernel, in, out, width, height, across, rowsAlike);
        return;
    }
#endif
    blurPlaneByPlain(kernel, in, out, width, height, across, rowsAlike);
}
