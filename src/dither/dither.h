// The picture modes' matching of the screen reference to one colour set's
// measured colours, by one of four methods:
//   none     every screen pixel the colour nearest to its target in CIELAB
//   ordered  a 4 x 4 Bayer pattern mixes the colours that make up the
//            target (the regular pattern of many retro pictures)
//   diffuse  error diffusion (Floyd-Steinberg weights, serpentine rows) in
//            linear light, each pixel the colour nearest there
//   search   starts from ordered and changes pixels for as long as the
//            screen seen at viewing distance comes closer to the picture
//            seen so (see search.h)
// Every method works on the reference as work.matching holds it. As -c and
// -d alone make the screen by none, none counts the L* difference
// kPlainLightnessWeight times and the a*-b* difference of a dull target
// less, and set 0's reference is toned to the set (set_matching.h); by
// ordered and diffuse, set 0's reference goes through its dark knee, and by
// diffuse set 1's through its own (set_matching.h: toned whole, the
// diffusion looked less like the picture by eye); as -p makes its
// candidates, and for the search, the reference is as it is and none plain
// (chosen by eye: through the knee the search's screens lost). none
// weighs lightness because the set's colours lie far apart in hue, and by
// plain CIELAB the nearest to every grey would be one of them (red for all
// of black to white in set 0, buff in set 1).
// For ordered and diffuse, a target outside what the set's colours can mix
// is first moved to the nearest colour they can (colour_mix.h), so that the
// mix keeps the right hue instead of running off.
#ifndef RASTIK_DITHER_DITHER_H
#define RASTIK_DITHER_DITHER_H

#include "dither/search.h"
#include "dither/set_matching.h"

constexpr float kPlainLightnessWeight = 3.0f;
constexpr float kPlainGreyChroma = 30.0f;

enum class DitherMethod { none, ordered, diffuse, search };
constexpr unsigned kDitherMethods = 4;

// The methods' names as the command line writes them and rastik prints
// them, in the order of DitherMethod.
constexpr const char *kDitherMethodNames[kDitherMethods] = {"none", "ordered", "diffuse", "search"};

// The method's name: "none", "ordered", "diffuse", "search".
const char *ditherMethodName(DitherMethod method);

// A screen's worth of colour codes, (0, 0) the top-left of the area.
using AreaCodes = uint8_t[kScreenHeight][kScreenWidth];

// What the methods of one set work in: the set's matching, the search's
// state and the codes of the area. The caller owns it.
struct DitherWork {
    SetMatching matching;
    SearchState search;
    AreaCodes codes;
};

// Writes the screen of method (lightnessWeight is the search's) from the set
// prepared in work.matching, on the reference it works on (its source).
void matchScreen(const ScreenReference &reference, DitherWork &work, DitherMethod method, float lightnessWeight,
                 uint8_t screen[kScreenBytes]);

// Goes on with the search that matchScreen ran last in work, at another
// lightnessWeight, from the screen it found.
void continueSearch(const ScreenReference &reference, DitherWork &work, float lightnessWeight,
                    uint8_t screen[kScreenBytes]);

// Searches on from screen, a screen of the set prepared in work.matching
// (the area where the reference lays it), with the L* difference counted
// lightnessWeight times and each pixel's own difference fidelity times
// (search.h), and writes the screen found over it.
void searchOnFrom(DitherWork &work, float lightnessWeight, float fidelity, uint8_t screen[kScreenBytes]);

// The code of colourSet's darkest colour: the bars of fit around the area.
unsigned barCode(unsigned colourSet);

// Writes the 2,048 bytes of the screen: barCode outside the reference's area,
// inside it the codes that the method gives against colourSet (0 or 1);
// lightnessWeight is the search's. Prepares the set and matches.
// Given toned, the method works as -c and -d alone make the screen (the
// toned reference or the one through the dark knee goes there); else as -p
// makes its candidates.
void ditherScreen(const ScreenReference &reference, unsigned colourSet, DitherMethod method, DitherWork &work,
                  uint8_t screen[kScreenBytes], float lightnessWeight = kSearchLightnessWeights[0],
                  ScreenReference *toned = nullptr);

#endif
