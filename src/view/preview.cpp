// The BMP and PNG previews and the two terminal drawings of a screen image.
#include "view/preview.h"

#include "formats/png_writer.h"

#include <cstring>
#include <png.h>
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

// Whether rgb (top row first) is a preview: every 2 x 3 block of pixels one
// colour, the colour of a screen pixel (the text blocks' 4 x 6 are made of
// them), and that one of the VZ's measured or text colours.
static bool previewLike(const uint8_t *rgb)
{
    auto isVzColour = [](const uint8_t *colour) {
        for (unsigned set = 0; set < 2; set++)
            for (unsigned code = 0; code < 4; code++)
                if (std::memcmp(colour, VzMeasuredColours[set][code], 3) == 0)
                    return true;
        for (unsigned code = 0; code < 9; code++)
            if (std::memcmp(colour, textColourRgb(code), 3) == 0)
                return true;
        return false;
    };
    for (uint32_t y = 0; y < kPreviewHeight; y++)
        for (uint32_t x = 0; x < kPreviewWidth; x++) {
            const uint8_t *pixel = rgb + 3 * (size_t{y} * kPreviewWidth + x);
            const uint8_t *first = rgb + 3 * (size_t{y - y % kDotsDown} * kPreviewWidth + (x - x % kDotsAcross));
            if (std::memcmp(pixel, first, 3) != 0 || (pixel == first && !isVzColour(pixel)))
                return false;
        }
    return true;
}

// The pixels of a BMP preview: the headers as vzview writes them, then the
// rows.
static bool readBmpPreview(FILE *in, std::vector<uint8_t> &rgb)
{
    char expected[54];
    FILE *headers = fmemopen(expected, sizeof expected, "wb");
    if (headers == nullptr)
        return false;
    putPreviewHeaders(headers);
    std::fclose(headers);
    char header[54];
    if (std::fread(header, 1, sizeof header, in) != sizeof header || std::memcmp(header, expected, sizeof header) != 0)
        return false;
    std::vector<uint8_t> row(3 * kPreviewWidth);
    for (uint32_t y = kPreviewHeight; y-- > 0;) {
        if (std::fread(row.data(), 1, row.size(), in) != row.size())
            return false;
        for (uint32_t x = 0; x < kPreviewWidth; x++)
            for (int c = 0; c < 3; c++)
                rgb[3 * (size_t{y} * kPreviewWidth + x) + c] = row[3 * x + 2 - c];
    }
    return std::fgetc(in) == EOF;
}

// The pixels of a PNG of the preview's size, through libpng's simple
// interface.
static bool readPngPreview(FILE *in, std::vector<uint8_t> &rgb)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&image, in))
        return false;
    if (image.width != kPreviewWidth || image.height != kPreviewHeight) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

bool isPreviewFile(const char *name)
{
    FILE *in = std::fopen(name, "rb");
    if (in == nullptr)
        return false;
    std::vector<uint8_t> rgb(size_t{3} * kPreviewWidth * kPreviewHeight);
    const int first = std::fgetc(in);
    std::rewind(in);
    const bool read = first == 'B' ? readBmpPreview(in, rgb) : first == 0x89 && readPngPreview(in, rgb);
    std::fclose(in);
    return read && previewLike(rgb.data());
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

// The first preview pixel of part i of count parts of a side of length
// pixels; part i runs up to the first of part i + 1 (at least one pixel).
static uint32_t partStart(uint32_t i, uint32_t count, uint32_t length)
{
    return static_cast<uint32_t>(uint64_t{i} * length / count);
}

// The colours a drawing picks from: a graphics screen's four of its set, or
// the text blocks' eight and black.
struct DrawingPalette {
    const uint8_t *screen;
    unsigned colourSet;
    bool textBlocks;
    unsigned count;
    const uint8_t *colour(unsigned index) const
    {
        return textBlocks ? textColourRgb(index) : VzMeasuredColours[colourSet][index];
    }
};

static DrawingPalette paletteOf(const uint8_t *screen, unsigned colourSet, bool textBlocks)
{
    return {screen, colourSet, textBlocks, textBlocks ? kTextColours + 1 : 4u};
}

// The palette index nearest (in red, green, blue) to the mean colour of the
// preview pixels of column part column of columns and row part row of rows.
static unsigned areaColour(const DrawingPalette &palette, uint32_t column, uint32_t columns, uint32_t row,
                           uint32_t rows)
{
    const uint32_t x0 = partStart(column, columns, kPreviewWidth);
    const uint32_t y0 = partStart(row, rows, kPreviewHeight);
    uint32_t x1 = partStart(column + 1, columns, kPreviewWidth), y1 = partStart(row + 1, rows, kPreviewHeight);
    x1 = x1 > x0 ? x1 : x0 + 1;
    y1 = y1 > y0 ? y1 : y0 + 1;
    uint64_t sum[3] = {0, 0, 0};
    for (uint32_t y = y0; y < y1; y++)
        for (uint32_t x = x0; x < x1; x++) {
            const uint8_t *rgb = previewPixel(palette.screen, palette.colourSet, palette.textBlocks, x, y);
            for (int c = 0; c < 3; c++)
                sum[c] += rgb[c];
        }
    const uint64_t count = uint64_t{x1 - x0} * (y1 - y0);
    unsigned nearest = 0;
    uint64_t nearestDistance = UINT64_MAX;
    for (unsigned index = 0; index < palette.count; index++) {
        const uint8_t *rgb = palette.colour(index);
        uint64_t distance = 0;
        for (int c = 0; c < 3; c++) {
            // Scaled by count, so that the mean stays exact.
            const int64_t difference = static_cast<int64_t>(sum[c]) - static_cast<int64_t>(rgb[c] * count);
            distance += static_cast<uint64_t>(difference * difference);
        }
        if (distance < nearestDistance) {
            nearest = index;
            nearestDistance = distance;
        }
    }
    return nearest;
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

// The colour drawing: size.lines lines of size.columns upper half blocks,
// each half the colour of its area.
static void drawInColour(FILE *out, const DrawingPalette &palette, DrawingSize size)
{
    const uint32_t halves = 2 * size.lines;
    for (uint32_t line = 0; line < size.lines; line++) {
        unsigned upper = palette.count, lower = palette.count; // no colour set yet on this line
        for (uint32_t column = 0; column < size.columns; column++) {
            const unsigned top = areaColour(palette, column, size.columns, 2 * line, halves);
            const unsigned bottom = areaColour(palette, column, size.columns, 2 * line + 1, halves);
            putHalfBlock(out, top, palette.colour(top), bottom, palette.colour(bottom), upper, lower);
        }
        std::fputs("\033[0m\n", out);
    }
}

// The ASCII drawing: one character a cell, characters[the area's colour].
static void drawInAscii(FILE *out, const DrawingPalette &palette, DrawingSize size, const char *characters)
{
    for (uint32_t line = 0; line < size.lines; line++) {
        for (uint32_t column = 0; column < size.columns; column++)
            std::fputc(characters[areaColour(palette, column, size.columns, line, size.lines)], out);
        std::fputc('\n', out);
    }
}

void drawScreenInColour(FILE *out, const uint8_t screen[kScreenBytes], unsigned colourSet, DrawingSize size)
{
    drawInColour(out, paletteOf(screen, colourSet, false), size);
}

void drawScreenInAscii(FILE *out, const uint8_t screen[kScreenBytes], DrawingSize size)
{
    drawInAscii(out, paletteOf(screen, 0, false), size, ".o#%");
}

void writeTextPreviewBmp(FILE *out, const uint8_t cells[kTextBytes])
{
    putPreviewBmp(out, cells, 0, true);
}

void drawTextInColour(FILE *out, const uint8_t cells[kTextBytes], DrawingSize size)
{
    drawInColour(out, paletteOf(cells, 0, true), size);
}

void drawTextInAscii(FILE *out, const uint8_t cells[kTextBytes], DrawingSize size)
{
    drawInAscii(out, paletteOf(cells, 0, true), size, "gybrfcmo.");
}
