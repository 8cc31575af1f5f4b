// Parsing of the arguments and completion of the two file names.
#include "cli/run_options.h"

#include <cstdio>
#include <cstring>

static const char kUsage[] =
    "usage: rastik [options] filename<.bmp> [outfile.vz]\n"
    "translate a windows 16 color bitmap to VZ graphics.\n"
    "options:\n"
    "-bxxxx\tset hex base address for binary image (def. 7D00)\n"
    "-l\tput a loader in front of the image (def. off)\n"
    "-c0 -c1\tmatch the measured colours of colour set 0 or 1 (def. the plain table)\n"
    "-dxxxx\tdither: none, ordered, diffuse or search, or their first letter (def. none)\n"
    "-p\tthe best picture: rastik chooses the set and method not given\n"
    "-axxxx\tproportions: stretch, fit (with bars) or crop, or their first letter (def. stretch)\n";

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

// The index of the word in words[0 .. count - 1] that text names in full or
// by a beginning of it (any case, at least one letter); -1 when none does.
static int wordIndex(const char *text, const char *const *words, int count)
{
    const size_t length = std::strlen(text);
    if (length == 0)
        return -1;
    for (int i = 0; i < count; i++) {
        const unsigned char *word = reinterpret_cast<const unsigned char *>(words[i]);
        const unsigned char *typed = reinterpret_cast<const unsigned char *>(text);
        size_t k = 0;
        while (k < length && word[k] != 0 && upperAscii(typed[k]) == upperAscii(word[k]))
            k++;
        if (k == length)
            return i;
    }
    return -1;
}

// Reads the value of a picture-mode option (the letters after -c, -d or
// -a) into options; false when it is not one.
static bool parsePictureOption(unsigned letter, const char *value, RunOptions &options)
{
    // In the order of DitherMethod and of Proportions.
    static const char *const kMethods[kDitherMethods] = {"none", "ordered", "diffuse", "search"};
    static const char *const kProportions[] = {"stretch", "fit", "crop"};
    constexpr int kProportionWords = sizeof kProportions / sizeof kProportions[0];
    if (letter == 'C') {
        if ((value[0] != '0' && value[0] != '1') || value[1] != 0)
            return false;
        options.colourSetGiven = true;
        options.colourSet = static_cast<unsigned>(value[0] - '0');
        return true;
    }
    if (letter == 'D') {
        const int method = wordIndex(value, kMethods, kDitherMethods);
        if (method < 0)
            return false;
        options.ditherGiven = true;
        options.dither = static_cast<DitherMethod>(method);
        return true;
    }
    const int proportions = wordIndex(value, kProportions, kProportionWords);
    if (proportions < 0)
        return false;
    options.proportions = static_cast<Proportions>(proportions);
    return true;
}

bool usesPictureModes(const RunOptions &options)
{
    return options.colourSetGiven || options.ditherGiven || options.bestPicture ||
           options.proportions != Proportions::stretch;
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
            } else if (letter == 'P' && argument[2] == 0) {
                options.bestPicture = true;
            } else if (letter == 'C' || letter == 'D' || letter == 'A') {
                if (!parsePictureOption(letter, argument + 2, options)) {
                    std::fprintf(stderr, "unknown option %s\n", argument);
                    return 1;
                }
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
