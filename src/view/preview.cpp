// The BMP and PNG previews and the two terminal drawings of a screen image.
#include "view/preview.h"

#include "view/png_writer.h"

#include <cstring>
#include <strings.h>
#include <vector>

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

// The file header and info header of the 256 x 192 24-bit preview.
static void putPreviewHeaders(FILE *out)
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
}

// Text screens: each block 4 x 6 preview pixels, one terminal character
// wide and half of one high.
constexpr uint32_t kBlockWidth = kPreviewWidth / kBlocksAcross;
constexpr uint32_t kBlockHeight = kPreviewHeight / kBlocksDown;

// Red, green, blue of preview pixel (x, row): of the graphics screen in
// colourSet's measured colours, or of the text screen's blocks.
static const uint8_t *previewPixel(const uint8_t *screen, unsigned colourSet, bool textBlocks, uint32_t x,
                                   uint32_t row)
{
    return textBlocks ? textColourRgb(textBlockColour(screen, x / kBlockWidth, row / kBlockHeight))
                      : VzMeasuredColours[colourSet][screenPixel(screen, x / kDotsAcross, row / kDotsDown)];
}

// The whole BMP preview, bottom row first, each pixel blue, green, red.
static void putPreviewBmp(FILE *out, const uint8_t *screen, unsigned colourSet, bool textBlocks)
{
    putPreviewHeaders(out);
    for (uint32_t row = kPreviewHeight; row-- > 0;)
        for (uint32_t x = 0; x < kPreviewWidth; x++) {
            const uint8_t *rgb = previewPixel(screen, colourSet, textBlocks, x, row);
            std::fputc(rgb[2], out);
            std::fputc(rgb[1], out);
            std::fputc(rgb[0], out);
        }
}

void writePreviewBmp(FILE *out, const uint8_t screen[kScreenBytes], unsigned colourSet)
{
    putPreviewBmp(out, screen, colourSet, false);
}

// The preview's pixels, red, green, blue, top row first.
static std::vector<uint8_t> previewPixels(const uint8_t *screen, unsigned colourSet, bool textBlocks)
{
    std::vector<uint8_t> rgb(size_t{3} * kPreviewWidth * kPreviewHeight);
    uint8_t *out = rgb.data();
    for (uint32_t row = 0; row < kPreviewHeight; row++)
        for (uint32_t x = 0; x < kPreviewWidth; x++, out += 3)
            std::memcpy(out, previewPixel(screen, colourSet, textBlocks, x, row), 3);
    return rgb;
}

bool writePreviewPng(FILE *out, const uint8_t screen[kScreenBytes], unsigned colourSet)
{
    return writeRgbPng(out, kPreviewWidth, kPreviewHeight, previewPixels(screen, colourSet, false).data());
}

bool writeTextPreviewPng(FILE *out, const uint8_t cells[kTextBytes])
{
    return writeRgbPng(out, kPreviewWidth, kPreviewHeight, previewPixels(cells, 0, true).data());
}

bool isPngName(const char *name)
{
    const size_t length = std::strlen(name);
    return length >= 4 && strcasecmp(name + length - 4, ".png") == 0;
}

DrawingSize fitDrawing(uint32_t columns, uint32_t rows, uint32_t cellWidth, uint32_t cellHeight)
{
    if (cellWidth == 0 || cellHeight == 0) {
        cellWidth = 1;
        cellHeight = 2;
    }
    const uint64_t most = columns < kScreenWidth ? columns : kScreenWidth;
    const uint64_t lines = rows > 1 ? rows - 1 : 1;
    // Lines for the widest drawing: columns x cellWidth : lines x cellHeight
    // as 4 : 3, rounded.
    uint64_t wide = (6 * most * cellWidth + 4 * cellHeight) / (8 * uint64_t{cellHeight});
    if (wide < 1)
        wide = 1;
    if (wide <= lines)
        return {static_cast<uint32_t>(most < 1 ? 1 : most), static_cast<uint32_t>(wide)};
    // Too high: as many lines as there are, and the columns for them.
    uint64_t across = (8 * lines * cellHeight + 3 * cellWidth) / (6 * uint64_t{cellWidth});
    if (across > most)
        across = most;
    return {static_cast<uint32_t>(across < 1 ? 1 : across), static_cast<uint32_t>(lines)};
}

// The screen coordinate under the middle of part i of count parts of a
// screen side of length pixels.
static uint32_t sample(uint32_t i, uint32_t count, uint32_t length)
{
    return static_cast<uint32_t>((2 * uint64_t{i} + 1) * length / (2 * uint64_t{count}));
}

// One upper half block in the colour top (topRgb) over the colour bottom
// (bottomRgb): a colour escape only where the colour differs from the one
// set before on the line (upper, lower), which is then top and bottom.
static void putHalfBlock(FILE *out, unsigned top, const uint8_t *topRgb, unsigned bottom, const uint8_t *bottomRgb,
                         unsigned &upper, unsigned &lower)
{
    if (top != upper) {
        std::fprintf(out, "\033[38;2;%u;%u;%um", topRgb[0], topRgb[1], topRgb[2]);
        upper = top;
    }
    if (bottom != lower) {
        std::fprintf(out, "\033[48;2;%u;%u;%um", bottomRgb[0], bottomRgb[1], bottomRgb[2]);
        lower = bottom;
    }
    std::fputs("\u2580", out); // upper half block
}

void drawScreenInColour(FILE *out, const uint8_t screen[kScreenBytes], unsigned colourSet, DrawingSize size)
{
    const uint32_t points = 2 * size.lines; // two a line, one above the other
    for (uint32_t line = 0; line < size.lines; line++) {
        const uint32_t y = sample(2 * line, points, kScreenHeight);
        const uint32_t yBelow = sample(2 * line + 1, points, kScreenHeight);
        unsigned upper = 4, lower = 4; // no colour set yet on this line
        for (uint32_t column = 0; column < size.columns; column++) {
            const uint32_t x = sample(column, size.columns, kScreenWidth);
            const unsigned top = screenPixel(screen, x, y);
            const unsigned bottom = screenPixel(screen, x, yBelow);
            putHalfBlock(out, top, VzMeasuredColours[colourSet][top], bottom, VzMeasuredColours[colourSet][bottom],
                         upper, lower);
        }
        std::fputs("\033[0m\n", out);
    }
}

void drawScreenInAscii(FILE *out, const uint8_t screen[kScreenBytes], DrawingSize size)
{
    static const char kCharacters[] = ".o#%";
    for (uint32_t line = 0; line < size.lines; line++) {
        const uint32_t y = sample(line, size.lines, kScreenHeight);
        for (uint32_t column = 0; column < size.columns; column++)
            std::fputc(kCharacters[screenPixel(screen, sample(column, size.columns, kScreenWidth), y)], out);
        std::fputc('\n', out);
    }
}

void writeTextPreviewBmp(FILE *out, const uint8_t cells[kTextBytes])
{
    putPreviewBmp(out, cells, 0, true);
}

void drawTextInColour(FILE *out, const uint8_t cells[kTextBytes])
{
    for (uint32_t y = 0; y < kBlocksDown; y += 2) {
        unsigned upper = kTextColours + 1, lower = kTextColours + 1; // none set yet on this line
        for (uint32_t x = 0; x < kBlocksAcross; x++) {
            const unsigned top = textBlockColour(cells, x, y), bottom = textBlockColour(cells, x, y + 1);
            putHalfBlock(out, top, textColourRgb(top), bottom, textColourRgb(bottom), upper, lower);
        }
        std::fputs("\033[0m\n", out);
    }
}

void drawTextInAscii(FILE *out, const uint8_t cells[kTextBytes])
{
    static const char kCharacters[] = "gybrfcmo.";
    for (uint32_t y = 0; y < kBlocksDown; y++) {
        for (uint32_t x = 0; x < kBlocksAcross; x++)
            std::fputc(kCharacters[textBlockColour(cells, x, y)], out);
        std::fputc('\n', out);
    }
}
