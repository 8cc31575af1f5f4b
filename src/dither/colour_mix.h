// A colour set's colours as the picture modes use them, and the mix of them
// that comes nearest to a colour.
#ifndef RASTIK_DITHER_COLOUR_MIX_H
#define RASTIK_DITHER_COLOUR_MIX_H

#include "perception/perceptual.h"

#include <cstdint>

// A colour set's four colours in linear light and in CIELAB, and the matrix
// that takes a colour less colour 0 to the weights of colours 1, 2, 3 that
// mix it.
struct ColourSetModel {
    float linear[4][3];
    float lab[4][3];
    float toWeights[3][3];
};

// The measured colours of colourSet (0 or 1).
void makeColourSetModel(unsigned colourSet, ColourSetModel &model);

// How much more the L* difference counts than a* and b* in finding the
// nearest mix of a colour the set cannot mix, for a reference toned to the
// set (set_matching.h): a grey outside keeps its lightness and gives up its
// hue, so light stays above dark.
constexpr float kMixLightnessWeight = 16.0f;

// The weights (adding up to 1, none negative) of the set's colours whose
// linear-light mix is the colour nearest to target, by CIELAB around it
// (L* counted lightnessWeight times), that the four colours can mix; mixed
// receives that colour.
void mixFor(const ColourSetModel &model, const float target[3], float weights[4], float mixed[3],
            float lightnessWeight = 1);

#endif
