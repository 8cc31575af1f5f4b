// The PNG writer: libpng's write interface on a stream.
#include "formats/png_writer.h"

#include <png.h>

namespace {

// Writes the header, optional text, rows and end in the order libpng needs. A libpng error in any
// of these calls jumps back to the setjmp in writeRgbPng, which owns and frees both structures, so
// nothing here needs releasing.
void writeRows(png_structp png, png_infop info, FILE *out, uint32_t width, uint32_t height, const uint8_t *rgb,
               const char *software)
{
    png_init_io(png, out);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_text text{};
    if (software != nullptr) {
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char *>("Software");
        text.text = const_cast<char *>(software);
        // Set before png_write_info, which writes it out ahead of the pixel data.
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; y++)
        png_write_row(png, rgb + size_t{y} * width * 3);
    png_write_end(png, nullptr);
}

} // namespace

bool writeRgbPng(FILE *out, uint32_t width, uint32_t height, const uint8_t *rgb, const char *software)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool written = false;
    // A jump lands here with a nonzero value and skips the block, leaving written false.
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        writeRows(png, info, out, width, height, rgb, software);
        written = true;
    }
    // Reached on success and failure alike, also when either structure could not be created.
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return written;
}
