// The picture modes' run: the reference, the screen asked for, the lines
// they print.
#include "cli/picture_modes.h"

#include <cstdio>

namespace {

const char *const kColourSetColours[kColourSets] = {"green, yellow, blue, red", "buff, cyan, magenta, orange"};

} // namespace

unsigned makePictureModeScreen(const RunOptions &options, const ViewBoxes &boxes, PictureWorkspace &workspace,
                               FILE *console, uint8_t screen[kScreenBytes])
{
    makeScreenReference(boxes, workspace.reference, workspace.planes.across);
    const PictureRequest request = {options.colourSetGiven, options.colourSet, options.ditherGiven, options.dither,
                                    options.bestPicture};
    const PictureChoice choice = makeRequestedScreen(workspace, request, screen);
    const unsigned colourSet = choice.colourSet;
    if (options.bestPicture)
        std::fprintf(console, "best picture: colour set %u (%s), dither %s, colour difference %.1f, structure %.2f\n",
                    colourSet, kColourSetColours[colourSet], ditherMethodName(choice.method),
                    static_cast<double>(choice.likeness.colourDifference),
                    static_cast<double>(choice.likeness.structure));
    if (!options.withLoader)
        std::fprintf(console, "colour set %u is not kept in a snapshot without the loader (-l)\n", colourSet);
    return colourSet;
}
