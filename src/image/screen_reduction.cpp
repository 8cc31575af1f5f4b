// The default mode's reduction of the row stream (row_stream.h): the
// picture's pixels summed into the runs of the 128 x 64 screen as they
// come, each row's runs averaged when the row is complete, and the rows of
// each output row averaged at the end. Also the sums of runs of pixels that
// the view boxes take too.
#include "image/screen_reduction.h"

#include "image/row_stream.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t kPixelBytes = 3;

// ---- Runs and divisors -------------------------------------------------

// The end (exclusive) of run k of a line of d pixels reduced to t outputs.
uint32_t runEnd(uint32_t k, uint32_t d, uint32_t t)
{
    if (d <= t)
        return k + 1;
    return static_cast<uint32_t>((uint64_t{d / 2} + uint64_t{k} * d) / t + 1);
}

// Division of a run's sums by its length without a divide instruction, one
// of which per output byte would cost more than the sums. For sums below
// 2^24, floor(n / d) = floor(n * m / 2^(24 + l)) with l = ceil(log2 d) and
// m = floor(2^(24 + l) / d) + 1 (Granlund and Montgomery, "Division by
// invariant integers using multiplication", theorem 4.2). A run long enough
// for its sums to reach 2^24 divides the plain way (multiplier 0).
constexpr unsigned kExactBits = 24;
constexpr uint32_t kLongestExactRun = ((uint32_t{1} << kExactBits) - 1) / 255;

RunDivisor divisorFor(uint32_t length)
{
    unsigned log = 0;
    while ((uint64_t{1} << log) < length)
        log++;
    const unsigned shift = kExactBits + log;
    const uint64_t multiplier = length <= kLongestExactRun ? (uint64_t{1} << shift) / length + 1 : 0;
    return {multiplier, length, shift};
}

uint8_t divide(uint64_t sum, const RunDivisor &d)
{
    if (d.multiplier == 0)
        return static_cast<uint8_t>(sum / d.length);
    return static_cast<uint8_t>((sum * d.multiplier) >> d.shift);
}


// ---- Sums of pixels -------------------------------------------------------

// The most pixels summed in one call of sumPixels: their sums stay below 2^32.
constexpr uint32_t kMostPixelsASum = 1u << 16;

#ifdef __SSE2__
// Sums of 16 pixels (48 bytes) at a time by the sum of absolute differences
// from zero, which adds up 8 bytes in one step: each 16 bytes are masked to
// the bytes of one colour, for each colour. The masks: byte i of the j-th 16
// bytes is colour (16 j + i) mod 3.
struct ColourMasks {
    uint8_t mask[3][3][16];
};

constexpr ColourMasks makeColourMasks()
{
    ColourMasks m{};
    for (int j = 0; j < 3; j++)
        for (int c = 0; c < 3; c++)
            for (int i = 0; i < 16; i++)
                m.mask[j][c][i] = (16 * j + i) % 3 == c ? 0xFF : 0;
    return m;
}

constexpr ColourMasks kColourMasks = makeColourMasks();
constexpr uint32_t kBlockPixels = 16;

// Adds blocks of 16 pixels at in to red, green and blue; returns the end.
const uint8_t *sumBlocks(const uint8_t *in, uint32_t blocks, uint32_t &red, uint32_t &green, uint32_t &blue)
{
    const __m128i *masks = reinterpret_cast<const __m128i *>(kColourMasks.mask);
    const __m128i zero = _mm_setzero_si128();
    __m128i acc[3] = {zero, zero, zero};
    for (uint32_t b = 0; b < blocks; b++, in += 3 * 16) {
        const __m128i chunk[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 32))};
        for (int c = 0; c < 3; c++)
            for (int j = 0; j < 3; j++) {
                const __m128i colour = _mm_and_si128(chunk[j], _mm_loadu_si128(masks + 3 * j + c));
                acc[c] = _mm_add_epi64(acc[c], _mm_sad_epu8(colour, zero));
            }
    }
    uint32_t total[3];
    for (int c = 0; c < 3; c++)
        total[c] = static_cast<uint32_t>(_mm_cvtsi128_si32(acc[c]) + _mm_cvtsi128_si32(_mm_srli_si128(acc[c], 8)));
    red += total[0], green += total[1], blue += total[2];
    return in;
}

// Runs of up to 5 pixels (15 bytes, as a picture up to 640 pixels wide has)
// in one 16-byte load: masked to each colour's bytes of the run, whose sums
// of absolute differences from zero add up each half of the 16.
constexpr uint32_t kMostInOneLoad = 5;

struct RunMasks {
    uint8_t mask[kMostInOneLoad + 1][3][16];
};

constexpr RunMasks makeRunMasks()
{
    RunMasks m{};
    for (uint32_t n = 0; n <= kMostInOneLoad; n++)
        for (uint32_t c = 0; c < 3; c++)
            for (uint32_t i = 0; i < 16; i++)
                m.mask[n][c][i] = i < 3 * n && i % 3 == c ? 0xFF : 0;
    return m;
}

constexpr RunMasks kRunMasks = makeRunMasks();

// Adds the n pixels (at most kMostInOneLoad) of the 16 bytes at in to
// sums; the bytes past the run are read but not added.
inline void sumOneLoad(const uint8_t *in, uint32_t n, uint64_t sums[3])
{
    const __m128i *masks = reinterpret_cast<const __m128i *>(kRunMasks.mask[n]);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    const __m128i red = _mm_sad_epu8(_mm_and_si128(bytes, _mm_loadu_si128(masks)), zero);
    const __m128i green = _mm_sad_epu8(_mm_and_si128(bytes, _mm_loadu_si128(masks + 1)), zero);
    const __m128i blue = _mm_sad_epu8(_mm_and_si128(bytes, _mm_loadu_si128(masks + 2)), zero);
    const __m128i redGreen = _mm_add_epi64(_mm_unpacklo_epi64(red, green), _mm_unpackhi_epi64(red, green));
    __m128i *pair = reinterpret_cast<__m128i *>(sums);
    _mm_storeu_si128(pair, _mm_add_epi64(_mm_loadu_si128(pair), redGreen));
    sums[2] += static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_add_epi64(blue, _mm_srli_si128(blue, 8))));
}
#endif

// Adds the red, green and blue bytes of n pixels at in, fewer than 8,
// without a loop.
void sumFewPixels(const uint8_t *in, uint32_t n, uint32_t &red, uint32_t &green, uint32_t &blue)
{
    switch (n) {
    case 7: red += in[18], green += in[19], blue += in[20]; [[fallthrough]];
    case 6: red += in[15], green += in[16], blue += in[17]; [[fallthrough]];
    case 5: red += in[12], green += in[13], blue += in[14]; [[fallthrough]];
    case 4: red += in[9], green += in[10], blue += in[11]; [[fallthrough]];
    case 3: red += in[6], green += in[7], blue += in[8]; [[fallthrough]];
    case 2: red += in[3], green += in[4], blue += in[5]; [[fallthrough]];
    case 1: red += in[0], green += in[1], blue += in[2]; [[fallthrough]];
    default: break;
    }
}

// Adds the red, green and blue bytes of count pixels (at most
// kMostPixelsASum) at in to sums. With the SSE2 bodies (wide), runs of 16
// pixels or more are summed by blocks (sumBlocks). Otherwise a run of 8
// pixels or more is summed 24 bytes at a time into 24 lanes of 16 bits,
// which the compiler turns into a few vector additions, then folded by
// colour; 16 bits hold the lane sums of up to 2,048 pixels. The pixels left
// over are added one by one.
void sumPixels(const uint8_t *in, uint32_t count, uint64_t sums[3], bool wide)
{
    constexpr uint32_t kLanePixels = 8, kLanes = 3 * kLanePixels, kMostForLanes = 2048;
    uint32_t red = 0, green = 0, blue = 0;
    uint32_t n = count;
#ifdef __SSE2__
    if (wide && n >= kBlockPixels) {
        in = sumBlocks(in, n / kBlockPixels, red, green, blue);
        n %= kBlockPixels;
    }
#else
    (void)wide;
#endif
    while (n >= kLanePixels) {
        const uint32_t block = std::min(n, kMostForLanes) / kLanePixels;
        uint16_t lanes[kLanes] = {};
        for (uint32_t b = 0; b < block; b++, in += kLanes)
            for (uint32_t i = 0; i < kLanes; i++)
                lanes[i] = static_cast<uint16_t>(lanes[i] + in[i]);
        for (uint32_t i = 0; i < kLanes; i += 3) {
            red += lanes[i];
            green += lanes[i + 1];
            blue += lanes[i + 2];
        }
        n -= block * kLanePixels;
    }
    sumFewPixels(in, n, red, green, blue);
    sums[0] += red, sums[1] += green, sums[2] += blue;
}

} // namespace

void sumLongRun(const uint8_t *in, uint32_t count, uint64_t sums[3], bool wide)
{
    while (count != 0) {
        const uint32_t n = std::min(count, kMostPixelsASum);
        sumPixels(in, n, sums, wide);
        in += kPixelBytes * size_t{n};
        count -= n;
    }
}

namespace {

// ---- The default mode ---------------------------------------------------

} // namespace

void startScreen(ScreenReduction &r, uint32_t width, uint32_t height)
{
    r.columns = std::min(width, kScreenWidth);
    r.rows = std::min(height, kScreenHeight);
    uint32_t start = 0;
    for (uint32_t k = 0; k < r.columns; k++) {
        r.columnEnd[k] = runEnd(k, width, kScreenWidth);
        r.columnDivisor[k] = divisorFor(r.columnEnd[k] - start);
        start = r.columnEnd[k];
    }
    r.exactColumns = true;
    for (uint32_t k = 0; k < r.columns; k++)
        r.exactColumns = r.exactColumns && r.columnDivisor[k].multiplier != 0;
    start = 0;
    for (uint32_t k = 0; k < r.rows; k++) {
        r.rowEnd[k] = runEnd(k, height, kScreenHeight);
        r.rowDivisor[k] = divisorFor(r.rowEnd[k] - start);
        start = r.rowEnd[k];
    }
    // Only the outputs in use are cleared (and so touched): a small picture
    // leaves most of the record's pages alone.
    std::memset(r.rowSums, 0, sizeof r.rowSums[0] * r.columns);
    std::memset(r.sums, 0, sizeof r.sums[0] * r.rows);
}

namespace {

// The run of column x of the open row: where the last add ended, or found.
uint32_t runOfColumn(const RowStream &s, uint32_t x)
{
    return x == s.runColumn ? s.runAt : firstAbove(s.screen.columnEnd, s.screen.columns, x);
}

// Runs shorter than this are summed in place (sumFewPixels): the runs of a
// picture a few times the screen's width are this short, and a call into
// sumPixels for each would cost more than its adds.
constexpr uint32_t kShortRun = 8;

} // namespace

void addScreenPixels(RowStream &s, uint32_t x, uint32_t count, const uint8_t *rgb)
{
    ScreenReduction &r = s.screen;
    uint32_t k = runOfColumn(s, x);
    const uint32_t first = x;
    const bool wide = takesBody(s.vectors, VectorBody::sse2);
    while (count != 0 && k < r.columns) {
        const uint32_t n = std::min(count, r.columnEnd[k] - x);
#ifdef __SSE2__
        if (wide && n <= kMostInOneLoad && count > kMostInOneLoad) { // the 16 bytes lie within the pixels given
            sumOneLoad(rgb, n, r.rowSums[k]);
        } else
#endif
        if (n < kShortRun) {
            uint32_t red = 0, green = 0, blue = 0;
            sumFewPixels(rgb, n, red, green, blue);
            r.rowSums[k][0] += red, r.rowSums[k][1] += green, r.rowSums[k][2] += blue;
        } else {
            sumLongRun(rgb, n, r.rowSums[k], wide);
        }
        rgb += kPixelBytes * size_t{n};
        x += n;
        count -= n;
        k += x == r.columnEnd[k];
    }
    s.pixelsSummed += x - first;
    s.runColumn = x, s.runAt = k;
}

void addScreenColour(RowStream &s, uint32_t x, uint32_t count, const uint8_t rgb3[3])
{
    ScreenReduction &r = s.screen;
    uint32_t k = runOfColumn(s, x);
    while (count != 0 && k < r.columns) {
        const uint32_t n = std::min(count, r.columnEnd[k] - x);
        addColour(r.rowSums[k], n, rgb3);
        s.boxesTouched++;
        x += n;
        count -= n;
        k += x == r.columnEnd[k];
    }
    s.runColumn = x, s.runAt = k;
}

// Averages the open row's runs and adds them to its output row, and clears
// the runs for the next row (so that opening a row need not).
void closeScreenRow(RowStream &s)
{
    ScreenReduction &r = s.screen;
    if (s.openOutput >= r.rows) {
        std::memset(r.rowSums, 0, sizeof r.rowSums[0] * r.columns);
        return;
    }
    uint64_t(*out)[3] = r.sums[s.openOutput];
    if (r.exactColumns) { // the usual case, without the test of each divisor
        for (uint32_t k = 0; k < r.columns; k++) {
            const uint64_t multiplier = r.columnDivisor[k].multiplier;
            const uint32_t shift = r.columnDivisor[k].shift;
            for (int c = 0; c < 3; c++) {
                out[k][c] += (r.rowSums[k][c] * multiplier) >> shift;
                r.rowSums[k][c] = 0;
            }
        }
        return;
    }
    for (uint32_t k = 0; k < r.columns; k++)
        for (int c = 0; c < 3; c++) {
            out[k][c] += divide(r.rowSums[k][c], r.columnDivisor[k]);
            r.rowSums[k][c] = 0;
        }
}

// Whole rows y .. y + count - 1 of one colour: each row averages to that
// colour in every run.
void addScreenRows(RowStream &s, uint32_t y, uint32_t count, const uint8_t rgb3[3])
{
    ScreenReduction &r = s.screen;
    const uint64_t end = uint64_t{y} + count;
    for (uint32_t k = firstAbove(r.rowEnd, r.rows, y); k < r.rows; k++) {
        const uint32_t first = std::max(y, k == 0 ? 0 : r.rowEnd[k - 1]);
        if (first >= end)
            break;
        const uint64_t n = std::min<uint64_t>(end, r.rowEnd[k]) - first;
        for (uint32_t x = 0; x < r.columns; x++)
            addColour(r.sums[k][x], n, rgb3);
        s.boxesTouched += r.columns;
    }
}

void addScreenStrided(RowStream &s, uint32_t x, uint32_t step, uint32_t count, const uint8_t *rgb)
{
    for (uint32_t i = 0; i < count; i++, x += step, rgb += kPixelBytes)
        addScreenPixels(s, x, 1, rgb);
}

Picture reduceScreen(ScreenReduction &r)
{
    // An output row's sums are its rows' averages added up, at most 255 a
    // row: below 2^24 for any run short enough to divide by multiplying,
    // unless a reader broke the rules and added a row twice (those divide
    // the plain way, as every output row once did).
    for (uint32_t k = 0; k < r.rows; k++)
        for (uint32_t x = 0; x < r.columns; x++)
            for (int c = 0; c < 3; c++) {
                const uint64_t sum = r.sums[k][x][c];
                r.reduced[k][x][c] = sum < (uint64_t{1} << kExactBits)
                                         ? divide(sum, r.rowDivisor[k])
                                         : static_cast<uint8_t>(sum / r.rowDivisor[k].length);
            }
    return {&r.reduced[0][0][0], r.columns, r.rows, kPixelBytes * kScreenWidth};
}
