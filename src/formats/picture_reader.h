// What the picture readers (PNG, JPEG, GIF) have in common: where their rows
// go, what they are told, and what they give back.
//
// A reader decodes the file one row at a time and hands each finished row to
// the caller's PictureRows at once, in whatever order the file holds them
// (an interlaced PNG gives every pass's pixels of a row as they come, spaced
// out); it never holds the whole picture. The rows are red, green, blue, 8
// bits each, transparency already laid over the background colour.
//
// Use:
//   PictureRows rows = {context, beginPicture, pictureRow, spacedPictureRow};
//   ReaderSettings settings = {{r, g, b}};
//   ReadResult result;
//   readPng(source, settings, rows, result);   // or readJpeg, readGif
//   result.outcome == ReadOutcome::done: every row has been given
//   result.report: the lines to print about the file, also after a refusal
//                  once its header was read
#ifndef RASTIK_FORMATS_PICTURE_READER_H
#define RASTIK_FORMATS_PICTURE_READER_H

#include <cstdint>

// The largest picture side a reader takes: 16 bits, as JPEG and GIF store
// them. A row of 65,535 pixels at 16 bits and 4 channels is 512 KiB, so the
// readers' row buffers stay small at any picture size.
constexpr uint32_t kMaxPictureSide = 65535;

struct PictureRows {
    void *context;
    // The size of the picture, before any row; a message refuses it.
    const char *(*begin)(void *context, uint32_t width, uint32_t height);
    // Row y (0 at the top) whole: width pixels of 3 bytes.
    void (*row)(void *context, uint32_t y, const uint8_t *rgb);
    // count pixels of row y, at x = first, first + step, ...: 3 bytes each.
    void (*spacedRow)(void *context, uint32_t y, uint32_t first, uint32_t step, uint32_t count,
                      const uint8_t *rgb);
};

struct ReaderSettings {
    uint8_t background[3]; // red, green, blue under transparent pixels
    // JPEG: every file through libjpeg, none through the reader's own
    // decoder of the DC coefficients (to compare the two).
    bool jpegThroughLibrary = false;
};

enum class ReadOutcome {
    done,       // every row of the picture has been given
    refused,    // message says why
    endedEarly, // the input ended before the picture did
    readFailed, // reading the input failed (the source's readError)
};

constexpr unsigned kMaxReportLines = 10;

// One line of the report: the format's name, a tab, the field name padded
// to 16 characters, the value.
struct ReportLine {
    const char *field;
    char value[40];
};

struct ReadResult {
    ReadOutcome outcome;
    char message[200];       // a refusal, ending in a newline
    const char *formatName;  // "PNG", "JPEG", "GIF"
    unsigned lineCount;
    ReportLine lines[kMaxReportLines];
    bool moreFrames;         // GIF: frames after the first, which are not read
};

// For the readers themselves.

// Clears result for a reader of formatName.
void startResult(ReadResult &result, const char *formatName);

// Adds a report line (ignored beyond kMaxReportLines).
[[gnu::format(printf, 3, 4)]] void addReportLine(ReadResult &result, const char *field, const char *format, ...);

// Sets the outcome refused with the message (a newline is added).
[[gnu::format(printf, 2, 3)]] void refuseRead(ReadResult &result, const char *format, ...);

// Hands the picture's size to rows.begin. Returns false after refusing
// with begin's message.
bool beginRows(const PictureRows &rows, uint32_t width, uint32_t height, ReadResult &result);

// The outcome of a read the library gave up on, when the input caused it:
// readFailed when reading the source failed (readError set), endedEarly
// when the input ended inside the file. Returns false, result unchanged,
// when it was neither: the library's own reason stands.
bool failAtTheInput(ReadResult &result, int readError, bool endedEarly);

// Lays count pixels of red, green, blue, alpha over background into rgb:
// each channel (c * a + b * (255 - a)) / 255, rounded.
void compositeOverBackground(const uint8_t *rgba, uint32_t count, const uint8_t background[3], uint8_t *rgb);

#endif
