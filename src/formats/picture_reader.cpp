// The result record and the compositing that all readers share.
#include "formats/picture_reader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Keeps the record that a read fills, and blends pixels independently of it. startResult must run
// first: it zeroes the line count that addReportLine indexes by and presumes success, which
// refuseRead or failAtTheInput later replaces.
void startResult(ReadResult &result, const char *formatName)
{
    std::memset(&result, 0, sizeof result);
    result.outcome = ReadOutcome::done;
    result.formatName = formatName;
}

void addReportLine(ReadResult &result, const char *field, const char *format, ...)
{
    if (result.lineCount == kMaxReportLines)
        return;
    ReportLine &line = result.lines[result.lineCount++];
    // Only the pointer is kept, so the field's string must outlive the result; the value is
    // copied, cut to fit.
    line.field = field;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line.value, sizeof line.value, format, arguments);
    va_end(arguments);
}

void refuseRead(ReadResult &result, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // The size is one less than the buffer's, which leaves room for the newline: at most 198
    // characters, newline, terminator.
    std::vsnprintf(result.message, sizeof result.message - 1, format, arguments);
    va_end(arguments);
    std::strcat(result.message, "\n");
    result.outcome = ReadOutcome::refused;
}

bool beginRows(const PictureRows &rows, uint32_t width, uint32_t height, ReadResult &result)
{
    if (const char *message = rows.begin(rows.context, width, height)) {
        refuseRead(result, "%s", message);
        return false;
    }
    return true;
}

bool failAtTheInput(ReadResult &result, int readError, bool endedEarly)
{
    // A read error wins when both are set.
    if (readError != 0)
        result.outcome = ReadOutcome::readFailed;
    else if (endedEarly)
        result.outcome = ReadOutcome::endedEarly;
    else
        return false;
    return true;
}

void compositeOverBackground(const uint8_t *rgba, uint32_t count, const uint8_t background[3], uint8_t *rgb)
{
    for (uint32_t i = 0; i < count; i++, rgba += 4, rgb += 3) {
        const unsigned a = rgba[3];
        for (unsigned c = 0; c < 3; c++) {
            // 127 is half of 255, for rounding: c 200, a 128, background 100 give 38300 + 127 =
            // 38427, then (38427 + 150 + 1) >> 8 = 150.
            const unsigned mixed = rgba[c] * a + background[c] * (255 - a) + 127;
            rgb[c] = static_cast<uint8_t>((mixed + (mixed >> 8) + 1) >> 8); // mixed / 255
        }
    }
}
