// The best picture: makes the screen by every colour set and method left
// open (the search at each of its lightness weights), measures how much each
// looks like the picture, and keeps the one that looks most like it.
//
// The rule: among the screens whose colour difference is within
// kColourTolerance of the lowest one, the one with the lowest colour
// difference less kStructureWorth times the structure measure. The
// tolerance keeps the colours close to the best that can be had; within it,
// a screen whose structure survives better wins.
//
// Also what the options of the picture modes (-c, -d, -p) make of it: which
// choices -p leaves open, and which screen each request makes.
#ifndef RASTIK_DITHER_BEST_PICTURE_H
#define RASTIK_DITHER_BEST_PICTURE_H

#include "dither/dither.h"
#include "perception/likeness.h"

constexpr float kColourTolerance = 0.25f;
constexpr float kStructureWorth = 40.0f; // a step of 0.1 in structure is worth 4 in colour

struct PictureChoice {
    unsigned colourSet;
    DitherMethod method;
    float lightnessWeight; // the search's, when that is the method
    Likeness likeness;
};

// What the caller leaves open: each set and method that is allowed.
struct PictureOptions {
    bool colourSets[kColourSets];
    bool methods[kDitherMethods];
};

// At most 2 sets x (3 methods + the search's weights).
constexpr unsigned kMaxCandidates = kColourSets * (kDitherMethods - 1 + kSearchWeights);

struct Candidate {
    PictureChoice choice;
    bool measured; // both measures taken; else it cannot be chosen
    uint8_t screen[kScreenBytes];
};

// The candidates made so far, and the lowest colour difference among them.
struct Trials {
    Candidate candidates[kMaxCandidates];
    unsigned count;
    float lowest;
};

// Everything the picture modes work in for one picture, owned by the run
// and handed down: the reference and how it is seen, the planes of the
// measures, the matching and search of a set, and the candidates.
struct PictureWorkspace {
    ScreenReference reference;
    SeenReference seen;
    LikenessPlanes planes;
    DitherWork dither;
    Trials trials;
};

// Writes the screen of the best choice among those allowed (at least one set
// and one method), for the reference made in work, and returns it.
PictureChoice chooseBestPicture(PictureWorkspace &work, const PictureOptions &allowed, uint8_t screen[kScreenBytes]);

// What the command line asks of the picture modes: -c, -d and -p.
struct PictureRequest {
    bool colourSetGiven;
    unsigned colourSet;
    bool ditherGiven;
    DitherMethod dither;
    bool bestPicture;
};

// What -p may choose from: what -c and -d do not fix.
PictureOptions allowedChoices(const PictureRequest &request);

// Writes the screen that request asks for, from the reference made in work:
// with -p the best choice among the allowed ones; with -dsearch alone the
// search at the lightness weight the two measures choose; else the one set
// and method (by default set 0, no dithering). Returns what was made; its
// likeness is measured only with -p or -dsearch.
PictureChoice makeRequestedScreen(PictureWorkspace &work, const PictureRequest &request,
                                  uint8_t screen[kScreenBytes]);

#endif
