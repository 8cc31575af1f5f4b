// The picture modes' run: the reference, the screen asked for, the lines
// they print, the sheet of -p's screens.
#include "cli/picture_modes.h"

#include "dither/candidate_sheet.h"
#include "formats/png_writer.h"
#include "io/shown_name.h"
#include "program/program_run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Makes the screen that the picture-mode options ask for, reports on it, and can save the tried
// screens as one PNG. The picture first becomes a reference in the workspace; the choice is then
// made from that, and the screen goes into the caller's buffer. The sheet is drawn afterwards from
// the trials left in the same workspace, so they must still be those of the run that returned the
// ModeScreen. Reports go to the console stream passed in, failures to standard error.
const char *const kColourSetColours[kColourSets] = {"green, yellow, blue, red", "buff, cyan, magenta, orange"};

// The screen a choice made, as the -p lines name it.
void printScreen(FILE *console, const PictureChoice &choice)
{
    // Text blocks are named without a set or a method; otherwise colourSet indexes the table of
    // colour names and must be below kColourSets.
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
    // A trial without a measured structure ends its line here, so its structure and distance
    // figures are never printed.
    if (!measured) {
        std::fputs(", structure not taken (colour difference beyond the tolerance)\n", console);
        return;
    }
    std::fprintf(console, ", structure %.3f", static_cast<double>(choice.likeness.structure));
    // The figures are matched by position: the second number after each heading belongs to the
    // second sigma, which needs choice.distances in the order of kDistanceSigmas.
    if (choice.distant) {
        std::fputs("; at sigma", console);
        for (float sigma : kDistanceSigmas)
            std::fprintf(console, " %g", static_cast<double>(sigma));
        std::fputs(": colour difference", console);
        for (const Likeness &l : choice.distances)
            std::fprintf(console, " %.2f", static_cast<double>(l.colourDifference));
        std::fputs(", CIEDE2000", console);
        for (const Likeness &l : choice.distances)
            std::fprintf(console, " %.2f", static_cast<double>(l.ciede2000));
        std::fputs(", structure", console);
        for (const Likeness &l : choice.distances)
            std::fprintf(console, " %.3f", static_cast<double>(l.structure));
    }
    std::fputc('\n', console);
}

} // namespace

ModeScreen makePictureModeScreen(const RunOptions &options, const ViewBoxes &boxes, PictureWorkspace &workspace,
                                 FILE *console, uint8_t screen[kScreenBytes])
{
    const ControlTable controls = makeControlTable(options.controls);
    // Must come before makeRequestedScreen, which is not given the boxes and gets the picture only
    // through the workspace.
    makeScreenReference(boxes, workspace.reference, makingPhase(workspace).across, &controls);
    // Each value travels with its given flag, so that a set or method left open can be told from
    // one asked for.
    const PictureRequest request = {options.colourSetGiven, options.colourSet, options.ditherGiven, options.dither,
                                    options.bestPicture, options.textBlocks};
    const PictureChoice choice = makeRequestedScreen(workspace, request, screen);
    if (options.bestPicture) {
        // -v asks for the screens tried; a quiet run prints them too.
        if (options.verbose)
            for (unsigned i = 0; i < workspace.trials.count; i++)
                printTrial(console, workspace.trials.candidates[i].choice, workspace.trials.candidates[i].measured);
        // Rounded more coarsely than the trial lines: a colour difference of 12.34 there reads
        // 12.3 here, a structure of 0.876 reads 0.88.
        std::fputs("best picture: ", console);
        printScreen(console, choice);
        std::fprintf(console, ", colour difference %.1f, structure %.2f\n",
                     static_cast<double>(choice.likeness.colourDifference),
                     static_cast<double>(choice.likeness.structure));
    }
    // Returns before the note on colour sets, which concerns graphics screens only; the 0 merely
    // fills the colourSet field.
    if (choice.textBlocks)
        return {true, 0, chosenCandidate(workspace.trials, choice)};
    if (!options.withLoader)
        std::fprintf(console, "colour set %u is not kept in a snapshot without the loader (-l)\n", choice.colourSet);
    return {false, choice.colourSet, chosenCandidate(workspace.trials, choice)};
}

int writeCandidateSheet(const RunOptions &options, const PictureWorkspace &workspace, ModeScreen made, FILE *console)
{
    CandidateSheet sheet;
    makeCandidateSheet(workspace.trials, made.candidate, sheet);
    // The PNG is made in memory first, so that a failure of libpng leaves
    // no file to rename onto the name.
    char *png = nullptr;
    size_t size = 0;
    FILE *memory = open_memstream(&png, &size);
    const bool pngMade = memory != nullptr && writeRgbPng(memory, sheet.width, sheet.height, sheet.rgb.data(), kSheetSoftware);
    // open_memstream brings png and size up to date only on a flush or close, so the stream is
    // closed before either is used, even when the writing failed.
    if (memory != nullptr)
        std::fclose(memory);
    // The buffer outlives its stream and is released with free on every return. Ownership is taken
    // after the close because the buffer may move while it grows; a png still null is not freed.
    const std::unique_ptr<char, decltype(&std::free)> owned(png, &std::free);
    ShownName name;
    if (!pngMade) {
        std::fflush(console);
        std::fprintf(stderr, "cannot make the sheet %s\n", showName(options.sheetName, name));
        return 1;
    }
    // The console's lines stand before a failure's message.
    std::fflush(console);
    // Only the finished bytes are copied out here, so the PNG encoder can no longer fail once the
    // output is opened.
    if (!writeOutputOrSay(options.sheetName, [&](FILE *out) { std::fwrite(png, 1, size, out); }))
        return 1;
    if (!options.quiet)
        std::fprintf(console, "sheet of %u screens written to %s\n", workspace.trials.count,
                     showName(options.sheetName, name));
    return 0;
}
