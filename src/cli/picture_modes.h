// The screen of the picture modes (-c, -d, -p, -t, -a, the controls), the
// sheet of -p's screens (-w), and what rastik says about them.
#ifndef RASTIK_CLI_PICTURE_MODES_H
#define RASTIK_CLI_PICTURE_MODES_H

#include "cli/run_options.h"
#include "dither/best_picture.h"
#include "image/row_stream.h"
#include "vz/vz_screen.h"

#include <cstdio>

// Which screen was made.
struct ModeScreen {
    bool textBlocks;    // the text screen: its 512 bytes start the screen buffer
    unsigned colourSet; // the graphics screen's colour set
    unsigned candidate; // with -p, the chosen one's index among the workspace's
                        // trials (their count when none is)
};

// Matches the picture, by the view boxes of its complete row stream (their
// units under the options' controls; the boxes are left as they are), to
// the screen as the options ask, prints
// on console the -p line when rastik chose (with -v a line for every screen
// tried before it), and a note when a graphics snapshot has no loader to
// select the colour set. Works in workspace.
ModeScreen makePictureModeScreen(const RunOptions &options, const ViewBoxes &boxes, PictureWorkspace &workspace,
                                 FILE *console, uint8_t screen[kScreenBytes]);

// Writes the sheet of the screens -p tried (dither/candidate_sheet.h) to
// options.sheetName as a PNG, safely (io/output_file.h), and says so on
// console unless quiet. Returns 0, or 1 after a message on standard error.
int writeCandidateSheet(const RunOptions &options, const PictureWorkspace &workspace, ModeScreen made,
                        FILE *console);

#endif
