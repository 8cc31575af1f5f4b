// The decoded picture that the image code reduces and matches: rows of
// red, green, blue bytes, row 0 at the top.
#ifndef RASTIK_IMAGE_PICTURE_H
#define RASTIK_IMAGE_PICTURE_H

#include <cstdint>

struct Picture {
    uint8_t *pixels;      // height rows of stride bytes; pixel (x, y) at y * stride + 3x
    uint32_t width;       // pixels of the picture per row (biWidth)
    uint32_t height;      // rows
    uint32_t stride;      // bytes per row, at least 3 x width; the pad bits of a
                          // file row may be decoded into the bytes past the
                          // picture's own pixels, which are not part of it
};

#endif
