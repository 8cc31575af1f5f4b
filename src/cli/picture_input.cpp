// The readers' rows, written into the picture buffer as they come.
#include "cli/picture_input.h"

#include "formats/gif_reader.h"
#include "formats/jpeg_reader.h"
#include "formats/png_reader.h"
#include "vz/vz_screen.h"

#include <cstdlib>
#include <cstring>

namespace {

const char *beginPicture(void *context, uint32_t width, uint32_t height)
{
    Picture &picture = *static_cast<Picture *>(context);
    const uint64_t stride = uint64_t{3} * width;
    if (width == 0 || height == 0 || stride * height > UINT32_MAX)
        return "Picture too large.";
    picture.pixels = static_cast<uint8_t *>(std::malloc(stride * height));
    if (picture.pixels == nullptr)
        return "Not enough memory for the picture.";
    picture.width = width;
    picture.height = height;
    picture.stride = static_cast<uint32_t>(stride);
    return nullptr;
}

void pictureRow(void *context, uint32_t y, const uint8_t *rgb)
{
    Picture &picture = *static_cast<Picture *>(context);
    std::memcpy(picture.pixels + size_t{y} * picture.stride, rgb, size_t{3} * picture.width);
}

void spacedPictureRow(void *context, uint32_t y, uint32_t first, uint32_t step, uint32_t count, const uint8_t *rgb)
{
    Picture &picture = *static_cast<Picture *>(context);
    uint8_t *out = picture.pixels + size_t{y} * picture.stride + size_t{3} * first;
    for (uint32_t i = 0; i < count; i++, out += size_t{3} * step, rgb += 3)
        std::memcpy(out, rgb, 3);
}

} // namespace

ReaderSettings readerSettings(const RunOptions &options)
{
    ReaderSettings settings;
    const uint8_t *colour = options.backgroundGiven ? options.background
                            : usesPictureModes(options)
                                ? VzMeasuredColours[options.colourSetGiven ? options.colourSet : 0][0]
                                : VzColourTable[0];
    std::memcpy(settings.background, colour, 3);
    return settings;
}

void readPictureInto(PictureFormat format, ByteSource &source, const ReaderSettings &settings, Picture &picture,
                     ReadResult &result)
{
    picture = Picture{};
    const PictureRows rows = {&picture, beginPicture, pictureRow, spacedPictureRow};
    if (format == PictureFormat::png)
        readPng(source, settings, rows, result);
    else if (format == PictureFormat::jpeg)
        readJpeg(source, settings, rows, result);
    else
        readGif(source, settings, rows, result);
}
