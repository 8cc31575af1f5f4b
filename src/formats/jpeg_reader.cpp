// The JPEG reader: libjpeg's scanline interface over the byte source, its
// errors caught by setjmp, the EXIF orientation read from APP1 by hand.
#include "formats/jpeg_reader.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace {

constexpr int kMaxScans = 100;
constexpr uint32_t kViewWidth = 256, kViewHeight = 192;

struct JpegReading {
    jpeg_error_mgr errors; // first: libjpeg hands back a pointer to it
    jpeg_source_mgr manager;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    ByteSource *source;
    ReadResult *result;
    const ReaderSettings *settings;
    const PictureRows *rows;
    bool endedEarly;
    uint8_t *samples; // one decoded row
    uint8_t *rgb;     // one row in red, green, blue, turned
    uint8_t *turned;  // the whole reduced picture, for orientations 5 to 8
};

JpegReading &readingOf(j_common_ptr info)
{
    return *reinterpret_cast<JpegReading *>(info->err);
}

[[noreturn]] void failJpeg(j_common_ptr info)
{
    JpegReading &reading = readingOf(info);
    char text[JMSG_LENGTH_MAX];
    if (info->err->msg_code == JERR_NO_BACKING_STORE)
        std::snprintf(text, sizeof text, "the picture needs more than %ld MiB", kJpegMemory >> 20);
    else
        info->err->format_message(info, text);
    std::snprintf(reading.result->message, sizeof reading.result->message, "bad JPEG file: %.160s\n", text);
    std::longjmp(reading.jump, 1);
}

// Warnings that mean the data ran out or went wrong: libjpeg would go on
// with grey blocks, as long as the header claims, whatever the file holds.
void onJpegMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    switch (info->err->msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_JPEG_EOF:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
        failJpeg(info);
    default:
        return;
    }
}

void onJpegProgress(j_common_ptr info)
{
    const j_decompress_ptr decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans) {
        std::snprintf(readingOf(info).result->message, sizeof readingOf(info).result->message,
                      "bad JPEG file: more than %d scans\n", kMaxScans);
        std::longjmp(readingOf(info).jump, 1);
    }
}

void startSource(j_decompress_ptr) {}
void endSource(j_decompress_ptr) {}

boolean fillSource(j_decompress_ptr info)
{
    JpegReading &reading = readingOf(reinterpret_cast<j_common_ptr>(info));
    ByteSource &source = *reading.source;
    if (refillSource(source) == 0) {
        reading.endedEarly = true;
        std::longjmp(reading.jump, 1);
    }
    // libjpeg reads the bytes in view where they are; they count as taken.
    info->src->next_input_byte = source.next;
    info->src->bytes_in_buffer = static_cast<size_t>(source.end - source.next);
    source.next = source.end;
    return TRUE;
}

void skipSource(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    size_t left = static_cast<size_t>(count);
    while (left > info->src->bytes_in_buffer) {
        left -= info->src->bytes_in_buffer;
        info->src->bytes_in_buffer = 0;
        fillSource(info);
    }
    info->src->next_input_byte += left;
    info->src->bytes_in_buffer -= left;
}

unsigned read16(const uint8_t *p, bool bigEndian)
{
    return bigEndian ? unsigned(p[0]) << 8 | p[1] : unsigned(p[1]) << 8 | p[0];
}

uint32_t read32(const uint8_t *p, bool bigEndian)
{
    return bigEndian ? uint32_t(read16(p, true)) << 16 | read16(p + 2, true)
                     : uint32_t(read16(p + 2, false)) << 16 | read16(p, false);
}

unsigned orientationOf(j_decompress_ptr info)
{
    for (jpeg_saved_marker_ptr marker = info->marker_list; marker != nullptr; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1) {
            const unsigned orientation = exifOrientation(marker->data, marker->data_length);
            if (orientation != 1)
                return orientation;
        }
    return 1;
}

const char *colourSpaceName(J_COLOR_SPACE space)
{
    switch (space) {
    case JCS_GRAYSCALE:
        return "grey";
    case JCS_RGB:
        return "RGB";
    case JCS_YCbCr:
        return "YCbCr";
    case JCS_CMYK:
        return "CMYK";
    case JCS_YCCK:
        return "YCCK";
    default:
        return "unknown";
    }
}

// A row of CMYK to red, green, blue. Adobe's files store every value
// inverted (0 full ink), which the multiplication takes as it is.
void cmykToRgb(const uint8_t *cmyk, uint32_t count, bool inverted, uint8_t *rgb)
{
    for (uint32_t i = 0; i < count; i++, cmyk += 4, rgb += 3) {
        const unsigned k = inverted ? cmyk[3] : 255u - cmyk[3];
        for (unsigned c = 0; c < 3; c++) {
            const unsigned ink = inverted ? cmyk[c] : 255u - cmyk[c];
            rgb[c] = static_cast<uint8_t>((ink * k + 127) / 255);
        }
    }
}

void reverseRow(uint8_t *rgb, uint32_t count)
{
    for (uint32_t a = 0, b = count - 1; a < b; a++, b--)
        for (unsigned c = 0; c < 3; c++) {
            const uint8_t t = rgb[3 * a + c];
            rgb[3 * a + c] = rgb[3 * b + c];
            rgb[3 * b + c] = t;
        }
}

// Stores row y (width pixels) of the stored picture, height rows high, where
// orientation puts it in the upright one (height pixels wide).
void turnRow(uint8_t *turned, const uint8_t *rgb, uint32_t y, uint32_t width, uint32_t height, unsigned orientation)
{
    const bool mirrorX = orientation == 6 || orientation == 7; // column from the right
    const bool mirrorY = orientation == 7 || orientation == 8; // row from the bottom
    const uint32_t column = mirrorX ? height - 1 - y : y;
    for (uint32_t x = 0; x < width; x++) {
        const uint32_t row = mirrorY ? width - 1 - x : x;
        std::memcpy(turned + (size_t{row} * height + column) * 3, rgb + size_t{x} * 3, 3);
    }
}

void decodeJpeg(jpeg_decompress_struct &info, JpegReading &reading)
{
    ReadResult &result = *reading.result;
    info.mem->max_memory_to_use = kJpegMemory;
    info.progress = &reading.progress;
    reading.progress.progress_monitor = onJpegProgress;
    reading.manager.init_source = startSource;
    reading.manager.fill_input_buffer = fillSource;
    reading.manager.skip_input_data = skipSource;
    reading.manager.resync_to_restart = jpeg_resync_to_restart;
    reading.manager.term_source = endSource;
    reading.manager.next_input_byte = nullptr;
    reading.manager.bytes_in_buffer = 0;
    info.src = &reading.manager;
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);

    const unsigned orientation = orientationOf(&info);
    const bool transposed = orientation >= 5;
    addReportLine(result, "width", "%u", info.image_width);
    addReportLine(result, "height", "%u", info.image_height);
    addReportLine(result, "components", "%d", info.num_components);
    addReportLine(result, "colour space", "%s", colourSpaceName(info.jpeg_color_space));
    addReportLine(result, "progressive", "%s", info.progressive_mode ? "yes" : "no");
    addReportLine(result, "orientation", "%u", orientation);
    if (info.arith_code) {
        refuseRead(result, "JPEG with arithmetic coding not supported");
        return;
    }
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_RGB:
    case JCS_YCbCr:
        info.out_color_space = JCS_RGB;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        info.out_color_space = JCS_CMYK;
        break;
    default:
        refuseRead(result, "JPEG colour space not supported");
        return;
    }
    unsigned denominator = transposed ? jpegScaleDenominator(info.image_height, info.image_width)
                                      : jpegScaleDenominator(info.image_width, info.image_height);
    info.scale_num = 1;
    info.scale_denom = denominator;
    info.do_fancy_upsampling = FALSE;
    info.do_block_smoothing = FALSE;
    jpeg_calc_output_dimensions(&info);
    while (transposed && size_t{info.output_width} * info.output_height * 3 > kTurnBufferBytes && denominator < 8) {
        info.scale_denom = denominator *= 2;
        jpeg_calc_output_dimensions(&info);
    }
    addReportLine(result, "scale", "1/%u", denominator);
    if (transposed && size_t{info.output_width} * info.output_height * 3 > kTurnBufferBytes) {
        refuseRead(result, "JPEG too large to turn upright");
        return;
    }
    jpeg_start_decompress(&info);
    if (info.progressive_mode)
        for (int c = 0; c < info.num_components; c++)
            if (info.coef_bits[c][0] < 0) {
                refuseRead(result, "bad JPEG file: a component has no scan");
                return;
            }
    const uint32_t width = info.output_width, height = info.output_height;
    const uint32_t uprightWidth = transposed ? height : width, uprightHeight = transposed ? width : height;
    if (!beginRows(*reading.rows, uprightWidth, uprightHeight, result))
        return;
    reading.samples = static_cast<uint8_t *>(std::malloc(size_t{width} * info.output_components));
    reading.rgb = static_cast<uint8_t *>(std::malloc(size_t{width} * 3));
    if (transposed)
        reading.turned = static_cast<uint8_t *>(std::malloc(size_t{width} * height * 3));
    if (reading.samples == nullptr || reading.rgb == nullptr || (transposed && reading.turned == nullptr)) {
        refuseRead(result, "not enough memory for the JPEG");
        return;
    }
    const bool cmyk = info.out_color_space == JCS_CMYK;
    const PictureRows &rows = *reading.rows;
    while (info.output_scanline < height) {
        const uint32_t y = info.output_scanline;
        JSAMPROW row = cmyk ? reading.samples : reading.rgb;
        jpeg_read_scanlines(&info, &row, 1);
        if (cmyk)
            cmykToRgb(reading.samples, width, info.saw_Adobe_marker, reading.rgb);
        if (transposed) {
            turnRow(reading.turned, reading.rgb, y, width, height, orientation);
            continue;
        }
        if (orientation == 2 || orientation == 3)
            reverseRow(reading.rgb, width);
        rows.row(rows.context, orientation == 3 || orientation == 4 ? height - 1 - y : y, reading.rgb);
    }
    jpeg_finish_decompress(&info);
    if (transposed)
        for (uint32_t y = 0; y < uprightHeight; y++)
            rows.row(rows.context, y, reading.turned + size_t{y} * uprightWidth * 3);
}

} // namespace

unsigned jpegScaleDenominator(uint32_t uprightWidth, uint32_t uprightHeight)
{
    for (unsigned denominator = 8; denominator > 1; denominator /= 2)
        if ((uprightWidth + denominator - 1) / denominator >= kViewWidth &&
            (uprightHeight + denominator - 1) / denominator >= kViewHeight)
            return denominator;
    return 1;
}

unsigned exifOrientation(const uint8_t *data, size_t size)
{
    // "Exif\0\0", then a TIFF file: byte order, 42, offset of the first IFD;
    // the IFD: a count, then 12-byte entries of tag, type, count, value.
    constexpr size_t kExifHeader = 6;
    if (size < kExifHeader + 8 || std::memcmp(data, "Exif\0\0", kExifHeader) != 0)
        return 1;
    const uint8_t *tiff = data + kExifHeader;
    const size_t tiffSize = size - kExifHeader;
    bool bigEndian;
    if (std::memcmp(tiff, "MM", 2) == 0)
        bigEndian = true;
    else if (std::memcmp(tiff, "II", 2) == 0)
        bigEndian = false;
    else
        return 1;
    if (read16(tiff + 2, bigEndian) != 42)
        return 1;
    const uint32_t ifd = read32(tiff + 4, bigEndian);
    if (ifd > tiffSize - 2)
        return 1;
    const unsigned entries = read16(tiff + ifd, bigEndian);
    for (unsigned i = 0; i < entries; i++) {
        const size_t entry = size_t{ifd} + 2 + size_t{12} * i;
        if (entry + 12 > tiffSize)
            return 1;
        const uint8_t *e = tiff + entry;
        constexpr unsigned kOrientationTag = 0x0112, kShortType = 3;
        if (read16(e, bigEndian) == kOrientationTag) {
            const unsigned value = read16(e + 8, bigEndian);
            return read16(e + 2, bigEndian) == kShortType && value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

void readJpeg(ByteSource &source, const ReaderSettings &settings, const PictureRows &rows, ReadResult &result)
{
    startResult(result, "JPEG");
    static_assert(offsetof(JpegReading, errors) == 0, "libjpeg's error pointer is the reading's");
    JpegReading reading{};
    reading.source = &source;
    reading.result = &result;
    reading.settings = &settings;
    reading.rows = &rows;
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof info);
    info.err = jpeg_std_error(&reading.errors);
    reading.errors.error_exit = failJpeg;
    reading.errors.emit_message = onJpegMessage;
    if (setjmp(reading.jump) == 0) {
        jpeg_create_decompress(&info);
        decodeJpeg(info, reading);
    } else if (!failAtTheInput(result, source.readError, reading.endedEarly)) {
        result.outcome = ReadOutcome::refused; // the message is in place
    }
    jpeg_destroy_decompress(&info);
    std::free(reading.samples);
    std::free(reading.rgb);
    std::free(reading.turned);
}
