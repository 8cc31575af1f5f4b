// The PNG reader: libpng's row interface, its transformations to 8-bit red,
// green, blue (and alpha, laid over the background here).
#include "formats/png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace {

// What libpng's callbacks reach through its pointers.
struct PngReading {
    ByteSource *source;
    ReadResult *result;
    const ReaderSettings *settings;
    const PictureRows *rows;
    bool endedEarly;     // the input ended inside the file
    bool overBudget;     // more bytes than a picture of this size holds
    bool rowsStarted;    // png_read_row has been called
    png_uint_32 height;
    uint64_t bytesTaken; // of the file, so far
    uint64_t rowBytes;   // of the rows read so far, as given
    // malloc'd, freed by readPng once setjmp has returned: libpng leaves by
    // longjmp, which would skip an owner's destructor.
    uint8_t *pixels;     // one row as libpng gives it
    uint8_t *composited; // one row laid over the background, with alpha
    uint8_t *evenPixels; // interlaced: the pixels of even columns of even rows
};

// The chunks libpng knows but the picture does not need: skipped with their
// CRC checked, never decompressed or stored.
const png_byte kIgnoredChunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0"
                                  "sPLT\0sRGB\0tEXt\0tIME\0zTXt";
constexpr int kIgnoredChunkCount = 17;

constexpr png_alloc_size_t kChunkMemory = png_alloc_size_t{1} << 20;
constexpr png_uint_32 kKeptChunks = 64;
// Bytes libpng reads and inflates per call. Past the last row it inflates
// what it holds of them (a 1032:1 stream makes 8 MiB of 8 KiB), so they are
// few; reading in blocks of 64 KiB is no faster.
constexpr size_t kIdatReadSize = size_t{1} << 13;

// The bytes a PNG may hold: 64 MiB of chunks, and 4 for every byte of the
// rows read so far (2 covers 16-bit samples, the rest deflate's stored
// blocks and chunk headers). Data that give no rows (empty blocks or IDAT
// chunks, endless ancillary chunks) cannot be a picture: on a pipe they
// would never end.
constexpr uint64_t kPngFreeBytes = uint64_t{64} << 20;
constexpr uint64_t kPngBytesPerRowByte = 4;

// An interlaced picture's rows are complete only in its last passes: the
// even rows in pass 6, the odd ones (whole) in pass 7. Passes 1 to 5 hold
// the pixels of the even columns of the even rows, a quarter of the picture,
// which waits in evenPixels, 3 bytes a pixel, until pass 6 completes its
// rows. Its size bounds the pictures read interlaced: at most 48 MiB, as
// for 2^26 pixels (8192 x 8192).
constexpr uint64_t kMaxInterlacedPixels = uint64_t{1} << 26;
constexpr uint64_t kMaxEvenPixelBytes = 3 * kMaxInterlacedPixels / 4;

// The bytes evenPixels takes for a picture of width x height.
uint64_t evenPixelBytes(uint64_t width, uint64_t height)
{
    return 3 * ((width + 1) / 2) * ((height + 1) / 2);
}

[[noreturn]] void onPngError(png_structp png, png_const_charp message)
{
    PngReading &reading = *static_cast<PngReading *>(png_get_error_ptr(png));
    std::snprintf(reading.result->fault.message, sizeof reading.result->fault.message, "bad PNG file: %.160s", message);
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// True once libpng has every row of the picture: then it goes on to inflate
// what the zlib stream still holds (as much as the file likes) and to read
// the chunk's end, none of which the picture needs.
bool pastLastRow(png_structp png, const PngReading &reading)
{
    return reading.rowsStarted &&
           (png_get_current_pass_number(png) >= PNG_INTERLACE_ADAM7_PASSES || png_get_current_row_number(png) >= reading.height);
}

void readPngBytes(png_structp png, png_bytep data, size_t length)
{
    PngReading &reading = *static_cast<PngReading *>(png_get_io_ptr(png));
    if (pastLastRow(png, reading))
        png_longjmp(png, 1); // caught by readRow
    reading.bytesTaken += length;
    if (reading.bytesTaken > kPngFreeBytes + kPngBytesPerRowByte * reading.rowBytes) {
        reading.overBudget = true;
        png_longjmp(png, 1);
    }
    if (takeSource(*reading.source, data, length) != length) {
        reading.endedEarly = true;
        png_error(png, "the file ends early");
    }
}

const char *colourTypeName(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        return "grey";
    case PNG_COLOR_TYPE_PALETTE:
        return "palette";
    case PNG_COLOR_TYPE_RGB:
        return "RGB";
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return "grey and alpha";
    default:
        return "RGBA";
    }
}

// One row as libpng gave it, count pixels: red, green, blue as they are, or
// laid over the background when alpha follows them.
const uint8_t *rgbRow(PngReading &reading, uint32_t count, bool alpha)
{
    if (!alpha)
        return reading.pixels;
    compositeOverBackground(reading.pixels, count, reading.settings->background, reading.composited);
    return reading.composited;
}

// Reads the next row (count pixels of bytes each) into reading.pixels. A
// longjmp of readPngBytes past the last row comes back here, the row whole;
// any other goes on to readPng's setjmp.
void readRow(png_structp png, PngReading &reading, png_uint_32 count, unsigned bytes)
{
    std::jmp_buf outer;
    std::memcpy(outer, png_jmpbuf(png), sizeof outer);
    reading.rowsStarted = true;
    volatile bool jumped = false;
    if (setjmp(png_jmpbuf(png)) == 0)
        png_read_row(png, reading.pixels, nullptr);
    else
        jumped = true;
    std::memcpy(png_jmpbuf(png), outer, sizeof outer);
    if (jumped && !pastLastRow(png, reading))
        png_longjmp(png, 1);
    reading.rowBytes += uint64_t{count} * bytes;
}

// The rows of an interlaced picture, each handed over as soon as it is
// complete, whole: an even row in pass 6 (its even columns from evenPixels,
// then its odd ones), or after pass 5 when the picture is 1 pixel wide and
// has no pass 6; an odd row in pass 7. Without png_set_interlace_handling
// libpng gives each pass's rows as they are stored, only the pixels of the
// pass, and skips the passes that have none.
void readInterlacedRows(png_structp png, PngReading &reading, png_uint_32 width, png_uint_32 height, bool alpha,
                        unsigned bytes)
{
    const PictureRows &rows = *reading.rows;
    const size_t evenColumns = (size_t{width} + 1) / 2;
    reading.evenPixels = static_cast<uint8_t *>(std::malloc(evenPixelBytes(width, height)));
    if (reading.evenPixels == nullptr)
        png_error(png, "not enough memory");
    for (int pass = 0; pass < PNG_INTERLACE_ADAM7_PASSES; pass++) {
        if (pass == 5 && width == 1) // no pass 6: the even rows are complete
            for (png_uint_32 y = 0; y < height; y += 2)
                rows.row(rows.context, y, reading.evenPixels + 3 * size_t{y / 2});
        const png_uint_32 columns = PNG_PASS_COLS(width, pass);
        const png_uint_32 passRows = PNG_PASS_ROWS(height, pass);
        if (columns == 0 || passRows == 0)
            continue;
        const png_uint_32 first = PNG_PASS_START_COL(pass), step = 1u << PNG_PASS_COL_SHIFT(pass);
        for (png_uint_32 r = 0; r < passRows; r++) {
            readRow(png, reading, columns, bytes);
            const uint8_t *rgb = rgbRow(reading, columns, alpha);
            const png_uint_32 y = PNG_ROW_FROM_PASS_ROW(r, pass);
            if (pass == 6) {
                rows.row(rows.context, y, rgb);
                continue;
            }
            uint8_t *even = reading.evenPixels + 3 * evenColumns * (y / 2);
            if (pass == 5) {
                rows.spacedPixels(rows.context, y, 0, 2, static_cast<uint32_t>(evenColumns), even);
                rows.spacedPixels(rows.context, y, 1, 2, columns, rgb);
                continue;
            }
            for (png_uint_32 i = 0; i < columns; i++)
                std::memcpy(even + 3 * size_t{(first + i * step) / 2}, rgb + 3 * size_t{i}, 3);
        }
    }
}

// Everything after setjmp: the header, the transformations, the rows. A
// libpng error leaves by longjmp with the message in the result.
void decodePng(png_structp png, png_infop info, PngReading &reading)
{
    ReadResult &result = *reading.result;
    png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
    png_set_chunk_cache_max(png, kKeptChunks);
    png_set_chunk_malloc_max(png, kChunkMemory);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, kIgnoredChunkCount);
    // Inflating is most of a PNG's time; the two checksums over the picture
    // data add a tenth to it and guard against what inflating itself mostly
    // finds, so they are not computed (as Pillow does not check IDAT's CRC).
    // The header's and palette's CRC are checked.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_set_compression_buffer_size(png, kIdatReadSize);
    png_set_read_fn(png, &reading, readPngBytes);
    png_read_info(png, info);
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_DEFAULT);

    png_uint_32 width, height;
    int depth, colourType, interlace;
    png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    addReportLine(result, "width", "%lu", static_cast<unsigned long>(width));
    addReportLine(result, "height", "%lu", static_cast<unsigned long>(height));
    addReportLine(result, "colour type", "%d (%s)", colourType, colourTypeName(colourType));
    addReportLine(result, "bit depth", "%d", depth);
    addReportLine(result, "interlace", "%s", interlace == PNG_INTERLACE_NONE ? "none" : "Adam7");
    addReportLine(result, "transparency", "%s",
                  (colourType & PNG_COLOR_MASK_ALPHA) != 0 ? "alpha" : hasTrns ? "tRNS" : "none");

    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (hasTrns)
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_scale_16(png);
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    const bool alpha = png_get_channels(png, info) == 4;
    const unsigned bytes = alpha ? 4 : 3;
    reading.height = height;

    if (interlace != PNG_INTERLACE_NONE && evenPixelBytes(width, height) > kMaxEvenPixelBytes) {
        refuseRead(result, "interlaced PNG too large: %lu x %lu pixels, at most %lu (8192 x 8192) read interlaced",
                   static_cast<unsigned long>(width), static_cast<unsigned long>(height),
                   static_cast<unsigned long>(kMaxInterlacedPixels));
        return;
    }
    if (!beginRows(*reading.rows, width, height, result))
        return;
    reading.pixels = static_cast<uint8_t *>(std::malloc(png_get_rowbytes(png, info)));
    reading.composited = static_cast<uint8_t *>(std::malloc(size_t{3} * width));
    if (reading.pixels == nullptr || reading.composited == nullptr)
        png_error(png, "not enough memory");
    const PictureRows &rows = *reading.rows;
    if (interlace == PNG_INTERLACE_NONE) {
        for (png_uint_32 y = 0; y < height; y++) {
            readRow(png, reading, width, bytes);
            rows.row(rows.context, y, rgbRow(reading, width, alpha));
        }
    } else {
        readInterlacedRows(png, reading, width, height, alpha, bytes);
    }
    // What follows the last row is not read: more of the zlib stream (which
    // may inflate to gigabytes), the chunks after IDAT.
}

} // namespace

void readPng(ByteSource &source, const ReaderSettings &settings, const PictureRows &rows, ReadResult &result)
{
    startResult(result, "PNG");
    PngReading reading{};
    reading.source = &source, reading.result = &result, reading.settings = &settings, reading.rows = &rows;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, onPngError, onPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        refuseRead(result, "not enough memory for the PNG reader");
    } else if (setjmp(png_jmpbuf(png)) == 0) {
        decodePng(png, info, reading);
    } else if (reading.overBudget) {
        refuseRead(result, "bad PNG file: %llu bytes and the picture not done",
                   static_cast<unsigned long long>(reading.bytesTaken));
    } else if (!failAtTheInput(result, source.readError, reading.endedEarly)) {
        result.fault.code = FaultCode::refused; // the message is in place
    }
    std::free(reading.pixels);
    std::free(reading.composited);
    std::free(reading.evenPixels);
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
}
