// The row stream's open row and its adds, each handed to the reductions
// that are wanted (screen_reduction.h, view_boxes.h) and to the copy.
#include "image/row_stream.h"

#include <cstring>

namespace {

constexpr uint32_t kPixelBytes = 3;

// The runs are averaged over their full length even when the row is closed short, so pixels never
// added count as black. The view has no step here.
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
    // A row outside the picture leaves the open row as it was, still open.
    if (y >= s.height) {
        s.ruleBreaches++;
        return false;
    }
    // The run sums hold one row only, so the old row must be averaged and cleared before the new
    // one adds to them.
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
    // Comparing with width - x avoids x + count, which could wrap in 32 bits. At width 100, 20
    // pixels from column 90 become 10.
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
    // This is a count, not a record of columns: a pixel added twice counts twice and closes the
    // row early.
    if (s.openPixels >= s.width)
        closeRow(s);
}

uint8_t *keptPixel(RowStream &s, uint32_t x, uint32_t y)
{
    return s.kept.pixels + size_t{y} * s.kept.stride + kPixelBytes * size_t{x};
}

} // namespace


void startRowStream(RowStream &s, uint32_t width, uint32_t height)
{
    s.width = width;
    s.height = height;
    s.kept = Picture{};
    // The size is worked out in 64 bits because a 40,000 x 40,000 picture takes 4,800,000,000
    // bytes, more than 32 bits hold. When it does not fit, kept.pixels stays null and the adds
    // skip the copy.
    if (s.keepPixels != nullptr && uint64_t{kPixelBytes} * width * height <= s.keepBytes)
        s.kept = {s.keepPixels, width, height, kPixelBytes * width};
    s.rowOpen = false;
    s.openRow = s.openPixels = s.openOutput = s.openBoxRow = 0;
    s.pixelsIn = s.pixelsSummed = s.boxesTouched = s.ruleBreaches = 0;
    // This overrides the caller's wantScreen and wantView, so it has to come before the two starts
    // that test them.
    if (s.wantLaidOut) { // the same screen as the default mode's, where it lies so
        s.wantScreen = laidAsStretched(width, height, s.proportions, s.position);
        s.wantView = !s.wantScreen;
    }
    if (s.wantScreen)
        startScreen(s.screen, width, height);
    if (s.wantView) {
        startView(s.view, width, height, s.proportions, s.position);
        s.view.vectors = s.vectors;
    }
}

void addPixels(RowStream &s, uint32_t y, uint32_t x, uint32_t count, const uint8_t *rgb)
{
    // Clipping comes first, so an add with nothing left neither opens a row nor closes another. It
    // only cuts the tail, so rgb still matches column x.
    if (!clipToRow(s, x, count) || !openRowFor(s, y))
        return;
    if (s.wantScreen)
        addScreenPixels(s, x, count, rgb);
    if (s.wantView)
        addViewPixels(s, x, count, rgb);
    if (s.kept.pixels != nullptr)
        std::memcpy(keptPixel(s, x, y), rgb, kPixelBytes * size_t{count});
    // Counting comes last because it may close the row, and closing averages sums that must
    // already hold these pixels.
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
        // The count falls to the columns that lie inside. At width 10, x 1 and step 4, a count of
        // 5 becomes (10 - 1 - 1) / 4 + 1 = 3: columns 1, 5 and 9.
        count = (s.width - 1 - x) / step + 1;
    }
    if (!openRowFor(s, y))
        return;
    if (s.wantScreen)
        addScreenStrided(s, x, step, count, rgb);
    if (s.wantView)
        addViewStrided(s, x, step, count, rgb);
    if (s.kept.pixels != nullptr)
        for (uint32_t i = 0; i < count; i++)
            std::memcpy(keptPixel(s, x + i * step, y), rgb + kPixelBytes * size_t{i}, kPixelBytes);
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
    // Whole rows go past the open row's sums, so a row still open is closed first, even when count
    // is 0.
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
    // These rows are never opened, so their pixels are counted here and not by countPixels.
    s.pixelsIn += uint64_t{count} * s.width;
}

void addPicture(RowStream &s, const Picture &p)
{
    // The sizes come from p, not from the stream: a picture larger than the stream was started for
    // is clipped, with a breach counted for each add that reaches outside.
    for (uint32_t y = 0; y < p.height; y++)
        addPixels(s, y, 0, p.width, p.pixels + size_t{y} * p.stride);
}

Picture reducedScreen(RowStream &s) { return reduceScreen(s.screen); }
