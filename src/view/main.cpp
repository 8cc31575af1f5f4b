// vzview: shows the screen image of a VZ snapshot written by rastik, drawn in
// the terminal or as a BMP or PNG preview of what the VZ will display, in the
// colours the VZ shows (as measured), of the set the snapshot's loader
// selects; or prints the snapshot's fields.
#include "io/command_words.h"
#include "io/input_file.h"
#include "io/output_file.h"
#include "program/program_run.h"
#include "io/shown_name.h"
#include "program/output_name.h"
#include "view/preview.h"
#include "vz/vz_show.h"
#include "vz/vz_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

static const char kUsage[] =
    "usage: vzview [options] snapshot.vz [preview.bmp]\n"
    "show the screen image of a VZ snapshot, or write it as a 256x192 BMP\n"
    "(PNG when the name ends in .png).\n"
    "- is standard input as the snapshot, standard output as the preview (BMP).\n"
    "options:\n"
    "-a\tdraw in plain ASCII instead of colour (def. colour)\n"
    "-c0 -c1\tshow colour set 0 or 1 (def. the set the loader selects, else 0)\n"
    "-i\tprint the name, load address, loader and colour set instead of drawing\n"
    "-h\tprint this text (also --help); --version prints the version\n";

#ifndef RASTIK_VERSION
#define RASTIK_VERSION "unknown"
#endif

static const ProgramTexts kTexts = {"vzview", RASTIK_VERSION, kUsage};

struct ViewOptions {
    const char *snapshotName; // nullptr until given
    const char *previewName;  // nullptr: draw in the terminal
    bool ascii;
    bool information;         // -i: the snapshot's fields instead of the drawing
    int colourSet;            // -c0 or -c1; -1: the set the loader selects
    bool answered;            // -h, --help or --version printed: nothing to show
};

// Reads one option word, as rastik reads them: a run of letters that take
// no value (a, i, h), or c with its value.
static OptionRead parseOption(const char *argument, ViewOptions &options)
{
    const char letter = argument[1];
    if (letter == 'c' || letter == 'C') {
        if ((argument[2] != '0' && argument[2] != '1') || argument[3] != 0) {
            complainAboutName("bad colour set %s: -c0 or -c1\n", argument);
            return OptionRead::refused;
        }
        options.colourSet = argument[2] - '0';
        return OptionRead::taken;
    }
    enum : unsigned { kAsciiBit = 1, kInformationBit = 2, kHelpBit = 4 };
    unsigned flags = 0;
    const OptionRead read = readLetterOption(argument, "AIH", kHelpBit, flags, kTexts);
    options.ascii = options.ascii || (flags & kAsciiBit) != 0;
    options.information = options.information || (flags & kInformationBit) != 0;
    return read;
}

static int parseArguments(int count, const char *const *arguments, ViewOptions &options)
{
    options = ViewOptions{};
    options.colourSet = -1;
    return readInputAndOutput(
        count, arguments, kTexts, options.answered, [&](const char *word) { return parseOption(word, options); },
        options.snapshotName, options.previewName);
}

// What the text screen's snapshot holds beyond its name and address.
static void printTextInformation(FILE *out, const VzSnapshot &snapshot)
{
    std::fputs("screen        text blocks (32 x 16 cells of 2 x 2 blocks, eight colours on black)\n", out);
    switch (loaderForm(snapshot)) {
    case LoaderForm::halting:
        std::fputs("loader        yes, text mode, halts: the picture stays\n", out);
        break;
    case LoaderForm::waiting:
        std::fputs("loader        yes, text mode, waits for a key, then BASIC's READY\n", out);
        break;
    case LoaderForm::none:
        std::fputs("loader        none\n", out);
        break;
    default:
        std::fputs("loader        not rastik's\n", out);
        break;
    }
}

// The snapshot's fields, one a line: the name field up to its first 00 (bytes
// outside printable ASCII as \xNN), the load address, the loader and the
// colour set it selects.
static void printInformation(FILE *out, const VzSnapshot &snapshot)
{
    std::fputs("name          ", out);
    for (uint32_t i = 0; i < kVzNameSize && snapshot.name[i] != 0; i++) {
        const unsigned c = snapshot.name[i];
        if (c >= 0x20 && c < 0x7F)
            std::fputc(static_cast<int>(c), out);
        else
            std::fprintf(out, "\\x%02X", c);
    }
    std::fprintf(out, "\nload address  $%04X\n", static_cast<unsigned>(snapshot.loadAddress));
    if (snapshot.textBlocks) {
        printTextInformation(out, snapshot);
        return;
    }
    switch (loaderForm(snapshot)) {
    case LoaderForm::halting:
        std::fprintf(out, "loader        yes, colour set %u, halts: the picture stays\n", loaderColourSet(snapshot));
        break;
    case LoaderForm::waiting:
        std::fprintf(out, "loader        yes, colour set %u, waits for a key, then BASIC's READY\n",
                     loaderColourSet(snapshot));
        break;
    case LoaderForm::jumping:
        std::fprintf(out, "loader        yes, colour set %u, jumps to 191Ah: the VZ goes astray (written by an earlier rastik)\n",
                    loaderColourSet(snapshot));
        break;
    case LoaderForm::foreign:
        std::fprintf(out, "loader        not rastik's (shown in colour set 0)\n");
        break;
    case LoaderForm::none:
        std::fprintf(out, "loader        none (the colour set is not kept)\n");
        break;
    }
}

// The drawing's size: on a terminal, what fits the size it reports;
// otherwise offTerminal.
static DrawingSize drawingSize(DrawingSize offTerminal)
{
    winsize window{};
    if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 &&
        window.ws_row > 0) {
        const uint32_t cellWidth = window.ws_xpixel / window.ws_col;
        const uint32_t cellHeight = window.ws_ypixel / window.ws_row;
        return fitDrawing(window.ws_col, window.ws_row, cellWidth, cellHeight);
    }
    return offTerminal;
}

static int drawOnTerminal(const ViewOptions &options, const VzSnapshot &snapshot, unsigned colourSet)
{
    // The information goes beside a preview on standard output, not into it.
    FILE *const out = options.previewName != nullptr && isStandardStream(options.previewName) ? stderr : stdout;
    if (options.information)
        printInformation(out, snapshot);
    else if (snapshot.textBlocks && options.ascii)
        drawTextInAscii(stdout, snapshot.screen, drawingSize(kAsciiDrawing));
    else if (snapshot.textBlocks)
        drawTextInColour(stdout, snapshot.screen, drawingSize(kTextColourDrawing));
    else if (options.ascii)
        drawScreenInAscii(stdout, snapshot.screen, drawingSize(kAsciiDrawing));
    else
        drawScreenInColour(stdout, snapshot.screen, colourSet, drawingSize(kColourDrawing));
    return finishStandardOutput();
}

// Reads the snapshot name into snapshot, refusing a preview name that is
// the snapshot itself. Returns false after a message that names the file.
static bool readSnapshot(const char *givenName, const char *previewName, VzSnapshot &snapshot)
{
    Fault fault;
    if (!readSnapshotFile(givenName, previewName, snapshot, fault))
        return false;
    ShownName shown;
    const char *name = showName(inputLabel(givenName), shown);
    // A show is a snapshot too, but of many screens and a viewer.
    uint8_t start[kVzHeaderSize + kViewerCodeSize + 1 + kViewerEntrySize * kMostShowScreens];
    const long count = fault.code != FaultCode::refused || isStandardStream(givenName)
                           ? -1
                           : readFileStart(givenName, start, sizeof start);
    const size_t screens = count > 0 ? showScreenCount(start, static_cast<size_t>(count)) : 0;
    if (screens > 0) {
        std::fprintf(stderr, "%s is a show of %zu screens (vzshow), not one snapshot: load it on the VZ or in an "
                             "emulator\n", name, screens);
        return false;
    }
    return snapshotRead(fault, name);
}

// Writes the preview of the snapshot's screen, graphics or text, as a PNG
// or a BMP.
static void writePreview(FILE *out, const VzSnapshot &snapshot, unsigned colourSet, bool png)
{
    if (snapshot.textBlocks && png)
        writeTextPreviewPng(out, snapshot.screen);
    else if (snapshot.textBlocks)
        writeTextPreviewBmp(out, snapshot.screen);
    else if (png)
        writePreviewPng(out, snapshot.screen, colourSet);
    else
        writePreviewBmp(out, snapshot.screen, colourSet);
}

// Writes the preview to standard output, which must not be a terminal.
static int writePreviewToStandardOutput(const VzSnapshot &snapshot, unsigned colourSet)
{
    if (isatty(STDOUT_FILENO)) {
        std::fputs("will not write a preview to a terminal\n", stderr);
        return 1;
    }
    writePreview(stdout, snapshot, colourSet, false);
    return finishStandardOutput();
}

static bool previewFile(const char *name, const uint8_t *, size_t) { return isPreviewFile(name); }

static const char *const kPreviewExtensions[] = {".bmp", ".png"};
static const OutputNaming kPreviewNaming = {".bmp", kPreviewExtensions, 2, "preview",
                                            "%s: a preview is written as BMP (.bmp) or PNG (.png)\n"};

int main(int argc, char **argv)
{
    guardStandardStreams();
    ViewOptions options;
    if (parseArguments(argc - 1, argv + 1, options) != 0)
        return 1;
    if (options.answered)
        return finishStandardOutput();
    static char previewName[kPathSize];
    if (options.previewName != nullptr) {
        if (!outputReplaceable(options.previewName, previewFile, "preview", true) ||
            !nameOutput(options.snapshotName, options.previewName, kPreviewNaming, previewName) ||
            !outputReplaceable(previewName, previewFile, "preview"))
            return 1;
        options.previewName = previewName;
    }
    static VzSnapshot snapshot;
    if (!readSnapshot(options.snapshotName, options.previewName, snapshot))
        return 1;
    // An explicit -c wins over what the loader selects.
    const unsigned colourSet =
        options.colourSet >= 0 ? static_cast<unsigned>(options.colourSet) : loaderColourSet(snapshot);
    if (options.previewName == nullptr || options.information) {
        const int status = drawOnTerminal(options, snapshot, colourSet);
        if (status != 0 || options.previewName == nullptr)
            return status;
    }
    if (isStandardStream(options.previewName))
        return writePreviewToStandardOutput(snapshot, colourSet);
    const bool png = isPngName(options.previewName);
    // libpng fails only when a write does, which the commit finds on the
    // stream.
    if (!writeOutputOrSay(options.previewName, [&](FILE *out) { writePreview(out, snapshot, colourSet, png); }))
        return 1;
    ShownName shown;
    std::printf("preview of %u x %u pixels (%s) in %s\n", unsigned{kPreviewWidth}, unsigned{kPreviewHeight},
                png ? "PNG" : "BMP", showName(options.previewName, shown));
    return finishStandardOutput();
}
