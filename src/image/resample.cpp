// Box reduction to 128 x 64 with an integer error accumulator.
//
// For a line of D source pixels reduced to T outputs the accumulator starts
// at D / 2; every source pixel subtracts T, and when it falls below 0 the
// pixels gathered so far form one output and D is added back. The runs this
// measures out are the same for every row (and for every column), so each
// pass measures them once and then walks the buffer in memory order. An
// output never lies further along than the last pixel of its run, so writing
// it in place never overwrites a pixel still to be read.
#include "image/resample.h"

#include "vz/vz_screen.h"

#include <algorithm>

// Fills runs[0 .. min(D, T) - 1] with the run lengths for D pixels reduced to
// T outputs; pixels after the last run belong to no output. Returns the
// number of runs.
static uint32_t measureRuns(uint32_t sourceCount, uint32_t targetCount, uint32_t *runs)
{
    int32_t accumulator = static_cast<int32_t>(sourceCount / 2);
    uint32_t outputs = 0;
    uint32_t length = 0;
    for (uint32_t i = 0; i < sourceCount && outputs < targetCount; i++) {
        length++;
        accumulator -= static_cast<int32_t>(targetCount);
        if (accumulator < 0) {
            runs[outputs++] = length;
            length = 0;
            accumulator += static_cast<int32_t>(sourceCount);
        }
    }
    return outputs;
}

// Division of a run's sums by its length without a divide instruction, one
// of which per output byte would cost more than the sums. For sums below
// 2^24, floor(n / d) = floor(n * m / 2^(24 + l)) with l = ceil(log2 d) and
// m = floor(2^(24 + l) / d) + 1 (Granlund and Montgomery, "Division by
// invariant integers using multiplication", theorem 4.2). A run long enough
// for its sums to reach 2^24 divides the plain way (multiplier 0).
struct RunDivisor {
    uint32_t length;
    unsigned shift;
    uint64_t multiplier;
};

constexpr unsigned kExactBits = 24;
constexpr uint32_t kLongestExactRun = ((uint32_t{1} << kExactBits) - 1) / 255;

static RunDivisor divisorFor(uint32_t length)
{
    unsigned log = 0;
    while ((uint64_t{1} << log) < length)
        log++;
    const unsigned shift = kExactBits + log;
    const uint64_t multiplier = length <= kLongestExactRun ? (uint64_t{1} << shift) / length + 1 : 0;
    return {length, shift, multiplier};
}

static uint8_t divide(uint32_t sum, const RunDivisor &d)
{
    if (d.multiplier == 0)
        return static_cast<uint8_t>(sum / d.length);
    return static_cast<uint8_t>((sum * d.multiplier) >> d.shift);
}

// Adds up the red, green and blue bytes of the run of count pixels at in.
// A run of 8 pixels or more is summed 24 bytes at a time into 24 lanes of 16
// bits, which the compiler turns into a few vector additions, then folded by
// colour; 16 bits hold the lane sums of runs up to 2,048 pixels. The pixels
// left over (or the whole of a longer run) are added one by one.
static const uint8_t *sumRun(const uint8_t *in, uint32_t count, uint32_t sums[3])
{
    constexpr uint32_t kLanePixels = 8, kLanes = 3 * kLanePixels, kMostForLanes = 2048;
    uint32_t red = 0, green = 0, blue = 0;
    uint32_t n = count;
    if (n >= kLanePixels && n <= kMostForLanes) {
        uint16_t lanes[kLanes] = {};
        for (; n >= kLanePixels; n -= kLanePixels, in += kLanes)
            for (uint32_t i = 0; i < kLanes; i++)
                lanes[i] = static_cast<uint16_t>(lanes[i] + in[i]);
        for (uint32_t i = 0; i < kLanes; i += 3) {
            red += lanes[i];
            green += lanes[i + 1];
            blue += lanes[i + 2];
        }
    }
    for (; n >= kLanePixels; n--, in += 3) { // a run too long for the lanes
        red += in[0];
        green += in[1];
        blue += in[2];
    }
    switch (n) { // the rest, fewer than 8 pixels, without a loop
    case 7: red += in[18], green += in[19], blue += in[20]; [[fallthrough]];
    case 6: red += in[15], green += in[16], blue += in[17]; [[fallthrough]];
    case 5: red += in[12], green += in[13], blue += in[14]; [[fallthrough]];
    case 4: red += in[9], green += in[10], blue += in[11]; [[fallthrough]];
    case 3: red += in[6], green += in[7], blue += in[8]; [[fallthrough]];
    case 2: red += in[3], green += in[4], blue += in[5]; [[fallthrough]];
    case 1: red += in[0], green += in[1], blue += in[2]; [[fallthrough]];
    default: break;
    }
    in += 3 * n;
    sums[0] = red, sums[1] = green, sums[2] = blue;
    return in;
}

static void reduceRows(Picture &s)
{
    const uint32_t width = s.width;
    if (width <= kScreenWidth) // every pixel is a run of its own: no change
        return;
    uint32_t runs[kScreenWidth];
    const uint32_t outputs = measureRuns(width, kScreenWidth, runs);
    RunDivisor divisors[kScreenWidth];
    for (uint32_t k = 0; k < outputs; k++)
        divisors[k] = divisorFor(runs[k]);
    for (uint32_t y = 0; y < s.height; y++) {
        uint8_t *out = s.pixels + size_t{y} * s.stride;
        const uint8_t *in = out;
        for (uint32_t k = 0; k < outputs; k++) {
            uint32_t sums[3];
            in = sumRun(in, runs[k], sums);
            for (uint32_t c = 0; c < 3; c++)
                out[c] = divide(sums[c], divisors[k]);
            out += 3;
        }
    }
}

static void reduceColumns(Picture &s)
{
    if (s.height <= kScreenHeight)
        return;
    uint32_t runs[kScreenHeight];
    const uint32_t outputs = measureRuns(s.height, kScreenHeight, runs);
    const uint32_t lineBytes = 3 * std::min(s.width, kScreenWidth);
    uint32_t sums[3 * kScreenWidth];
    const uint8_t *in = s.pixels;
    for (uint32_t k = 0; k < outputs; k++) {
        std::fill(sums, sums + lineBytes, 0u);
        for (uint32_t n = runs[k]; n != 0; n--, in += s.stride)
            for (uint32_t i = 0; i < lineBytes; i++)
                sums[i] += in[i];
        uint8_t *out = s.pixels + size_t{k} * s.stride;
        const RunDivisor divisor = divisorFor(runs[k]);
        for (uint32_t i = 0; i < lineBytes; i++)
            out[i] = divide(sums[i], divisor);
    }
}

bool differsFromScreenSize(const Picture &s)
{
    return s.width != kScreenWidth || s.height != kScreenHeight;
}

bool needsResampling(const Picture &s)
{
    return s.width > kScreenWidth || s.height > kScreenHeight;
}

void resampleTo128x64(Picture &s)
{
    if (!needsResampling(s))
        return;
    reduceRows(s);
    reduceColumns(s);
}
