// The separable Gaussian blur of viewing distance.
#include "image/viewing.h"

#include <cmath>

namespace {

// The centre tap and kBlurRadius taps on either side of it.
constexpr int kTaps = 2 * kBlurRadius + 1;

struct Kernel {
    float tap[kTaps];
};

Kernel makeKernel()
{
    Kernel kernel;
    double sum = 0;
    double tap[kTaps];
    // The weights are added up in double before any is narrowed to float. Dividing by their sum
    // makes the taps total 1 up to rounding, so a flat plane keeps its value.
    for (int k = -kBlurRadius; k <= kBlurRadius; k++)
        sum += tap[k + kBlurRadius] = std::exp(-k * k / (2.0 * kBlurSigma * kBlurSigma));
    for (int k = 0; k < kTaps; k++)
        kernel.tap[k] = static_cast<float>(tap[k] / sum);
    return kernel;
}

// The line of n values padded by kBlurRadius mirrored values at each end,
// blurred into out: source[i] is value i - kBlurRadius of the padded line.
void blurLine(const float *padded, float *out, uint32_t n, const float *kernel)
{
    for (uint32_t i = 0; i < n; i++) {
        float sum = 0;
        for (int k = 0; k < kTaps; k++)
            sum += kernel[k] * padded[i + k];
        out[i] = sum;
    }
}

} // namespace

// The kernel is built on the first call and lives until the program ends, so callers may keep the
// pointer.
const float *blurKernel()
{
    static const Kernel kernel = makeKernel();
    return kernel.tap;
}

// Reflects about the line's outer edges, so the end value appears twice: with n = 4, index -1
// gives 0, -2 gives 1 and 4 gives 3. n must not be 0, as it is the divisor's factor.
uint32_t mirroredIndex(int64_t i, uint32_t n)
{
    const int64_t period = 2 * int64_t{n};
    // The remainder keeps the sign of i, so a negative one is moved up by a period: -1 with n = 4
    // becomes 7, then 7 - 7 = 0.
    int64_t m = i % period;
    if (m < 0)
        m += period;
    return static_cast<uint32_t>(m < n ? m : period - 1 - m);
}

// The first pass reads all of in before the second writes out, so both may be the same plane. The
// intermediate plane is shared between calls, which therefore must not overlap.
void blurPlane(const ViewPlane &in, ViewPlane &out, uint32_t width, uint32_t height)
{
    const float *kernel = blurKernel();
    static ViewPlane across; // the rows blurred, before the columns
    float padded[kViewWidth + 2 * kBlurRadius];
    for (uint32_t y = 0; y < height; y++) {
        for (int64_t i = -kBlurRadius; i < int64_t{width} + kBlurRadius; i++)
            padded[i + kBlurRadius] = in[y][mirroredIndex(i, width)];
        blurLine(padded, across[y], width, kernel);
    }
    uint32_t rowOf[kViewHeight + 2 * kBlurRadius];
    for (int64_t i = -kBlurRadius; i < int64_t{height} + kBlurRadius; i++)
        rowOf[i + kBlurRadius] = mirroredIndex(i, height);
    for (uint32_t y = 0; y < height; y++) {
        float *line = out[y];
        for (uint32_t x = 0; x < width; x++)
            line[x] = 0;
        // Whole weighted rows are added up instead of walking down each column, which keeps memory
        // access sequential.
        for (int k = 0; k < kTaps; k++) {
            const float *source = across[rowOf[y + k]];
            const float weight = kernel[k];
            for (uint32_t x = 0; x < width; x++)
                line[x] += weight * source[x];
        }
    }
}
