// vzview: shows the screen image of a VZ snapshot written by rastik, drawn in
// the terminal or as a BMP preview of what the VZ will display, in the
// colours the VZ shows (as measured), of the set the snapshot's loader
// selects; or prints the snapshot's fields.
#include "io/output_file.h"
#include "view/preview.h"
#include "vz/vz_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

static const char kUsage[] =
    "usage: vzview [options] snapshot.vz [preview.bmp]\n"
    "show the screen image of a VZ snapshot, or write it as a 256x192 BMP (PNG when the name ends in .png).\n"
    "options:\n"
    "-a\tdraw in plain ASCII instead of colour (def. colour)\n"
    "-c0 -c1\tshow colour set 0 or 1 (def. the set the loader selects, else 0)\n"
    "-i\tprint the name, load address, loader and colour set instead of drawing\n";

struct ViewOptions {
    const char *snapshotName; // nullptr until given
    const char *previewName;  // nullptr: draw in the terminal
    bool ascii;
    bool information;         // -i: the snapshot's fields instead of the drawing
    int colourSet;            // -c0 or -c1; -1: the set the loader selects
};

// Reads one option; false when it is not one of vzview's.
static bool parseOption(const char *argument, ViewOptions &options)
{
    const char letter = argument[1];
    if ((letter == 'a' || letter == 'A') && argument[2] == 0) {
        options.ascii = true;
        return true;
    }
    if ((letter == 'i' || letter == 'I') && argument[2] == 0) {
        options.information = true;
        return true;
    }
    if ((letter == 'c' || letter == 'C') && (argument[2] == '0' || argument[2] == '1') && argument[3] == 0) {
        options.colourSet = argument[2] - '0';
        return true;
    }
    return false;
}

static int parseArguments(int count, const char *const *arguments, ViewOptions &options)
{
    options = ViewOptions{};
    options.colourSet = -1;
    for (int i = 0; i < count; i++) {
        const char *argument = arguments[i];
        if (argument[0] == '-') {
            if (parseOption(argument, options))
                continue;
            std::fprintf(stderr, "unknown option %s\n", argument);
            return 1;
        }
        if (options.snapshotName == nullptr) {
            options.snapshotName = argument;
        } else if (options.previewName == nullptr) {
            options.previewName = argument;
        } else {
            std::fprintf(stderr, "too many arguments %s\n", argument);
            return 1;
        }
    }
    if (options.snapshotName == nullptr) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    return 0;
}

// The snapshot's fields, one a line: the name field up to its first 00 (bytes
// outside printable ASCII as \xNN), the load address, the loader and the
// colour set it selects.
static void printInformation(const VzSnapshot &snapshot)
{
    std::fputs("name          ", stdout);
    for (uint32_t i = 0; i < kVzNameSize && snapshot.name[i] != 0; i++) {
        const unsigned c = snapshot.name[i];
        if (c >= 0x20 && c < 0x7F)
            std::putchar(static_cast<int>(c));
        else
            std::printf("\\x%02X", c);
    }
    std::printf("\nload address  $%04X\n", static_cast<unsigned>(snapshot.loadAddress));
    if (snapshot.withLoader)
        std::printf("loader        yes, colour set %u\n", loaderColourSet(snapshot));
    else
        std::printf("loader        none (the colour set is not kept)\n");
}

static int drawOnTerminal(const ViewOptions &options, const VzSnapshot &snapshot, unsigned colourSet)
{
    if (options.information)
        printInformation(snapshot);
    else if (options.ascii)
        drawScreenInAscii(stdout, snapshot.screen);
    else
        drawScreenInColour(stdout, snapshot.screen, colourSet);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "cannot write standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

// Reads the snapshot name into snapshot, refusing a preview name that is
// the snapshot itself. Returns false after a message that names the file.
static bool readSnapshot(const char *name, const char *previewName, VzSnapshot &snapshot)
{
    FILE *in = std::fopen(name, "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "cannot open %s: %s\n", name, std::strerror(errno));
        return false;
    }
    if (previewName != nullptr && sameFile(fileno(in), previewName)) {
        std::fclose(in);
        std::fprintf(stderr, "will not overwrite the input %s\n", previewName);
        return false;
    }
    size_t size;
    const VzReadFault fault = readVzFile(in, snapshot, size);
    const int error = errno;
    std::fclose(in);
    switch (fault) {
    case VzReadFault::none:
        return true;
    case VzReadFault::readFailed:
        std::fprintf(stderr, "cannot read %s: %s\n", name, std::strerror(error));
        break;
    case VzReadFault::tooLong:
        std::fprintf(stderr, "not a snapshot %s: more than %u bytes long\n", name, unsigned{kVzLoaderFileSize});
        break;
    case VzReadFault::wrongSize:
        std::fprintf(stderr, "not a snapshot %s: %zu bytes long, not %u or %u\n", name, size,
                     unsigned{kVzBareSize}, unsigned{kVzLoaderFileSize});
        break;
    case VzReadFault::noSignature:
        std::fprintf(stderr, "not a snapshot %s: it does not begin with %02X %02X %02X %02X\n", name,
                     kVzSignature[0], kVzSignature[1], kVzSignature[2], kVzSignature[3]);
        break;
    case VzReadFault::wrongBlockType:
        std::fprintf(stderr, "not a snapshot %s: block type %02X, not %02X\n", name,
                     snapshot.blockType, kVzBlockType);
        break;
    }
    return false;
}

int main(int argc, char **argv)
{
    ViewOptions options;
    if (parseArguments(argc - 1, argv + 1, options) != 0)
        return 1;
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
    OutputFile preview;
    if (createOutput(preview, options.previewName)) {
        // libpng fails only when a write does, which commitOutput finds on
        // the stream.
        if (isPngName(options.previewName))
            writePreviewPng(preview.stream, snapshot.screen, colourSet);
        else
            writePreviewBmp(preview.stream, snapshot.screen, colourSet);
        if (commitOutput(preview))
            return 0;
    }
    std::fprintf(stderr, "%s %s: %s\n", preview.failure, preview.name, std::strerror(preview.error));
    return 1;
}
