// The GIF reader: giflib's record and line interface over the byte source.
#include "formats/gif_reader.h"

#include <gif_lib.h>

#include <cstdlib>
#include <cstring>

namespace {

// The logical screen is the picture when it is at most this many times the
// first frame's area, and holds it; else the frame alone is.
constexpr uint64_t kMaxScreenToFrame = 4;

struct GifReading {
    ByteSource *source;
    bool endedEarly;
};

int readGifBytes(GifFileType *file, GifByteType *data, int length)
{
    GifReading &reading = *static_cast<GifReading *>(file->UserData);
    const size_t got = takeSource(*reading.source, data, static_cast<size_t>(length));
    if (got != static_cast<size_t>(length))
        reading.endedEarly = true;
    return static_cast<int>(got);
}

// Ends the reading after a giflib failure: a cut file, a read error or the
// library's reason.
void failGif(ReadResult &result, const GifReading &reading, int error)
{
    if (reading.source->readError != 0) {
        result.outcome = ReadOutcome::readFailed;
    } else if (reading.endedEarly) {
        result.outcome = ReadOutcome::endedEarly;
    } else {
        const char *text = GifErrorString(error);
        refuseRead(result, "bad GIF file: %s", text != nullptr ? text : "unknown error");
    }
}

// Skips the sub-blocks of an extension; false after a failure.
bool skipExtension(GifFileType *file, GifByteType *block)
{
    while (block != nullptr)
        if (DGifGetExtensionNext(file, &block) == GIF_ERROR)
            return false;
    return true;
}

// The rows of the first frame, decoded line by line, each laid into a
// screen row of background around it.
struct FrameRows {
    const PictureRows *rows;
    uint8_t colourOf[256][3];      // red, green, blue of every index: the
                                   // background for the transparent one,
                                   // black beyond the colour table, grey i
                                   // without a table
    uint32_t width, height;        // of the picture
    uint32_t left, top, frameWidth, frameHeight;
    uint8_t *indices;              // one line of the frame
    uint8_t *rgb;                  // one row of the picture
};

void chooseColours(FrameRows &f, const ColorMapObject *colours, int transparent, const uint8_t background[3])
{
    for (int index = 0; index < 256; index++) {
        uint8_t *out = f.colourOf[index];
        if (index == transparent) {
            std::memcpy(out, background, 3);
        } else if (colours == nullptr) {
            out[0] = out[1] = out[2] = static_cast<uint8_t>(index);
        } else if (index < colours->ColorCount) {
            const GifColorType &c = colours->Colors[index];
            out[0] = c.Red, out[1] = c.Green, out[2] = c.Blue;
        } else {
            out[0] = out[1] = out[2] = 0;
        }
    }
}

void giveFrameRow(FrameRows &f, uint32_t frameRow)
{
    uint8_t *out = f.rgb + size_t{f.left} * 3;
    for (uint32_t x = 0; x < f.frameWidth; x++, out += 3)
        std::memcpy(out, f.colourOf[f.indices[x]], 3);
    f.rows->row(f.rows->context, f.top + frameRow, f.rgb);
}

void fillBackground(uint8_t *rgb, uint32_t count, const uint8_t background[3])
{
    for (uint32_t x = 0; x < count; x++)
        std::memcpy(rgb + size_t{x} * 3, background, 3);
}

// Decodes the first frame, whose descriptor has been read; false after a
// failure (result set).
bool readFirstFrame(GifFileType *file, const GifReading &reading, const uint8_t background[3], FrameRows &f,
                    ReadResult &result)
{
    const GifImageDesc &image = file->Image;
    fillBackground(f.rgb, f.width, background);
    for (uint32_t y = 0; y < f.top; y++)
        f.rows->row(f.rows->context, y, f.rgb);
    if (image.Interlace) {
        static constexpr uint32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        for (unsigned pass = 0; pass < 4; pass++)
            for (uint32_t y = kStart[pass]; y < f.frameHeight; y += kStep[pass]) {
                if (DGifGetLine(file, f.indices, static_cast<int>(f.frameWidth)) == GIF_ERROR) {
                    failGif(result, reading, file->Error);
                    return false;
                }
                giveFrameRow(f, y);
            }
    } else {
        for (uint32_t y = 0; y < f.frameHeight; y++) {
            if (DGifGetLine(file, f.indices, static_cast<int>(f.frameWidth)) == GIF_ERROR) {
                failGif(result, reading, file->Error);
                return false;
            }
            giveFrameRow(f, y);
        }
    }
    fillBackground(f.rgb, f.width, background);
    for (uint32_t y = f.top + f.frameHeight; y < f.height; y++)
        f.rows->row(f.rows->context, y, f.rgb);
    return true;
}

// Counts the frames after the first, skipping their data undecoded. A
// failure there ends the count: the picture is complete.
unsigned countFrames(GifFileType *file)
{
    unsigned frames = 1;
    GifRecordType record;
    while (frames < kMaxCountedFrames && DGifGetRecordType(file, &record) != GIF_ERROR) {
        if (record == TERMINATE_RECORD_TYPE)
            break;
        GifByteType *block = nullptr;
        if (record == IMAGE_DESC_RECORD_TYPE) {
            int codeSize;
            if (DGifGetImageDesc(file) == GIF_ERROR || DGifGetCode(file, &codeSize, &block) == GIF_ERROR)
                break;
            while (block != nullptr)
                if (DGifGetCodeNext(file, &block) == GIF_ERROR)
                    return frames + 1;
            frames++;
        } else if (record == EXTENSION_RECORD_TYPE) {
            int code;
            if (DGifGetExtension(file, &code, &block) == GIF_ERROR || !skipExtension(file, block))
                break;
        }
    }
    return frames;
}

void decodeGif(GifFileType *file, GifReading &reading, const ReaderSettings &settings, const PictureRows &rows,
               ReadResult &result)
{
    int transparent = NO_TRANSPARENT_COLOR;
    GifRecordType record;
    // Up to the first frame: the graphics control extension gives its
    // transparent index; other extensions are skipped.
    for (;;) {
        if (DGifGetRecordType(file, &record) == GIF_ERROR) {
            failGif(result, reading, file->Error);
            return;
        }
        if (record == IMAGE_DESC_RECORD_TYPE)
            break;
        if (record == TERMINATE_RECORD_TYPE) {
            refuseRead(result, "bad GIF file: no frame");
            return;
        }
        if (record != EXTENSION_RECORD_TYPE) {
            refuseRead(result, "bad GIF file: unknown record");
            return;
        }
        int code;
        GifByteType *block = nullptr;
        if (DGifGetExtension(file, &code, &block) == GIF_ERROR) {
            failGif(result, reading, file->Error);
            return;
        }
        GraphicsControlBlock control;
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
            DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
            transparent = control.TransparentColor;
        if (!skipExtension(file, block)) {
            failGif(result, reading, file->Error);
            return;
        }
    }
    if (DGifGetImageDesc(file) == GIF_ERROR) {
        failGif(result, reading, file->Error);
        return;
    }
    const GifImageDesc &image = file->Image;
    // Every size is 16 bits in the file; none can be negative or overflow
    // 32 bits when added.
    if (image.Width <= 0 || image.Height <= 0 || image.Left < 0 || image.Top < 0) {
        refuseRead(result, "bad GIF file: empty frame");
        return;
    }
    FrameRows f{};
    f.rows = &rows;
    const ColorMapObject *colours = image.ColorMap != nullptr ? image.ColorMap : file->SColorMap;
    chooseColours(f, colours, transparent, settings.background);
    f.left = static_cast<uint32_t>(image.Left);
    f.top = static_cast<uint32_t>(image.Top);
    f.frameWidth = static_cast<uint32_t>(image.Width);
    f.frameHeight = static_cast<uint32_t>(image.Height);
    const uint32_t screenWidth = static_cast<uint32_t>(file->SWidth > 0 ? file->SWidth : 0);
    const uint32_t screenHeight = static_cast<uint32_t>(file->SHeight > 0 ? file->SHeight : 0);
    // The frame's pixels are bounded by the data that code them; the
    // screen's are not: a few bytes may claim a screen of 65535 x 65535.
    const bool onScreen = f.left + f.frameWidth <= screenWidth && f.top + f.frameHeight <= screenHeight &&
                          uint64_t{screenWidth} * screenHeight <= uint64_t{kMaxScreenToFrame} * f.frameWidth * f.frameHeight;
    if (onScreen) {
        f.width = screenWidth, f.height = screenHeight;
    } else {
        f.width = f.frameWidth, f.height = f.frameHeight, f.left = f.top = 0;
    }
    addReportLine(result, "frame", "%lux%lu at %lu,%lu", static_cast<unsigned long>(f.frameWidth),
                  static_cast<unsigned long>(f.frameHeight), static_cast<unsigned long>(f.left),
                  static_cast<unsigned long>(f.top));
    addReportLine(result, "colours", "%d", colours != nullptr ? colours->ColorCount : 0);
    addReportLine(result, "interlace", "%s", image.Interlace ? "yes" : "no");
    if (transparent == NO_TRANSPARENT_COLOR)
        addReportLine(result, "transparent", "none");
    else
        addReportLine(result, "transparent", "%d", transparent);
    if (const char *message = rows.begin(rows.context, f.width, f.height)) {
        refuseRead(result, "%s", message);
        return;
    }
    result.width = f.width;
    result.height = f.height;
    f.indices = static_cast<uint8_t *>(std::malloc(f.frameWidth));
    f.rgb = static_cast<uint8_t *>(std::malloc(size_t{f.width} * 3));
    const bool read = f.indices != nullptr && f.rgb != nullptr && readFirstFrame(file, reading, settings.background, f, result);
    if (f.indices == nullptr || f.rgb == nullptr)
        refuseRead(result, "not enough memory for the GIF");
    std::free(f.indices);
    std::free(f.rgb);
    if (!read)
        return;
    const unsigned frames = countFrames(file);
    result.moreFrames = frames > 1;
    addReportLine(result, "frames", frames >= kMaxCountedFrames ? "%u or more" : "%u", frames);
}

} // namespace

void readGif(ByteSource &source, const ReaderSettings &settings, const PictureRows &rows, ReadResult &result)
{
    startResult(result, "GIF");
    // The version as the file's signature says it (giflib's answer is the
    // version the extensions seen so far need).
    char version[7] = "";
    if (peekSource(source, 6) >= 6)
        std::memcpy(version, source.next, 6);
    GifReading reading{&source, false};
    int error = 0;
    GifFileType *file = DGifOpen(&reading, readGifBytes, &error);
    if (file == nullptr) {
        failGif(result, reading, error);
        return;
    }
    addReportLine(result, "version", "%s", version);
    addReportLine(result, "width", "%d", file->SWidth);
    addReportLine(result, "height", "%d", file->SHeight);
    decodeGif(file, reading, settings, rows, result);
    DGifCloseFile(file, &error);
}
