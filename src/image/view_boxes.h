// The picture modes' view of the picture, as the row stream (row_stream.h)
// builds it: how the picture is laid on the screen, and the boxes of
// picture pixels that the view units read, summed as the pixels come.
#ifndef RASTIK_IMAGE_VIEW_BOXES_H
#define RASTIK_IMAGE_VIEW_BOXES_H

#include "base/vector_body.h"
#include "vz/vz_screen.h"

#include <cstdint>

struct RowStream;

// How the picture modes lay the picture on the 4:3 screen:
//   stretch  the whole picture over the whole screen (as the default mode)
//   fit      the whole picture in its own proportions, with bars above and
//            below or at the sides (the default mode's in colour code 0, the
//            picture modes' in the darkest colour of the screen)
//   crop     the part of the picture that has the screen's proportions, over
//            the whole screen
enum class Proportions { stretch, fit, crop };

// Where fit lays the picture on the screen and which part of it crop keeps.
// Cropped, top and bottom choose the rows of a picture taller than the
// screen, left and right the columns of a wider one; fitted, top and bottom
// place a wide picture between its bars, left and right a tall one. A
// position that does not apply to the picture's shape leaves it in the middle.
enum class Position { middle, top, bottom, left, right };

// The screen pixels the picture covers.
struct ScreenArea {
    uint32_t left, top, width, height;
};

// The picture modes' view: each screen pixel 2 view units wide and 3 high.
constexpr uint32_t kViewUnitsAcross = 2 * kScreenWidth;
constexpr uint32_t kViewUnitsDown = 3 * kScreenHeight;

// The screen area that a picture of width x height covers when laid on the
// screen so.
ScreenArea screenAreaFor(uint32_t width, uint32_t height, Proportions proportions,
                         Position position = Position::middle);

// The picture modes' boxes: a grid over the part of the picture laid on the
// screen, each box the pixels of one view unit when the picture is reduced,
// or of one picture pixel along a dimension that is enlarged (several units
// then read the box under their middle).
struct ViewBoxes {
    VectorBody vectors;                     // the stream's, for the loops that work on the view
    ScreenArea area;                        // the screen pixels covered
    uint32_t viewWidth, viewHeight;         // units of the area: 2 x width, 3 x height
    uint32_t boxColumns, boxRows;
    uint32_t columnStart[kViewUnitsAcross + 1]; // box column b: picture columns
                                                // columnStart[b] .. columnStart[b + 1] - 1
    uint32_t rowStart[kViewUnitsDown + 1];
    uint16_t unitColumn[kViewUnitsAcross];  // the box column of each view column
    uint16_t unitRow[kViewUnitsDown];       // the box row of each view row
    uint64_t sums[kViewUnitsDown][kViewUnitsAcross][3]; // red, green, blue per box
};

// True when a picture of width x height laid on the screen so lies as
// stretched: the whole picture over the whole screen (fit or crop of a
// picture of the screen's shape).
bool laidAsStretched(uint32_t width, uint32_t height, Proportions proportions,
                     Position position = Position::middle);

// Lays a picture of width x height on the screen so and plans the boxes
// over it; clears the sums it uses.
void startView(ViewBoxes &view, uint32_t width, uint32_t height, Proportions proportions,
               Position position = Position::middle);

// The box row of picture row y, or boxRows when the row is not laid on the
// screen.
uint32_t boxRowOf(const ViewBoxes &view, uint32_t y);

// The adds of the open row of s, as for the screen reduction; pixels
// outside the boxes are left out.
void addViewPixels(RowStream &s, uint32_t x, uint32_t count, const uint8_t *rgb);
void addViewStrided(RowStream &s, uint32_t x, uint32_t step, uint32_t count, const uint8_t *rgb);
void addViewColour(RowStream &s, uint32_t x, uint32_t count, const uint8_t rgb3[3]);

// Whole rows y .. y + count - 1 of one colour, no row open.
void addViewRows(RowStream &s, uint32_t y, uint32_t count, const uint8_t rgb3[3]);

#endif
