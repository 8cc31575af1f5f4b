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
    float ciede2000; // the mean CIEDE2000 difference (lower is better),
                     // where it was taken (see measureCiede2000)
};

// The reference as seen, and the parts of the structure measure that depend
// on it alone.
// The CIEDE2000 difference is taken on every kCiede2000Rows-th row of units
// from the first (see likeness.cpp); the reference's terms of it are kept
// for those rows only.
constexpr uint32_t kCiede2000Rows = 5;
using SampledPlane = float[(kViewHeight + kCiede2000Rows - 1) / kCiede2000Rows][kViewWidth];

struct SeenReference {
    uint32_t viewWidth, viewHeight;
    VectorBody vectors;                         // the reference's, for the measures
    ViewPlane lab[3];
    ViewPlane meanLightness, lightnessVariance; // through the SSIM window
    SampledPlane widening, hueSlope;            // CIEDE2000's terms of the reference
                                                // (on the rows its difference takes)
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

// Sees the reference; across is the blur's plane of rows. The measures of
// seen take the reference's vector bodies.
void seeReference(const ScreenReference &reference, SeenReference &seen, ViewPlane &across);

// The two measures of screen, shown in colourSet's measured colours, against
// the reference that seen was made from, in two steps for a caller that may
// not need the second: the colour difference, which leaves the screen's
// lightness as seen in planes.lightness, then the structure measure from
// that.
float measureColourDifference(const ScreenReference &reference, const SeenReference &seen,
                              const uint8_t screen[kScreenBytes], unsigned colourSet, LikenessPlanes &planes);
float measureStructure(const SeenReference &seen, LikenessPlanes &planes);

// The colour difference of a screen given as it is shown: planes.shown holds
// its linear red, green and blue on the area's units, in runs of rowsAlike
// equal rows (blurred here, in place); planes.lightness receives its
// lightness as seen, for measureStructure.
float measureShownDifference(const SeenReference &seen, uint32_t rowsAlike, LikenessPlanes &planes);

// The mean CIEDE2000 difference of the screen that the colour difference
// (either of the two above) was last taken of, from the planes it left: its
// Lab as seen. The terms that CIEDE2000 takes from the mean of the two
// colours' hue, and from their chroma before a* is widened, are the
// reference's (the rotation term of blues is left out), and the mean is
// taken over every fifth row of units: an estimate within a unit or so of
// CIEDE2000 itself, that costs a few operations a unit.
float measureCiede2000(const SeenReference &seen, const LikenessPlanes &planes);

// The same measures at each of the viewing distances of viewing.h (the
// structure measure's window stays the Gaussian of sigma 1.5): the
// reference seen at each. The measures work in the planes of the measures
// at sigma 1.5 (LikenessPlanes).
struct DistantReference {
    uint32_t viewWidth, viewHeight;
    VectorBody vectors;                         // the reference's, for the measures
    BlurKernel kernels[kDistances];
    ViewPlane lab[kDistances][3];
    ViewPlane meanLightness[kDistances], lightnessVariance[kDistances];
    SampledPlane widening[kDistances], hueSlope[kDistances];
};

// The reference at every distance; at kBlurSigma only when atBlurSigmaToo
// (else the measures there must come from the caller, see below). across
// is the blur's plane of rows.
void seeReferenceAtDistances(const ScreenReference &reference, DistantReference &distant, ViewPlane &across,
                             bool atBlurSigmaToo = false);

// The screen in linear light on the area's units: a graphics screen in
// colourSet's measured colours.
void showGraphicsScreen(const ScreenReference &reference, const uint8_t screen[kScreenBytes], unsigned colourSet,
                        ViewPlane shown[3]);

// The two measures and the CIEDE2000 difference at each distance of a
// screen as shown in planes.shown (linear light on the area's units, rows in
// runs of kUnitsDown; read only); the other planes are worked in. atBlurSigma, when given, holds the
// measures already taken at kBlurSigma.
void measureAtDistances(const DistantReference &distant, LikenessPlanes &planes, Likeness likeness[kDistances],
                        const Likeness *atBlurSigma = nullptr);

// The same at the one distance kDistanceSigmas[k]; at kBlurSigma only when
// the reference was seen there too.
void measureAtDistance(const DistantReference &distant, LikenessPlanes &planes, unsigned k, Likeness &likeness);

#endif
