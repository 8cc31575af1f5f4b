// The methods none, ordered and diffuse, the search started from ordered, and
// what they share for a set.
#include "dither/dither.h"

#include "perception/perceptual.h"

#include <cmath>
#include <cstring>

namespace {

} // namespace

unsigned barCode(unsigned colourSet)
{
    unsigned darkest = 0;
    float least = 2.0f;
    for (unsigned code = 0; code < 4; code++) {
        const uint8_t *rgb = VzMeasuredColours[colourSet][code];
        const float y = 0.2126f * linearFromSrgb(rgb[0]) + 0.7152f * linearFromSrgb(rgb[1]) +
                        0.0722f * linearFromSrgb(rgb[2]);
        if (y < least)
            least = y, darkest = code;
    }
    return darkest;
}

namespace {

// The screen of the area's codes: the set's darkest colour around the area
// (the bars of fit).
void packArea(const ScreenReference &r, unsigned colourSet, const AreaCodes codes, uint8_t screen[kScreenBytes])
{
    const unsigned bar = barCode(colourSet);
    std::memset(screen, static_cast<int>(bar * 0x55), kScreenBytes);
    for (uint32_t v = 0; v < r.area.height; v++)
        for (uint32_t u = 0; u < r.area.width; u++)
            setScreenPixel(screen, r.area.left + u, r.area.top + v, codes[v][u]);
}

// Bayer's 4 x 4 threshold pattern.
constexpr uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The squared CIELAB difference of target and colour, with the L*
// difference counted kPlainLightnessWeight times and the a*-b* difference
// less for a target near grey (of chroma below kPlainGreyChroma): what tells
// the set's colours apart for a grey is their lightness.
float plainDistance(const float target[3], const float colour[3])
{
    const float l = target[0] - colour[0], da = target[1] - colour[1], db = target[2] - colour[2];
    const float chroma = target[1] * target[1] + target[2] * target[2];
    const float hue = std::fmin(1.0f, chroma / (kPlainGreyChroma * kPlainGreyChroma));
    return kPlainLightnessWeight * l * l + hue * (da * da + db * db);
}

void matchNearest(const ScreenReference &r, const SetMatching &matching, AreaCodes codes)
{
    for (uint32_t v = 0; v < r.area.height; v++)
        for (uint32_t u = 0; u < r.area.width; u++) {
            float lab[3];
            labFromLinear(r.target[v][u], lab);
            const ColourSetModel &model = matching.model;
            unsigned best = 0;
            if (matching.noneByLightness) {
                for (unsigned code = 1; code < 4; code++)
                    if (plainDistance(lab, model.lab[code]) < plainDistance(lab, model.lab[best]))
                        best = code;
            } else {
                for (unsigned code = 1; code < 4; code++)
                    if (labDistanceSquared(lab, model.lab[code]) < labDistanceSquared(lab, model.lab[best]))
                        best = code;
            }
            codes[v][u] = static_cast<uint8_t>(best);
        }
}

void matchOrdered(const ScreenReference &r, const SetMatching &matching, AreaCodes codes)
{
    const ColourSetModel &model = matching.model;
    // The codes from darkest to lightest: a pattern cell's threshold picks
    // from the mix's weights in that order, so dark pixels sit where the
    // threshold is low.
    unsigned order[4] = {0, 1, 2, 3};
    for (unsigned i = 1; i < 4; i++)
        for (unsigned j = i; j > 0 && model.lab[order[j]][0] < model.lab[order[j - 1]][0]; j--)
            std::swap(order[j], order[j - 1]);
    for (uint32_t v = 0; v < r.area.height; v++)
        for (uint32_t u = 0; u < r.area.width; u++) {
            const float *weights = matching.weights[v][u];
            const float threshold = (kBayer[v % 4][u % 4] + 0.5f) / 16.0f;
            float cumulative = 0;
            unsigned chosen = order[3];
            for (unsigned k = 0; k < 4; k++) {
                cumulative += weights[order[k]];
                if (cumulative > threshold) {
                    chosen = order[k];
                    break;
                }
            }
            codes[v][u] = static_cast<uint8_t>(chosen);
        }
}

// Floyd-Steinberg's shares of a pixel's error: ahead on its row, and behind,
// straight below and ahead on the next row.
constexpr float kAhead = 7.0f / 16, kBelowBehind = 3.0f / 16, kBelow = 5.0f / 16, kBelowAhead = 1.0f / 16;

void matchDiffused(const ScreenReference &r, const SetMatching &matching, AreaCodes codes)
{
    const ColourSetModel &model = matching.model;
    // Errors of this row and the next, one entry of slack at either end.
    float error[2][kScreenWidth + 2][3];
    std::memset(error, 0, sizeof error);
    for (uint32_t v = 0; v < r.area.height; v++) {
        float (*here)[3] = error[v % 2];
        float (*next)[3] = error[(v + 1) % 2];
        std::memset(next, 0, sizeof error[0]);
        const bool forward = v % 2 == 0;
        for (uint32_t i = 0; i < r.area.width; i++) {
            const uint32_t u = forward ? i : r.area.width - 1 - i;
            const uint32_t at = u + 1;
            const uint32_t ahead = forward ? at + 1 : at - 1, behind = forward ? at - 1 : at + 1;
            // The colour nearest in linear light to the mix and the error
            // carried so far: that keeps the carried error, and so the mean
            // colour, within bounds (choosing by CIELAB lets the error grow
            // where CIELAB weighs it little, and measures worse).
            const float *mixed = matching.mixed[v][u];
            const float wanted[3] = {mixed[0] + here[at][0], mixed[1] + here[at][1], mixed[2] + here[at][2]};
            unsigned best = 0;
            float bestDistance = INFINITY;
            for (unsigned code = 0; code < 4; code++) {
                const float d[3] = {wanted[0] - model.linear[code][0], wanted[1] - model.linear[code][1],
                                    wanted[2] - model.linear[code][2]};
                const float distance = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
                if (distance < bestDistance)
                    bestDistance = distance, best = code;
            }
            codes[v][u] = static_cast<uint8_t>(best);
            for (int c = 0; c < 3; c++) {
                const float e = wanted[c] - model.linear[best][c];
                here[ahead][c] += kAhead * e;
                next[behind][c] += kBelowBehind * e;
                next[at][c] += kBelow * e;
                next[ahead][c] += kBelowAhead * e;
            }
        }
    }
}

} // namespace

const char *ditherMethodName(DitherMethod method)
{
    const unsigned index = static_cast<unsigned>(method);
    return index < kDitherMethods ? kDitherMethodNames[index] : "";
}

void matchScreen(const ScreenReference &, DitherWork &work, DitherMethod method, float lightnessWeight,
                 uint8_t screen[kScreenBytes])
{
    const SetMatching &matching = work.matching;
    const ScreenReference &r = *matching.source;
    AreaCodes &codes = work.codes;
    switch (method) {
    case DitherMethod::none:
        matchNearest(r, matching, codes);
        break;
    case DitherMethod::ordered:
        matchOrdered(r, matching, codes);
        break;
    case DitherMethod::diffuse:
        matchDiffused(r, matching, codes);
        break;
    case DitherMethod::search:
        matchOrdered(r, matching, codes);
        startSearch(work.search, r, matching, codes);
        searchAtWeight(work.search, lightnessWeight, codes);
        break;
    }
    packArea(r, work.matching.colourSet, codes, screen);
}

void continueSearch(const ScreenReference &r, DitherWork &work, float lightnessWeight, uint8_t screen[kScreenBytes])
{
    searchAtWeight(work.search, lightnessWeight, work.codes);
    packArea(r, work.matching.colourSet, work.codes, screen);
}

void searchOnFrom(DitherWork &work, float lightnessWeight, float fidelity, uint8_t screen[kScreenBytes])
{
    const ScreenReference &r = *work.matching.source;
    for (uint32_t v = 0; v < r.area.height; v++)
        for (uint32_t u = 0; u < r.area.width; u++)
            work.codes[v][u] = static_cast<uint8_t>(screenPixel(screen, r.area.left + u, r.area.top + v));
    startSearch(work.search, r, work.matching, work.codes);
    searchAtWeight(work.search, lightnessWeight, work.codes, fidelity);
    packArea(r, work.matching.colourSet, work.codes, screen);
}

void ditherScreen(const ScreenReference &r, unsigned colourSet, DitherMethod method, DitherWork &work,
                  uint8_t screen[kScreenBytes], float lightnessWeight, ScreenReference *toned)
{
    // Toned whole, diffusion lost by eye on the held-out pictures (5 to 7):
    // the toning is for the plain method alone, the dark knee for the others
    // (where the set's knee takes them: an ordered pattern it leaves out
    // works as -p makes it).
    const bool asCandidate = method == DitherMethod::ordered && !kKneeShapes[colourSet].ordered;
    prepareSetMatching(r, colourSet, work.matching, ColourMetric::cielab, asCandidate ? nullptr : toned,
                       method == DitherMethod::none ? Toning::toSet : Toning::darkKnee);
    matchScreen(r, work, method, lightnessWeight, screen);
}
