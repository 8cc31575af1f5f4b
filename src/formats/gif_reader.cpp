// The GIF reader: giflib reads the file's records over the byte source, the
// first frame's LZW codes are decoded here into its rows, laid on the
// logical screen; the frames after it are counted.
#include "formats/gif_reader.h"

#include <gif_lib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The logical screen is the picture when it is at most this many times the
// first frame's area, and holds it; else the frame alone is.
constexpr uint64_t kMaxScreenToFrame = 4;

// The bytes a GIF may hold: 64 MiB of records and data, and 2 for every
// pixel of the first frame given so far (a 12-bit code, at least one pixel,
// is 1.5 bytes). Records or codes that give no pixels (endless extensions,
// clear codes) cannot be a picture: on a pipe they would never end. After
// the first frame, 64 MiB more for counting the frames that follow.
constexpr uint64_t kGifFreeBytes = uint64_t{64} << 20;
constexpr uint64_t kGifBytesPerPixel = 2;

struct GifReading {
    ByteSource *source;
    bool endedEarly;
    bool overBudget;  // the input was cut at budget
    uint64_t taken;   // bytes of the file so far
    uint64_t budget;  // the bytes it may have so far
};

// What the source has, up to the budget: beyond it the input reads as ended.
int readGifBytes(GifFileType *file, GifByteType *data, int length)
{
    GifReading &reading = *static_cast<GifReading *>(file->UserData);
    size_t wanted = static_cast<size_t>(length);
    if (reading.taken + wanted > reading.budget) {
        wanted = static_cast<size_t>(reading.budget - reading.taken);
        reading.overBudget = true;
    }
    const size_t got = takeSource(*reading.source, data, wanted);
    reading.taken += got;
    if (got != static_cast<size_t>(length))
        reading.endedEarly = true;
    return static_cast<int>(got);
}

// Ends the reading after a giflib failure: a cut file, a read error, data
// beyond the budget or the library's reason.
void failGif(ReadResult &result, const GifReading &reading, int error)
{
    if (reading.overBudget) {
        refuseRead(result, "bad GIF file: %llu bytes and the first frame not done",
                   static_cast<unsigned long long>(reading.taken));
        return;
    }
    if (failAtTheInput(result, reading.source->readError, reading.endedEarly))
        return;
    const char *text = GifErrorString(error);
    refuseRead(result, "bad GIF file: %s", text != nullptr ? text : "unknown error");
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
    GifReading *reading;           // its budget grows with every row
    uint8_t colourOf[256][4];      // red, green, blue of every index, and
                                   // a byte of no meaning: the background
                                   // for the transparent one, black beyond
                                   // the colour table, grey i without a
                                   // table
    uint32_t width, height;        // of the picture
    uint32_t left, top, frameWidth, frameHeight;
    uint8_t *indices;              // a line of the frame, and room for the
                                   // string that ends it to run on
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
        out[3] = 0;
    }
}

// Each pixel's colour is written as 4 bytes, the next pixel's overwriting
// the fourth; the last one's as 3, for the background after the frame.
void giveFrameRow(FrameRows &f, uint32_t frameRow, const uint8_t *indices)
{
    uint8_t *out = f.rgb + size_t{f.left} * 3;
    const uint32_t last = f.frameWidth - 1;
    for (uint32_t x = 0; x < last; x++, out += 3)
        std::memcpy(out, f.colourOf[indices[x]], 4);
    std::memcpy(out, f.colourOf[indices[last]], 3);
    f.rows->row(f.rows->context, f.top + frameRow, f.rgb);
    f.reading->budget += kGifBytesPerPixel * f.frameWidth;
}

void fillBackground(uint8_t *rgb, uint32_t count, const uint8_t background[3])
{
    for (uint32_t x = 0; x < count; x++)
        std::memcpy(rgb + size_t{x} * 3, background, 3);
}

// The LZW decoding of the first frame. giflib reads the file's records and
// hands over the frame's data in their sub-blocks (DGifGetCode); decoding
// them here costs a fraction of giflib's line decoder, which follows every
// code's chain of prefixes twice.
constexpr unsigned kMaxCodes = 4096; // codes of at most 12 bits
constexpr unsigned kMaxCodeBits = 12;
constexpr unsigned kTail = 8;        // indices an entry keeps of its string's end

// An entry of the code table. Its string is kept as its last 1 to 8 indices
// (the tail) after the string of the head, an entry whose length is a
// multiple of 8: a string of up to 8 indices is written by one 8-byte copy,
// a longer one by one more copy for every 8 indices before its tail. The
// bytes of tail past the string's own are of no meaning; a copy writes them
// past the string's end, where the next string or the row's slack lies.
struct alignas(16) LzwEntry {
    uint8_t tail[kTail];
    uint16_t length; // indices in the string
    uint16_t head;   // the code of the string before the tail, when longer than 8
    uint8_t first;   // the string's first index
};

struct LzwTable {
    LzwEntry entry[kMaxCodes];
};

// The room after a line of indices: the longest string, less the one index
// that stays in the line, and the bytes the copy of a tail writes after it.
constexpr size_t kLineSlack = kMaxCodes + kTail;

// Indices in the tail of a string of length indices.
inline unsigned tailLength(unsigned length) { return (length - 1) % kTail + 1; }

// Writes the string of code from out on, and up to 7 bytes of no meaning
// after it.
inline void writeString(const LzwTable &t, unsigned code, uint8_t *out)
{
    const LzwEntry *e = &t.entry[code];
    uint8_t *at = out + e->length - tailLength(e->length);
    std::memcpy(at, e->tail, kTail);
    while (at != out) {
        e = &t.entry[e->head];
        at -= kTail;
        std::memcpy(at, e->tail, kTail);
    }
}

// Makes entry code: the string of previous and one more index.
inline void addString(LzwTable &t, unsigned code, unsigned previous, uint8_t index)
{
    const LzwEntry &p = t.entry[previous];
    LzwEntry &e = t.entry[code];
    const unsigned kept = tailLength(p.length);
    // A full tail becomes the head; else the index joins it.
    std::memcpy(e.tail, p.tail, kTail);
    e.tail[kept % kTail] = index;
    e.head = kept == kTail ? static_cast<uint16_t>(previous) : p.head;
    e.length = static_cast<uint16_t>(p.length + 1);
    e.first = p.first;
}

// The 8 bytes at data as a number, the first lowest.
inline uint64_t littleEndian64(const uint8_t *data)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; i--)
        value = value << 8 | data[i];
    return value;
}

// The rows of the frame in the order the file stores them: top to bottom,
// or interlaced in four passes (every 8th row from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1).
struct RowOrder {
    bool interlaced;
    unsigned pass;
    uint32_t y;       // the frame row being filled
    uint32_t height;
    uint32_t given;   // rows finished
};

void nextRow(RowOrder &order)
{
    static constexpr uint32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    order.given++;
    if (!order.interlaced) {
        order.y++;
        return;
    }
    order.y += kStep[order.pass];
    while (order.y >= order.height && order.pass < 3)
        order.y = kStart[++order.pass];
}

enum class FrameData { complete, broken, failed };

// Hands the sub-blocks that remain to giflib, so that the records after the
// frame can be read; false when the file ends or breaks among them.
bool skipFrameData(GifFileType *file, GifByteType *block)
{
    while (block != nullptr)
        if (DGifGetCodeNext(file, &block) == GIF_ERROR)
            return false;
    return true;
}

// Gives the rows that the indices from the line's start up to end complete,
// in the frame's order; what lies past the last of them is moved to the
// line's start. Returns where the next string goes in the line, or nullptr when the
// frame is complete (what runs past its end is left). Kept out of the
// decoding loop, whose values then stay in registers.
[[gnu::noinline]] uint8_t *giveLines(FrameRows &f, RowOrder &order, uint8_t *end)
{
    const uint8_t *row = f.indices;
    for (; end - row >= f.frameWidth; row += f.frameWidth) {
        giveFrameRow(f, order.y, row);
        nextRow(order);
        if (order.given == f.frameHeight)
            return nullptr;
    }
    const size_t rest = static_cast<size_t>(end - row);
    std::memmove(f.indices, row, rest);
    return f.indices + rest;
}

// Decodes the frame's data into its rows. broken: codes that are not in the
// table, or data that end before the frame does.
FrameData decodeFrameData(GifFileType *file, bool interlaced, LzwTable &t, FrameRows &f)
{
    int codeSize;
    GifByteType *block = nullptr;
    if (DGifGetCode(file, &codeSize, &block) == GIF_ERROR)
        return FrameData::failed;
    if (codeSize < 1 || codeSize > 8)
        return FrameData::broken;
    const unsigned clear = 1u << codeSize, end = clear + 1;
    for (unsigned code = 0; code < clear; code++) {
        LzwEntry &e = t.entry[code];
        std::memset(e.tail, 0, kTail);
        e.tail[0] = e.first = static_cast<uint8_t>(code);
        e.length = 1;
        e.head = 0;
    }
    // The code width grows when the next code to define reaches growAt.
    // With 1-bit codes the first one to define is already 4: their width
    // stays 2.
    const unsigned firstBits = static_cast<unsigned>(codeSize) + 1;
    const unsigned firstGrowAt = codeSize == 1 ? 0 : 1u << firstBits;
    // After a clear code, next is end and previous an index: then every code
    // past the indices is refused as beyond the table, and the entry that
    // the first code makes, at end, is never used: no code may name it. It
    // leaves next at the first code to define.
    unsigned bits = firstBits, growAt = firstGrowAt, next = end, previous = 0;
    // Bits read and not yet used, the first lowest. Above the held ones the
    // buffer holds zeros or the bits that follow them in the sub-block (left
    // there by an 8-byte read), so that a read may lay the same bits again.
    uint64_t buffer = 0;
    unsigned held = 0;
    const GifByteType *data = block != nullptr ? block + 1 : nullptr;
    unsigned left = block != nullptr ? block[0] : 0;
    RowOrder order = {interlaced, 0, 0, f.frameHeight, 0};
    uint8_t *out = f.indices; // where the next string goes
    const uint8_t *const lineEnd = f.indices + f.frameWidth;
    for (;;) {
        if (held < bits) {
            if (left >= 8) {
                // As many whole bytes as the buffer takes, in one read.
                buffer |= littleEndian64(data) << held;
                const unsigned bytes = (63 - held) / 8;
                data += bytes;
                left -= bytes;
                held += 8 * bytes;
            }
            while (held < bits) {
                if (left == 0) {
                    if (block == nullptr)
                        return FrameData::broken; // the data end before the frame
                    if (DGifGetCodeNext(file, &block) == GIF_ERROR)
                        return FrameData::failed;
                    data = block != nullptr ? block + 1 : nullptr;
                    left = block != nullptr ? block[0] : 0;
                    continue;
                }
                buffer |= uint64_t{*data++} << held;
                held += 8;
                left--;
            }
        }
        const unsigned code = static_cast<unsigned>(buffer) & ((1u << bits) - 1);
        buffer >>= bits;
        held -= bits;
        if (code == clear) {
            bits = firstBits, growAt = firstGrowAt, next = end, previous = 0;
            continue;
        }
        // A code of the table, or the one being defined: the last string and
        // its own first index.
        if (code == end || code > next)
            return FrameData::broken;
        if (next < kMaxCodes) {
            addString(t, next, previous, code == next ? t.entry[previous].first : t.entry[code].first);
            if (++next == growAt) {
                bits++;
                growAt = bits < kMaxCodeBits ? 1u << bits : 0;
            }
        }
        previous = code;
        writeString(t, code, out);
        out += t.entry[code].length;
        if (out >= lineEnd && (out = giveLines(f, order, out)) == nullptr)
            break;
    }
    // The sub-blocks after the last pixel are passed over; a file that ends
    // among them has the frame whole.
    skipFrameData(file, block);
    return FrameData::complete;
}

// Decodes the first frame, whose descriptor has been read; false after a
// failure (result set).
bool readFirstFrame(GifFileType *file, const GifReading &reading, const uint8_t background[3], FrameRows &f,
                    ReadResult &result)
{
    fillBackground(f.rgb, f.width, background);
    for (uint32_t y = 0; y < f.top; y++)
        f.rows->row(f.rows->context, y, f.rgb);
    const auto table = std::make_unique<LzwTable>();
    const FrameData decoded = decodeFrameData(file, file->Image.Interlace, *table, f);
    if (decoded == FrameData::failed || (decoded == FrameData::broken && reading.endedEarly)) {
        failGif(result, reading, file->Error);
        return false;
    }
    if (decoded == FrameData::broken) {
        refuseRead(result, "bad GIF file: the frame's data are broken");
        return false;
    }
    fillBackground(f.rgb, f.width, background);
    for (uint32_t y = f.top + f.frameHeight; y < f.height; y++)
        f.rows->row(f.rows->context, y, f.rgb);
    return true;
}

// The frames of the file, the first one read; whole: the file ends with its
// trailer (or the count stopped at its limits) rather than breaking off.
struct FrameCount {
    unsigned frames;
    bool whole;
    bool stopped; // at kMaxCountedFrames or the budget
};

// Counts the frames after the first, skipping their data undecoded; a frame
// counts once its descriptor is read. A failure ends the count: the picture
// is complete.
FrameCount countFrames(GifFileType *file, const GifReading &reading)
{
    FrameCount count = {1, false, false};
    GifRecordType record;
    while (count.frames < kMaxCountedFrames) {
        if (DGifGetRecordType(file, &record) == GIF_ERROR)
            break;
        if (record == TERMINATE_RECORD_TYPE) {
            count.whole = true;
            break;
        }
        GifByteType *block = nullptr;
        if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(file) == GIF_ERROR)
                break;
            count.frames++;
            int codeSize;
            if (DGifGetCode(file, &codeSize, &block) == GIF_ERROR || !skipFrameData(file, block))
                break;
        } else if (record == EXTENSION_RECORD_TYPE) {
            int code;
            if (DGifGetExtension(file, &code, &block) == GIF_ERROR || !skipExtension(file, block))
                break;
        }
    }
    count.stopped = count.frames >= kMaxCountedFrames || reading.overBudget;
    count.whole = count.whole || count.stopped;
    return count;
}

// The report line of the frames and the note on a file that breaks off or
// has more frames than the first.
void reportFrames(const FrameCount &count, ReadResult &result)
{
    addReportLine(result, "frames", count.stopped ? "%u or more" : "%u", count.frames);
    if (!count.whole && count.frames == 1)
        std::snprintf(result.note, sizeof result.note, "the file breaks off after its first frame, which is whole");
    else if (!count.whole)
        std::snprintf(result.note, sizeof result.note,
                      "the file breaks off in frame %u; only the first frame, which is whole, is read", count.frames);
    else if (count.frames > 1)
        std::snprintf(result.note, sizeof result.note, "only the first frame is read");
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
    f.reading = &reading;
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
    if (!beginRows(rows, f.width, f.height, result))
        return;
    std::vector<uint8_t> indices(size_t{f.frameWidth} + kLineSlack), rgb(size_t{f.width} * 3);
    f.indices = indices.data();
    f.rgb = rgb.data();
    if (!readFirstFrame(file, reading, settings.background, f, result))
        return;
    reading.budget = reading.taken + kGifFreeBytes;
    reportFrames(countFrames(file, reading), result);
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
    GifReading reading{&source, false, false, 0, kGifFreeBytes};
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
