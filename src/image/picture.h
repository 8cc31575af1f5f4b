// A picture held in memory: rows of red, green, blue bytes, row 0 at the
// top. The default mode's reduced screen is one, and so is a picture that a
// tool or test keeps; the decoder itself keeps none (row_stream.h).
#ifndef RASTIK_IMAGE_PICTURE_H
#define RASTIK_IMAGE_PICTURE_H

#include <cstdint>

struct Picture {
    uint8_t *pixels;      // height rows of stride bytes; pixel (x, y) at y * stride + 3x
    uint32_t width;       // pixels of the picture per row (biWidth)
    uint32_t height;      // rows
    uint32_t stride;      // bytes per row, at least 3 x width; bytes past the
                          // picture's own pixels are not part of it
};

#endif
