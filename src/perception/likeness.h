// How much a screen looks like its picture, by the two measures of the
// picture modes. Both the screen (each pixel a block of 2 x 3 view units in
// its set's measured colours) and the reference are taken in linear light,
// blurred as at viewing distance and turned into CIELAB; then
//   colour difference  the mean CIE76 difference over the units (lower is
//                      better): are the colours and tones right?
//   structure          the SSIM of the two lightness planes (Gaussian window
//                      of sigma 1.5, C1 = 1, C2 = 9; higher is better): does
//                      the picture's structure survive the dither noise?
// Only the area that the picture covers is compared.
#ifndef RASTIK_PERCEPTION_LIKENESS_H
#define RASTIK_PERCEPTION_LIKENESS_H

#include "perception/screen_reference.h"

struct Likeness {
    float colourDifference;
    float structure;
};

// The reference as seen, and the parts of the structure measure that depend
// on it alone.
struct SeenReference {
    uint32_t viewWidth, viewHeight;
    ViewPlane lab[3];
    ViewPlane meanLightness, lightnessVariance; // through the SSIM window
};

// The planes the measures work in, lent by the caller: the screen as seen
// (lightness keeps its L* from one measure to the next), the structure
// measure's local means and products, and the blur's rows.
struct LikenessPlanes {
    ViewPlane shown[3];
    ViewPlane lightness;
    ViewPlane mean, square, product;
    ViewPlane across;
};

// Sees the reference; across is the blur's plane of rows.
void seeReference(const ScreenReference &reference, SeenReference &seen, ViewPlane &across);

// The two measures of screen, shown in colourSet's measured colours, against
// the reference that seen was made from, in two steps for a caller that may
// not need the second: the colour difference, which leaves the screen's
// lightness as seen in planes.lightness, then the structure measure from
// that.
float measureColourDifference(const ScreenReference &reference, const SeenReference &seen,
                              const uint8_t screen[kScreenBytes], unsigned colourSet, LikenessPlanes &planes);
float measureStructure(const SeenReference &seen, LikenessPlanes &planes);

#endif
