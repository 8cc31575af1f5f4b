// The nearest mix of a set's four colours: inside the solid they span, the
// colour itself; outside, the nearest point on its faces, edges or corners.
#include "dither/colour_mix.h"

#include "vz/vz_screen.h"

#include <cmath>
#include <cstring>

namespace {

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A candidate for the nearest mix: weights of the four codes and the
// squared distance by the metric.
struct Mix {
    float weights[4];
    float cost;
};

// Keeps mix in best when it lies closer.
void keepCloser(const Mix &mix, Mix &best)
{
    if (mix.cost < best.cost)
        best = mix;
}

// The squared distance of target from the mix of weights, by the metric.
float mixCost(const ColourSetModel &model, const float weights[4], const float target[3],
              const float metric[kMetricEntries])
{
    float d[3];
    for (int c = 0; c < 3; c++)
        d[c] = target[c] - weights[0] * model.linear[0][c] - weights[1] * model.linear[1][c] -
               weights[2] * model.linear[2][c] - weights[3] * model.linear[3][c];
    return metricNorm(metric, d);
}

// The nearest mixes of one code, of two (on the edge between them) and of
// three (on their face); each only when it lies within its edge or face.
void tryCorner(const ColourSetModel &model, unsigned a, const float target[3], const float metric[kMetricEntries],
               Mix &best)
{
    Mix mix = {{0, 0, 0, 0}, 0};
    mix.weights[a] = 1;
    mix.cost = mixCost(model, mix.weights, target, metric);
    keepCloser(mix, best);
}

void tryEdge(const ColourSetModel &model, unsigned a, unsigned b, const float target[3],
             const float metric[kMetricEntries], Mix &best)
{
    float edge[3], offset[3], metricEdge[3];
    for (int c = 0; c < 3; c++)
        edge[c] = model.linear[b][c] - model.linear[a][c], offset[c] = target[c] - model.linear[a][c];
    metricTimes(metric, edge, metricEdge);
    const float length = dot(edge, metricEdge);
    if (length <= 0)
        return;
    const float t = dot(offset, metricEdge) / length;
    if (t <= 0 || t >= 1)
        return;
    Mix mix = {{0, 0, 0, 0}, 0};
    mix.weights[a] = 1 - t, mix.weights[b] = t;
    mix.cost = mixCost(model, mix.weights, target, metric);
    keepCloser(mix, best);
}

void tryFace(const ColourSetModel &model, unsigned a, unsigned b, unsigned c, const float target[3],
             const float metric[kMetricEntries], Mix &best)
{
    float e1[3], e2[3], offset[3], m1[3], m2[3];
    for (int k = 0; k < 3; k++) {
        e1[k] = model.linear[b][k] - model.linear[a][k];
        e2[k] = model.linear[c][k] - model.linear[a][k];
        offset[k] = target[k] - model.linear[a][k];
    }
    metricTimes(metric, e1, m1);
    metricTimes(metric, e2, m2);
    const float n11 = dot(e1, m1), n12 = dot(e1, m2), n22 = dot(e2, m2);
    const float r1 = dot(offset, m1), r2 = dot(offset, m2);
    const float det = n11 * n22 - n12 * n12;
    if (det <= 1e-12f * n11 * n22)
        return;
    const float s = (r1 * n22 - r2 * n12) / det, t = (n11 * r2 - n12 * r1) / det;
    if (s <= 0 || t <= 0 || s + t >= 1)
        return;
    Mix mix = {{0, 0, 0, 0}, 0};
    mix.weights[a] = 1 - s - t, mix.weights[b] = s, mix.weights[c] = t;
    mix.cost = mixCost(model, mix.weights, target, metric);
    keepCloser(mix, best);
}

// The weights of the four codes whose mix is target itself; false when
// target lies outside what they mix (a weight below 0).
bool insideWeights(const ColourSetModel &model, const float target[3], float weights[4])
{
    float offset[3];
    for (int c = 0; c < 3; c++)
        offset[c] = target[c] - model.linear[0][c];
    float sum = 0;
    for (int k = 0; k < 3; k++)
        sum += weights[k + 1] = dot(model.toWeights[k], offset);
    weights[0] = 1 - sum;
    return weights[0] >= 0 && weights[1] >= 0 && weights[2] >= 0 && weights[3] >= 0;
}

} // namespace

void makeColourSetModel(unsigned colourSet, ColourSetModel &model)
{
    for (unsigned code = 0; code < 4; code++) {
        for (int c = 0; c < 3; c++)
            model.linear[code][c] = linearFromSrgb(VzMeasuredColours[colourSet][code][c]);
        labFromLinear(model.linear[code], model.lab[code]);
    }
    // The inverse of the matrix whose columns are colours 1, 2, 3 less
    // colour 0 (the four colours of either set span a solid).
    float e[3][3];
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++)
            e[r][k] = model.linear[k + 1][r] - model.linear[0][r];
    const float det = e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) -
                      e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                      e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
    for (int r = 0; r < 3; r++)
        for (int k = 0; k < 3; k++) {
            // Cofactor of e[k][r], divided by the determinant.
            const int r1 = (k + 1) % 3, r2 = (k + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            model.toWeights[r][k] = (e[r1][c1] * e[r2][c2] - e[r1][c2] * e[r2][c1]) / det;
        }
}

void mixFor(const ColourSetModel &model, const float target[3], float weights[4], float mixed[3],
            float lightnessWeight)
{
    if (insideWeights(model, target, weights)) {
        std::memcpy(mixed, target, 3 * sizeof(float));
        return;
    }
    // Outside: the nearest of the corners, the edges and the faces, by
    // CIELAB around the target with its L* counted lightnessWeight times. The nearest colour lies on a face that the
    // target sees, one opposite a code whose weight came out below 0 (the
    // metric is a linear change of coordinates, which keeps the weights), so
    // only corners, edges and faces that leave out such a code are tried.
    unsigned below = 0; // a bit per code whose weight is below 0
    for (unsigned code = 0; code < 4; code++)
        if (weights[code] < 0)
            below |= 1u << code;
    auto seen = [below](unsigned subset) { return (subset & below) != below; };
    float metric[kMetricEntries];
    const float floored[3] = {std::fmax(target[0], 0.0f), std::fmax(target[1], 0.0f), std::fmax(target[2], 0.0f)};
    if (lightnessWeight == 1) {
        labMetric(floored, metric);
    } else {
        float lightness[kMetricEntries], chroma[kMetricEntries];
        labMetricParts(floored, lightness, chroma);
        for (uint32_t k = 0; k < kMetricEntries; k++)
            metric[k] = lightnessWeight * lightness[k] + chroma[k];
    }
    Mix best = {{1, 0, 0, 0}, INFINITY};
    for (unsigned a = 0; a < 4; a++) {
        if (seen(1u << a))
            tryCorner(model, a, target, metric, best);
        for (unsigned b = a + 1; b < 4; b++) {
            if (seen(1u << a | 1u << b))
                tryEdge(model, a, b, target, metric, best);
            for (unsigned c = b + 1; c < 4; c++)
                if (seen(1u << a | 1u << b | 1u << c))
                    tryFace(model, a, b, c, target, metric, best);
        }
    }
    std::memcpy(weights, best.weights, sizeof best.weights);
    for (int c = 0; c < 3; c++)
        mixed[c] = weights[0] * model.linear[0][c] + weights[1] * model.linear[1][c] +
                   weights[2] * model.linear[2][c] + weights[3] * model.linear[3][c];
}

