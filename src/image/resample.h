// Reduction of a picture held in memory to the 128 x 64 screen, in place, by
// the default mode's runs of the row stream (row_stream.h).
#ifndef RASTIK_IMAGE_RESAMPLE_H
#define RASTIK_IMAGE_RESAMPLE_H

#include "image/picture.h"
#include "image/row_stream.h"

// True when a picture of width x height is not 128 x 64: the run then says
// that it re-samples, even when the picture is no larger than the screen
// either way and keeps its pixels.
inline bool differsFromScreenSize(uint32_t width, uint32_t height)
{
    return width != kScreenWidth || height != kScreenHeight;
}

// True when the reduction changes a picture of width x height: it is wider
// than 128 or taller than 64.
inline bool needsResampling(uint32_t width, uint32_t height)
{
    return width > kScreenWidth || height > kScreenHeight;
}

// Averages the picture down in place, by way of workspace's reduction:
// afterwards it occupies the top-left min(width, 128) columns of the first
// min(height, 64) rows; width and height are left as they were.
void resampleTo128x64(Picture &picture, RowStream &workspace);

#endif
