// rastik: converts a BMP picture into a snapshot (".vz") that shows it on
// the VZ's 128 x 64 four-colour graphics screen.
#include "bmp/decoder_state.h"
#include "cli/conversion.h"
#include "cli/run_options.h"
#include "io/output_file.h"

#include <cstdlib>

// What the run works in: records too large for the stack.
static ConversionWork work;

int main(int argc, char **argv)
{
    guardStandardStreams();
    static RunOptions options; // two names of PATH_MAX bytes
    if (parseCommandLine(argc - 1, argv + 1, options) != 0)
        return 1;
    // RASTIK_VECTORS=plain: every loop on its plain body (the same bytes,
    // slower), to check a build or a processor against the others.
    options.vectors = chosenVectorBody(std::getenv("RASTIK_VECTORS"));
    if (options.answered)
        return finishStandardOutput();
    if (options.outputFolder != nullptr)
        return runIntoFolder(options, work);
    if (deriveFileNames(options) != 0)
        return 1;
    return runConversion(options, work);
}
