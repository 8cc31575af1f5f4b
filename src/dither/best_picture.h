// The best picture: makes the screen by every colour set and method left
// open (the search at each of its lightness weights) and, where allowed,
// the text screen's blocks, measures how much each looks like the picture,
// and keeps the one that looks most like it.
//
// The rule: among the screens whose colour difference (at sigma 1.5) is
// within kColourTolerance of the lowest one, the one with the lowest colour
// difference less kStructureWorth times the structure measure. Judged at
// every distance, the colour difference there is CIEDE2000's, counted
// kCiede2000Worth times, the structure is counted by kStructureWeights, and
// both are the mean over the four viewing distances; else they are taken at
// sigma 1.5, the colour difference CIE76's. The tolerance keeps the colours
// close to the best that can be had; within it, a screen whose structure
// survives better, close by and from afar, wins: a screen that looks right
// from one distance only (its noise averaged out there) does not. CIEDE2000
// weighs a difference as the eye does (less for saturated colours, less at
// the ends of the lightness scale), which CIE76 does not: with it, the
// choice between the sets and the text screen follows what is seen.
//
// Judged at every distance, the search too works by CIEDE2000's metric
// (set_matching.h) at the lightness weights kPictureSearchWeights.
//
// When the search's screen is chosen, the search goes on from it counting
// each pixel's own difference too, kSearchFidelity times (search.h), and
// that screen is written, measured anew. Each set's four colours lie far
// apart in hue: to mix what lies between them the search sprinkles the
// others in, which the blur averages out and the eye sees as specks over
// the shapes (set 1 sprinkles magenta and green among buff for blues and
// greys, set 0 green and red into blue skies and yellow into its greys).
// The choice itself is made on the screens as they were: counting the
// specks' cost into the choice took clean set 1 screens of grey pictures to
// set 0's red and purple checks.
//
// Also what the options of the picture modes (-c, -d, -p, -t) make of it:
// which choices -p leaves open, and which screen each request makes.
#ifndef RASTIK_DITHER_BEST_PICTURE_H
#define RASTIK_DITHER_BEST_PICTURE_H

#include "dither/dither.h"
#include "dither/text_blocks.h"
#include "perception/likeness.h"

#include <variant>

constexpr float kColourTolerance = 0.35f;
constexpr float kStructureWorth = 40.0f; // a step of 0.1 in structure is worth 4 in colour
constexpr float kCiede2000Worth = 1.3f;  // CIEDE2000's differences run about 0.75 of CIE76's
// How much the structure at each distance counts, judged at every distance:
// from across the room half again as much, as there the structure is what
// the eye takes in (and the text screen's coarse blocks lose it first).
constexpr float kStructureWeights[kDistances] = {1.0f, 1.0f, 1.0f, 1.5f};

// The search's lightness weights by CIEDE2000's metric, in the order tried.
// Its a*-b* part shrinks with chroma, and more lightness weight keeps the
// structure (the lightness noise low) close by.
constexpr float kPictureSearchWeights[kSearchWeights] = {4.0f, 16.0f};

// How much each set's search counts the pixels' own differences in the
// screen it writes when chosen (0: none).
constexpr float kSearchFidelity[2] = {0.3f, 0.4f};

struct PictureChoice {
    unsigned colourSet;
    DitherMethod method;
    float lightnessWeight; // the search's, when that is the method
    Likeness likeness;
    bool textBlocks;       // the text screen's blocks (text_blocks.h), not
                           // the graphics screen: colourSet and method unused
    bool distant;          // the measures at every distance were taken,
    Likeness distances[kDistances]; // in the order of kDistanceSigmas
};

// What the caller leaves open: each set and method that is allowed, and
// the text screen's blocks.
struct PictureOptions {
    bool colourSets[kColourSets];
    bool methods[kDitherMethods];
    bool textBlocks;
};

// At most 2 sets x (3 methods + the search's weights), and the text screen
// at each of its weights.
constexpr unsigned kMaxCandidates = kColourSets * (kDitherMethods - 1 + kSearchWeights) + kTextWeights;

// A screen tried, in the order made; a text screen's 512 bytes fill the
// start of screen.
struct Candidate {
    PictureChoice choice;
    bool measured; // the structure measure taken (the colour difference lay
                   // within the tolerance); else it cannot be chosen
    uint8_t screen[kScreenBytes];
};

// The candidates made so far, and the lowest colour difference among them.
struct Trials {
    Candidate candidates[kMaxCandidates];
    unsigned count;
    float lowest;
};

// What the screens are made in: each set's matching and search, the text
// screen's matching, and the blur's plane of rows for making the reference
// and seeing it.
struct ScreenMaking {
    DitherWork dither[kColourSets];
    TextBlockWork text;
    ViewPlane across;
    ScreenMaking() {} // left as it lies: each step writes what it reads
};

// The threads that measure the candidates (the caller's among them), each
// in planes of its own.
constexpr unsigned kMeasuringThreads = 4;

// What the candidates are measured in: each thread's planes.
struct ScreenMeasuring {
    LikenessPlanes planes[kMeasuringThreads]; // the caller's thread's first
    ScreenMeasuring() {}
};

// Everything the picture modes work in for one picture, owned by the run
// and handed down: the reference and how it is seen (at sigma 1.5 and at
// every distance), what the screens are made in, the planes of the
// measures, and the candidates.
//
// The screens of each set, those of the text blocks and the seeing of the
// reference are made at once, on threads of their own, each in its own part
// of the making; then the candidates are measured on kMeasuringThreads
// threads. The making is over before the measures begin, so the measuring
// takes the making's memory: phase holds the one or the other, and
// makingPhase and measuringPhase below hand it out in the phase asked for.
struct PictureWorkspace {
    ScreenReference reference;
    SeenReference seen;
    DistantReference distant;
    std::variant<ScreenMaking, ScreenMeasuring> phase;
    Trials trials;
    ScreenReference toned; // -c and -d alone by none
};

// The workspace's phase records, switched to that phase when it is in the
// other (whose records are then given up; the memory is left as it lies).
inline ScreenMaking &makingPhase(PictureWorkspace &work)
{
    if (ScreenMaking *making = std::get_if<ScreenMaking>(&work.phase))
        return *making;
    return work.phase.emplace<ScreenMaking>();
}

inline ScreenMeasuring &measuringPhase(PictureWorkspace &work)
{
    if (ScreenMeasuring *measuring = std::get_if<ScreenMeasuring>(&work.phase))
        return *measuring;
    return work.phase.emplace<ScreenMeasuring>();
}

// Writes the screen of the best choice among those allowed (at least one set
// and one method, or the text blocks), for the reference made in work, and
// returns it. atDistances: the screens within the tolerance are judged at
// every viewing distance; else at sigma 1.5 alone. work.trials keeps every
// screen tried.
PictureChoice chooseBestPicture(PictureWorkspace &work, const PictureOptions &allowed, bool atDistances,
                                uint8_t screen[kScreenBytes]);

// What the command line asks of the picture modes: -c, -d, -p and -t.
struct PictureRequest {
    bool colourSetGiven;
    unsigned colourSet;
    bool ditherGiven;
    DitherMethod dither;
    bool bestPicture;
    bool textBlocks; // -t
};

// What -p may choose from: what -c and -d do not fix; the text blocks only
// when neither is given; with -t the text blocks alone.
PictureOptions allowedChoices(const PictureRequest &request);

// Writes the screen that request asks for, from the reference made in work:
// with -p the best choice among the allowed ones, judged at every distance;
// with -t alone the text blocks at the weight the measures at every
// distance choose; with -dsearch alone the search at the lightness weight
// the two measures choose; else the one set and method (by default set 0,
// no dithering). The screen of -c and -d alone by none is made from the
// reference toned to the set, by ordered and diffuse through the dark knee
// (set_matching.h), the search's from it as it is (toned, the search and
// the diffusion lost by eye, their hues laid over by yellow; through the
// knee the search lost too). Returns what was made; its likeness is
// measured only with -p, -t or -dsearch.
PictureChoice makeRequestedScreen(PictureWorkspace &work, const PictureRequest &request,
                                  uint8_t screen[kScreenBytes]);

#endif
