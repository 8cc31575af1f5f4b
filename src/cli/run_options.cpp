// Parsing of the arguments and completion of the two file names.
#include "cli/run_options.h"

#include <cstdio>
#include <cstring>

static const char kUsage[] =
    "usage: rastik [options] filename<.bmp> [outfile.vz]\n"
    "translate a windows 16 color bitmap to VZ graphics.\n"
    "options:\n"
    "-bxxxx\tset hex base address for binary image (def. 7D00)\n"
    "-l\tput a loader in front of the image (def. off)\n";

static unsigned upperAscii(unsigned c)
{
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

static int hexDigitValue(unsigned c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    c = upperAscii(c);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

uint32_t parseHexAddress(const char *text)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    uint64_t value = 0;
    for (int digit; (digit = hexDigitValue(*p)) >= 0; p++) {
        value = value * 16 + static_cast<unsigned>(digit);
        if (value > UINT32_MAX)
            return UINT32_MAX; // saturated: the sign is not applied
    }
    const uint32_t result = static_cast<uint32_t>(value);
    return negative ? 0u - result : result;
}

// Copies a name argument into its buffer; refuses one that does not fit.
static bool copyName(char *name, const char *argument)
{
    const size_t length = std::strlen(argument);
    if (length >= kNameSize) {
        std::fprintf(stderr, "name too long %s\n", argument);
        return false;
    }
    std::memcpy(name, argument, length + 1);
    return true;
}

int parseCommandLine(int count, const char *const *arguments, RunOptions &options)
{
    options = RunOptions{};
    options.loadAddress = kDefaultLoadAddress;
    if (count == 0) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    for (int i = 0; i < count; i++) {
        const char *argument = arguments[i];
        if (argument[0] == '-') {
            const unsigned letter = upperAscii(static_cast<unsigned char>(argument[1]));
            if (letter == 'B') {
                options.loadAddress = static_cast<int32_t>(parseHexAddress(argument + 2));
            } else if (letter == 'L') {
                options.withLoader = true;
            } else {
                std::fprintf(stderr, "unknown option %s\n", argument);
                return 1;
            }
        } else if (options.inputName[0] == 0) {
            if (!copyName(options.inputName, argument))
                return 1;
        } else if (options.outputName[0] != 0) {
            std::fprintf(stderr, "too many arguments %s\n", argument);
            return 1;
        } else if (!copyName(options.outputName, argument)) {
            return 1;
        }
    }
    return 0;
}

// Replaces name from its last full stop on (or appends, when it has none)
// with extension; false when the result would not fit.
static bool putExtension(char *name, const char *extension)
{
    char *dot = std::strrchr(name, '.');
    const size_t stem = dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name);
    if (stem + std::strlen(extension) >= kNameSize)
        return false;
    std::strcpy(name + stem, extension);
    return true;
}

int deriveFileNames(RunOptions &options)
{
    char given[kNameSize]; // the output name as typed, or the input it comes from
    bool outputGiven = options.outputName[0] != 0;
    if (!outputGiven) {
        std::strcpy(options.outputName, options.inputName);
        char *dot = std::strrchr(options.outputName, '.');
        if (dot != nullptr)
            *dot = 0;
    }
    std::strcpy(given, outputGiven ? options.outputName : options.inputName);
    if (std::strchr(options.inputName, '.') == nullptr &&
        !putExtension(options.inputName, ".bmp")) {
        std::fprintf(stderr, "name too long %s\n", options.inputName);
        return 1;
    }
    if (!putExtension(options.outputName, ".vz")) {
        std::fprintf(stderr, "name too long %s\n", given);
        return 1;
    }
    return 0;
}
