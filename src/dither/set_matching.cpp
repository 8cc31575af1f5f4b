// The nearest mix and the metric parts of every pixel of the area.
#include "dither/set_matching.h"

#include <cstring>

namespace {

// Copies pixel (fromU, fromV)'s mix and metric parts to pixel (u, v).
void copyPixel(SetMatching &m, uint32_t fromU, uint32_t fromV, uint32_t u, uint32_t v)
{
    std::memcpy(m.weights[v][u], m.weights[fromV][fromU], sizeof m.weights[v][u]);
    std::memcpy(m.mixed[v][u], m.mixed[fromV][fromU], sizeof m.mixed[v][u]);
    std::memcpy(m.lightnessMetric[v][u], m.lightnessMetric[fromV][fromU], sizeof m.lightnessMetric[v][u]);
    std::memcpy(m.chromaMetric[v][u], m.chromaMetric[fromV][fromU], sizeof m.chromaMetric[v][u]);
}

bool sameTarget(const ScreenReference &r, uint32_t u0, uint32_t v0, uint32_t u1, uint32_t v1)
{
    return std::memcmp(r.target[v0][u0], r.target[v1][u1], sizeof r.target[v0][u0]) == 0;
}

} // namespace

void prepareSetMatching(const ScreenReference &r, unsigned colourSet, SetMatching &matching, ColourMetric metric)
{
    matching.colourSet = colourSet;
    makeColourSetModel(colourSet, matching.model);
    // A pixel whose target is the one of the pixel to its left or above
    // (as an enlarged picture's are) takes that pixel's results, which are
    // the same.
    for (uint32_t v = 0; v < r.area.height; v++)
        for (uint32_t u = 0; u < r.area.width; u++) {
            if (u > 0 && sameTarget(r, u - 1, v, u, v)) {
                copyPixel(matching, u - 1, v, u, v);
                continue;
            }
            if (v > 0 && sameTarget(r, u, v - 1, u, v)) {
                copyPixel(matching, u, v - 1, u, v);
                continue;
            }
            mixFor(matching.model, r.target[v][u], matching.weights[v][u], matching.mixed[v][u]);
            if (metric == ColourMetric::ciede2000)
                ciede2000MetricParts(matching.mixed[v][u], matching.lightnessMetric[v][u],
                                     matching.chromaMetric[v][u]);
            else
                labMetricParts(matching.mixed[v][u], matching.lightnessMetric[v][u], matching.chromaMetric[v][u]);
        }
}
