// The picture modes' view boxes of the row stream (row_stream.h): where the
// picture lies on the screen (stretched, fitted or cropped), the grid of
// boxes over that part of it, one a view unit, and the picture's pixels
// summed into the boxes as they come.
#include "image/view_boxes.h"

#include "image/row_stream.h"
#include "image/screen_reduction.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kPixelBytes = 3;

// The part of the picture that is laid on the screen.
struct SourceRect {
    uint32_t left, top, width, height;
};

uint32_t roundedRatio(uint64_t numerator, uint64_t denominator)
{
    return static_cast<uint32_t>((2 * numerator + denominator) / (2 * denominator));
}

// Where a part of length part starts in a line of length whole: at the
// start, in the middle or at the end.
uint32_t placed(uint32_t whole, uint32_t part, bool atStart, bool atEnd)
{
    return atStart ? 0 : atEnd ? whole - part : (whole - part) / 2;
}

SourceRect sourceRectFor(uint32_t width, uint32_t height, Proportions proportions, Position position)
{
    SourceRect rect = {0, 0, width, height};
    if (proportions != Proportions::crop)
        return rect;
    // Wider than 4:3: columns by left or right; taller: rows by top or bottom.
    if (uint64_t{width} * kViewUnitsDown > uint64_t{height} * kViewUnitsAcross) {
        rect.width = std::max(1u, roundedRatio(uint64_t{height} * kViewUnitsAcross, kViewUnitsDown));
        rect.left = placed(width, rect.width, position == Position::left, position == Position::right);
    } else {
        rect.height = std::max(1u, roundedRatio(uint64_t{width} * kViewUnitsDown, kViewUnitsAcross));
        rect.top = placed(height, rect.height, position == Position::top, position == Position::bottom);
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

} // namespace

bool laidAsStretched(uint32_t width, uint32_t height, Proportions proportions, Position position)
{
    const ScreenArea area = screenAreaFor(width, height, proportions, position);
    const SourceRect source = sourceRectFor(width, height, proportions, position);
    return area.width == kScreenWidth && area.height == kScreenHeight && source.width == width &&
           source.height == height;
}

void startView(ViewBoxes &v, uint32_t width, uint32_t height, Proportions proportions, Position position)
{
    v.area = screenAreaFor(width, height, proportions, position);
    v.viewWidth = 2 * v.area.width;
    v.viewHeight = 3 * v.area.height;
    const SourceRect source = sourceRectFor(width, height, proportions, position);
    v.boxColumns = planBoxes(source.left, source.width, v.viewWidth, v.columnStart, v.unitColumn);
    v.boxRows = planBoxes(source.top, source.height, v.viewHeight, v.rowStart, v.unitRow);
    std::memset(v.sums, 0, sizeof v.sums[0] * v.boxRows);
}

uint32_t boxRowOf(const ViewBoxes &v, uint32_t y)
{
    if (y < v.rowStart[0] || y >= v.rowStart[v.boxRows])
        return v.boxRows;
    return firstAbove(v.rowStart + 1, v.boxRows, y);
}

namespace {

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

} // namespace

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

void addViewStrided(RowStream &s, uint32_t x, uint32_t step, uint32_t count, const uint8_t *rgb)
{
    for (uint32_t i = 0; i < count; i++, x += step, rgb += kPixelBytes)
        addViewPixels(s, x, 1, rgb);
}

ScreenArea screenAreaFor(uint32_t pictureWidth, uint32_t pictureHeight, Proportions proportions, Position position)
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
    return {placed(kScreenWidth, width, position == Position::left, position == Position::right),
            placed(kScreenHeight, height, position == Position::top, position == Position::bottom), width, height};
}

