// The best picture: makes the screen by every colour set and method left
// open (the search at each of its lightness weights), measures how much each
// looks like the picture, and keeps the one that looks most like it.
//
// The rule: among the screens whose colour difference is within
// kColourTolerance of the lowest one, the one with the lowest colour
// difference less kStructureWorth times the structure measure. The
// tolerance keeps the colours close to the best that can be had; within it,
// a screen whose structure survives better wins.
#ifndef RASTIK_IMAGE_BEST_PICTURE_H
#define RASTIK_IMAGE_BEST_PICTURE_H

#include "image/dither.h"
#include "image/likeness.h"

constexpr float kColourTolerance = 0.25f;
constexpr float kStructureWorth = 40.0f; // a step of 0.1 in structure is worth 4 in colour

struct PictureChoice {
    unsigned colourSet;
    DitherMethod method;
    float lightnessWeight; // the search's, when that is the method
    Likeness likeness;
};

// What the caller leaves open: each set and method that is allowed.
struct PictureOptions {
    bool colourSets[kColourSets];
    bool methods[kDitherMethods];
};

// Writes the screen of the best choice among those allowed (at least one set
// and one method) and returns it.
PictureChoice chooseBestPicture(const ScreenReference &reference, const PictureOptions &allowed,
                                uint8_t screen[kScreenBytes]);

#endif
