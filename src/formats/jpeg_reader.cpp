// The JPEG reader: libjpeg's scanline interface over the byte source, its
// errors caught by setjmp, the EXIF orientation read from APP1 by hand; a
// grey or YCbCr file at an eighth of its size, baseline or progressive,
// decoded by the reader's own decoders after libjpeg has read its headers.
#include "formats/jpeg_reader.h"

#include "formats/jpeg_eighth.h"
#include "formats/jpeg_progressive.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace {

constexpr int kMaxScans = static_cast<int>(kMaxJpegScans);
constexpr uint32_t kViewWidth = 256, kViewHeight = 192;
constexpr size_t kLibraryBytesAtOnce = 511;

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
    // malloc'd, freed by readJpeg once setjmp has returned: libjpeg leaves
    // by longjmp, which would skip an owner's destructor.
    uint8_t *samples; // one decoded row
    uint8_t *rgb;     // one row in red, green, blue, turned
    uint8_t *turned;  // the whole reduced picture, for orientations 5 to 8
    EighthDecoder *eighth;
    unsigned orientation;
    uint32_t width, height; // of the decoded picture, before turning
    size_t withoutMarker;   // bytes given to libjpeg since its last 0xFF
    size_t markerLimit;     // the most it may take without one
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
    std::snprintf(reading.result->fault.message, sizeof reading.result->fault.message, "bad JPEG file: %.160s", text);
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
    case JWRN_EXTRANEOUS_DATA:
        failJpeg(info);
    default:
        return;
    }
}

void onJpegProgress(j_common_ptr info)
{
    const j_decompress_ptr decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans) {
        std::snprintf(readingOf(info).result->fault.message, sizeof readingOf(info).result->fault.message,
                      "bad JPEG file: more than %d scans", kMaxScans);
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
    // Fewer than 512 at a time: libjpeg-turbo's fast Huffman decoder, which
    // takes over while a buffer holds 512 bytes for each block of an MCU,
    // reads a code that no table holds as a zero without a warning; its
    // other decoder warns of it.
    const size_t inView = static_cast<size_t>(source.end - source.next);
    const size_t given = inView < kLibraryBytesAtOnce ? inView : kLibraryBytesAtOnce;
    info->src->next_input_byte = source.next;
    info->src->bytes_in_buffer = given;
    const void *ff = memrchr(source.next, 0xFF, given);
    source.next += given;
    reading.withoutMarker = ff != nullptr ? static_cast<size_t>(source.next - static_cast<const uint8_t *>(ff)) - 1
                                          : reading.withoutMarker + given;
    if (reading.withoutMarker > reading.markerLimit) {
        std::snprintf(reading.result->fault.message, sizeof reading.result->fault.message,
                      "bad JPEG file: no marker in %zu MiB", reading.markerLimit >> 20);
        std::longjmp(reading.jump, 1);
    }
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

// Allocates the rows of a decoded picture width x height (before turning),
// samples for a row of components bytes a pixel when not 0, and begins the
// upright rows. False after refusing.
bool startOutput(JpegReading &reading, uint32_t width, uint32_t height, unsigned components)
{
    const bool transposed = reading.orientation >= 5;
    reading.width = width, reading.height = height;
    if (!beginRows(*reading.rows, transposed ? height : width, transposed ? width : height, *reading.result))
        return false;
    if (components != 0)
        reading.samples = static_cast<uint8_t *>(std::malloc(size_t{width} * components));
    reading.rgb = static_cast<uint8_t *>(std::malloc(size_t{width} * 3));
    if (transposed)
        reading.turned = static_cast<uint8_t *>(std::malloc(size_t{width} * height * 3));
    if ((components != 0 && reading.samples == nullptr) || reading.rgb == nullptr ||
        (transposed && reading.turned == nullptr)) {
        refuseRead(*reading.result, "not enough memory for the JPEG");
        return false;
    }
    return true;
}

// Row y of the decoded picture, in red, green, blue, to where its
// orientation puts it: given at once, or kept to be turned.
void giveRow(void *context, uint32_t y, uint8_t *rgb)
{
    JpegReading &reading = *static_cast<JpegReading *>(context);
    const unsigned orientation = reading.orientation;
    if (orientation >= 5) {
        turnRow(reading.turned, rgb, y, reading.width, reading.height, orientation);
        return;
    }
    if (orientation == 2 || orientation == 3)
        reverseRow(rgb, reading.width);
    const PictureRows &rows = *reading.rows;
    rows.row(rows.context, orientation == 3 || orientation == 4 ? reading.height - 1 - y : y, rgb);
}

// The turned picture's rows, once every row is decoded.
void finishOutput(JpegReading &reading)
{
    if (reading.orientation < 5)
        return;
    const PictureRows &rows = *reading.rows;
    for (uint32_t y = 0; y < reading.width; y++)
        rows.row(rows.context, y, reading.turned + size_t{y} * reading.height * 3);
}

// The frame of a file whose one scan holds every component, baseline
// Huffman coded, 8-bit, grey or YCbCr, as the DC decoder takes it; false
// for any other.
bool eighthFrameOf(const jpeg_decompress_struct &info, EighthFrame &frame)
{
    if (info.progressive_mode || info.arith_code || info.data_precision != 8)
        return false;
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE && info.num_components == 1;
    const bool ycc = info.jpeg_color_space == JCS_YCbCr && info.num_components == 3;
    if (!(grey || ycc) || info.comps_in_scan != info.num_components)
        return false;
    if (info.Ss != 0 || info.Se != DCTSIZE2 - 1 || info.Ah != 0 || info.Al != 0)
        return false;
    frame = EighthFrame{};
    frame.width = info.image_width;
    frame.height = info.image_height;
    frame.componentCount = static_cast<unsigned>(info.num_components);
    frame.restartInterval = info.restart_interval;
    for (int i = 0; i < info.comps_in_scan; i++) {
        const int index = info.cur_comp_info[i]->component_index;
        if (index < 0 || index >= info.num_components)
            return false;
        frame.scanOrder[i] = static_cast<unsigned>(index);
    }
    for (int c = 0; c < info.num_components; c++) {
        const jpeg_component_info &component = info.comp_info[c];
        const int quant = component.quant_tbl_no, dc = component.dc_tbl_no, ac = component.ac_tbl_no;
        if (quant < 0 || quant >= NUM_QUANT_TBLS || info.quant_tbl_ptrs[quant] == nullptr)
            return false;
        if (dc < 0 || dc >= NUM_HUFF_TBLS || ac < 0 || ac >= NUM_HUFF_TBLS)
            return false;
        const JHUFF_TBL *dcTable = info.dc_huff_tbl_ptrs[dc], *acTable = info.ac_huff_tbl_ptrs[ac];
        if (dcTable == nullptr || acTable == nullptr)
            return false; // libjpeg puts in the standard tables
        EighthComponent &out = frame.components[c];
        out.across = static_cast<unsigned>(component.h_samp_factor);
        out.down = static_cast<unsigned>(component.v_samp_factor);
        out.quantisers = info.quant_tbl_ptrs[quant]->quantval;
        out.dc = {dcTable->bits, dcTable->huffval};
        out.ac = {acTable->bits, acTable->huffval};
    }
    return true;
}

// A refusal in the words of libjpeg's message code, with its parameters.
void refuseInLibraryWords(j_decompress_ptr info, ReadResult &result, int code, const int (&parameters)[4] = {})
{
    info->err->msg_code = code;
    for (int i = 0; i < 4; i++)
        info->err->msg_parm.i[i] = parameters[i];
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(reinterpret_cast<j_common_ptr>(info), text);
    refuseRead(result, "bad JPEG file: %.160s", text);
}

// The frame and the first scan of a progressive file as libjpeg has read
// them, for the DC decoder; false for a file it does not take.
bool progressiveStartOf(const jpeg_decompress_struct &info, EighthFrame &frame, ProgressiveStart &start)
{
    if (!info.progressive_mode || info.arith_code || info.data_precision != 8)
        return false;
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE && info.num_components == 1;
    const bool ycc = info.jpeg_color_space == JCS_YCbCr && info.num_components == 3;
    if (!(grey || ycc) || info.comps_in_scan < 1 || info.comps_in_scan > 4)
        return false;
    frame = EighthFrame{};
    frame.width = info.image_width;
    frame.height = info.image_height;
    frame.componentCount = static_cast<unsigned>(info.num_components);
    frame.progressive = true;
    start = ProgressiveStart{};
    for (int c = 0; c < info.num_components; c++) {
        const jpeg_component_info &component = info.comp_info[c];
        frame.components[c].across = static_cast<unsigned>(component.h_samp_factor);
        frame.components[c].down = static_cast<unsigned>(component.v_samp_factor);
        start.componentIds[c] = static_cast<unsigned>(component.component_id);
        start.quantiserOf[c] = static_cast<unsigned>(component.quant_tbl_no);
    }
    for (int t = 0; t < NUM_HUFF_TBLS; t++) {
        const JHUFF_TBL *tables[2] = {info.dc_huff_tbl_ptrs[t], info.ac_huff_tbl_ptrs[t]};
        HuffmanSlot *slots[2] = {&start.dc[t], &start.ac[t]};
        for (int kind = 0; kind < 2; kind++)
            if (tables[kind] != nullptr) {
                slots[kind]->defined = true;
                std::memcpy(slots[kind]->counts, tables[kind]->bits, 17);
                std::memcpy(slots[kind]->values, tables[kind]->huffval, 256);
            }
    }
    for (int q = 0; q < NUM_QUANT_TBLS; q++)
        if (info.quant_tbl_ptrs[q] != nullptr) {
            start.quantiserDefined[q] = true;
            for (int k = 0; k < DCTSIZE2; k++)
                start.quantisers[q][k] = info.quant_tbl_ptrs[q]->quantval[k];
        }
    start.restartInterval = info.restart_interval;
    ScanHeader &first = start.first;
    first.count = static_cast<unsigned>(info.comps_in_scan);
    for (int i = 0; i < info.comps_in_scan; i++) {
        const jpeg_component_info &component = *info.cur_comp_info[i];
        if (component.component_index < 0 || component.component_index >= info.num_components)
            return false;
        first.components[i] = static_cast<unsigned>(component.component_index);
        first.dcTable[i] = static_cast<unsigned>(component.dc_tbl_no);
        first.acTable[i] = static_cast<unsigned>(component.ac_tbl_no);
    }
    first.ss = static_cast<unsigned>(info.Ss), first.se = static_cast<unsigned>(info.Se);
    first.ah = static_cast<unsigned>(info.Ah), first.al = static_cast<unsigned>(info.Al);
    return true;
}

// A file at an eighth decoded by the DC decoder, from where libjpeg has
// read the headers up to the scan's data. False, nothing read, when the
// file is not one it takes: libjpeg decodes it then.
bool decodeEighthPath(jpeg_decompress_struct &info, JpegReading &reading)
{
    EighthFrame frame;
    ProgressiveStart start;
    const bool progressive = progressiveStartOf(info, frame, start);
    if (!progressive && !eighthFrameOf(info, frame))
        return false;
    reading.eighth = static_cast<EighthDecoder *>(std::malloc(sizeof(EighthDecoder)));
    if (reading.eighth == nullptr || !startEighth(*reading.eighth, frame))
        return false;
    EighthDecoder &decoder = *reading.eighth;
    if (!startOutput(reading, decoder.outWidth, decoder.outHeight, 0))
        return true;
    const uint8_t *next = info.src->next_input_byte, *end = next + info.src->bytes_in_buffer;
    const EighthOutcome outcome =
        progressive ? decodeProgressiveEighth(decoder, start, next, end, *reading.source, giveRow, &reading)
                    : decodeEighth(decoder, next, end, *reading.source, giveRow, &reading);
    ReadResult &result = *reading.result;
    const int marker = static_cast<int>(decoder.marker);
    const int(&parameters)[4] = decoder.fault.parameters;
    switch (outcome) {
    case EighthOutcome::done:
        finishOutput(reading);
        break;
    case EighthOutcome::endedEarly:
        failAtTheInput(result, reading.source->readError, true);
        break;
    case EighthOutcome::markerInData:
        refuseInLibraryWords(&info, result, JWRN_HIT_MARKER);
        break;
    case EighthOutcome::badCode:
        refuseInLibraryWords(&info, result, JWRN_HUFF_BAD_CODE);
        break;
    case EighthOutcome::wrongRestart:
        refuseInLibraryWords(&info, result, JWRN_MUST_RESYNC, {marker, static_cast<int>(decoder.expectedRestart)});
        break;
    case EighthOutcome::unexpectedMarker:
        if (marker == 0xDA)
            refuseInLibraryWords(&info, result, JERR_EOI_EXPECTED);
        else if (marker == 0xD8)
            refuseInLibraryWords(&info, result, JERR_SOI_DUPLICATE);
        else if (marker >= 0xC0 && marker <= 0xCF)
            refuseInLibraryWords(&info, result, JERR_SOF_DUPLICATE);
        else
            refuseInLibraryWords(&info, result, JERR_UNKNOWN_MARKER, {marker});
        break;
    case EighthOutcome::badLength:
        refuseInLibraryWords(&info, result, JERR_BAD_LENGTH);
        break;
    case EighthOutcome::badTable:
        refuseInLibraryWords(&info, result, JERR_BAD_HUFF_TABLE);
        break;
    case EighthOutcome::noTable:
        refuseInLibraryWords(&info, result, JERR_NO_HUFF_TABLE, parameters);
        break;
    case EighthOutcome::noQuantiser:
        refuseInLibraryWords(&info, result, JERR_NO_QUANT_TABLE, parameters);
        break;
    case EighthOutcome::tableIndex:
        refuseInLibraryWords(&info, result, JERR_DHT_INDEX, parameters);
        break;
    case EighthOutcome::quantiserIndex:
        refuseInLibraryWords(&info, result, JERR_DQT_INDEX, parameters);
        break;
    case EighthOutcome::badComponent:
        refuseInLibraryWords(&info, result, JERR_BAD_COMPONENT_ID, parameters);
        break;
    case EighthOutcome::badMcuSize:
        refuseInLibraryWords(&info, result, JERR_BAD_MCU_SIZE);
        break;
    case EighthOutcome::badProgression:
        refuseInLibraryWords(&info, result, JERR_BAD_PROGRESSION, parameters);
        break;
    case EighthOutcome::bogusProgression:
        refuseInLibraryWords(&info, result, JWRN_BOGUS_PROGRESSION, parameters);
        break;
    case EighthOutcome::extraneousBytes:
        refuseInLibraryWords(&info, result, JWRN_EXTRANEOUS_DATA, parameters);
        break;
    case EighthOutcome::tooManyScans:
        refuseRead(result, "bad JPEG file: more than %d scans", kMaxScans);
        break;
    case EighthOutcome::tooMuchData:
        refuseRead(result, "bad JPEG file: the picture needs more than %ld MiB", kJpegMemory >> 20);
        break;
    case EighthOutcome::noMarker:
        refuseRead(result, "bad JPEG file: no marker in %zu MiB",
                   (parameters[0] != 0 ? kMaxDataWithoutMarker : kMaxBytesBeforeMarker) >> 20);
        break;
    case EighthOutcome::noScan:
        refuseRead(result, "bad JPEG file: a component has no scan");
        break;
    }
    return true;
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
    // Markers, and between them segments of at most 64 KiB; then the scans'
    // data, which may hold no 0xFF byte for long.
    reading.markerLimit = kMaxBytesBeforeMarker;
    jpeg_read_header(&info, TRUE);
    reading.markerLimit = kMaxDataWithoutMarker;

    const unsigned orientation = orientationOf(&info);
    reading.orientation = orientation;
    const bool transposed = orientation >= 5;
    addReportLine(result, "width", "%u", info.image_width);
    addReportLine(result, "height", "%u", info.image_height);
    addReportLine(result, "components", "%d", info.num_components);
    addReportLine(result, "colour space", "%s", colourSpaceName(info.jpeg_color_space));
    addReportLine(result, "progressive", "%s", info.progressive_mode ? "yes" : "no");
    addReportLine(result, "orientation", "%u", orientation);
    // The whole picture's pixels, whatever scale it is decoded at.
    if (!withinPixelLimit(result, info.image_width, info.image_height))
        return;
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
    if (denominator == 8 && !reading.settings->jpegThroughLibrary && decodeEighthPath(info, reading))
        return;
    jpeg_start_decompress(&info);
    if (info.progressive_mode)
        for (int c = 0; c < info.num_components; c++)
            if (info.coef_bits[c][0] < 0) {
                refuseRead(result, "bad JPEG file: a component has no scan");
                return;
            }
    if (!startOutput(reading, info.output_width, info.output_height, info.output_components))
        return;
    const bool cmyk = info.out_color_space == JCS_CMYK;
    while (info.output_scanline < info.output_height) {
        const uint32_t y = info.output_scanline;
        JSAMPROW row = cmyk ? reading.samples : reading.rgb;
        jpeg_read_scanlines(&info, &row, 1);
        if (cmyk)
            cmykToRgb(reading.samples, reading.width, info.saw_Adobe_marker, reading.rgb);
        giveRow(&reading, y, reading.rgb);
    }
    reading.withoutMarker = 0;
    reading.markerLimit = kMaxBytesBeforeMarker;
    jpeg_finish_decompress(&info);
    finishOutput(reading);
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
        result.fault.code = FaultCode::refused; // the message is in place
    }
    jpeg_destroy_decompress(&info);
    std::free(reading.samples);
    std::free(reading.rgb);
    std::free(reading.turned);
    std::free(reading.eighth);
}
