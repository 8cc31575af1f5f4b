// The search method: changes the colour codes of single screen pixels for as
// long as each change brings the screen, seen at viewing distance, closer to
// the picture seen so.
//
// Closeness is the sum over the view's units of the squared CIELAB
// difference of the two blurred pictures (the squared L* difference counted
// lightnessWeight times: the more, the less lightness noise the dithering
// leaves, at some cost in colour), worked out in linear light through
// CIELAB's local metric taken between the two colours. The trials are
// changes of one pixel's code and exchanges of two neighbours' codes (which
// keep the mix and move the pattern); each costs the same however large the
// picture was.
#ifndef RASTIK_IMAGE_SEARCH_H
#define RASTIK_IMAGE_SEARCH_H

#include "image/dither.h"

// Refines codes (the area's colour codes, (0, 0) its top-left) in place.
void refineCodes(const ScreenReference &reference, const ColourSetModel &model, float lightnessWeight,
                 uint8_t codes[kScreenHeight][kScreenWidth]);

#endif
