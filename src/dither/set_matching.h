// What every method of one colour set works from: the set's colours, the
// reference it works on (where asked, toned to the set: its lightness range
// laid onto the one the set's colours span, so that dark stays below light
// on the screen; or through the dark knee, which lifts only what is darker
// than the set shows), and for every screen pixel of the reference's area the mix
// of the set's colours nearest to its target and the two parts of CIELAB's
// metric around that mix.
#ifndef RASTIK_DITHER_SET_MATCHING_H
#define RASTIK_DITHER_SET_MATCHING_H

#include "dither/colour_mix.h"
#include "perception/screen_reference.h"

struct SetMatching {
    unsigned colourSet;
    ColourSetModel model;
    bool noneByLightness;          // none weighs lightness (dither.h)
    bool isToned;                  // the reference toned, as below
    bool throughKnee;              // the reference through the dark knee, as below
    ColourMetric metric;           // the metric the parts below are taken by
    const ScreenReference *source; // what the methods work on: the toned
                                   // reference or the one given (which must
                                   // last as long)
    float weights[kScreenHeight][kScreenWidth][4];
    float mixed[kScreenHeight][kScreenWidth][3];
    float lightnessMetric[kScreenHeight][kScreenWidth][kMetricEntries];
    float chromaMetric[kScreenHeight][kScreenWidth][kMetricEntries];
};

// The picture's lightness range: the L* below which and above which a
// fiftieth of the area's pixels lie, by whole steps. Within the lightness
// the set's colours span it is left as it is. Else it is laid onto the
// lightness from the nearest mix of the grey as dark as the darkest colour (a
// dull colour cannot be mixed darker) to the lightest colour:
// wider, squeezed onto it;
// narrower, moved only as far as it takes to lie within it, so the picture
// keeps its contrast. a* and b* are kept.

// The metric parts are taken by metric: CIELAB's, or CIEDE2000's.
// A set whose colours span less lightness than kLeastToneSpan is not toned:
// set 1's span from 56 to 79 L*, and squeezed into it a picture washed out
// and lost its shapes (by eye, 6 to 9 on the tuning set), where set 0's (34
// to 86) won 10 to 5.
constexpr float kLeastToneSpan = 30.0f;

// The dark knee, for ordered and diffuse: neither set can mix a grey as
// dark as black (set 0's darkest mix of a grey lies at 36 L* and is blue,
// set 1's at 61.7), and by plain CIELAB every dark target lands on one
// mid-tone mix (near 47 in set 0, 61.5 in set 1), so the shadows' shapes are
// lost. Through the knee the L* below top is laid onto a toe from floor,
// L* = floor + (top - floor) x^power with x = L* / top, and the nearest mix
// of a dull target counts L* darkWeight times up to weightFull, falling to
// once at weightNone (and at kKneeGreyChroma of chroma: weighed so, dark
// blue skies went red and purple by eye): the dark part keeps its order.
// Set 0's toe meets the part above at the same slope and goes bluer as it
// goes darker; its light part is left as it is (its mixes by plain CIELAB:
// by the weight they went yellow, and lost by eye). Set 1 spans only 56 to
// 79 L*: its toe is a straight line from 50, so that each step of the
// shadows still shows (going magenta as it goes darker), and a dull target
// above lightFrom counts L* up to lightWeight times at lightFull, so that
// white is the buff the set has rather than a mix darker than it. Only set
// 1's diffusion goes through it: its ordered pattern turned black a flat
// pink and gained nothing by eye (47 to 47), where the diffusion won 60 to 33.
struct KneeShape {
    float floor, top, power;
    float darkWeight, weightFull, weightNone;
    float lightWeight, lightFrom, lightFull;
    bool ordered; // the ordered pattern goes through it too
};
constexpr KneeShape kKneeShapes[2] = {
    {25.0f, 50.0f, 2.0f, kMixLightnessWeight, 45.0f, 55.0f, 1.0f, 100.0f, 100.0f, true},
    {50.0f, 75.0f, 1.0f, 300.0f, 65.0f, 75.0f, 100.0f, 80.0f, 90.0f, false},
};
constexpr float kKneeGreyChroma = 30.0f;

// Given toned (where the toned reference goes: its area, view size, blurred
// units and targets), by toning toSet none weighs lightness (dither.h), and
// for a set of span enough the methods work on the reference toned to it;
// by darkKnee, on the reference through the set's dark knee. Else on the
// reference as it is, its colours the set cannot mix taken to the nearest by
// plain CIELAB.
enum class Toning { toSet, darkKnee };
void prepareSetMatching(const ScreenReference &reference, unsigned colourSet, SetMatching &matching,
                        ColourMetric metric = ColourMetric::cielab, ScreenReference *toned = nullptr,
                        Toning toning = Toning::toSet);

// The same in two steps, for a caller that shares the rows out among
// threads: startSetMatching does all but the rows' mixes and metric parts,
// matchSetRows rows first .. end - 1 of the area (every row once, in any
// order and on any thread).
void startSetMatching(const ScreenReference &reference, unsigned colourSet, SetMatching &matching,
                      ColourMetric metric = ColourMetric::cielab, ScreenReference *toned = nullptr,
                      Toning toning = Toning::toSet);
void matchSetRows(const ScreenReference &reference, SetMatching &matching, uint32_t first, uint32_t end);

#endif
