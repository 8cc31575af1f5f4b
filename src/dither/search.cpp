// Pixel-by-pixel search against the blurred reference, worked at the
// screen's resolution.
//
// Let g_i be screen pixel i's block after the blur, e the blurred screen less
// the blurred reference, M the metric. With M taken as constant over a
// pixel's reach, changing pixel i's colour by d changes the sum
// sum_j e_j^T M e_j by
//     2 d^T M q_i + (g_i . g_i) d^T M d,   where q_i = sum_j g_i(j) e_j,
// and afterwards every q_k grows by (g_i . g_k) d. The blur and the blocks
// are separable, so g_i . g_k is the product of the overlaps of the two
// pixels' reaches across and down, which are worked out once (with the
// blur's mirrored edges). A trial then costs a few products, a change an
// update of the neighbours whose reaches overlap.
#include "dither/search.h"

#include "base/vector_body.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Sweeps over the screen at most at one weight.
constexpr int kMaxSweeps = 12;
// A trial must lower the sum by this share of its own square term, so that
// rounding cannot make a change and its undoing both look like gains.
constexpr float kMargin = 1e-3f;
// Exchanges are tried with the neighbours this far away, across and down.
constexpr int kSwapReach = 1;

// The reach of the block [start, start + length) on a line of n units.
void measureReach(uint32_t start, uint32_t length, uint32_t n, Reach &reach)
{
    measureBlurReach(blurKernel(), kBlurRadius, start, length, n, reach.first, reach.count, reach.weight);
}

float overlap(const Reach &a, const Reach &b)
{
    return blurReachOverlap(a.first, a.count, a.weight, b.first, b.count, b.weight);
}

void measureOverlaps(SearchState &s)
{
    for (uint32_t u = 0; u < s.width; u++)
        measureReach(kUnitsAcross * u, kUnitsAcross, s.viewWidth, s.across[u]);
    for (uint32_t v = 0; v < s.height; v++)
        measureReach(kUnitsDown * v, kUnitsDown, s.viewHeight, s.down[v]);
    // The run of pixels around the middle whose reaches all look alike.
    auto inner = [&s](uint32_t u, uint32_t like) {
        const Reach &a = s.across[u], &b = s.across[like];
        return int64_t{a.first} == int64_t{kUnitsAcross} * u - kBlurRadius && a.count == kReachAcross &&
               b.count == kReachAcross && std::memcmp(a.weight, b.weight, kReachAcross * sizeof(float)) == 0;
    };
    const uint32_t middle = s.width / 2;
    s.innerFirst = s.innerEnd = middle;
    if (inner(middle, middle)) {
        while (s.innerFirst > 0 && inner(s.innerFirst - 1, middle))
            s.innerFirst--;
        s.innerEnd = middle + 1;
        while (s.innerEnd < s.width && inner(s.innerEnd, middle))
            s.innerEnd++;
    }
    for (uint32_t u = 0; u < s.width; u++)
        for (int o = -kNeighboursAcross; o <= kNeighboursAcross; o++) {
            const int64_t other = int64_t{u} + o;
            s.overlapAcross[u][o + kNeighboursAcross] =
                other >= 0 && other < s.width ? overlap(s.across[u], s.across[other]) : 0.0f;
        }
    for (uint32_t v = 0; v < s.height; v++)
        for (int o = -kNeighboursDown; o <= kNeighboursDown; o++) {
            const int64_t other = int64_t{v} + o;
            s.overlapDown[v][o + kNeighboursDown] =
                other >= 0 && other < s.height ? overlap(s.down[v], s.down[other]) : 0.0f;
        }
}

// The blurred screen of codes less the blurred reference, unit by unit.
void measureError(const ScreenReference &r, const ColourSetModel &model,
                  const uint8_t codes[kScreenHeight][kScreenWidth], SearchState &s)
{
    for (int c = 0; c < 3; c++) {
        ViewPlane &shown = s.error[c];
        for (uint32_t y = 0; y < s.viewHeight; y += kUnitsDown) // the rows blurring reads
            for (uint32_t x = 0; x < s.viewWidth; x++)
                shown[y][x] = model.linear[codes[y / kUnitsDown][x / kUnitsAcross]][c];
        blurPlane(shown, shown, s.blurRows, s.viewWidth, s.viewHeight, kUnitsDown, s.vectors);
        for (uint32_t y = 0; y < s.viewHeight; y++)
            for (uint32_t x = 0; x < s.viewWidth; x++)
                shown[y][x] -= r.blurred[c][y][x];
    }
}

// Row y's sums of the error through the reach of each pixel across.
void gatherRow(const SearchState &s, const float *error, float *out)
{
    auto gatherOne = [&s, error](uint32_t u) {
        const Reach &reach = s.across[u];
        float sum = 0;
        for (uint32_t i = 0; i < reach.count; i++)
            sum += reach.weight[i] * error[reach.first + i];
        return sum;
    };
    for (uint32_t u = 0; u < s.innerFirst; u++)
        out[u] = gatherOne(u);
    // The inner pixels side by side, each sum still taken in the order of
    // its reach: with the row split into its even and odd units, unit
    // 2u - kBlurRadius + i of pixel u lies at u + (i - kBlurRadius) / 2 in
    // one of the halves, so every step reads a run of values.
    static_assert(kUnitsAcross == 2 && kBlurRadius % 2 == 1, "the inner reach starts on an odd unit");
    if (s.innerFirst < s.innerEnd) {
        constexpr uint32_t kSlack = kBlurRadius / 2 + 1; // halves' entries before unit 0
        float even[kViewWidth / 2 + 2 * kSlack], odd[kViewWidth / 2 + 2 * kSlack];
        const uint32_t lowest = kUnitsAcross * s.innerFirst - kBlurRadius;
        const uint32_t highest = kUnitsAcross * (s.innerEnd - 1) - kBlurRadius + kReachAcross; // past the last
        for (uint32_t k = lowest / 2; k < (highest + 1) / 2; k++)
            even[k + kSlack] = error[2 * k], odd[k + kSlack] = error[2 * k + 1];
        const float *weight = s.across[s.innerFirst].weight;
        const uint32_t count = s.innerEnd - s.innerFirst;
        float sums[kScreenWidth] = {};
        for (uint32_t i = 0; i < kReachAcross; i++) {
            // Unit 2u - kBlurRadius + i: odd when i is even.
            const int offset = (static_cast<int>(i) - kBlurRadius - (i % 2 == 0 ? 1 : 0)) / 2;
            const float *__restrict from =
                (i % 2 == 0 ? odd : even) + (static_cast<int>(kSlack + s.innerFirst) + offset);
            const float w = weight[i];
            for (uint32_t k = 0; k < count; k++)
                sums[k] += w * from[k];
        }
        for (uint32_t k = 0; k < count; k++)
            out[s.innerFirst + k] = sums[k];
    }
    for (uint32_t u = std::max(s.innerEnd, s.innerFirst); u < s.width; u++)
        out[u] = gatherOne(u);
}

// q_i for every pixel: the error gathered through its reach, first along the
// rows, then down (all the pixels of a row of the screen side by side).
void gatherError(SearchState &s)
{
    float (*rows)[kScreenWidth] = s.gatheredRows;
    for (int c = 0; c < 3; c++) {
        for (uint32_t y = 0; y < s.viewHeight; y++)
            gatherRow(s, s.error[c][y], rows[y]);
        for (uint32_t v = 0; v < s.height; v++) {
            const Reach &reach = s.down[v];
            float sums[kScreenWidth] = {};
            for (uint32_t j = 0; j < reach.count; j++) {
                const float w = reach.weight[j];
                const float *row = rows[reach.first + j];
                for (uint32_t u = 0; u < s.width; u++)
                    sums[u] += w * row[u];
            }
            for (uint32_t u = 0; u < s.width; u++)
                s.gathered[v][u][c] = sums[u];
        }
    }
}

// Where the square term of the step between codes a and b (either way) is
// kept: the six pairs in order 01, 02, 03, 12, 13, 23.
constexpr uint8_t kStepIndex[4][4] = {{0, 0, 1, 2}, {0, 0, 3, 4}, {1, 3, 0, 5}, {2, 4, 5, 0}};

// A lone pixel's block covers this many units: its own difference counts
// as the blurred difference of the block before the blur would.
constexpr float kUnitsOfPixel = kUnitsAcross * kUnitsDown;

// The metric of every pixel at the weight, the square terms of every step
// between two codes, and with a fidelity each code's own difference.
void takeMetric(SearchState &s, float lightnessWeight, float fidelity)
{
    const SetMatching &m = *s.matching;
    s.fidelityWeight = fidelity;
    for (uint32_t v = 0; v < s.height; v++)
        for (uint32_t u = 0; u < s.width; u++) {
            float *metric = s.metric[v][u];
            for (uint32_t k = 0; k < kMetricEntries; k++)
                metric[k] = lightnessWeight * m.lightnessMetric[v][u][k] + m.chromaMetric[v][u][k];
            for (unsigned a = 0; a < 4; a++)
                for (unsigned b = a + 1; b < 4; b++)
                    s.stepNorms[v][u][kStepIndex[a][b]] = metricNorm(metric, s.steps[a][b]);
            if (fidelity > 0) {
                float target[3];
                labFromLinear(m.source->target[v][u], target);
                for (unsigned a = 0; a < 4; a++)
                    s.own[v][u][a] = fidelity * kUnitsOfPixel * labDistanceSquared(m.model.lab[a], target);
            }
        }
}

// Adds pixel (u, v)'s change d to the gathered error of every pixel whose
// reach overlaps its own, and makes their trials due. A row of neighbours'
// gathered errors lies in one run of floats, so each row is worked as that
// run: the overlap across and the component of d are spread out to match it
// once, and every entry still gets (down x across) x d added.
RASTIK_BODY void spreadChange(SearchState &s, uint32_t u, uint32_t v, const float d[3])
{
    const uint32_t left = u > static_cast<uint32_t>(kNeighboursAcross) ? u - kNeighboursAcross : 0;
    const uint32_t right = std::min(s.width - 1, u + kNeighboursAcross);
    const uint32_t top = v > static_cast<uint32_t>(kNeighboursDown) ? v - kNeighboursDown : 0;
    const uint32_t bottom = std::min(s.height - 1, v + kNeighboursDown);
    constexpr uint32_t kRun = 3 * kOverlapsAcross;
    const uint32_t count = right - left + 1, run = 3 * count;
    const float *across = &s.overlapAcross[u][left + kNeighboursAcross - u];
    float acrossRun[kRun] = {}, component[kRun] = {};
    for (uint32_t x = 0; x < count; x++)
        for (int c = 0; c < 3; c++)
            acrossRun[3 * x + c] = across[x], component[3 * x + c] = d[c];
    for (uint32_t y = top; y <= bottom; y++) {
        const float down = s.overlapDown[v][y + kNeighboursDown - v];
        float *q = s.gathered[y][left];
        if (run == kRun) { // a whole row of neighbours, of a length known here
            for (uint32_t i = 0; i < kRun; i++)
                q[i] += down * acrossRun[i] * component[i];
            std::memset(&s.pending[y][left], 1, kOverlapsAcross);
        } else {
            for (uint32_t i = 0; i < run; i++)
                q[i] += down * acrossRun[i] * component[i];
            std::memset(&s.pending[y][left], 1, count);
        }
    }
}

// Tries the three other codes at pixel (u, v) and keeps the best one if it
// lowers the sum. Returns true when the pixel changed; else pull holds
// M q_i, which stays as it is.
RASTIK_BODY bool tryPixel(SearchState &s, uint8_t codes[kScreenHeight][kScreenWidth], uint32_t u, uint32_t v, float pull[3])
{
    metricTimes(s.metric[v][u], s.gathered[v][u], pull);
    const float self = s.overlapAcross[u][kNeighboursAcross] * s.overlapDown[v][kNeighboursDown];
    const unsigned current = codes[v][u];
    unsigned best = current;
    float bestChange = 0;
    for (unsigned code = 0; code < 4; code++) {
        if (code == current)
            continue;
        const float *d = s.steps[current][code];
        const float quadratic = self * s.stepNorms[v][u][kStepIndex[current][code]];
        float change = 2 * (d[0] * pull[0] + d[1] * pull[1] + d[2] * pull[2]) + quadratic;
        if (s.fidelityWeight > 0)
            change += s.own[v][u][code] - s.own[v][u][current];
        if (change < bestChange && change < -kMargin * quadratic)
            bestChange = change, best = code;
    }
    if (best == current)
        return false;
    codes[v][u] = static_cast<uint8_t>(best);
    s.changes[v][u]++;
    spreadChange(s, u, v, s.steps[current][best]);
    return true;
}

// Tries exchanging the codes of pixel (u, v) and each neighbour within
// kSwapReach that comes after it (to the right, or on a row below; the
// others try it): the mix stays as it is and only the pattern changes. Keeps
// the best exchange that lowers the sum; true when it made one. pullHere is
// M q_i of pixel (u, v).
RASTIK_BODY bool trySwaps(SearchState &s, uint8_t codes[kScreenHeight][kScreenWidth], uint32_t u, uint32_t v,
              const float pullHere[3])
{
    // Each side's pull is taken through its own metric, and each step's
    // square term is the mean of the two pixels' ones: the change then looks
    // the same from either pixel.
    const unsigned current = codes[v][u];
    const float selfHere = s.overlapAcross[u][kNeighboursAcross] * s.overlapDown[v][kNeighboursDown];
    float bestChange = 0;
    uint32_t bestU = u, bestV = v;
    for (int dv = 0; dv <= kSwapReach; dv++)
        for (int du = -kSwapReach; du <= kSwapReach; du++) {
            const int64_t x = int64_t{u} + du, y = int64_t{v} + dv;
            if ((dv == 0 && du <= 0) || x < 0 || x >= s.width || y >= s.height)
                continue;
            const unsigned other = codes[y][x];
            if (other == current || s.changes[y][x] >= kMaxChanges)
                continue;
            float pullThere[3];
            metricTimes(s.metric[y][x], s.gathered[y][x], pullThere);
            const float *d = s.steps[current][other];
            const float selfThere = s.overlapAcross[x][kNeighboursAcross] * s.overlapDown[y][kNeighboursDown];
            const float cross = s.overlapAcross[u][du + kNeighboursAcross] * s.overlapDown[v][dv + kNeighboursDown];
            const uint8_t step = kStepIndex[current][other];
            const float stepNorm = 0.5f * (s.stepNorms[v][u][step] + s.stepNorms[y][x][step]);
            const float quadratic = (selfHere + selfThere - 2 * cross) * stepNorm;
            float change = 2 * (d[0] * (pullHere[0] - pullThere[0]) + d[1] * (pullHere[1] - pullThere[1]) +
                                d[2] * (pullHere[2] - pullThere[2])) +
                           quadratic;
            if (s.fidelityWeight > 0)
                change += s.own[v][u][other] - s.own[v][u][current] + s.own[y][x][current] - s.own[y][x][other];
            if (change < bestChange && change < -kMargin * quadratic)
                bestChange = change, bestU = uint32_t(x), bestV = uint32_t(y);
        }
    if (bestU == u && bestV == v)
        return false;
    const unsigned other = codes[bestV][bestU];
    std::swap(codes[v][u], codes[bestV][bestU]);
    s.changes[v][u]++;
    s.changes[bestV][bestU]++;
    spreadChange(s, u, v, s.steps[current][other]);
    spreadChange(s, bestU, bestV, s.steps[other][current]);
    return true;
}

// Sweeps over the pixels that are due a trial until none changes.
RASTIK_BODY void sweepBody(SearchState &s, uint8_t codes[kScreenHeight][kScreenWidth])
{
    std::memset(s.pending, 1, sizeof s.pending);
    std::memset(s.changes, 0, sizeof s.changes);
    for (int pass = 0; pass < kMaxSweeps; pass++) {
        bool changed = false;
        for (uint32_t v = 0; v < s.height; v++)
            for (uint32_t u = 0; u < s.width; u++) {
                if (!s.pending[v][u] || s.changes[v][u] >= kMaxChanges)
                    continue;
                s.pending[v][u] = 0;
                float pull[3];
                const bool moved = tryPixel(s, codes, u, v, pull);
                changed |= moved;
                if (s.changes[v][u] < kMaxChanges) {
                    if (moved) // its own change moved q_i
                        metricTimes(s.metric[v][u], s.gathered[v][u], pull);
                    changed |= trySwaps(s, codes, u, v, pull);
                }
            }
        if (!changed)
            break;
    }
}

// The sweeps in AVX2 (the updates of a change's neighbours a vector at a
// time) or plain.
RASTIK_WIDE void sweepWide(SearchState &s, uint8_t codes[kScreenHeight][kScreenWidth])
{
    sweepBody(s, codes);
}

void sweepPlain(SearchState &s, uint8_t codes[kScreenHeight][kScreenWidth])
{
    sweepBody(s, codes);
}

void sweep(SearchState &s, uint8_t codes[kScreenHeight][kScreenWidth])
{
    if (takesBody(s.vectors, VectorBody::avx2))
        sweepWide(s, codes);
    else
        sweepPlain(s, codes);
}

} // namespace

void startSearch(SearchState &s, const ScreenReference &r, const SetMatching &matching,
                 const uint8_t codes[kScreenHeight][kScreenWidth])
{
    s.matching = &matching;
    s.vectors = r.vectors;
    std::memcpy(s.codes, codes, sizeof s.codes);
    s.width = r.area.width, s.height = r.area.height;
    s.viewWidth = r.viewWidth, s.viewHeight = r.viewHeight;
    measureOverlaps(s);
    for (unsigned a = 0; a < 4; a++)
        for (unsigned b = 0; b < 4; b++)
            for (int c = 0; c < 3; c++)
                s.steps[a][b][c] = matching.model.linear[b][c] - matching.model.linear[a][c];
    measureError(r, matching.model, s.codes, s);
    gatherError(s);
}

void searchAtWeight(SearchState &s, float lightnessWeight, uint8_t codes[kScreenHeight][kScreenWidth],
                    float fidelity)
{
    takeMetric(s, lightnessWeight, fidelity);
    sweep(s, s.codes);
    std::memcpy(codes, s.codes, sizeof s.codes);
}
