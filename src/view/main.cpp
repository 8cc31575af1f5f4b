// vzview: shows the screen image of a VZ snapshot written by rastik, drawn in
// the terminal or as a BMP preview of what the VZ will display.
#include "io/output_file.h"
#include "view/preview.h"
#include "vz/vz_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

static const char kUsage[] =
    "usage: vzview [options] snapshot.vz [preview.bmp]\n"
    "show the screen image of a VZ snapshot, or write it as a 256x192 BMP.\n"
    "options:\n"
    "-a\tdraw in plain ASCII instead of colour (def. colour)\n";

struct ViewOptions {
    const char *snapshotName; // nullptr until given
    const char *previewName;  // nullptr: draw in the terminal
    bool ascii;
};

static int parseArguments(int count, const char *const *arguments, ViewOptions &options)
{
    options = ViewOptions{};
    for (int i = 0; i < count; i++) {
        const char *argument = arguments[i];
        if (argument[0] == '-') {
            if ((argument[1] == 'a' || argument[1] == 'A') && argument[2] == 0) {
                options.ascii = true;
                continue;
            }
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

static int drawOnTerminal(const ViewOptions &options, const uint8_t *screen)
{
    if (options.ascii)
        drawScreenInAscii(stdout, screen);
    else
        drawScreenInColour(stdout, screen);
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
    if (options.previewName == nullptr)
        return drawOnTerminal(options, snapshot.screen);
    OutputFile preview;
    if (createOutput(preview, options.previewName)) {
        writePreviewBmp(preview.stream, snapshot.screen);
        if (commitOutput(preview))
            return 0;
    }
    std::fprintf(stderr, "%s %s: %s\n", preview.failure, preview.name, std::strerror(preview.error));
    return 1;
}
