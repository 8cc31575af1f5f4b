// The box reduction of the picture to view units, laid on the screen.
#include "perception/screen_reference.h"

#include "perception/perceptual.h"

#include <cstring>

namespace {

// The linear light of the mean of count sRGB values that add up to sum, the
// mean rounded to a byte.
float linearFromSrgbSum(uint64_t sum, uint64_t count)
{
    // Adding half of count before dividing rounds to the nearest byte with halves going up: a sum
    // of 7 over 2 values gives (14 + 2) / 4 = 4 for a mean of 3.5. count must not be 0.
    return linearFromSrgb(static_cast<uint8_t>((2 * sum + count) / (2 * count)));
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

// The same x and y index the boxes' unit tables and the planes, so both grids must have one size.
static_assert(kViewWidth == kViewUnitsAcross && kViewHeight == kViewUnitsDown, "the boxes are laid over the view");

void makeScreenReference(const ViewBoxes &boxes, ScreenReference &r, ViewPlane &across, const ControlTable *controls)
{
    // A neutral table takes the same path as no table at all.
    const bool controlled = controls != nullptr && !controls->neutral;
    r.vectors = boxes.vectors;
    r.area = boxes.area;
    r.viewWidth = boxes.viewWidth;
    r.viewHeight = boxes.viewHeight;
    for (uint32_t y = 0; y < r.viewHeight; y++) {
        const uint32_t row = boxes.unitRow[y];
        // rowStart holds boundaries, so entry row + 1 ends the box. The 64-bit type carries into
        // the product with the columns below.
        const uint64_t rows = boxes.rowStart[row + 1] - boxes.rowStart[row];
        for (uint32_t x = 0; x < r.viewWidth; x++) {
            const uint32_t column = boxes.unitColumn[x];
            const uint64_t count = rows * (boxes.columnStart[column + 1] - boxes.columnStart[column]);
            if (!controlled) {
                for (int c = 0; c < 3; c++)
                    r.blurred[c][y][x] = linearFromSrgbSum(boxes.sums[row][column][c], count);
                continue;
            }
            // Controls work on sRGB bytes, so the mean is rounded here just as linearFromSrgbSum
            // does it, and turned into linear light only afterwards.
            uint8_t rgb[3];
            for (int c = 0; c < 3; c++)
                rgb[c] = static_cast<uint8_t>((2 * boxes.sums[row][column][c] + count) / (2 * count));
            applyControls(*controls, rgb);
            for (int c = 0; c < 3; c++)
                r.blurred[c][y][x] = linearFromSrgb(rgb[c]);
        }
    }
    computeTargets(r); // from the planes before they are blurred
    for (int c = 0; c < 3; c++) {
        // The blur below overwrites its input, so the sharp copy has to be taken first.
        for (uint32_t y = 0; y < r.viewHeight; y++)
            std::memcpy(r.sharp[c][y], r.blurred[c][y], r.viewWidth * sizeof(float));
        // Input and output may be one plane because every row goes into across before any is
        // written back. Neighbouring picture rows may differ, hence runs of 1.
        blurPlane(r.blurred[c], r.blurred[c], across, r.viewWidth, r.viewHeight, 1, r.vectors);
    }
}

void makeScreenReference(const Picture &p, Proportions proportions, ScreenReference &r, ViewPlane &across,
                         RowStream &rows)
{
    // Only the view boxes are asked for, and these settings must stand before startRowStream. The
    // boxes are read once addPicture has put the whole picture in.
    rows.wantScreen = false;
    rows.wantView = true;
    rows.wantLaidOut = false;
    rows.proportions = proportions;
    rows.position = Position::middle;
    rows.keepPixels = nullptr;
    rows.keepBytes = 0;
    startRowStream(rows, p.width, p.height);
    addPicture(rows, p);
    makeScreenReference(rows.view, r, across);
}
