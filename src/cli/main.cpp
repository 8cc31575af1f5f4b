// rastik: converts a BMP picture into a snapshot (".vz") that shows it on
// the VZ's 128 x 64 four-colour graphics screen.
#include "cli/conversion.h"
#include "cli/run_options.h"
#include "io/output_file.h"

// What the run works in: records too large for the stack.
static ConversionWork work;

int main(int argc, char **argv)
{
    guardStandardStreams();
    static RunOptions options; // two names of PATH_MAX bytes
    if (parseCommandLine(argc - 1, argv + 1, options) != 0)
        return 1;
    if (options.answered)
        return finishStandardOutput();
    if (options.outputFolder != nullptr)
        return runIntoFolder(options, work);
    if (deriveFileNames(options) != 0)
        return 1;
    return runConversion(options, work);
}
