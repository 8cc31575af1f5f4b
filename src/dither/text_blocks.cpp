// The text screen's cells: diffusion, then a search at the blocks'
// resolution. The search works as the graphics screen's (search.cpp): with
// f_b block b's square after the blur, e the blurred screen less the
// blurred reference and M the metric (taken as constant over a cell's
// reach), changing the colours of a cell's blocks by d_b changes the sum
// sum_u e_u^T M e_u by
//     sum_b 2 d_b^T M q_b + sum_b sum_c (f_b . f_c) d_b^T M d_c,
// where q_b = sum_u f_b(u) e_u; afterwards every q_c grows by
// (f_b . f_c) d_b. The overlaps are separable and worked out once.
#include "dither/text_blocks.h"

#include "base/vector_body.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kBlockUnitsAcross = kViewWidth / kBlocksAcross; // 4
constexpr uint32_t kBlockUnitsDown = kViewHeight / kBlocksDown;    // 6
constexpr unsigned kBlack = kTextColours;
constexpr int kMaxSweeps = 12;
constexpr uint8_t kMaxChanges = 3; // changes of a cell at one weight
constexpr float kMargin = 1e-3f;   // a trial gains at least this share of its square term
constexpr unsigned kPatterns = 16;

// The reach of the block [start, start + length) on a line of n units
// through kernel.
void measureReach(const BlurKernel &kernel, uint32_t start, uint32_t length, uint32_t n, BlockReach &reach)
{
    measureBlurReach(kernel.tap, kernel.radius, start, length, n, reach.first, reach.count, reach.weight);
}

float overlap(const BlockReach &a, const BlockReach &b)
{
    return blurReachOverlap(a.first, a.count, a.weight, b.first, b.count, b.weight);
}

void measureOverlaps(TextEye &e)
{
    const uint32_t radius = static_cast<uint32_t>(e.kernel.radius);
    e.neighboursAcross = static_cast<int>((kBlockUnitsAcross + 2 * radius - 1) / kBlockUnitsAcross);
    e.neighboursDown = static_cast<int>((kBlockUnitsDown + 2 * radius - 1) / kBlockUnitsDown);
    for (uint32_t x = 0; x < kBlocksAcross; x++)
        measureReach(e.kernel, kBlockUnitsAcross * x, kBlockUnitsAcross, kViewWidth, e.across[x]);
    for (uint32_t y = 0; y < kBlocksDown; y++)
        measureReach(e.kernel, kBlockUnitsDown * y, kBlockUnitsDown, kViewHeight, e.down[y]);
    for (uint32_t x = 0; x < kBlocksAcross; x++)
        for (int o = -kBlockNeighboursAcross; o <= kBlockNeighboursAcross; o++) {
            const int64_t other = int64_t{x} + o;
            const bool near = o >= -e.neighboursAcross && o <= e.neighboursAcross && other >= 0 && other < kBlocksAcross;
            e.overlapAcross[x][o + kBlockNeighboursAcross] = near ? overlap(e.across[x], e.across[other]) : 0.0f;
        }
    for (uint32_t y = 0; y < kBlocksDown; y++)
        for (int o = -kBlockNeighboursDown; o <= kBlockNeighboursDown; o++) {
            const int64_t other = int64_t{y} + o;
            const bool near = o >= -e.neighboursDown && o <= e.neighboursDown && other >= 0 && other < kBlocksDown;
            e.overlapDown[y][o + kBlockNeighboursDown] = near ? overlap(e.down[y], e.down[other]) : 0.0f;
        }
}

// The reference on the whole view and the target of every block: the
// picture inside its area, black around it.
void takeReference(const ScreenReference &r, TextBlockWork &w)
{
    const uint32_t left = kUnitsAcross * r.area.left, top = kUnitsDown * r.area.top;
    for (int c = 0; c < 3; c++)
        for (uint32_t y = 0; y < kViewHeight; y++)
            for (uint32_t x = 0; x < kViewWidth; x++) {
                const bool inside = x >= left && x - left < r.viewWidth && y >= top && y - top < r.viewHeight;
                w.sharp[c][y][x] = inside ? r.sharp[c][y - top][x - left] : w.colours[kBlack][c];
            }
    // A block is 2 x 2 screen pixels.
    for (uint32_t by = 0; by < kBlocksDown; by++)
        for (uint32_t bx = 0; bx < kBlocksAcross; bx++) {
            float sum[3] = {0, 0, 0};
            for (uint32_t dy = 0; dy < 2; dy++)
                for (uint32_t dx = 0; dx < 2; dx++) {
                    const uint32_t u = 2 * bx + dx, v = 2 * by + dy;
                    const bool inside = u >= r.area.left && u - r.area.left < r.area.width && v >= r.area.top &&
                                        v - r.area.top < r.area.height;
                    const float *colour = inside ? r.target[v - r.area.top][u - r.area.left] : w.colours[kBlack];
                    for (int c = 0; c < 3; c++)
                        sum[c] += colour[c];
                }
            for (int c = 0; c < 3; c++)
                w.target[by][bx][c] = sum[c] / 4;
            labMetricParts(w.target[by][bx], w.lightnessMetric[by][bx], w.chromaMetric[by][bx]);
        }
}

float squaredDistance(const float a[3], const float b[3])
{
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// The cell (colour and pattern) whose blocks come nearest in linear light to
// wanted (the cell's four blocks in pattern-bit order: top left, top right,
// bottom left, bottom right). A cell all dark is written in colour 0.
uint8_t nearestCell(const TextBlockWork &w, const float wanted[4][3])
{
    float dark[4];
    for (int b = 0; b < 4; b++)
        dark[b] = squaredDistance(wanted[b], w.colours[kBlack]);
    uint8_t best = textCell(0, 0);
    float bestDistance = dark[0] + dark[1] + dark[2] + dark[3];
    for (unsigned colour = 0; colour < kTextColours; colour++) {
        float lit[4];
        for (int b = 0; b < 4; b++)
            lit[b] = squaredDistance(wanted[b], w.colours[colour]);
        // Each block on its own: lit where that is nearer.
        unsigned pattern = 0;
        float distance = 0;
        for (int b = 0; b < 4; b++) {
            const bool on = lit[b] < dark[b];
            pattern |= (on ? 1u : 0u) << (3 - b);
            distance += on ? lit[b] : dark[b];
        }
        if (pattern != 0 && distance < bestDistance)
            bestDistance = distance, best = textCell(colour, pattern);
    }
    return best;
}

// The colour index block b (0-3, pattern-bit order) of cell shows.
unsigned blockColour(uint8_t cell, int b) { return (cell >> (3 - b) & 1u) != 0 ? (cell >> 4 & 7u) : kBlack; }

// Floyd-Steinberg between cells, serpentine: each of a cell's four blocks
// passes its error to the same block of the cells ahead and below.
void diffuseCells(TextBlockWork &w)
{
    float error[2][kTextColumns + 2][4][3];
    std::memset(error, 0, sizeof error);
    for (uint32_t row = 0; row < kTextRows; row++) {
        auto *here = error[row % 2];
        auto *next = error[(row + 1) % 2];
        std::memset(next, 0, sizeof error[0]);
        const bool forward = row % 2 == 0;
        for (uint32_t i = 0; i < kTextColumns; i++) {
            const uint32_t column = forward ? i : kTextColumns - 1 - i;
            const uint32_t at = column + 1, ahead = forward ? at + 1 : at - 1, behind = forward ? at - 1 : at + 1;
            float wanted[4][3];
            for (int b = 0; b < 4; b++)
                for (int c = 0; c < 3; c++)
                    wanted[b][c] = w.target[2 * row + b / 2][2 * column + b % 2][c] + here[at][b][c];
            const uint8_t cell = nearestCell(w, wanted);
            w.cells[row * kTextColumns + column] = cell;
            for (int b = 0; b < 4; b++)
                for (int c = 0; c < 3; c++) {
                    const float e = wanted[b][c] - w.colours[blockColour(cell, b)][c];
                    here[ahead][b][c] += 7.0f / 16 * e;
                    next[behind][b][c] += 3.0f / 16 * e;
                    next[at][b][c] += 5.0f / 16 * e;
                    next[ahead][b][c] += 1.0f / 16 * e;
                }
        }
    }
}

// Through every eye: the blurred screen less the blurred reference, and
// the error through every block's reach.
RASTIK_BODY void measureErrorBody(TextBlockWork &w)
{
    for (TextEye &e : w.eyes)
        for (int c = 0; c < 3; c++) {
            ViewPlane &shown = w.error[c];
            for (uint32_t y = 0; y < kViewHeight; y += kBlockUnitsDown) // the rows blurring reads
                for (uint32_t x = 0; x < kViewWidth; x++)
                    shown[y][x] = w.colours[textBlockColour(w.cells, x / kBlockUnitsAcross, y / kBlockUnitsDown)][c];
            blurPlaneBy(e.kernel, shown, shown, kViewWidth, kViewHeight, w.across, kBlockUnitsDown, w.vectors);
            for (uint32_t y = 0; y < kViewHeight; y++)
                for (uint32_t x = 0; x < kViewWidth; x++)
                    shown[y][x] -= e.reference[c][y][x];
            float rows[kViewHeight][kBlocksAcross];
            for (uint32_t y = 0; y < kViewHeight; y++)
                for (uint32_t bx = 0; bx < kBlocksAcross; bx++) {
                    const BlockReach &reach = e.across[bx];
                    float sum = 0;
                    for (uint32_t i = 0; i < reach.count; i++)
                        sum += reach.weight[i] * shown[y][reach.first + i];
                    rows[y][bx] = sum;
                }
            for (uint32_t by = 0; by < kBlocksDown; by++)
                for (uint32_t bx = 0; bx < kBlocksAcross; bx++) {
                    const BlockReach &reach = e.down[by];
                    float sum = 0;
                    for (uint32_t j = 0; j < reach.count; j++)
                        sum += reach.weight[j] * rows[reach.first + j][bx];
                    e.gathered[by][bx][c] = sum;
                }
        }
}

RASTIK_WIDE void measureErrorWide(TextBlockWork &w)
{
    measureErrorBody(w);
}

void measureErrorPlain(TextBlockWork &w)
{
    measureErrorBody(w);
}

void measureError(TextBlockWork &w)
{
    if (takesBody(w.vectors, VectorBody::avx2))
        measureErrorWide(w);
    else
        measureErrorPlain(w);
}

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Adds block (bx, by)'s change d to the gathered error of every block whose
// reach overlaps its own through each eye, and makes their cells' trials
// due.
RASTIK_BODY void spreadChange(TextBlockWork &w, uint32_t bx, uint32_t by, const float d[3])
{
    for (TextEye &e : w.eyes) {
        const uint32_t across = static_cast<uint32_t>(e.neighboursAcross);
        const uint32_t down = static_cast<uint32_t>(e.neighboursDown);
        const uint32_t left = bx > across ? bx - across : 0, right = std::min(kBlocksAcross - 1, bx + across);
        const uint32_t top = by > down ? by - down : 0, bottom = std::min(kBlocksDown - 1, by + down);
        for (uint32_t y = top; y <= bottom; y++) {
            const float overlapDown = e.overlapDown[by][y + kBlockNeighboursDown - by];
            for (uint32_t x = left; x <= right; x++) {
                const float weight = overlapDown * e.overlapAcross[bx][x + kBlockNeighboursAcross - bx];
                for (int c = 0; c < 3; c++)
                    e.gathered[y][x][c] += weight * d[c];
                w.pending[y / 2][x / 2] = 1;
            }
        }
    }
}

// The change of every pattern of one colour from the table entries: each
// block's own term single[b][lit] and then its cross terms with the blocks
// after it, pair[b][c][lit][lit], added up from 0 in that order.
void patternChangesPlain(const float single[4][2], const float pair[4][4][2][2], float change[kPatterns])
{
    for (unsigned pattern = 0; pattern < kPatterns; pattern++) {
        float sum = 0;
        for (int b = 0; b < 4; b++) {
            const int s = (pattern >> (3 - b) & 1u) != 0 ? 1 : 0;
            sum += single[b][s];
            for (int c = b + 1; c < 4; c++)
                sum += pair[b][c][s][(pattern >> (3 - c) & 1u) != 0 ? 1 : 0];
        }
        change[pattern] = sum;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same in AVX2, the patterns side by side in the lanes (0 to 7, then 8
// to 15): each term chosen by the pattern's bits, the sums in the same order.
RASTIK_WIDE void patternChangesWide(const float single[4][2], const float pair[4][4][2][2], float change[kPatterns])
{
    for (int half = 0; half < 2; half++) {
        __m256 lit[4]; // all bits set in the lanes whose pattern lights block b
        for (int b = 0; b < 4; b++) {
            const int first = 8 * half, shift = 3 - b;
            lit[b] = _mm256_castsi256_ps(_mm256_setr_epi32(
                -((first >> shift) & 1), -(((first + 1) >> shift) & 1), -(((first + 2) >> shift) & 1),
                -(((first + 3) >> shift) & 1), -(((first + 4) >> shift) & 1), -(((first + 5) >> shift) & 1),
                -(((first + 6) >> shift) & 1), -(((first + 7) >> shift) & 1)));
        }
        __m256 sum = _mm256_setzero_ps();
        for (int b = 0; b < 4; b++) {
            sum = _mm256_add_ps(sum, _mm256_blendv_ps(_mm256_set1_ps(single[b][0]), _mm256_set1_ps(single[b][1]), lit[b]));
            for (int c = b + 1; c < 4; c++) {
                const __m256 dark = _mm256_blendv_ps(_mm256_set1_ps(pair[b][c][0][0]), _mm256_set1_ps(pair[b][c][0][1]), lit[c]);
                const __m256 lighted = _mm256_blendv_ps(_mm256_set1_ps(pair[b][c][1][0]), _mm256_set1_ps(pair[b][c][1][1]), lit[c]);
                sum = _mm256_add_ps(sum, _mm256_blendv_ps(dark, lighted, lit[b]));
            }
        }
        _mm256_storeu_ps(change + 8 * half, sum);
    }
}
#endif

// Tries every other cell at (column, row) and keeps the best if it lowers
// the sum; true when the cell changed. The changes of a colour's patterns
// come from patternChanges.
template <void (*patternChanges)(const float[4][2], const float[4][4][2][2], float[kPatterns])>
RASTIK_BODY bool tryCell(TextBlockWork &w, uint32_t column, uint32_t row)
{
    const uint8_t current = w.cells[row * kTextColumns + column];
    uint32_t bx[4], by[4];
    float now[4][3], pull[4][3], metric[kMetricEntries] = {};
    for (int b = 0; b < 4; b++) {
        bx[b] = 2 * column + b % 2, by[b] = 2 * row + b / 2;
        std::memcpy(now[b], w.colours[blockColour(current, b)], sizeof now[b]);
        float gathered[3] = {0, 0, 0};
        for (unsigned k = 0; k < kTextEyes; k++)
            for (int c = 0; c < 3; c++)
                gathered[c] += kTextEyeWeights[k] * w.eyes[k].gathered[by[b]][bx[b]][c];
        metricTimes(w.metric[by[b]][bx[b]], gathered, pull[b]);
        for (uint32_t k = 0; k < kMetricEntries; k++)
            metric[k] += 0.25f * w.metric[by[b]][bx[b]][k];
    }
    // The overlaps of the cell's blocks with each other, added over the eyes.
    float reach[4][4];
    for (int a = 0; a < 4; a++)
        for (int b = 0; b < 4; b++) {
            reach[a][b] = 0;
            const int across = static_cast<int>(bx[b]) - static_cast<int>(bx[a]) + kBlockNeighboursAcross;
            const int down = static_cast<int>(by[b]) - static_cast<int>(by[a]) + kBlockNeighboursDown;
            for (unsigned k = 0; k < kTextEyes; k++)
                reach[a][b] += kTextEyeWeights[k] * w.eyes[k].overlapAcross[bx[a]][across] *
                               w.eyes[k].overlapDown[by[a]][down];
        }
    // Each block's change dark (0) or lit (1), its own terms, and the cross
    // terms of every pair: the change of a cell is then a sum of table
    // entries.
    float step[4][2][3], pulled[4][2][3], single[4][2], pair[4][4][2][2];
    auto takeSteps = [&](int state, const float colour[3]) {
        for (int b = 0; b < 4; b++) {
            for (int c = 0; c < 3; c++)
                step[b][state][c] = colour[c] - now[b][c];
            metricTimes(metric, step[b][state], pulled[b][state]);
            single[b][state] = 2 * dot(step[b][state], pull[b]) + reach[b][b] * dot(step[b][state], pulled[b][state]);
        }
    };
    takeSteps(0, w.colours[kBlack]);
    uint8_t best = current;
    float bestChange = 0;
    for (unsigned colour = 0; colour < kTextColours; colour++) {
        takeSteps(1, w.colours[colour]);
        for (int a = 0; a < 4; a++)
            for (int b = a + 1; b < 4; b++)
                for (int sa = 0; sa < 2; sa++)
                    for (int sb = 0; sb < 2; sb++)
                        pair[a][b][sa][sb] = 2 * reach[a][b] * dot(step[a][sa], pulled[b][sb]);
        float change[kPatterns];
        patternChanges(single, pair, change);
        for (unsigned pattern = colour == 0 ? 0 : 1; pattern < kPatterns; pattern++) {
            const uint8_t cell = textCell(colour, pattern);
            if (cell != current && change[pattern] < bestChange)
                bestChange = change[pattern], best = cell;
        }
    }
    // The gain must stand clear of rounding: a share of the change's size.
    float size = 0;
    if (best != current)
        for (int b = 0; b < 4; b++) {
            const float *after = w.colours[blockColour(best, b)];
            const float d[3] = {after[0] - now[b][0], after[1] - now[b][1], after[2] - now[b][2]};
            size += reach[b][b] * metricNorm(metric, d);
        }
    if (best == current || bestChange >= -kMargin * size)
        return false;
    w.cells[row * kTextColumns + column] = best;
    w.changes[row][column]++;
    for (int b = 0; b < 4; b++) {
        const float *after = w.colours[blockColour(best, b)];
        const float d[3] = {after[0] - now[b][0], after[1] - now[b][1], after[2] - now[b][2]};
        if (d[0] != 0 || d[1] != 0 || d[2] != 0)
            spreadChange(w, bx[b], by[b], d);
    }
    return true;
}

#if defined(__x86_64__) || defined(__i386__)
RASTIK_WIDE bool tryCellWide(TextBlockWork &w, uint32_t column, uint32_t row)
{
    return tryCell<patternChangesWide>(w, column, row);
}
#endif

bool tryCellPlain(TextBlockWork &w, uint32_t column, uint32_t row)
{
    return tryCell<patternChangesPlain>(w, column, row);
}

} // namespace

void startTextBlocks(const ScreenReference &r, TextBlockWork &w)
{
    w.vectors = r.vectors;
    for (unsigned i = 0; i <= kTextColours; i++)
        for (int c = 0; c < 3; c++)
            w.colours[i][c] = linearFromSrgb(textColourRgb(i)[c]);
    takeReference(r, w);
    for (unsigned k = 0; k < kTextEyes; k++) {
        TextEye &e = w.eyes[k];
        makeBlurKernel(kTextEyeSigmas[k], e.kernel);
        for (int c = 0; c < 3; c++)
            blurPlaneBy(e.kernel, w.sharp[c], e.reference[c], kViewWidth, kViewHeight, w.across, 1, w.vectors);
        measureOverlaps(e);
    }
    diffuseCells(w);
    measureError(w);
}

void searchTextBlocks(TextBlockWork &w, float lightnessWeight, uint8_t cells[kTextBytes])
{
    for (uint32_t by = 0; by < kBlocksDown; by++)
        for (uint32_t bx = 0; bx < kBlocksAcross; bx++)
            for (uint32_t k = 0; k < kMetricEntries; k++)
                w.metric[by][bx][k] = lightnessWeight * w.lightnessMetric[by][bx][k] + w.chromaMetric[by][bx][k];
    std::memset(w.pending, 1, sizeof w.pending);
    std::memset(w.changes, 0, sizeof w.changes);
    const bool wide = takesBody(w.vectors, VectorBody::avx2);
    for (int pass = 0; pass < kMaxSweeps; pass++) {
        bool changed = false;
        for (uint32_t row = 0; row < kTextRows; row++)
            for (uint32_t column = 0; column < kTextColumns; column++) {
                if (!w.pending[row][column] || w.changes[row][column] >= kMaxChanges)
                    continue;
                w.pending[row][column] = 0;
#if defined(__x86_64__) || defined(__i386__)
                if (wide) {
                    changed |= tryCellWide(w, column, row);
                    continue;
                }
#endif
                changed |= tryCellPlain(w, column, row);
            }
        if (!changed)
            break;
    }
    std::memcpy(cells, w.cells, kTextBytes);
}

void matchTextBlocks(const ScreenReference &r, TextBlockWork &w, uint8_t cells[kTextBytes])
{
    startTextBlocks(r, w);
    searchTextBlocks(w, kTextLightnessWeights[0], cells);
}

void showTextScreen(const uint8_t cells[kTextBytes], const ScreenArea &area, ViewPlane shown[3])
{
    float colours[kTextColours + 1][3];
    for (unsigned i = 0; i <= kTextColours; i++)
        for (int c = 0; c < 3; c++)
            colours[i][c] = linearFromSrgb(textColourRgb(i)[c]);
    const uint32_t left = kUnitsAcross * area.left, top = kUnitsDown * area.top;
    const uint32_t width = kUnitsAcross * area.width, height = kUnitsDown * area.height;
    for (uint32_t y = 0; y < height; y++) {
        if (y > 0 && (top + y) / kBlockUnitsDown == (top + y - 1) / kBlockUnitsDown) { // the row above's blocks
            for (int c = 0; c < 3; c++)
                std::memcpy(shown[c][y], shown[c][y - 1], width * sizeof(float));
            continue;
        }
        for (uint32_t x = 0; x < width; x++) {
            const unsigned colour =
                textBlockColour(cells, (left + x) / kBlockUnitsAcross, (top + y) / kBlockUnitsDown);
            for (int c = 0; c < 3; c++)
                shown[c][y][x] = colours[colour][c];
        }
    }
}
