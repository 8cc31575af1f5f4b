// Opens the input and checks the output against it.
#include "io/input_file.h"

#include "io/command_words.h"
#include "io/output_file.h"

#include <cerrno>
#include <unistd.h>

// The input is opened first and the output then compared with its descriptor by device and inode,
// so another path or link to the same file is caught too.
const char *inputLabel(const char *name) { return isStandardStream(name) ? "standard input" : name; }

bool openInput(const char *name, const char *outputName, InputFile &input)
{
    input = InputFile{};
    FILE *stream = isStandardStream(name) ? stdin : std::fopen(name, "rb");
    if (stream == nullptr) {
        setSystemFault(input.fault, FaultCode::cannotOpen, errno);
        return false;
    }
    input.stream = stream;
    if (outputName == nullptr)
        return true;
    // Only regular files match: one terminal as both ends passes, as does an output that does not
    // exist yet.
    const bool replaces = isStandardStream(outputName) ? sameOpenFile(fileno(stream), STDOUT_FILENO)
                                                       : sameFile(fileno(stream), outputName);
    if (!replaces)
        return true;
    closeInput(input);
    setSystemFault(input.fault, FaultCode::replacesInput, 0);
    return false;
}

void closeInput(InputFile &input)
{
    if (input.stream != nullptr && input.stream != stdin)
        std::fclose(input.stream);
    // With the stream cleared, a second call does nothing.
    input.stream = nullptr;
}
