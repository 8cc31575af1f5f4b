// The best picture: makes the screen by every colour set and method left
// open (the search at each of its lightness weights) and, where allowed,
// the text screen's blocks, measures how much each looks like the picture,
// and keeps the one that looks most like it.
//
// The rule: among the screens whose colour difference (at sigma 1.5) is
// within kColourTolerance of the lowest one, the one with the lowest colour
// difference less kStructureWorth times the structure measure, both taken
// as the mean over the four viewing distances when the caller gives the
// work for them (else at sigma 1.5). The tolerance keeps the colours close
// to the best that can be had; within it, a screen whose structure survives
// better, close by and from afar, wins: a screen that looks right from one
// distance only (its noise averaged out there) does not.
#ifndef RASTIK_IMAGE_BEST_PICTURE_H
#define RASTIK_IMAGE_BEST_PICTURE_H

#include "image/dither.h"
#include "image/likeness.h"
#include "image/text_blocks.h"

constexpr float kColourTolerance = 0.35f;
constexpr float kStructureWorth = 40.0f; // a step of 0.1 in structure is worth 4 in colour

struct PictureChoice {
    unsigned colourSet;
    DitherMethod method;
    float lightnessWeight; // the search's, when that is the method
    Likeness likeness;
    bool textBlocks;       // the text screen's blocks (text_blocks.h), not
                           // the graphics screen: colourSet and method unused
    bool distant;          // the measures at every distance were taken:
    Likeness distances[kDistances];
};

// The working state of a choice that spans the viewing distances and tries
// the text screen; the caller owns it (about 9 MB).
struct PictureWork {
    TextBlockWork text;
    DistantReference distant;
    ViewPlane shown[3];
};

// With the measures at every distance, the score is the mean over the
// distances of the colour difference less kStructureWorth times the
// structure measure.

// What the caller leaves open: each set and method that is allowed, and
// the text screen's blocks.
struct PictureOptions {
    bool colourSets[kColourSets];
    bool methods[kDitherMethods];
    bool textBlocks;
};

// At most 2 sets x (3 methods + the search's weights), and the text
// screen at each of its weights.
constexpr unsigned kMaxPictureTrials = kColourSets * (kDitherMethods - 1 + kSearchWeights) + kTextWeights;

// Every screen tried, in the order made; measured is false where the
// structure measure was not taken (the colour difference lay beyond the
// tolerance), and such a screen cannot be chosen.
struct PictureTrials {
    unsigned count;
    PictureChoice choices[kMaxPictureTrials];
    bool measured[kMaxPictureTrials];
};

// Writes the screen of the best choice among those allowed (at least one set
// and one method, or the text blocks) and returns it; a text screen's 512
// bytes fill the start of screen. With work, the screens within the
// tolerance are judged at every viewing distance; without it at sigma 1.5
// alone, and the text blocks are not tried. tried, when given, receives
// every screen tried.
PictureChoice chooseBestPicture(const ScreenReference &reference, const PictureOptions &allowed,
                                uint8_t screen[kScreenBytes], PictureWork *work = nullptr,
                                PictureTrials *tried = nullptr);

#endif
