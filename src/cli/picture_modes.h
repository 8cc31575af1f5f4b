// The screen of the picture modes (-c, -d, -p, -a), and what rastik says
// about it.
#ifndef RASTIK_CLI_PICTURE_MODES_H
#define RASTIK_CLI_PICTURE_MODES_H

#include "cli/run_options.h"
#include "dither/best_picture.h"
#include "image/row_stream.h"
#include "vz/vz_screen.h"

#include <cstdio>

// Matches the picture, by the view boxes of its complete row stream, to the
// screen as the options ask, prints
// on console the -p line when rastik chose, and a note when the snapshot has
// no loader to select the colour set. Works in workspace. Returns the colour
// set of the screen.
unsigned makePictureModeScreen(const RunOptions &options, const ViewBoxes &boxes, PictureWorkspace &workspace,
                               FILE *console, uint8_t screen[kScreenBytes]);

#endif
