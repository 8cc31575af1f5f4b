// Reduction of the decoded picture to the 128 x 64 screen, in place.
#ifndef RASTIK_IMAGE_RESAMPLE_H
#define RASTIK_IMAGE_RESAMPLE_H

#include "image/picture.h"

// True when the picture is not 128 x 64: the run then says that it
// re-samples, even when the picture is no larger than the screen either way
// and keeps its pixels.
bool differsFromScreenSize(const Picture &picture);

// True when resampleTo128x64 changes the picture: it is wider than 128 or
// taller than 64.
bool needsResampling(const Picture &picture);

// Averages the picture down in place: first along every row, then down the
// columns. Each pass replaces runs of neighbouring pixels by their truncated
// average, the runs measured out by an integer error accumulator; a
// dimension already at or below the screen's is left as it is. Afterwards
// the picture occupies the top-left min(width, 128) columns of the first
// min(height, 64) rows; width and height are left as they were.
void resampleTo128x64(Picture &picture);

#endif
