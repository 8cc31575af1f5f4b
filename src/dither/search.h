// The search method: changes the colour codes of single screen pixels for as
// long as each change brings the screen, seen at viewing distance, closer to
// the picture seen so.
//
// Closeness is the sum over the view's units of the squared CIELAB
// difference of the two blurred pictures (the squared L* difference counted
// lightnessWeight times: the more, the less lightness noise the dithering
// leaves, at some cost in colour), worked out in linear light through
// CIELAB's local metric around each pixel's mix of the set's colours. The
// sums of the blurred error that a pixel's reach gathers do not depend on
// the weight, so a search at another weight goes on from the last one's
// state. The trials are changes of one pixel's code and exchanges of two
// neighbours' codes (which keep the mix and move the pattern); each costs
// the same however large the picture was.
//
// Given a fidelity, the sum also counts each screen pixel's own difference
// from its target: its squared CIELAB difference, fidelity times as much as
// the blurred difference of a lone pixel's block would count (plain CIELAB:
// by the metric's lightness weight, greys would go to whichever colour is as
// light). A mix of colours far from the target, which the blur averages out
// and the eye sees as specks, then gives way to colours near it where the
// blurred difference loses little.
#ifndef RASTIK_DITHER_SEARCH_H
#define RASTIK_DITHER_SEARCH_H

#include "dither/set_matching.h"

#include <algorithm>

// How many times the search counts a squared L* difference against one of
// a* or b*, in the order it tries them: the more, the less lightness noise
// (the structure measure rises), at some cost in colour difference.
constexpr float kSearchLightnessWeights[] = {2.0f, 8.0f};
constexpr unsigned kSearchWeights = sizeof kSearchLightnessWeights / sizeof kSearchLightnessWeights[0];

// Units of the view a screen pixel's blurred block reaches, across and down.
constexpr uint32_t kReachAcross = kUnitsAcross + 2 * kBlurRadius;
constexpr uint32_t kReachDown = kUnitsDown + 2 * kBlurRadius;
// Screen pixels whose reaches overlap one's own, to either side and above or
// below.
constexpr int kNeighboursAcross = (kReachAcross - 1) / kUnitsAcross;
constexpr int kNeighboursDown = (kReachDown - 1) / kUnitsDown;
constexpr int kOverlapsAcross = 2 * kNeighboursAcross + 1;
constexpr int kOverlapsDown = 2 * kNeighboursDown + 1;

// A pixel changes at most this often at one weight: with the metric taken pixel
// by pixel, trials at neighbouring pixels weigh a change slightly
// differently, and a pair could otherwise undo each other's changes for
// ever.
constexpr uint8_t kMaxChanges = 3;

// How much of a screen pixel's block reaches each unit of a line after the
// blur: units first .. first + count - 1.
struct Reach {
    uint32_t first, count;
    float weight[std::max(kReachAcross, kReachDown)];
};

// The search's working state, for one area at a time; the caller owns it
// and hands it to every step.
struct SearchState {
    const SetMatching *matching;
    VectorBody vectors;             // the reference's bodies
    uint8_t codes[kScreenHeight][kScreenWidth];
    uint32_t width, height;         // the area in screen pixels
    uint32_t viewWidth, viewHeight; // and in units
    Reach across[kScreenWidth], down[kScreenHeight];
    // Pixels innerFirst .. innerEnd - 1 across all reach the same way, their
    // reach kReachAcross units from kBlurRadius left of their block, away
    // from the mirrored edges: the weights are those of innerFirst.
    uint32_t innerFirst, innerEnd;
    // g_i . g_k across (u to u + o) and down (v to v + o), o from -kNeighbours.
    float overlapAcross[kScreenWidth][kOverlapsAcross];
    float overlapDown[kScreenHeight][kOverlapsDown];
    ViewPlane error[3];                                   // blurred screen less reference
    ViewPlane blurRows;                                   // the blur's plane of rows blurred along
    float gatheredRows[kViewHeight][kScreenWidth];        // the error gathered along the rows only
    float gathered[kScreenHeight][kScreenWidth][3];       // q_i: the running sums of the error
                                                          // through each pixel's reach
    float metric[kScreenHeight][kScreenWidth][kMetricEntries];
    float steps[4][4][3];                                 // colour b less colour a
    float stepNorms[kScreenHeight][kScreenWidth][6];      // d^T M d of each step, by stepIndex
    float fidelityWeight;                                 // 0: the pixels' own differences not counted
    float own[kScreenHeight][kScreenWidth][4];            // each code's own difference, counted so
    uint8_t pending[kScreenHeight][kScreenWidth];         // a trial is due
    uint8_t changes[kScreenHeight][kScreenWidth];         // changes at this weight
};

// Starts a search in state from codes (the area's colour codes, (0, 0) its
// top-left) against the set that matching was prepared for (it must stay as
// it is while the search goes on).
void startSearch(SearchState &state, const ScreenReference &reference, const SetMatching &matching,
                 const uint8_t codes[kScreenHeight][kScreenWidth]);

// Searches on from where state stands with the L* difference counted
// lightnessWeight times (and each pixel's own difference fidelity times, as
// above), until no trial gains; copies the codes found into codes.
void searchAtWeight(SearchState &state, float lightnessWeight, uint8_t codes[kScreenHeight][kScreenWidth],
                    float fidelity = 0);

#endif
