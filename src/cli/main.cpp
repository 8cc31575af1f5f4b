// rastik: converts a picture (BMP, PNG, JPEG or GIF) into a snapshot
// (".vz") that shows it on the VZ's graphics screen or its text blocks.
#include "cli/conversion.h"
#include "cli/run_options.h"
#include "io/output_file.h"
#include "program/program_run.h"

#include <cstdio>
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
    int status = 1;
    if (options.outputFolder != nullptr)
        status = runIntoFolder(options, work);
    else if (deriveFileNames(options) == 0)
        status = runConversion(options, work);
    // After every run that wrote a snapshot, a batch's failed inputs aside.
    if ((status == 0 || options.snapshotsWritten > 0) && !options.withLoader)
        std::fputs("the snapshot holds no loader: run as a program (CRUN, a quickload) the VZ would run the "
                   "picture's bytes; it is for a program of one's own that copies it to 7000h, and -l makes one "
                   "that shows itself\n",
                   stderr);
    return status;
}
