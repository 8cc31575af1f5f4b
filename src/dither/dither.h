// The picture modes' matching of the screen reference to one colour set's
// measured colours, by one of four methods:
//   none     every screen pixel the colour nearest to its target in CIELAB
//   ordered  a 4 x 4 Bayer pattern mixes the colours that make up the
//            target (the regular pattern of many retro pictures)
//   diffuse  error diffusion (Floyd-Steinberg weights, serpentine rows) in
//            linear light, each pixel the colour nearest there
//   search   starts from ordered and changes pixels for as long as the
//            screen seen at viewing distance comes closer to the picture
//            seen so (see search.h)
// For ordered and diffuse, a target outside what the set's colours can mix
// is first moved to the nearest colour they can (colour_mix.h), so that the
// mix keeps the right hue instead of running off.
#ifndef RASTIK_IMAGE_DITHER_H
#define RASTIK_IMAGE_DITHER_H

#include "image/colour_mix.h"
#include "image/screen_reference.h"

enum class DitherMethod { none, ordered, diffuse, search };
constexpr unsigned kDitherMethods = 4;

// The method's name as the command line writes it: "none", "ordered",
// "diffuse", "search".
const char *ditherMethodName(DitherMethod method);

// What every method of one set works from: the set's colours, and for every
// screen pixel of the area the mix of them nearest to its target and the
// two parts of CIELAB's metric around that mix.
struct SetMatching {
    unsigned colourSet;
    ColourSetModel model;
    float weights[kScreenHeight][kScreenWidth][4];
    float mixed[kScreenHeight][kScreenWidth][3];
    float lightnessMetric[kScreenHeight][kScreenWidth][kMetricEntries];
    float chromaMetric[kScreenHeight][kScreenWidth][kMetricEntries];
};

void prepareSetMatching(const ScreenReference &reference, unsigned colourSet, SetMatching &matching);

// Writes the screen of method (lightnessWeight is the search's) from a
// prepared set.
void matchScreen(const ScreenReference &reference, const SetMatching &matching, DitherMethod method,
                 float lightnessWeight, uint8_t screen[kScreenBytes]);

// Goes on with the search that matchScreen ran last, at another
// lightnessWeight, from the screen it found.
void continueSearch(const ScreenReference &reference, float lightnessWeight, uint8_t screen[kScreenBytes]);

// How many times the search counts a squared L* difference against one of
// a* or b*, in the order it tries them: the more, the less lightness noise
// (the structure measure rises), at some cost in colour difference.
constexpr float kSearchLightnessWeights[] = {2.0f, 8.0f};
constexpr unsigned kSearchWeights = sizeof kSearchLightnessWeights / sizeof kSearchLightnessWeights[0];

// Writes the 2,048 bytes of the screen: code 0 outside the reference's area,
// inside it the codes that the method gives against colourSet (0 or 1);
// lightnessWeight is the search's. Prepares the set and matches.
void ditherScreen(const ScreenReference &reference, unsigned colourSet, DitherMethod method,
                  uint8_t screen[kScreenBytes], float lightnessWeight = kSearchLightnessWeights[0]);

#endif
