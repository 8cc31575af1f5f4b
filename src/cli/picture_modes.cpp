// The picture modes' run: the reference, the matching or the choice, the
// lines they print.
#include "cli/picture_modes.h"

#include "image/best_picture.h"

#include <cstdio>

namespace {

const char *const kColourSetColours[kColourSets] = {"green, yellow, blue, red", "buff, cyan, magenta, orange"};

// What -p may choose from: what -c and -d do not fix. Without -d it tries no
// dithering and the search: the search starts from the ordered pattern and
// keeps only changes that bring the screen closer, and on every picture
// measured it came out ahead of ordered and diffuse, so trying those as well
// would only cost time.
PictureOptions allowedChoices(const RunOptions &options)
{
    PictureOptions allowed{};
    for (unsigned set = 0; set < kColourSets; set++)
        allowed.colourSets[set] = !options.colourSetGiven || options.colourSet == set;
    for (unsigned m = 0; m < kDitherMethods; m++) {
        const DitherMethod method = static_cast<DitherMethod>(m);
        allowed.methods[m] = options.ditherGiven ? method == options.dither
                                                 : method == DitherMethod::none || method == DitherMethod::search;
    }
    return allowed;
}

PictureOptions onlyChoice(unsigned colourSet, DitherMethod method)
{
    PictureOptions only{};
    only.colourSets[colourSet] = true;
    only.methods[static_cast<unsigned>(method)] = true;
    return only;
}

} // namespace

unsigned makePictureModeScreen(const RunOptions &options, const ViewBoxes &boxes, FILE *console,
                               uint8_t screen[kScreenBytes])
{
    static ScreenReference reference;
    makeScreenReference(boxes, reference);
    unsigned colourSet = options.colourSetGiven ? options.colourSet : 0;
    const DitherMethod method = options.ditherGiven ? options.dither : DitherMethod::none;
    if (options.bestPicture) {
        const PictureChoice choice = chooseBestPicture(reference, allowedChoices(options), screen);
        colourSet = choice.colourSet;
        std::fprintf(console, "best picture: colour set %u (%s), dither %s, colour difference %.1f, structure %.2f\n",
                    colourSet, kColourSetColours[colourSet], ditherMethodName(choice.method),
                    static_cast<double>(choice.likeness.colourDifference),
                    static_cast<double>(choice.likeness.structure));
    } else if (method == DitherMethod::search) {
        // The search's lightness weight is chosen by the two measures, as -p
        // chooses it.
        chooseBestPicture(reference, onlyChoice(colourSet, method), screen);
    } else {
        ditherScreen(reference, colourSet, method, screen);
    }
    if (!options.withLoader)
        std::fprintf(console, "colour set %u is not kept in a snapshot without the loader (-l)\n", colourSet);
    return colourSet;
}
