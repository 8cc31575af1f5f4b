// The picture on the text screen's block graphics (vz/vz_text.h): 64 x 32
// blocks, one of eight colours or black each, one colour in every cell of
// 2 x 2 blocks.
//
// Two steps. First every cell, in serpentine order, gets the colour and
// pattern whose blocks come nearest in linear light to the blocks' targets
// with the error carried from the cells before (Floyd-Steinberg weights
// between cells, block by block). Then a search, as for the graphics screen
// (search.h): a trial is any other colour and pattern of one cell, kept when
// it lowers the squared CIELAB difference of the screen and the picture both
// seen at several viewing distances (the eyes below, added up), worked out
// in linear light through the local metric of CIELAB around each block's
// target. The cell's one colour is the
// constraint the trials move around: each tries all 121 distinct cells.
//
// The screen is always the whole text screen; around the area that the
// picture covers (-afit) its target is black.
#ifndef RASTIK_DITHER_TEXT_BLOCKS_H
#define RASTIK_DITHER_TEXT_BLOCKS_H

#include "perception/perceptual.h"
#include "perception/screen_reference.h"
#include "vz/vz_text.h"

// How many times the text search counts a squared L* difference against one
// of a* or b*, in the order it tries them.
constexpr float kTextLightnessWeights[] = {2.0f, 8.0f};
constexpr unsigned kTextWeights = sizeof kTextLightnessWeights / sizeof kTextLightnessWeights[0];

// The eyes the search looks through: Gaussians of these sigmas (units of
// the view), their squared differences added with these weights. Close up
// the dither's blocks are seen; further off only their mix.
constexpr unsigned kTextEyes = 3;
constexpr float kTextEyeSigmas[kTextEyes] = {0.8f, 1.5f, 4.0f};
constexpr float kTextEyeWeights[kTextEyes] = {1.0f, 1.0f, 1.0f};

// How much of a block's blurred square reaches each unit of a line: units
// first .. first + count - 1.
struct BlockReach {
    uint32_t first, count;
    float weight[6 + 2 * kMaxBlurRadius];
};

// Blocks whose reaches overlap one's own, at most, to either side and above
// or below (through the widest eye).
constexpr int kBlockNeighboursAcross = (4 + 2 * kMaxBlurRadius - 1) / 4;
constexpr int kBlockNeighboursDown = (6 + 2 * kMaxBlurRadius - 1) / 6;

// What the search keeps of one eye.
struct TextEye {
    BlurKernel kernel;
    int neighboursAcross, neighboursDown; // whose reaches overlap through it
    ViewPlane reference[3];               // the reference over the whole view, blurred
    BlockReach across[kBlocksAcross], down[kBlocksDown];
    float overlapAcross[kBlocksAcross][2 * kBlockNeighboursAcross + 1];
    float overlapDown[kBlocksDown][2 * kBlockNeighboursDown + 1];
    float gathered[kBlocksDown][kBlocksAcross][3]; // the error through each block's reach
};

// The working state of the text screen's matching; the caller owns it (it
// is large: about 3 MB) and hands it to every step.
struct TextBlockWork {
    VectorBody vectors;                 // the reference's bodies
    float colours[kTextColours + 1][3]; // linear light; black last
    float target[kBlocksDown][kBlocksAcross][3];
    TextEye eyes[kTextEyes];
    ViewPlane sharp[3];           // the reference over the whole view, before the blur
    ViewPlane error[3], across;   // working planes
    float lightnessMetric[kBlocksDown][kBlocksAcross][kMetricEntries];
    float chromaMetric[kBlocksDown][kBlocksAcross][kMetricEntries];
    float metric[kBlocksDown][kBlocksAcross][kMetricEntries];
    uint8_t cells[kTextBytes];
    uint8_t pending[kTextRows][kTextColumns];
    uint8_t changes[kTextRows][kTextColumns];
};

// Prepares the work for the reference: the targets, the cells by diffusion
// and the search's sums.
void startTextBlocks(const ScreenReference &reference, TextBlockWork &work);

// Searches on from where the work stands with the L* difference counted
// lightnessWeight times, until no trial gains; copies the cells into cells.
void searchTextBlocks(TextBlockWork &work, float lightnessWeight, uint8_t cells[kTextBytes]);

// Both steps at the first weight.
void matchTextBlocks(const ScreenReference &reference, TextBlockWork &work, uint8_t cells[kTextBytes]);

// The text screen as shown, in linear light, on the units of the area
// ((0, 0) its top-left): the planes the measures take.
void showTextScreen(const uint8_t cells[kTextBytes], const ScreenArea &area, ViewPlane shown[3]);

#endif
