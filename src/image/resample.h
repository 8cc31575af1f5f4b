// Reduction of the decoded picture to the 128 x 64 screen, in place.
#ifndef RASTIK_IMAGE_RESAMPLE_H
#define RASTIK_IMAGE_RESAMPLE_H

#include "bmp/decoder_state.h"
#include "image/colour_match.h"

// When the picture is not 128 x 64, prints "re-sampling to 128x64 pixels\n"
// and averages it down in the ImageBuffer: first along every row, then down
// the columns. Each pass replaces runs of neighbouring pixels by their
// truncated average, the runs measured out by an integer error accumulator;
// a dimension already at or below the screen's is left as it is. Afterwards
// the picture occupies the top-left min(paddedWidth, 128) columns of the
// first min(height, 64) rows.
void resampleTo128x64(DecoderState &state);

#endif
