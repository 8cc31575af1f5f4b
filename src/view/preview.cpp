// The BMP and PNG previews and the two terminal drawings of a screen image.
#include "view/preview.h"

#include "formats/png_writer.h"

#include <cstring>
#include <strings.h>

static void put16(FILE *out, uint32_t value)
{
    std::fputc(static_cast<int>(value & 0xFF), out);
    std::fputc(static_cast<int>(value >> 8 & 0xFF), out);
}

static void put32(FILE *out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void writePreviewBmp(FILE *out, const uint8_t screen[kScreenBytes], unsigned colourSet)
{
    constexpr uint32_t kRowBytes = 3 * kPreviewWidth; // a multiple of 4: no pad
    constexpr uint32_t kPixelOffset = 14 + 40;
    constexpr uint32_t kPixelBytes = kRowBytes * kPreviewHeight;
    std::fputs("BM", out);
    put32(out, kPixelOffset + kPixelBytes);
    put32(out, 0);
    put32(out, kPixelOffset);
    put32(out, 40);
    put32(out, kPreviewWidth);
    put32(out, kPreviewHeight);
    put16(out, 1);  // planes
    put16(out, 24); // bits per pixel
    put32(out, 0);  // no compression
    put32(out, kPixelBytes);
    put32(out, 2835); // 72 dots per inch
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    for (uint32_t row = kPreviewHeight; row-- > 0;) { // bottom row first
        const uint32_t y = row / 3;
        for (uint32_t x = 0; x < kPreviewWidth; x++) {
            const uint8_t *rgb = VzMeasuredColours[colourSet][screenPixel(screen, x / 2, y)];
            std::fputc(rgb[2], out); // blue, green, red
            std::fputc(rgb[1], out);
            std::fputc(rgb[0], out);
        }
    }
}

bool writePreviewPng(FILE *out, const uint8_t screen[kScreenBytes], unsigned colourSet)
{
    static uint8_t rgb[kPreviewHeight][kPreviewWidth][3];
    for (uint32_t row = 0; row < kPreviewHeight; row++)
        for (uint32_t x = 0; x < kPreviewWidth; x++)
            std::memcpy(rgb[row][x], VzMeasuredColours[colourSet][screenPixel(screen, x / 2, row / 3)], 3);
    return writeRgbPng(out, kPreviewWidth, kPreviewHeight, &rgb[0][0][0]);
}

bool isPngName(const char *name)
{
    const size_t length = std::strlen(name);
    return length >= 4 && strcasecmp(name + length - 4, ".png") == 0;
}

void drawScreenInColour(FILE *out, const uint8_t screen[kScreenBytes], unsigned colourSet)
{
    for (uint32_t y = 0; y < kScreenHeight; y += 2) {
        unsigned upper = 4, lower = 4; // no colour set yet on this line
        for (uint32_t x = 0; x < kScreenWidth; x++) {
            const unsigned top = screenPixel(screen, x, y);
            const unsigned bottom = screenPixel(screen, x, y + 1);
            if (top != upper) {
                const uint8_t *c = VzMeasuredColours[colourSet][top];
                std::fprintf(out, "\033[38;2;%u;%u;%um", c[0], c[1], c[2]);
                upper = top;
            }
            if (bottom != lower) {
                const uint8_t *c = VzMeasuredColours[colourSet][bottom];
                std::fprintf(out, "\033[48;2;%u;%u;%um", c[0], c[1], c[2]);
                lower = bottom;
            }
            std::fputs("\u2580", out); // upper half block
        }
        std::fputs("\033[0m\n", out);
    }
}

void drawScreenInAscii(FILE *out, const uint8_t screen[kScreenBytes])
{
    static const char kCharacters[] = ".o#%";
    for (uint32_t y = 0; y < kScreenHeight; y++) {
        for (uint32_t x = 0; x < kScreenWidth; x++)
            std::fputc(kCharacters[screenPixel(screen, x, y)], out);
        std::fputc('\n', out);
    }
}
