// The picture readers (BMP, PNG, JPEG, GIF) and what they share: the one
// call that reads a picture of any of them, the row interface their pixels
// go out through, the settings and limits they are given, and the result
// they give back.
//
// Every reader works in an explicit context and keeps nothing between
// calls: the byte source it reads (a file, a pipe or memory), the settings,
// the caller's PictureRows and the result record. It decodes the file as it
// comes and hands each pixel over once, as soon as it is decoded, y the
// picture row (0 at the top) whatever order the file holds the rows in;
// it never holds the whole picture. The pixels are red, green, blue, 8 bits
// each, transparency already laid over the background colour. Once a row
// has begun, all its pixels come before a pixel of any other row (an
// interlaced PNG gives a row when its last pass completes it).
//
// Use:
//   PictureRows rows = {context, begin, row, pixels, spacedPixels, repeatedPixels, repeatedRows};
//   ReaderSettings settings;            // background, BMP alpha, JPEG path
//   ReadResult result;
//   readPicture(tellPictureFormat(bytes, count), source, settings, rows, result);
//   result.fault.code == FaultCode::none: every pixel has been given;
//                  else refused (fault.message says why), endedEarly, or
//                  readFailed (fault.error holds the source's errno)
//   result.lines:  the report, also after a refusal once a header was read
//   result.note:   a line to show even in a quiet run, or ""
//
// Limits, each checked before the number it bounds sizes, indexes or loops
// anything: a picture of more than kMaxPicturePixels is refused once its
// header is read, before anything is decoded; PNG, JPEG and GIF sides are
// at most kMaxPictureSide (16 bits, as JPEG and GIF store them), a BMP's
// decoded rows at most 2^32 bytes. Each reader's header says its own.
#ifndef RASTIK_FORMATS_PICTURE_READER_H
#define RASTIK_FORMATS_PICTURE_READER_H

#include "base/fault.h"
#include "base/vector_body.h"
#include "formats/byte_source.h"
#include "formats/picture_format.h"

#include <cstdint>

// The largest picture side of PNG, JPEG and GIF. A row of 65,535 pixels at
// 16 bits and 4 channels is 512 KiB, so the readers' row buffers stay small
// at any picture size.
constexpr uint32_t kMaxPictureSide = 65535;

// The most pixels a picture may have, 2^30: a run over that many takes
// seconds (bench/README.md), and a few bytes of header can claim more.
constexpr uint64_t kMaxPicturePixels = uint64_t{1} << 30;

// Where a reader's pixels go. y is the picture row, x the column; rgb holds
// 3 bytes a pixel, rgb3 one pixel.
struct PictureRows {
    void *context;
    // The size of the picture, before any pixel; a message refuses it.
    const char *(*begin)(void *context, uint32_t width, uint32_t height);
    // Row y whole: width pixels.
    void (*row)(void *context, uint32_t y, const uint8_t *rgb);
    // Columns x .. x + count - 1 of row y.
    void (*pixels)(void *context, uint32_t y, uint32_t x, uint32_t count, const uint8_t *rgb);
    // count pixels of row y at x, x + step, ...
    void (*spacedPixels)(void *context, uint32_t y, uint32_t x, uint32_t step, uint32_t count, const uint8_t *rgb);
    // count pixels of row y from x on, all of one colour.
    void (*repeatedPixels)(void *context, uint32_t y, uint32_t x, uint32_t count, const uint8_t *rgb3);
    // Rows y .. y + count - 1 whole, all of one colour.
    void (*repeatedRows)(void *context, uint32_t y, uint32_t count, const uint8_t *rgb3);
};

inline void addPixels(const PictureRows &rows, uint32_t y, uint32_t x, uint32_t count, const uint8_t *rgb)
{
    rows.pixels(rows.context, y, x, count, rgb);
}
inline void addRepeatedPixels(const PictureRows &rows, uint32_t y, uint32_t x, uint32_t count, const uint8_t *rgb3)
{
    rows.repeatedPixels(rows.context, y, x, count, rgb3);
}
inline void addRepeatedRows(const PictureRows &rows, uint32_t y, uint32_t count, const uint8_t *rgb3)
{
    rows.repeatedRows(rows.context, y, count, rgb3);
}

struct ReaderSettings {
    uint8_t background[3]; // red, green, blue under transparent pixels
    // JPEG: every file through libjpeg, none through the reader's own
    // decoder of the DC coefficients (to compare the two).
    bool jpegThroughLibrary = false;
    // BMP: a bit-field picture's alpha laid over background; else ignored.
    bool bmpAlpha = false;
    // The vector bodies the run allows (BMP's pixel kinds).
    VectorBody vectors = VectorBody::plain;
};

constexpr unsigned kMaxReportLines = 16;

// One line of the report: the format's name, a tab, the field name padded
// to 16 characters, the value.
struct ReportLine {
    const char *field;
    char value[40];
};

struct ReadResult {
    Fault fault;             // none once every pixel has been given
    const char *formatName;  // "BMP", "PNG", "JPEG", "GIF"
    unsigned lineCount;
    ReportLine lines[kMaxReportLines];
    char note[100];          // with done: a line (no newline) that is not
                             // part of the report, or ""
};

// Reads the picture of format at the source's next byte (its signature
// included) into rows. An unknown format goes to the BMP reader, whose
// refusal names the signature it expects.
void readPicture(PictureFormat format, ByteSource &source, const ReaderSettings &settings, const PictureRows &rows,
                 ReadResult &result);

// For the readers themselves.

// True when a picture of width x height has more pixels than
// kMaxPicturePixels (either side may be up to 2^32 - 1).
inline bool tooManyPixels(uint64_t width, uint64_t height) { return width * height > kMaxPicturePixels; }

// Refuses a picture of more than kMaxPicturePixels, naming its size; false
// after refusing.
bool withinPixelLimit(ReadResult &result, uint64_t width, uint64_t height);

// The refusal of a picture of width x height, more than kMaxPicturePixels.
void refuseTooManyPixels(Fault &fault, uint64_t width, uint64_t height);

// Clears result for a reader of formatName.
void startResult(ReadResult &result, const char *formatName);

// Adds a report line (ignored beyond kMaxReportLines).
[[gnu::format(printf, 3, 4)]] void addReportLine(ReadResult &result, const char *field, const char *format, ...);

// Refuses the picture with the message.
[[gnu::format(printf, 2, 3)]] void refuseRead(ReadResult &result, const char *format, ...);

// Hands the picture's size to rows.begin, after the pixel limit. Returns
// false after refusing with the limit's or begin's message.
bool beginRows(const PictureRows &rows, uint32_t width, uint32_t height, ReadResult &result);

// The fault of a read the library gave up on, when the input caused it:
// readFailed with readError when reading the source failed, endedEarly
// when the input ended inside the file. Returns false, result unchanged,
// when it was neither: the library's own reason stands.
bool failAtTheInput(ReadResult &result, int readError, bool endedEarly);

// Lays count pixels of red, green, blue, alpha over background into rgb:
// each channel (c * a + b * (255 - a)) / 255, rounded.
void compositeOverBackground(const uint8_t *rgba, uint32_t count, const uint8_t background[3], uint8_t *rgb);

#endif
