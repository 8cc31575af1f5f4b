// One conversion from the BMP file to the snapshot file.
#ifndef RASTIK_CLI_CONVERSION_H
#define RASTIK_CLI_CONVERSION_H

#include "bmp/decoder_state.h"
#include "cli/run_options.h"

// Feeds inputName byte by byte to the decoder in state, reduces the picture
// and writes the snapshot to outputName. The input is closed before the
// output is created. Returns 0, or 1 after a message on standard error; a
// file the decoder rejects ends the run inside the decoder.
int runConversion(const RunOptions &options, DecoderState &state);

#endif
