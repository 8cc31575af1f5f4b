// vzview: shows the screen image of a VZ snapshot written by rastik, drawn in
// the terminal or as a BMP preview of what the VZ will display.
#include "cli/output_file.h"
#include "view/preview.h"
#include "vz/vz_reader.h"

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

int main(int argc, char **argv)
{
    ViewOptions options;
    if (parseArguments(argc - 1, argv + 1, options) != 0)
        return 1;
    uint8_t screen[kScreenBytes];
    if (!readVzSnapshot(options.snapshotName, screen))
        return 1;
    if (options.previewName == nullptr)
        return drawOnTerminal(options, screen);
    OutputFile preview;
    if (!createOutput(preview, options.previewName))
        return 1;
    writePreviewBmp(preview.stream, screen);
    return commitOutput(preview) ? 0 : 1;
}
