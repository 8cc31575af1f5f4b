// One conversion from the BMP file to the snapshot file.
#ifndef RASTIK_CLI_CONVERSION_H
#define RASTIK_CLI_CONVERSION_H

#include "bmp/decoder_state.h"
#include "cli/run_options.h"

// Feeds inputName to the decoder in state, its rows into rows (where they
// are reduced as they come), prints the header report, packs the screen and
// writes the snapshot to outputName. The input is closed before the output is created. Returns 0,
// or 1 after a message on standard error (standard output is flushed first,
// so that the two keep their order on one pipe).
int runConversion(const RunOptions &options, DecoderState &state, RowStream &rows);

#endif
