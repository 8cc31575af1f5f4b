// The nearest mix and the metric parts of every pixel of the area.
#include "dither/set_matching.h"

void prepareSetMatching(const ScreenReference &r, unsigned colourSet, SetMatching &matching)
{
    matching.colourSet = colourSet;
    makeColourSetModel(colourSet, matching.model);
    for (uint32_t v = 0; v < r.area.height; v++)
        for (uint32_t u = 0; u < r.area.width; u++)
        {
            mixFor(matching.model, r.target[v][u], matching.weights[v][u], matching.mixed[v][u]);
            labMetricParts(matching.mixed[v][u], matching.lightnessMetric[v][u], matching.chromaMetric[v][u]);
        }
}
