// The picture modes' run: the reference, the matching or the choice, the
// lines they print.
#include "cli/picture_modes.h"

#include "image/best_picture.h"

#include <cstdio>
#include <cstring>
#include <memory>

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
    // -c or -d fix something of the graphics screen: the text blocks are
    // tried only when neither is given.
    allowed.textBlocks = !options.colourSetGiven && !options.ditherGiven;
    if (options.textBlocks) {
        allowed = PictureOptions{};
        allowed.textBlocks = true;
    }
    return allowed;
}

// The screen a choice made, as the -p lines name it.
void printScreen(FILE *console, const PictureChoice &choice)
{
    if (choice.textBlocks)
        std::fputs("text blocks (eight colours on black)", console);
    else
        std::fprintf(console, "colour set %u (%s), dither %s", choice.colourSet, kColourSetColours[choice.colourSet],
                     ditherMethodName(choice.method));
}

// The -v line of a screen tried.
void printTrial(FILE *console, const PictureChoice &choice, bool measured)
{
    std::fputs("tried: ", console);
    printScreen(console, choice);
    if (choice.method == DitherMethod::search || choice.textBlocks)
        std::fprintf(console, " (lightness weight %g)", static_cast<double>(choice.lightnessWeight));
    std::fprintf(console, ", colour difference %.2f", static_cast<double>(choice.likeness.colourDifference));
    if (!measured) {
        std::fputs(", structure not taken (colour difference beyond the tolerance)\n", console);
        return;
    }
    std::fprintf(console, ", structure %.3f", static_cast<double>(choice.likeness.structure));
    if (choice.distant) {
        std::fputs("; at sigma", console);
        for (float sigma : kDistanceSigmas)
            std::fprintf(console, " %g", static_cast<double>(sigma));
        std::fputs(": colour difference", console);
        for (const Likeness &l : choice.distances)
            std::fprintf(console, " %.2f", static_cast<double>(l.colourDifference));
        std::fputs(", structure", console);
        for (const Likeness &l : choice.distances)
            std::fprintf(console, " %.3f", static_cast<double>(l.structure));
    }
    std::fputc('\n', console);
}

PictureOptions onlyChoice(unsigned colourSet, DitherMethod method)
{
    PictureOptions only{};
    only.colourSets[colourSet] = true;
    only.methods[static_cast<unsigned>(method)] = true;
    return only;
}

} // namespace

ModeScreen makePictureModeScreen(const RunOptions &options, const Picture &picture, FILE *console,
                                 uint8_t screen[kScreenBytes])
{
    static ScreenReference reference;
    makeScreenReference(picture, options.proportions, reference);
    unsigned colourSet = options.colourSetGiven ? options.colourSet : 0;
    const DitherMethod method = options.ditherGiven ? options.dither : DitherMethod::none;
    if (options.bestPicture || options.textBlocks) {
        // -t alone: the text search's weight is chosen by the measures, as
        // -p chooses it.
        const PictureOptions allowed = allowedChoices(options);
        const std::unique_ptr<PictureWork> work(new PictureWork);
        PictureTrials tried;
        const PictureChoice choice = chooseBestPicture(reference, allowed, screen, work.get(), &tried);
        if (options.bestPicture) {
            if (options.verbose)
                for (unsigned i = 0; i < tried.count; i++)
                    printTrial(console, tried.choices[i], tried.measured[i]);
            std::fputs("best picture: ", console);
            printScreen(console, choice);
            std::fprintf(console, ", colour difference %.1f, structure %.2f\n",
                         static_cast<double>(choice.likeness.colourDifference),
                         static_cast<double>(choice.likeness.structure));
        }
        if (choice.textBlocks)
            return {true, 0};
        colourSet = choice.colourSet;
    } else if (method == DitherMethod::search) {
        // The search's lightness weight is chosen by the two measures, as -p
        // chooses it.
        chooseBestPicture(reference, onlyChoice(colourSet, method), screen);
    } else {
        ditherScreen(reference, colourSet, method, screen);
    }
    if (!options.withLoader)
        std::fprintf(console, "colour set %u is not kept in a snapshot without the loader (-l)\n", colourSet);
    return {false, colourSet};
}
