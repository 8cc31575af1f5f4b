// The nearest mix and the metric parts of every pixel of the area.
#include "dither/set_matching.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Linear light from CIELAB (D65 white): the inverse of labFromLinear.
void linearFromLab(const float lab[3], float linear[3])
{
    constexpr float kKnee = 6.0f / 29.0f;
    auto inverse = [](float f) { return f > kKnee ? f * f * f : 3 * kKnee * kKnee * (f - 4.0f / 29.0f); };
    const float fy = (lab[0] + 16) / 116;
    const float x = 0.95047f * inverse(fy + lab[1] / 500), y = inverse(fy), z = 1.08883f * inverse(fy - lab[2] / 200);
    linear[0] = 3.2404542f * x - 1.5371385f * y - 0.4985314f * z;
    linear[1] = -0.9692660f * x + 1.8760108f * y + 0.0415560f * z;
    linear[2] = 0.0556434f * x - 0.2040259f * y + 1.0572252f * z;
}

// The lightness laid from the picture's range onto the set's.
struct ToneMap {
    float from, scale, low, high;
    bool same; // the picture's range lies within the set's: nothing changes
};

void toneColour(const ToneMap &map, const float in[3], float out[3])
{
    float lab[3];
    labFromLinear(in, lab);
    lab[0] = std::clamp(map.low + (lab[0] - map.from) * map.scale, map.low, map.high);
    linearFromLab(lab, out);
}

// The L* of the nearest mix of the grey of L* lightness.
float greyLanding(const ColourSetModel &model, float lightness)
{
    const float grey[3] = {lightness, 0, 0};
    float linear[3], weights[4], mixed[3], lab[3];
    linearFromLab(grey, linear);
    mixFor(model, linear, weights, mixed, kMixLightnessWeight);
    labFromLinear(mixed, lab);
    return lab[0];
}

ToneMap toneMapFor(const ScreenReference &r, const ColourSetModel &model)
{
    // The picture's L* by whole steps, counted over the area.
    constexpr unsigned kSteps = 101;
    uint32_t count[kSteps] = {};
    for (uint32_t v = 0; v < r.area.height; v++)
        for (uint32_t u = 0; u < r.area.width; u++) {
            float lab[3];
            labFromLinear(r.target[v][u], lab);
            count[static_cast<unsigned>(std::clamp(lab[0], 0.0f, 100.0f) + 0.5f)]++;
        }
    const uint32_t pixels = r.area.width * r.area.height, tail = pixels / 50;
    unsigned dark = 0, light = kSteps - 1;
    for (uint32_t seen = count[0]; seen <= tail && dark + 1 < kSteps;)
        seen += count[++dark];
    for (uint32_t seen = count[kSteps - 1]; seen <= tail && light > 0;)
        seen += count[--light];
    const float from = static_cast<float>(dark), to = static_cast<float>(std::max(dark, light));
    // The codes from darkest to lightest.
    unsigned order[4] = {0, 1, 2, 3};
    std::sort(order, order + 4, [&model](unsigned a, unsigned b) { return model.lab[a][0] < model.lab[b][0]; });
    // By whole steps, as the picture's range is, so that a picture of the
    // set's own colours is left as it is.
    float low = std::floor(model.lab[order[0]][0]), high = std::ceil(model.lab[order[3]][0]);
    if (from < low || to > high) {
        // The darkest code alone is a strong hue in either set: a grey of
        // its lightness is mixed lighter, and the range starts where it lands.
        low = std::max(low, greyLanding(model, low));
    }
    if (to - from > high - low)
        return {from, (high - low) / (to - from), low, high, false};
    // Narrower: moved only as far as it takes to lie within.
    const float shift = from < low ? low - from : to > high ? high - to : 0;
    return {from, 1, from + shift, to + shift, shift == 0};
}

// The lightness weight of the nearest mix of a colour (CIELAB) through the
// knee: darkWeight up to weightFull L*, falling to 1 at weightNone and above,
// and rising from lightFrom to lightWeight at lightFull; for a grey alone:
// falling to 1 as the chroma grows to kKneeGreyChroma.
float kneeWeight(const KneeShape &knee, const float lab[3])
{
    const float x = std::clamp((knee.weightNone - lab[0]) / (knee.weightNone - knee.weightFull), 0.0f, 1.0f);
    const float dull = std::clamp(1 - std::hypot(lab[1], lab[2]) / kKneeGreyChroma, 0.0f, 1.0f);
    float weight = 1 + (knee.darkWeight - 1) * x * dull;
    if (knee.lightWeight > 1) {
        const float light = std::clamp((lab[0] - knee.lightFrom) / (knee.lightFull - knee.lightFrom), 0.0f, 1.0f);
        weight += (knee.lightWeight - 1) * light * dull;
    }
    return weight;
}

// The colour in through the knee; returns the mix's lightness weight for it.
float kneeColour(const KneeShape &knee, const float in[3], float out[3])
{
    float lab[3];
    labFromLinear(in, lab);
    if (lab[0] < knee.top) {
        const float x = std::max(lab[0], 0.0f) / knee.top;
        lab[0] = knee.floor + (knee.top - knee.floor) * std::pow(x, knee.power);
        linearFromLab(lab, out);
    } else {
        std::memcpy(out, in, 3 * sizeof(float));
    }
    return kneeWeight(knee, lab);
}

// The reference's targets through the knee. Its blurred units are the
// picture's as they stand: only the search and the measures read them, and
// neither works on a screen made through the knee.
void kneeReference(const ScreenReference &r, const KneeShape &knee, ScreenReference &toned)
{
    toned.area = r.area, toned.viewWidth = r.viewWidth, toned.viewHeight = r.viewHeight;
    for (uint32_t v = 0; v < r.area.height; v++)
        for (uint32_t u = 0; u < r.area.width; u++)
            kneeColour(knee, r.target[v][u], toned.target[v][u]);
    std::memcpy(toned.blurred, r.blurred, sizeof toned.blurred);
}

// The reference's blurred units and targets, toned.
void toneReference(const ScreenReference &r, const ColourSetModel &model, ScreenReference &toned)
{
    const ToneMap map = toneMapFor(r, model);
    toned.area = r.area, toned.viewWidth = r.viewWidth, toned.viewHeight = r.viewHeight;
    if (map.same)
        std::memcpy(toned.target, r.target, sizeof toned.target);
    else
        for (uint32_t v = 0; v < r.area.height; v++)
            for (uint32_t u = 0; u < r.area.width; u++)
                toneColour(map, r.target[v][u], toned.target[v][u]);
    // The blurred units also brought within what the set mixes, so that the
    // search, which comes closer to them, is not drawn to trade lightness for
    // a hue it cannot reach.
    for (uint32_t y = 0; y < r.viewHeight; y++)
        for (uint32_t x = 0; x < r.viewWidth; x++) {
            const float in[3] = {r.blurred[0][y][x], r.blurred[1][y][x], r.blurred[2][y][x]};
            float out[3], weights[4], mixed[3];
            if (map.same)
                std::memcpy(out, in, sizeof out);
            else
                toneColour(map, in, out);
            mixFor(model, out, weights, mixed, kMixLightnessWeight);
            for (int c = 0; c < 3; c++)
                toned.blurred[c][y][x] = mixed[c];
        }
}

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

void startSetMatching(const ScreenReference &r, unsigned colourSet, SetMatching &matching, ColourMetric metric,
                      ScreenReference *toned, Toning toning)
{
    matching.colourSet = colourSet;
    matching.metric = metric;
    makeColourSetModel(colourSet, matching.model);
    float low = matching.model.lab[0][0], high = low;
    for (unsigned code = 1; code < 4; code++)
        low = std::min(low, matching.model.lab[code][0]), high = std::max(high, matching.model.lab[code][0]);
    matching.throughKnee = toned != nullptr && toning == Toning::darkKnee;
    matching.noneByLightness = toned != nullptr && toning == Toning::toSet;
    matching.isToned = matching.noneByLightness && high - low >= kLeastToneSpan;
    if (matching.isToned)
        toneReference(r, matching.model, *toned);
    if (matching.throughKnee)
        kneeReference(r, kKneeShapes[colourSet], *toned);
    matching.source = matching.isToned || matching.throughKnee ? toned : &r;
}

void matchSetRows(const ScreenReference &r, SetMatching &matching, uint32_t first, uint32_t end)
{
    const bool knee = matching.throughKnee;
    const KneeShape &shape = kKneeShapes[matching.colourSet];
    const float mixWeight = matching.isToned ? kMixLightnessWeight : 1;
    // A pixel whose target is the one of the pixel to its left or above
    // (as an enlarged picture's are) takes that pixel's results, which are
    // the same.
    for (uint32_t v = first; v < end; v++)
        for (uint32_t u = 0; u < r.area.width; u++) {
            if (u > 0 && sameTarget(r, u - 1, v, u, v)) {
                copyPixel(matching, u - 1, v, u, v);
                continue;
            }
            if (v > first && sameTarget(r, u, v - 1, u, v)) {
                copyPixel(matching, u, v - 1, u, v);
                continue;
            }
            const float *target = matching.source->target[v][u];
            float lab[3];
            if (knee)
                labFromLinear(target, lab);
            mixFor(matching.model, target, matching.weights[v][u], matching.mixed[v][u],
                   knee ? kneeWeight(shape, lab) : mixWeight);
            if (matching.metric == ColourMetric::ciede2000)
                ciede2000MetricParts(matching.mixed[v][u], matching.lightnessMetric[v][u],
                                     matching.chromaMetric[v][u]);
            else
                labMetricParts(matching.mixed[v][u], matching.lightnessMetric[v][u], matching.chromaMetric[v][u]);
        }
}

void prepareSetMatching(const ScreenReference &r, unsigned colourSet, SetMatching &matching, ColourMetric metric,
                        ScreenReference *toned, Toning toning)
{
    startSetMatching(r, colourSet, matching, metric, toned, toning);
    matchSetRows(r, matching, 0, r.area.height);
}
