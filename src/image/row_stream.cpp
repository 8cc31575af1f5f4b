// The reductions of the row stream: the default mode's runs and the picture
// modes' boxes, both sums that pixels enter in any order.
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

// Adds count pixels of any number to sums.
void sumLongRun(const uint8_t *in, uint32_t count, uint64_t sums[3], bool wide)
{
    while (count != 0) {
        const uint32_t n = std::min(count, kMostPixelsASum);
        sumPixels(in, n, sums, wide);
        in += kPixelBytes * size_t{n};
        count -= n;
    }
}

void addColour(uint64_t sums[3], uint64_t count, const uint8_t rgb3[3])
{
    for (int c = 0; c < 3; c++)
        sums[c] += count * rgb3[c];
}

// The index of the first of the n values ends[0 .. n - 1] (ascending) that
// lies above value; n when none does.
uint32_t firstAbove(const uint32_t *ends, uint32_t n, uint32_t value)
{
    return static_cast<uint32_t>(std::upper_bound(ends, ends + n, value) - ends);
}

// ---- The default mode ---------------------------------------------------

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

// The run of column x of the open row: where the last add ended, or found.
uint32_t runOfColumn(const RowStream &s, uint32_t x)
{
    return x == s.runColumn ? s.runAt : firstAbove(s.screen.columnEnd, s.screen.columns, x);
}

// Runs shorter than this are summed in place (sumFewPixels): the runs of a
// picture a few times the screen's width are this short, and a call into
// sumPixels for each would cost more than its adds.
constexpr uint32_t kShortRun = 8;

// Adds count pixels of the open row from column x to its run sums.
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

// ---- The picture modes' boxes ---------------------------------------------

// The part of the picture that is laid on the screen.
struct SourceRect {
    uint32_t left, top, width, height;
};

uint32_t roundedRatio(uint64_t numerator, uint64_t denominator)
{
    return static_cast<uint32_t>((2 * numerator + denominator) / (2 * denominator));
}

SourceRect sourceRectFor(uint32_t width, uint32_t height, Proportions proportions)
{
    SourceRect rect = {0, 0, width, height};
    if (proportions != Proportions::crop)
        return rect;
    // Wider than 4:3: the middle columns; taller: the middle rows.
    if (uint64_t{width} * kViewUnitsDown > uint64_t{height} * kViewUnitsAcross) {
        rect.width = std::max(1u, roundedRatio(uint64_t{height} * kViewUnitsAcross, kViewUnitsDown));
        rect.left = (width - rect.width) / 2;
    } else {
        rect.height = std::max(1u, roundedRatio(uint64_t{width} * kViewUnitsDown, kViewUnitsAcross));
        rect.top = (height - rect.height) / 2;
    }
    return rect;
}

// The boxes along one dimension: the source line [first, first + count) laid
// over units view units. Reduced (count >= units), box i is unit i's run,
// from first + i * count / units; enlarged, each source pixel is a box and
// a unit reads the pixel under its middle.
uint32_t planBoxes(uint32_t first, uint32_t count, uint32_t units, uint32_t *start, uint16_t *unitBox)
{
    if (count >= units) {
        for (uint32_t i = 0; i <= units; i++)
            start[i] = first + static_cast<uint32_t>(uint64_t{i} * count / units);
        for (uint32_t i = 0; i < units; i++)
            unitBox[i] = static_cast<uint16_t>(i);
        return units;
    }
    for (uint32_t i = 0; i <= count; i++)
        start[i] = first + i;
    for (uint32_t i = 0; i < units; i++) {
        const uint64_t from = uint64_t{i} * count / units, to = (uint64_t{i} + 1) * count / units;
        const uint64_t pixel = to > from ? from : (2 * uint64_t{i} + 1) * count / (2 * uint64_t{units});
        unitBox[i] = static_cast<uint16_t>(pixel);
    }
    return count;
}

void startView(ViewBoxes &v, uint32_t width, uint32_t height, Proportions proportions)
{
    v.area = screenAreaFor(width, height, proportions);
    v.viewWidth = 2 * v.area.width;
    v.viewHeight = 3 * v.area.height;
    const SourceRect source = sourceRectFor(width, height, proportions);
    v.boxColumns = planBoxes(source.left, source.width, v.viewWidth, v.columnStart, v.unitColumn);
    v.boxRows = planBoxes(source.top, source.height, v.viewHeight, v.rowStart, v.unitRow);
    std::memset(v.sums, 0, sizeof v.sums[0] * v.boxRows);
}

// The box row of picture row y, or boxRows when the row is not laid on the
// screen.
uint32_t boxRowOf(const ViewBoxes &v, uint32_t y)
{
    if (y < v.rowStart[0] || y >= v.rowStart[v.boxRows])
        return v.boxRows;
    return firstAbove(v.rowStart + 1, v.boxRows, y);
}

// Clips [x, x + count) to the boxes' columns; returns the first box column,
// or boxColumns when nothing is left.
uint32_t clipToBoxes(const RowStream &s, uint32_t &x, uint32_t &count, size_t &skipped)
{
    const ViewBoxes &v = s.view;
    const uint64_t end = std::min<uint64_t>(uint64_t{x} + count, v.columnStart[v.boxColumns]);
    const uint32_t from = std::max(x, v.columnStart[0]);
    if (from >= end)
        return v.boxColumns;
    skipped = from - x;
    x = from;
    count = static_cast<uint32_t>(end - from);
    return x == s.boxColumn ? s.boxAt : firstAbove(v.columnStart + 1, v.boxColumns, x);
}

void addViewPixels(RowStream &s, uint32_t x, uint32_t count, const uint8_t *rgb)
{
    ViewBoxes &v = s.view;
    if (s.openBoxRow >= v.boxRows)
        return;
    size_t skipped = 0;
    uint32_t b = clipToBoxes(s, x, count, skipped);
    rgb += kPixelBytes * skipped;
    uint64_t(*sums)[3] = v.sums[s.openBoxRow];
    for (; count != 0 && b < v.boxColumns; b++) {
        const uint32_t n = std::min(count, v.columnStart[b + 1] - x);
        sumLongRun(rgb, n, sums[b], takesBody(s.vectors, VectorBody::sse2));
        s.pixelsSummed += n;
        rgb += kPixelBytes * size_t{n};
        x += n;
        count -= n;
        if (x != v.columnStart[b + 1])
            break;
    }
    s.boxColumn = x, s.boxAt = b;
}

void addViewColour(RowStream &s, uint32_t x, uint32_t count, const uint8_t rgb3[3])
{
    ViewBoxes &v = s.view;
    if (s.openBoxRow >= v.boxRows)
        return;
    size_t skipped = 0;
    uint32_t b = clipToBoxes(s, x, count, skipped);
    uint64_t(*sums)[3] = v.sums[s.openBoxRow];
    for (; count != 0 && b < v.boxColumns; b++) {
        const uint32_t n = std::min(count, v.columnStart[b + 1] - x);
        addColour(sums[b], n, rgb3);
        s.boxesTouched++;
        x += n;
        count -= n;
        if (x != v.columnStart[b + 1])
            break;
    }
    s.boxColumn = x, s.boxAt = b;
}

void addViewRows(RowStream &s, uint32_t y, uint32_t count, const uint8_t rgb3[3])
{
    ViewBoxes &v = s.view;
    const uint64_t end = std::min<uint64_t>(uint64_t{y} + count, v.rowStart[v.boxRows]);
    y = std::max(y, v.rowStart[0]);
    if (y >= end)
        return;
    for (uint32_t r = firstAbove(v.rowStart + 1, v.boxRows, y); r < v.boxRows && v.rowStart[r] < end; r++) {
        const uint64_t rows = std::min<uint64_t>(end, v.rowStart[r + 1]) - std::max(y, v.rowStart[r]);
        for (uint32_t b = 0; b < v.boxColumns; b++)
            addColour(v.sums[r][b], rows * (v.columnStart[b + 1] - v.columnStart[b]), rgb3);
        s.boxesTouched += v.boxColumns;
    }
}

// ---- The open row -------------------------------------------------------------

void closeRow(RowStream &s)
{
    if (s.wantScreen)
        closeScreenRow(s);
    s.rowOpen = false;
}

// Makes y the open row; false when y lies outside the picture.
bool openRowFor(RowStream &s, uint32_t y)
{
    if (s.rowOpen && s.openRow == y)
        return true;
    if (y >= s.height) {
        s.ruleBreaches++;
        return false;
    }
    if (s.rowOpen) {
        s.ruleBreaches++;
        closeRow(s);
    }
    s.rowOpen = true;
    s.openRow = y;
    s.openPixels = 0;
    if (s.wantScreen) {
        s.openOutput = firstAbove(s.screen.rowEnd, s.screen.rows, y);
    }
    if (s.wantView)
        s.openBoxRow = boxRowOf(s.view, y);
    s.runColumn = s.runAt = s.boxAt = 0;
    s.boxColumn = s.wantView ? s.view.columnStart[0] : 0;
    return true;
}

// Clips count pixels from column x to the row; false when none is left.
bool clipToRow(RowStream &s, uint32_t x, uint32_t &count)
{
    if (count == 0)
        return false;
    if (x >= s.width || count > s.width - x) {
        s.ruleBreaches++;
        count = x >= s.width ? 0 : s.width - x;
    }
    return count != 0;
}

// Counts count pixels into the open row and closes it once it is full.
void countPixels(RowStream &s, uint32_t count)
{
    s.pixelsIn += count;
    s.openPixels += count;
    if (s.openPixels >= s.width)
        closeRow(s);
}

uint8_t *keptPixel(RowStream &s, uint32_t x, uint32_t y)
{
    return s.kept.pixels + size_t{y} * s.kept.stride + kPixelBytes * size_t{x};
}

} // namespace

ScreenArea screenAreaFor(uint32_t pictureWidth, uint32_t pictureHeight, Proportions proportions)
{
    if (proportions != Proportions::fit)
        return {0, 0, kScreenWidth, kScreenHeight};
    // The scale that fits the whole picture into the view's units, then the
    // screen pixels that it covers.
    constexpr uint32_t kAcross = kViewUnitsAcross / kScreenWidth, kDown = kViewUnitsDown / kScreenHeight;
    uint32_t width, height;
    if (uint64_t{pictureWidth} * kViewUnitsDown > uint64_t{pictureHeight} * kViewUnitsAcross) {
        width = kScreenWidth;
        height = roundedRatio(uint64_t{pictureHeight} * kViewUnitsAcross, uint64_t{pictureWidth} * kDown);
    } else {
        height = kScreenHeight;
        width = roundedRatio(uint64_t{pictureWidth} * kViewUnitsDown, uint64_t{pictureHeight} * kAcross);
    }
    width = std::clamp(width, 1u, kScreenWidth);
    height = std::clamp(height, 1u, kScreenHeight);
    return {(kScreenWidth - width) / 2, (kScreenHeight - height) / 2, width, height};
}

void startRowStream(RowStream &s, uint32_t width, uint32_t height)
{
    s.width = width;
    s.height = height;
    s.kept = Picture{};
    if (s.keepPixels != nullptr && uint64_t{kPixelBytes} * width * height <= s.keepBytes)
        s.kept = {s.keepPixels, width, height, kPixelBytes * width};
    s.rowOpen = false;
    s.openRow = s.openPixels = s.openOutput = s.openBoxRow = 0;
    s.pixelsIn = s.pixelsSummed = s.boxesTouched = s.ruleBreaches = 0;
    if (s.wantScreen)
        startScreen(s.screen, width, height);
    if (s.wantView) {
        startView(s.view, width, height, s.proportions);
        s.view.vectors = s.vectors;
    }
}

void addPixels(RowStream &s, uint32_t y, uint32_t x, uint32_t count, const uint8_t *rgb)
{
    if (!clipToRow(s, x, count) || !openRowFor(s, y))
        return;
    if (s.wantScreen)
        addScreenPixels(s, x, count, rgb);
    if (s.wantView)
        addViewPixels(s, x, count, rgb);
    if (s.kept.pixels != nullptr)
        std::memcpy(keptPixel(s, x, y), rgb, kPixelBytes * size_t{count});
    countPixels(s, count);
}

void addPictureRow(RowStream &s, uint32_t y, const uint8_t *rgb) { addPixels(s, y, 0, s.width, rgb); }

void addStridedPixels(RowStream &s, uint32_t y, uint32_t x, uint32_t step, uint32_t count, const uint8_t *rgb)
{
    if (count == 0)
        return;
    if (step == 0 || x >= s.width || uint64_t{count - 1} * step >= s.width - x) {
        s.ruleBreaches++;
        if (step == 0 || x >= s.width)
            return;
        count = (s.width - 1 - x) / step + 1;
    }
    if (!openRowFor(s, y))
        return;
    for (uint32_t i = 0; i < count; i++, x += step, rgb += kPixelBytes) {
        if (s.wantScreen)
            addScreenPixels(s, x, 1, rgb);
        if (s.wantView)
            addViewPixels(s, x, 1, rgb);
        if (s.kept.pixels != nullptr)
            std::memcpy(keptPixel(s, x, y), rgb, kPixelBytes);
    }
    countPixels(s, count);
}

void addRepeatedPixels(RowStream &s, uint32_t y, uint32_t x, uint32_t count, const uint8_t rgb3[3])
{
    if (!clipToRow(s, x, count) || !openRowFor(s, y))
        return;
    if (s.wantScreen)
        addScreenColour(s, x, count, rgb3);
    if (s.wantView)
        addViewColour(s, x, count, rgb3);
    if (s.kept.pixels != nullptr)
        for (uint8_t *out = keptPixel(s, x, y), *end = out + kPixelBytes * size_t{count}; out != end;
             out += kPixelBytes)
            std::memcpy(out, rgb3, kPixelBytes);
    countPixels(s, count);
}

void addRepeatedRows(RowStream &s, uint32_t y, uint32_t count, const uint8_t rgb3[3])
{
    if (s.rowOpen) {
        s.ruleBreaches++;
        closeRow(s);
    }
    if (y >= s.height || count > s.height - y) {
        s.ruleBreaches++;
        count = y >= s.height ? 0 : s.height - y;
    }
    if (count == 0)
        return;
    if (s.wantScreen)
        addScreenRows(s, y, count, rgb3);
    if (s.wantView)
        addViewRows(s, y, count, rgb3);
    if (s.kept.pixels != nullptr)
        for (uint32_t row = y; row < y + count; row++)
            for (uint32_t x = 0; x < s.width; x++)
                std::memcpy(keptPixel(s, x, row), rgb3, kPixelBytes);
    s.pixelsIn += uint64_t{count} * s.width;
}

void addPicture(RowStream &s, const Picture &p)
{
    for (uint32_t y = 0; y < p.height; y++)
        addPixels(s, y, 0, p.width, p.pixels + size_t{y} * p.stride);
}

Picture reducedScreen(RowStream &s)
{
    ScreenReduction &r = s.screen;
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
