// The box reduction of the picture to view units, laid on the screen.
#include "perception/screen_reference.h"

#include "perception/perceptual.h"

#include <algorithm>
#include <cstring>

namespace {

// The linear light of the mean of count sRGB values that add up to sum, the
// mean rounded to a byte.
float linearFromSrgbSum(uint32_t sum, uint32_t count)
{
    return linearFromSrgb(static_cast<uint8_t>((2 * uint64_t{sum} + count) / (2 * uint64_t{count})));
}

// The part of the picture that is laid on the screen.
struct SourceRect {
    uint32_t left, top, width, height;
};

// The pixels of a line of sourceCount that output i of targetCount covers:
// [first, first + count). A line that is enlarged gives each output the
// pixel under its middle.
struct Run {
    uint32_t first, count;
};

Run runOf(uint32_t i, uint32_t sourceCount, uint32_t targetCount)
{
    const uint64_t first = uint64_t{i} * sourceCount / targetCount;
    const uint64_t end = (uint64_t{i} + 1) * sourceCount / targetCount;
    if (end > first)
        return {static_cast<uint32_t>(first), static_cast<uint32_t>(end - first)};
    return {static_cast<uint32_t>((2 * uint64_t{i} + 1) * sourceCount / (2 * uint64_t{targetCount})), 1};
}

uint32_t roundedRatio(uint64_t numerator, uint64_t denominator)
{
    return static_cast<uint32_t>((2 * numerator + denominator) / (2 * denominator));
}

SourceRect sourceRectFor(const Picture &p, Proportions proportions)
{
    SourceRect rect = {0, 0, p.width, p.height};
    if (proportions != Proportions::crop)
        return rect;
    // Wider than 4:3: the middle columns; taller: the middle rows.
    if (uint64_t{p.width} * kViewHeight > uint64_t{p.height} * kViewWidth) {
        rect.width = std::max(1u, roundedRatio(uint64_t{p.height} * kViewWidth, kViewHeight));
        rect.left = (p.width - rect.width) / 2;
    } else {
        rect.height = std::max(1u, roundedRatio(uint64_t{p.width} * kViewHeight, kViewWidth));
        rect.top = (p.height - rect.height) / 2;
    }
    return rect;
}

// Source pixels added up at a time down the rows: the width of a strip of
// the picture that the reduction takes at once.
constexpr uint32_t kStripPixels = 4096;

// A strip's source rows added up, column by column.
struct StripSums {
    uint16_t in16Bits[3 * kStripPixels];
    uint32_t in32Bits[3 * kStripPixels];
};

// Adds up count rows of bytes, stride apart, into added: in 16-bit lanes
// (twice as many to a vector operation) where the sums fit them, which they
// do for up to 257 rows of bytes.
constexpr uint32_t kRowsFor16Bits = 65535 / 255;

template <typename Sum>
void addRows(const uint8_t *row, uint32_t stride, uint32_t count, uint32_t bytes, Sum *added)
{
    for (uint32_t i = 0; i < bytes; i++)
        added[i] = row[i];
    for (uint32_t n = 1; n < count; n++) {
        row += stride;
        for (uint32_t i = 0; i < bytes; i++)
            added[i] = static_cast<Sum>(added[i] + row[i]);
    }
}

// Adds the columns of each unit's run that lie in the strip to its sums.
template <typename Sum>
void addColumns(const Sum *added, const Run *columns, uint32_t viewWidth, uint32_t strip, uint32_t width,
                uint32_t sums[kViewWidth][3])
{
    for (uint32_t x = 0; x < viewWidth; x++) {
        const uint32_t first = std::max(columns[x].first, strip);
        const uint32_t end = std::min(columns[x].first + columns[x].count, strip + width);
        for (uint32_t c = first; c < end; c++)
            for (int k = 0; k < 3; k++)
                sums[x][k] += added[3 * (c - strip) + k];
    }
}

// Adds up the pixels of a view row's units, channel by channel, into sums:
// strip by strip, the source rows of the view row's run are added up first
// (a pass over bytes in memory order), then the columns of each unit's run
// in the strip (into added, in 16 bits where the sums fit).
void sumViewRow(const Picture &p, const SourceRect &source, const Run *columns, uint32_t viewWidth, Run rows,
                StripSums &added, uint32_t sums[kViewWidth][3])
{
    uint16_t *added16 = added.in16Bits;
    uint32_t *added32 = added.in32Bits;
    for (uint32_t x = 0; x < viewWidth; x++)
        sums[x][0] = sums[x][1] = sums[x][2] = 0;
    for (uint32_t strip = 0; strip < source.width; strip += kStripPixels) {
        const uint32_t width = std::min(kStripPixels, source.width - strip);
        const uint8_t *row = p.pixels + size_t{source.top + rows.first} * p.stride + 3 * size_t{source.left + strip};
        if (rows.count <= kRowsFor16Bits) {
            addRows(row, p.stride, rows.count, 3 * width, added16);
            addColumns(added16, columns, viewWidth, strip, width, sums);
        } else {
            addRows(row, p.stride, rows.count, 3 * width, added32);
            addColumns(added32, columns, viewWidth, strip, width, sums);
        }
    }
}

// The mean of every screen pixel's units, from the planes not yet blurred.
void computeTargets(ScreenReference &r)
{
    constexpr float kUnits = kUnitsAcross * kUnitsDown;
    for (uint32_t v = 0; v < r.area.height; v++)
        for (uint32_t u = 0; u < r.area.width; u++)
            for (int c = 0; c < 3; c++) {
                float sum = 0;
                for (uint32_t dy = 0; dy < kUnitsDown; dy++)
                    for (uint32_t dx = 0; dx < kUnitsAcross; dx++)
                        sum += r.blurred[c][kUnitsDown * v + dy][kUnitsAcross * u + dx];
                r.target[v][u][c] = sum / kUnits;
            }
}

} // namespace

ScreenArea screenAreaFor(const Picture &p, Proportions proportions)
{
    if (proportions != Proportions::fit)
        return {0, 0, kScreenWidth, kScreenHeight};
    // The scale that fits the whole picture into the view's units, then the
    // screen pixels that it covers.
    uint32_t width, height;
    if (uint64_t{p.width} * kViewHeight > uint64_t{p.height} * kViewWidth) {
        width = kScreenWidth;
        height = roundedRatio(uint64_t{p.height} * kViewWidth, uint64_t{p.width} * kUnitsDown);
    } else {
        height = kScreenHeight;
        width = roundedRatio(uint64_t{p.width} * kViewHeight, uint64_t{p.height} * kUnitsAcross);
    }
    width = std::clamp(width, 1u, kScreenWidth);
    height = std::clamp(height, 1u, kScreenHeight);
    return {(kScreenWidth - width) / 2, (kScreenHeight - height) / 2, width, height};
}

void makeScreenReference(const Picture &p, Proportions proportions, ScreenReference &r, ViewPlane &across)
{
    r.area = screenAreaFor(p, proportions);
    r.viewWidth = kUnitsAcross * r.area.width;
    r.viewHeight = kUnitsDown * r.area.height;
    const SourceRect source = sourceRectFor(p, proportions);
    Run columns[kViewWidth];
    StripSums added;
    for (uint32_t x = 0; x < r.viewWidth; x++)
        columns[x] = runOf(x, source.width, r.viewWidth);
    for (uint32_t y = 0; y < r.viewHeight; y++) {
        const Run rows = runOf(y, source.height, r.viewHeight);
        uint32_t sums[kViewWidth][3];
        sumViewRow(p, source, columns, r.viewWidth, rows, added, sums);
        for (uint32_t x = 0; x < r.viewWidth; x++)
            for (int c = 0; c < 3; c++)
                r.blurred[c][y][x] = linearFromSrgbSum(sums[x][c], columns[x].count * rows.count);
    }
    computeTargets(r); // from the planes before they are blurred
    for (int c = 0; c < 3; c++) {
        for (uint32_t y = 0; y < r.viewHeight; y++)
            std::memcpy(r.sharp[c][y], r.blurred[c][y], r.viewWidth * sizeof(float));
        blurPlane(r.blurred[c], r.blurred[c], across, r.viewWidth, r.viewHeight);
    }
}
