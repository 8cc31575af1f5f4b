// The conversion of a picture file (BMP, PNG, JPEG or GIF) into a snapshot
// file: of one input, or of every input of a run into a folder.
#ifndef RASTIK_CLI_CONVERSION_H
#define RASTIK_CLI_CONVERSION_H

#include "cli/run_options.h"
#include "dither/best_picture.h"
#include "formats/byte_source.h"
#include "image/row_stream.h"

// What a run works in, owned by the program and lent to each conversion:
// the input's read-ahead block, the row stream that every format's pixels
// go into, the picture modes' workspace (records too large
// for the stack).
struct ConversionWork {
    ByteSource source;
    RowStream rows;
    PictureWorkspace pictures;
};

// Tells the format of inputName by its first bytes and reads it with the
// format's reader, its pixels into the row stream (where they
// are reduced as they come), prints the header report, packs the screen and
// writes the snapshot to outputName. The input is closed before the output
// is created. Returns 0, or 1 after a message on standard error (standard
// output is flushed first, so that the two keep their order on one pipe).
int runConversion(const RunOptions &options, ConversionWork &work);

// Converts every input of a run into options.outputFolder, in order, each
// into the folder under its own last component with ".vz"; a failed input
// does not stop the others. With several inputs each report is headed by
// its input's name and each refusal names it. An input whose snapshot name
// is one this run has already written (a/x.bmp after b/x.bmp) is refused
// with "will not overwrite %s, just written from %s\n" (the snapshot, the
// earlier input). Each snapshot reaches the disk before its rename; the
// folder is flushed once at the end, a failure of it reported as "cannot
// write" the folder. Returns 0, or 1 when any input failed.
int runIntoFolder(RunOptions &options, ConversionWork &work);

#endif
