// The methods none, ordered and diffuse; search refines diffuse's screen.
#include "image/dither.h"

#include "image/search.h"

#include <cmath>
#include <cstring>

namespace {

// A screen's worth of colour codes, (0, 0) the top-left of the area.
using AreaCodes = uint8_t[kScreenHeight][kScreenWidth];

// Solves the n x n system a x = b (n at most 3) by elimination with row
// exchanges; false when it is singular.
bool solveSmall(float a[3][3], float b[3], uint32_t n, float x[3])
{
    for (uint32_t col = 0; col < n; col++) {
        uint32_t pivot = col;
        // The row with the largest entry in this column becomes the pivot, so no factor below
        // exceeds 1 in size and rounding errors stay small.
        for (uint32_t row = col + 1; row < n; row++)
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col]))
                pivot = row;
        // Two colours that coincide give an edge of zero length and so a column of zeros, which
        // ends here before anything is divided by it.
        if (std::fabs(a[pivot][col]) < 1e-12f)
            return false;
        if (pivot != col) {
            // The right side moves together with its row, so each equation stays whole. Both a and
            // b are overwritten by the elimination.
            for (uint32_t k = 0; k < n; k++)
                std::swap(a[col][k], a[pivot][k]);
            std::swap(b[col], b[pivot]);
        }
        for (uint32_t row = col + 1; row < n; row++) {
            const float factor = a[row][col] / a[col][col];
            for (uint32_t k = col; k < n; k++)
                a[row][k] -= factor * a[col][k];
            b[row] -= factor * b[col];
        }
    }
    // Back substitution from the last unknown up, since row i needs the x[k] with k > i. The test
    // before the decrement lets the unsigned index stop after 0.
    for (uint32_t i = n; i-- > 0;) {
        float sum = b[i];
        for (uint32_t k = i + 1; k < n; k++)
            sum -= a[i][k] * x[k];
        x[i] = sum / a[i][i];
    }
    return true;
}

// The colour nearest to target by metric on the face of the set's colours
// that subset (a bit per code) spans. Returns false when that nearest colour
// lies outside the face; else fills weights and returns the squared
// distance in cost.
bool nearestOnFace(const ColourSetModel &model, unsigned subset, const float target[3],
                   const float metric[kMetricEntries], float weights[4], float &cost)
{
    // At least one bit of subset must be set, because codes[0] is read as the origin. Subset 1011
    // in binary gives codes 0, 1 and 3: origin 0 and two edges.
    unsigned codes[4], count = 0;
    for (unsigned code = 0; code < 4; code++)
        if (subset & 1u << code)
            codes[count++] = code;
    const float *origin = model.linear[codes[0]];
    float edges[3][3]; // edge k: colour codes[k + 1] less the origin
    const uint32_t n = count - 1;
    for (uint32_t k = 0; k < n; k++)
        for (int c = 0; c < 3; c++)
            edges[k][c] = model.linear[codes[k + 1]][c] - origin[c];
    // Normal equations: (E^T M E) mu = E^T M (target - origin).
    float normal[3][3], right[3], mu[3] = {0, 0, 0};
    const float offset[3] = {target[0] - origin[0], target[1] - origin[1], target[2] - origin[2]};
    float metricOffset[3];
    metricTimes(metric, offset, metricOffset);
    // Lengths and angles are measured through metric, so the solution is the point that metric
    // calls nearest, not the nearest one in plain linear light.
    for (uint32_t i = 0; i < n; i++) {
        float metricEdge[3];
        metricTimes(metric, edges[i], metricEdge);
        for (uint32_t j = 0; j < n; j++)
            normal[j][i] = edges[j][0] * metricEdge[0] + edges[j][1] * metricEdge[1] + edges[j][2] * metricEdge[2];
        right[i] = edges[i][0] * metricOffset[0] + edges[i][1] * metricOffset[1] + edges[i][2] * metricOffset[2];
    }
    // A single colour has no edges: there is nothing to solve, the point is the colour itself with
    // weight 1, and the tests below pass. That gives mixFor a result even when every larger face
    // fails.
    if (n > 0 && !solveSmall(normal, right, n, mu))
        return false;
    // Rounding can leave a weight just under zero for a target on the rim of a face. Such a weight
    // is let through here, and mixFor raises it to zero.
    constexpr float kSlack = 1e-5f;
    float point[3] = {origin[0], origin[1], origin[2]};
    float originWeight = 1;
    for (unsigned code = 0; code < 4; code++)
        weights[code] = 0;
    for (uint32_t k = 0; k < n; k++) {
        // A negative weight puts the point outside this face. The nearest mix then lies on a
        // smaller face, which mixFor tries as a subset of its own.
        if (mu[k] < -kSlack)
            return false;
        weights[codes[k + 1]] = mu[k];
        // The origin takes what the others leave of 1: with mu 0.25 and 0.5 its weight is 0.25.
        originWeight -= mu[k];
        for (int c = 0; c < 3; c++)
            point[c] += mu[k] * edges[k][c];
    }
    if (originWeight < -kSlack)
        return false;
    weights[codes[0]] = originWeight;
    cost = metricDistance(metric, target, point);
    return true;
}

// Bayer's 4 x 4 threshold pattern.
constexpr uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// Each pixel is matched on its own, by CIELAB distance, and passes no error on. The strict
// comparison leaves a tie with the lower code.
void matchNearest(const ScreenReference &r, const ColourSetModel &model, AreaCodes codes)
{
    for (uint32_t v = 0; v < r.area.height; v++)
        for (uint32_t u = 0; u < r.area.width; u++) {
            float lab[3];
            labFromLinear(r.target[v][u], lab);
            unsigned best = 0;
            for (unsigned code = 1; code < 4; code++)
                if (labDistanceSquared(lab, model.lab[code]) < labDistanceSquared(lab, model.lab[best]))
                    best = code;
            codes[v][u] = static_cast<uint8_t>(best);
        }
}

// Over an even patch each colour fills about its weight's share of the 16 pattern cells. A darkest
// colour of weight 0.25 lies above the thresholds of cells 0 to 3 (3.5 / 16 = 0.219) but not of
// cell 4 (0.281), so it gets 4 of 16.
void matchOrdered(const ScreenReference &r, const ColourSetModel &model, AreaCodes codes)
{
    // The codes from darkest to lightest: a pattern cell's threshold picks
    // from the mix's weights in that order, so dark pixels sit where the
    // threshold is low.
    unsigned order[4] = {0, 1, 2, 3};
    for (unsigned i = 1; i < 4; i++)
        for (unsigned j = i; j > 0 && model.lab[order[j]][0] < model.lab[order[j - 1]][0]; j--)
            std::swap(order[j], order[j - 1]);
    for (uint32_t v = 0; v < r.area.height; v++)
        for (uint32_t u = 0; u < r.area.width; u++) {
            float weights[4], mixed[3];
            mixFor(model, r.target[v][u], weights, mixed);
            // The half keeps thresholds between 1/32 and 31/32, so a colour of weight 0 is not
            // picked by the first cell and one of weight 1 is picked by all.
            const float threshold = (kBayer[v % 4][u % 4] + 0.5f) / 16.0f;
            float cumulative = 0;
            // The lightest colour stands if rounding keeps the running sum from passing the
            // threshold.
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

// The error is taken against the mix, not the target: the screen's colours can average to the mix,
// so a target beyond their reach does not pile up error that smears over its neighbours.
void matchDiffused(const ScreenReference &r, const ColourSetModel &model, AreaCodes codes)
{
    // Errors of this row and the next, one entry of slack at either end.
    float error[2][kScreenWidth + 2][3];
    std::memset(error, 0, sizeof error);
    for (uint32_t v = 0; v < r.area.height; v++) {
        float (*here)[3] = error[v % 2];
        float (*next)[3] = error[(v + 1) % 2];
        // This buffer still holds the errors used up by the row before, so it must be cleared
        // before it collects the next row's.
        std::memset(next, 0, sizeof error[0]);
        const bool forward = v % 2 == 0;
        for (uint32_t i = 0; i < r.area.width; i++) {
            // Odd rows run right to left, which keeps the error from drifting one way. With a
            // width of 128, an odd row starts at u = 127, at = 128, with ahead 127 and behind 129,
            // the last entry of slack. What falls into the slack is not read.
            const uint32_t u = forward ? i : r.area.width - 1 - i;
            const uint32_t at = u + 1;
            const uint32_t ahead = forward ? at + 1 : at - 1, behind = forward ? at - 1 : at + 1;
            float weights[4], mixed[3], metric[kMetricEntries];
            mixFor(model, r.target[v][u], weights, mixed);
            // The metric is taken at the mix and serves all four comparisons, so the distances can
            // be compared with each other.
            labMetric(mixed, metric);
            const float wanted[3] = {mixed[0] + here[at][0], mixed[1] + here[at][1], mixed[2] + here[at][2]};
            unsigned best = 0;
            float bestDistance = metricDistance(metric, wanted, model.linear[0]);
            for (unsigned code = 1; code < 4; code++) {
                const float distance = metricDistance(metric, wanted, model.linear[code]);
                if (distance < bestDistance)
                    bestDistance = distance, best = code;
            }
            codes[v][u] = static_cast<uint8_t>(best);
            for (int c = 0; c < 3; c++) {
                // The four shares add up to 1, so the whole error is passed on: 0.16 splits into
                // 0.07 ahead, 0.03, 0.05 and 0.01 below.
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
    switch (method) {
    case DitherMethod::none:
        return "none";
    case DitherMethod::ordered:
        return "ordered";
    case DitherMethod::diffuse:
        return "diffuse";
    case DitherMethod::search:
        return "search";
    }
    return "";
}

// Both forms of each colour are kept because mixes add up in linear light, while nearness and
// lightness order are judged in CIELAB. colourSet indexes the table unchecked.
void makeColourSetModel(unsigned colourSet, ColourSetModel &model)
{
    for (unsigned code = 0; code < 4; code++) {
        for (int c = 0; c < 3; c++)
            model.linear[code][c] = linearFromSrgb(VzMeasuredColours[colourSet][code][c]);
        labFromLinear(model.linear[code], model.lab[code]);
    }
}

// Finds the mix of the four colours nearest to target by trying each of the 15 non-empty subsets
// as a face and keeping the cheapest.
void mixFor(const ColourSetModel &model, const float target[3], float weights[4], float mixed[3])
{
    float metric[kMetricEntries];
    // Negative light is raised to zero for the metric only; the distance is still measured from
    // the target as given.
    const float floored[3] = {std::fmax(target[0], 0.0f), std::fmax(target[1], 0.0f), std::fmax(target[2], 0.0f)};
    labMetric(floored, metric);
    float bestCost = INFINITY;
    for (unsigned subset = 1; subset < 16; subset++) {
        float faceWeights[4], cost;
        if (nearestOnFace(model, subset, target, metric, faceWeights, cost) && cost < bestCost) {
            bestCost = cost;
            std::memcpy(weights, faceWeights, sizeof faceWeights);
        }
    }
    // Weights within the slack below zero become 0, and dividing by the sum makes them add up to 1
    // again, as matchOrdered's running sum needs.
    float sum = 0;
    for (unsigned code = 0; code < 4; code++)
        sum += weights[code] = std::fmax(weights[code], 0.0f);
    for (int c = 0; c < 3; c++) {
        mixed[c] = 0;
        for (unsigned code = 0; code < 4; code++)
            mixed[c] += weights[code] / sum * model.linear[code][c];
    }
    for (unsigned code = 0; code < 4; code++)
        weights[code] /= sum;
}

void ditherScreen(const ScreenReference &r, unsigned colourSet, DitherMethod method, uint8_t screen[kScreenBytes],
                  float lightnessWeight)
{
    ColourSetModel model;
    makeColourSetModel(colourSet, model);
    // Static, so calls must not overlap. Entries outside the area may be left from an earlier
    // call, and the packing loop below does not read them.
    static AreaCodes codes;
    switch (method) {
    case DitherMethod::none:
        matchNearest(r, model, codes);
        break;
    case DitherMethod::ordered:
        matchOrdered(r, model, codes);
        break;
    case DitherMethod::diffuse:
        matchDiffused(r, model, codes);
        break;
    case DitherMethod::search:
        // The search starts from the ordered screen, which refineCodes then changes in place.
        matchOrdered(r, model, codes);
        refineCodes(r, model, lightnessWeight, codes);
        break;
    }
    // Pixels outside the area keep code 0. The codes count from the area's corner, hence the
    // offsets below.
    std::memset(screen, 0, kScreenBytes);
    for (uint32_t v = 0; v < r.area.height; v++)
        for (uint32_t u = 0; u < r.area.width; u++)
            setScreenPixel(screen, r.area.left + u, r.area.top + v, codes[v][u]);
}
