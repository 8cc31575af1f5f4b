// What every method of one colour set works from: the set's colours, and for
// every screen pixel of the reference's area the mix of them nearest to its
// target and the two parts of CIELAB's metric around that mix.
#ifndef RASTIK_DITHER_SET_MATCHING_H
#define RASTIK_DITHER_SET_MATCHING_H

#include "dither/colour_mix.h"
#include "perception/screen_reference.h"

struct SetMatching {
    unsigned colourSet;
    ColourSetModel model;
    float weights[kScreenHeight][kScreenWidth][4];
    float mixed[kScreenHeight][kScreenWidth][3];
    float lightnessMetric[kScreenHeight][kScreenWidth][kMetricEntries];
    float chromaMetric[kScreenHeight][kScreenWidth][kMetricEntries];
};

// The metric parts are taken by metric: CIELAB's, or CIEDE2000's.
void prepareSetMatching(const ScreenReference &reference, unsigned colourSet, SetMatching &matching,
                        ColourMetric metric = ColourMetric::cielab);

#endif
