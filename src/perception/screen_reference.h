// What the picture modes match the screen against: the picture reduced to
// the screen's view units (256 x 192 for the whole screen, each screen pixel
// 2 x 3 units) in linear light and seen at viewing distance, and the target
// colour of every screen pixel.
//
// How the picture is laid on the screen: Proportions, in row_stream.h.
// Unlike the default mode, a picture smaller than the screen is enlarged.
#ifndef RASTIK_PERCEPTION_SCREEN_REFERENCE_H
#define RASTIK_PERCEPTION_SCREEN_REFERENCE_H

#include "image/picture.h"
#include "image/picture_controls.h"
#include "image/row_stream.h"
#include "perception/viewing.h"
#include "vz/vz_screen.h"

constexpr unsigned kProportionKinds = 3;

// The names of Proportions as the command line writes them, in its order.
constexpr const char *kProportionNames[kProportionKinds] = {"stretch", "fit", "crop"};

struct ScreenReference {
    VectorBody vectors;             // the run's bodies, for every loop that works on it
    ScreenArea area;
    uint32_t viewWidth, viewHeight; // units of the area: 2 x width, 3 x height
    ViewPlane blurred[3];           // red, green, blue of unit (x, y) of the area,
                                    // blurred as at viewing distance
    ViewPlane sharp[3];             // the same before the blur
    float target[kScreenHeight][kScreenWidth][3]; // mean linear colour of each
                                                  // screen pixel of the area,
                                                  // (0, 0) its top-left
};

// The screen area that the picture covers when laid on the screen so.
inline ScreenArea screenAreaFor(const Picture &picture, Proportions proportions)
{
    return screenAreaFor(picture.width, picture.height, proportions);
}

// The reference from the view boxes of a complete row stream: each view unit
// the mean sRGB value of the picture pixels it covers (a box filter, rounded
// to a byte, as image tools stretch), a unit over less than one pixel the
// pixel under its middle. across is the blur's plane of rows (viewing.h).
// The reference takes the row stream's vector bodies (boxes.vectors).
// controls, when given, work on each unit's mean byte: the boxes are left
// as they are, so that one stream serves several settings.
void makeScreenReference(const ViewBoxes &boxes, ScreenReference &reference, ViewPlane &across,
                         const ControlTable *controls = nullptr);

// The same for a picture held in memory (read only), by way of rows, a row
// stream the caller lends (its vectors set).
void makeScreenReference(const Picture &picture, Proportions proportions, ScreenReference &reference,
                         ViewPlane &across, RowStream &rows);

#endif
