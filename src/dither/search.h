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
#ifndef RASTIK_IMAGE_SEARCH_H
#define RASTIK_IMAGE_SEARCH_H

#include "image/dither.h"

// Starts a search from codes (the area's colour codes, (0, 0) its top-left)
// against the set that matching was prepared for (it must stay as it is
// while the search goes on).
void startSearch(const ScreenReference &reference, const SetMatching &matching,
                 const uint8_t codes[kScreenHeight][kScreenWidth]);

// Searches on from where the search stands with the L* difference counted
// lightnessWeight times, until no trial gains; copies the codes found into
// codes.
void searchAtWeight(float lightnessWeight, uint8_t codes[kScreenHeight][kScreenWidth]);

#endif
