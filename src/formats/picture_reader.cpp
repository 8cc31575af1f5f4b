// The one read call over the four readers, and the limit, result record and
// compositing they share.
#include "formats/picture_reader.h"

#include "formats/bmp_reader.h"
#include "formats/gif_reader.h"
#include "formats/jpeg_reader.h"
#include "formats/png_reader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Routes a source to one reader by format and gives the readers the steps they share. As the PNG
// reader shows, startResult comes first, then report lines as the header is read, then beginRows
// before any pixel. Refusals and input failures both end up in result.fault, which stays clear
// when all goes well.
void readPicture(PictureFormat format, ByteSource &source, const ReaderSettings &settings, const PictureRows &rows,
                 ReadResult &result)
{
    switch (format) {
    case PictureFormat::png:
        readPng(source, settings, rows, result);
        break;
    case PictureFormat::jpeg:
        readJpeg(source, settings, rows, result);
        break;
    case PictureFormat::gif:
        readGif(source, settings, rows, result);
        break;
    default:
        readBmp(source, settings, rows, result);
        break;
    }
}

bool withinPixelLimit(ReadResult &result, uint64_t width, uint64_t height)
{
    // The product of two 32-bit sides fits 64 bits. Exactly 2^30 pixels, such as 32768 x 32768,
    // still pass.
    if (!tooManyPixels(width, height))
        return true;
    refuseTooManyPixels(result.fault, width, height);
    return false;
}

void refuseTooManyPixels(Fault &fault, uint64_t width, uint64_t height)
{
    setFault(fault, FaultCode::refused, "picture too large: %llu x %llu pixels, more than %llu",
             static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
             static_cast<unsigned long long>(kMaxPicturePixels));
}

void startResult(ReadResult &result, const char *formatName)
{
    // Wipes the report, note and fault together, so a call after a refusal would lose it.
    std::memset(&result, 0, sizeof result);
    clearFault(result.fault);
    result.formatName = formatName;
}

void addReportLine(ReadResult &result, const char *field, const char *format, ...)
{
    if (result.lineCount == kMaxReportLines)
        return;
    ReportLine &line = result.lines[result.lineCount++];
    // Only the pointer is kept, so field must outlive result; the value is formatted into the
    // line, cut to 39 characters.
    line.field = field;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line.value, sizeof line.value, format, arguments);
    va_end(arguments);
}

void refuseRead(ReadResult &result, const char *format, ...)
{
    result.fault.code = FaultCode::refused;
    result.fault.error = 0;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(result.fault.message, sizeof result.fault.message, format, arguments);
    va_end(arguments);
}

bool beginRows(const PictureRows &rows, uint32_t width, uint32_t height, ReadResult &result)
{
    if (!withinPixelLimit(result, width, height))
        return false;
    // Null from begin means go on. Its message passes through "%s", so a percent sign in it stays
    // plain text.
    if (const char *message = rows.begin(rows.context, width, height)) {
        refuseRead(result, "%s", message);
        return false;
    }
    return true;
}

bool failAtTheInput(ReadResult &result, int readError, bool endedEarly)
{
    // The read error is tested first because a failed read can also come up short and set
    // endedEarly.
    if (readError != 0)
        setSystemFault(result.fault, FaultCode::readFailed, readError);
    else if (endedEarly)
        setSystemFault(result.fault, FaultCode::endedEarly, 0);
    else
        return false;
    return true;
}

void compositeOverBackground(const uint8_t *rgba, uint32_t count, const uint8_t background[3], uint8_t *rgb)
{
    for (uint32_t i = 0; i < count; i++, rgba += 4, rgb += 3) {
        const unsigned a = rgba[3];
        for (unsigned c = 0; c < 3; c++) {
            const unsigned mixed = rgba[c] * a + background[c] * (255 - a) + 127;
            // Divides by 255 without a division: 255 over anything at alpha 255 gives mixed 65152,
            // then (65152 + 254 + 1) >> 8 = 255, where a bare shift would give 254.
            rgb[c] = static_cast<uint8_t>((mixed + (mixed >> 8) + 1) >> 8); // mixed / 255
        }
    }
}
