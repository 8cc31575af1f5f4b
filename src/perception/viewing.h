// The screen as the eye takes it in at viewing distance: the 128 x 64 screen
// stretched to 256 x 192 units (each screen pixel 2 units wide and 3 high, as
// the VZ shows it) and blurred by a Gaussian of sigma 1.5 units, the usual
// way to judge a halftone. Blurring mirrors a plane at its edges, the edge
// pixel repeated (-1 is 0, -2 is 1).
#ifndef RASTIK_PERCEPTION_VIEWING_H
#define RASTIK_PERCEPTION_VIEWING_H

#include "base/vector_body.h"
#include "vz/vz_screen.h"

#include <cstdint>

constexpr uint32_t kViewWidth = kShownWidth;
constexpr uint32_t kViewHeight = kShownHeight;
constexpr uint32_t kUnitsAcross = kDotsAcross; // view units a screen pixel is wide
constexpr uint32_t kUnitsDown = kDotsDown;     // and high
constexpr int kBlurRadius = 5;                      // taps -5 .. 5
constexpr float kBlurSigma = 1.5f;

// One plane of view units, row y at [y][0]; a plane of a smaller picture
// uses its top-left width x height.
using ViewPlane = float[kViewHeight][kViewWidth];

// The Gaussian's 2 * kBlurRadius + 1 taps, adding up to 1.
const float *blurKernel();

// Where index i (which may lie outside 0 .. n - 1 by any amount) is read
// from when a line of n values is mirrored at its ends.
uint32_t mirroredIndex(int64_t i, uint32_t n);

// How much of a run of units, start .. start + length - 1 of a line of n
// (mirrored at its ends as the blur mirrors it), the blur through taps
// (2 radius + 1 of them, the middle one a unit's own) carries into each
// unit of the line: into units first .. first + count - 1, weight[i - first]
// (length + 2 radius of them at most). The searches work out how a change of
// one pixel or block shows through the blur from these.
void measureBlurReach(const float *taps, int radius, uint32_t start, uint32_t length, uint32_t n, uint32_t &first,
                      uint32_t &count, float *weight);

// The sum, over the units two reaches share, of their weights' products.
float blurReachOverlap(uint32_t firstA, uint32_t countA, const float *weightA, uint32_t firstB, uint32_t countB,
                       const float *weightB);

// Blurs the top-left width x height of in into out (in and out may be the
// same plane), the rows first into across (a plane the caller lends, apart
// from both), then down the columns. With rowsAlike above 1, the rows of in
// come in runs of that many equal rows (as a screen shown in view units
// does), and each run is blurred along once (1: every row). body: the
// vector bodies to run (each gives the same bits).
void blurPlane(const ViewPlane &in, ViewPlane &out, ViewPlane &across, uint32_t width, uint32_t height,
               uint32_t rowsAlike, VectorBody body);

// The picture modes judge a screen at several viewing distances as well:
// blurs of sigma 0.8 (close up, where the dither itself is seen), 1.5 and
// 2.5 and 4.0 units (across the room).
constexpr unsigned kDistances = 4;
constexpr float kDistanceSigmas[kDistances] = {0.8f, 1.5f, 2.5f, 4.0f};
constexpr int kMaxBlurRadius = 12; // 3 sigma of the widest

// A Gaussian of any of those sigmas: taps -radius .. radius (radius the
// whole part of 3 sigma, rounded up), adding up to 1.
struct BlurKernel {
    int radius;
    float tap[2 * kMaxBlurRadius + 1];
};

void makeBlurKernel(float sigma, BlurKernel &kernel);

// Blurs the top-left width x height of in into out by kernel, mirrored at
// the edges, rows in runs of rowsAlike, like blurPlane; across holds the
// rows blurred before the columns. in and out may be the same plane,
// across neither.
void blurPlaneBy(const BlurKernel &kernel, const ViewPlane &in, ViewPlane &out, uint32_t width, uint32_t height,
                 ViewPlane &across, uint32_t rowsAlike, VectorBody body);

#endif
