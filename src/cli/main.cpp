// rastik: converts a BMP picture into a snapshot (".vz") that shows it on
// the VZ's 128 x 64 four-colour graphics screen.
#include "bmp/decoder_state.h"
#include "cli/conversion.h"
#include "cli/run_options.h"

// The decoder state and the row stream of the process: records too large
// for the stack.
static DecoderState decoder;
static RowStream rows;

int main(int argc, char **argv)
{
    RunOptions options;
    if (parseCommandLine(argc - 1, argv + 1, options) != 0)
        return 1;
    if (deriveFileNames(options) != 0)
        return 1;
    return runConversion(options, decoder, rows);
}
