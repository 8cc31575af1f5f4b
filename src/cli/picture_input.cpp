// The readers' rows, handed to the row stream as they come.
#include "cli/picture_input.h"

#include "formats/gif_reader.h"
#include "formats/jpeg_reader.h"
#include "formats/png_reader.h"
#include "vz/vz_screen.h"
#include "vz/vz_text.h"

#include <cstring>

namespace {

// Adapts the PNG, JPEG and GIF readers to the row stream through three callbacks, each of which
// gets the RowStream back from its untyped context pointer. A reader reports the size first, which
// starts the stream, and then delivers whole rows or spaced pixels.
const char *beginRows(void *context, uint32_t width, uint32_t height)
{
    // A returned message refuses the picture before the stream is started; nullptr lets the reader
    // go on.
    if (width == 0 || height == 0)
        return "Picture size not supported.";
    startRowStream(*static_cast<RowStream *>(context), width, height);
    return nullptr;
}

void takeRow(void *context, uint32_t y, const uint8_t *rgb)
{
    addPictureRow(*static_cast<RowStream *>(context), y, rgb);
}

void takeSpacedPixels(void *context, uint32_t y, uint32_t first, uint32_t step, uint32_t count, const uint8_t *rgb)
{
    addStridedPixels(*static_cast<RowStream *>(context), y, first, step, count, rgb);
}

} // namespace

ReaderSettings readerSettings(const RunOptions &options)
{
    ReaderSettings settings{};
    // The order matters: -k wins over everything, and -t must be tested before usesPictureModes,
    // which is true for -t as well. With -d alone no set is given, so the measured colour 0 of set
    // 0 is taken.
    const uint8_t *colour = options.backgroundGiven ? options.background
                            : options.textBlocks    ? VzTextBlack
                            : usesPictureModes(options)
                                ? VzMeasuredColours[options.colourSetGiven ? options.colourSet : 0][0]
                                : VzColourTable[0];
    std::memcpy(settings.background, colour, 3);
    return settings;
}

void readPictureRows(PictureFormat format, ByteSource &source, const ReaderSettings &settings, RowStream &rows,
                     ReadResult &result)
{
    const PictureRows taken = {&rows, beginRows, takeRow, takeSpacedPixels};
    if (format == PictureFormat::png)
        readPng(source, settings, taken, result);
    else if (format == PictureFormat::jpeg)
        readJpeg(source, settings, taken, result);
    else
        readGif(source, settings, taken, result);
    // A reader that ends without every pixel in the stream has no picture
    // to give, whatever it says.
    if (result.outcome == ReadOutcome::done && !rowStreamComplete(rows))
        result.outcome = ReadOutcome::endedEarly;
}
