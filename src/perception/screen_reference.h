// What the picture modes match the screen against: the picture reduced to
// the screen's view units (256 x 192 for the whole screen, each screen pixel
// 2 x 3 units) in linear light and seen at viewing distance, and the target
// colour of every screen pixel.
//
// How the picture is laid on the 4:3 screen:
//   stretch  the whole picture over the whole screen (as the default mode)
//   fit      the whole picture in its own proportions, centred, with bars of
//            colour code 0 (the background) above and below or at the sides
//   crop     the middle of the picture that has the screen's proportions,
//            over the whole screen
// Unlike the default mode, a picture smaller than the screen is enlarged.
#ifndef RASTIK_PERCEPTION_SCREEN_REFERENCE_H
#define RASTIK_PERCEPTION_SCREEN_REFERENCE_H

#include "image/picture.h"
#include "perception/viewing.h"
#include "vz/vz_screen.h"

enum class Proportions { stretch, fit, crop };
constexpr unsigned kProportionKinds = 3;

// Their names as the command line writes them, in the order of Proportions.
constexpr const char *kProportionNames[kProportionKinds] = {"stretch", "fit", "crop"};

// The screen pixels the picture covers.
struct ScreenArea {
    uint32_t left, top, width, height;
};

struct ScreenReference {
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
ScreenArea screenAreaFor(const Picture &picture, Proportions proportions);

// Reduces the picture (read only) to the reference: each view unit the mean
// sRGB value of the picture pixels it covers (a box filter, rounded to a
// byte, as image tools stretch), a unit over less than one pixel the pixel
// under its middle. One pass over the picture. across is the blur's plane of
// rows (viewing.h).
void makeScreenReference(const Picture &picture, Proportions proportions, ScreenReference &reference,
                         ViewPlane &across);

#endif
