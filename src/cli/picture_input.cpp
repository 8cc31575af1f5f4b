// The readers' pixels handed to the row stream as they come.
#include "cli/picture_input.h"

#include "vz/vz_screen.h"
#include "vz/vz_text.h"

#include <cstring>

namespace {

// Adapts the row stream to the table of callbacks that a format reader drives: each callback
// recovers the stream from the untyped context pointer and forwards to an add of the same kind.
// The reader settings are worked out separately from the options, and the reading function runs
// the reader on that table, then checks that the stream is full. The table holds only the stream's
// address, so the stream must outlive it, and beginStream has to come before the pixels.
RowStream &streamOf(void *context) { return *static_cast<RowStream *>(context); }

const char *beginStream(void *context, uint32_t width, uint32_t height)
{
    // The returned text is the refusal and nullptr the go-ahead; a refused size leaves the stream
    // unstarted.
    if (width == 0 || height == 0)
        return "Picture size not supported.";
    startRowStream(streamOf(context), width, height);
    return nullptr;
}

void takeRow(void *context, uint32_t y, const uint8_t *rgb) { addPictureRow(streamOf(context), y, rgb); }

void takePixels(void *context, uint32_t y, uint32_t x, uint32_t count, const uint8_t *rgb)
{
    addPixels(streamOf(context), y, x, count, rgb);
}

void takeSpacedPixels(void *context, uint32_t y, uint32_t x, uint32_t step, uint32_t count, const uint8_t *rgb)
{
    addStridedPixels(streamOf(context), y, x, step, count, rgb);
}

void takeRepeatedPixels(void *context, uint32_t y, uint32_t x, uint32_t count, const uint8_t *rgb3)
{
    addRepeatedPixels(streamOf(context), y, x, count, rgb3);
}

void takeRepeatedRows(void *context, uint32_t y, uint32_t count, const uint8_t *rgb3)
{
    addRepeatedRows(streamOf(context), y, count, rgb3);
}

} // namespace

PictureRows rowsInto(RowStream &rows)
{
    // Filled by position: takePixels and takeRepeatedPixels have the same signature, so swapping
    // them would still compile.
    return {&rows, beginStream, takeRow, takePixels, takeSpacedPixels, takeRepeatedPixels, takeRepeatedRows};
}

ReaderSettings readerSettings(const RunOptions &options)
{
    ReaderSettings settings{};
    // The first condition that holds wins: -k beats -t, and -d without -c takes entry 0 of
    // measured set 0.
    const uint8_t *colour = options.backgroundGiven ? options.background
                            : options.textBlocks    ? VzTextBlack
                            : usesPictureModes(options)
                                ? VzMeasuredColours[options.colourSetGiven ? options.colourSet : 0][0]
                                : VzColourTable[0];
    std::memcpy(settings.background, colour, 3);
    settings.bmpAlpha = options.backgroundGiven;
    settings.vectors = options.vectors;
    return settings;
}

void readPictureRows(PictureFormat format, ByteSource &source, const ReaderSettings &settings, RowStream &rows,
                     ReadResult &result)
{
    readPicture(format, source, settings, rowsInto(rows), result);
    // A reader that ends without every pixel in the stream has no picture
    // to give, whatever it says.
    if (!faulty(result.fault) && !rowStreamComplete(rows))
        setSystemFault(result.fault, FaultCode::endedEarly, 0);
}
