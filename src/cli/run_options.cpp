// Parsing of the arguments and completion of the two file names.
#include "cli/run_options.h"

#include "vz/vz_file.h"

#include <cstdio>
#include <cstring>

namespace {

const char kUsage[] =
    "usage: rastik [options] filename<.bmp> [outfile.vz]\n"
    "translate a windows bitmap to VZ graphics.\n"
    "options:\n"
    "-bxxxx\tset hex base address for binary image (def. 7D00)\n"
    "-l\tput a loader in front of the image (def. off)\n"
    "-c0 -c1\tmatch the measured colours of colour set 0 or 1 (def. the plain table)\n"
    "-dxxxx\tdither: none, ordered, diffuse or search, or their first letter (def. none)\n"
    "-p\tthe best picture: rastik chooses the set and method not given\n"
    "-axxxx\tproportions: stretch, fit (with bars) or crop, or their first letter (def. stretch)\n"
    "-kRRGGBB\thex colour under transparent pixels (def. the screen's background)\n";

// The block must end at or below this address: the top of the Z80's memory.
constexpr uint32_t kAddressSpace = 0x10000;

unsigned upperAscii(unsigned c)
{
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

int hexDigitValue(unsigned c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    c = upperAscii(c);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

// The index of the word in words[0 .. count - 1] that text names in full or
// by a beginning of it (any case, at least one letter); -1 when none does.
int wordIndex(const char *text, const char *const *words, int count)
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
bool parsePictureOption(unsigned letter, const char *value, RunOptions &options)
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

// Copies a name argument into its buffer; refuses one that does not fit.
bool copyName(char *name, const char *argument)
{
    const size_t length = std::strlen(argument);
    if (length >= kNameSize) {
        std::fprintf(stderr, "name too long %s\n", argument);
        return false;
    }
    std::memcpy(name, argument, length + 1);
    return true;
}

// The last component of a path: what follows its last '/'.
const char *lastComponent(const char *name)
{
    const char *slash = std::strrchr(name, '/');
    return slash != nullptr ? slash + 1 : name;
}

// The extension of name: its last component's last full stop and what
// follows, or nullptr when that component has none.
char *extension(char *name)
{
    return std::strrchr(const_cast<char *>(lastComponent(name)), '.');
}

// Puts newExtension in place of name's extension, or after name when it has
// none; false when the result would not fit.
bool putExtension(char *name, const char *newExtension)
{
    const char *old = extension(name);
    const size_t stem = old != nullptr ? static_cast<size_t>(old - name) : std::strlen(name);
    if (stem + std::strlen(newExtension) >= kNameSize)
        return false;
    std::strcpy(name + stem, newExtension);
    return true;
}

// Whether the block (the image, and the loader before it) fits below the top
// of memory when it starts at address.
bool blockFits(uint32_t address, bool withLoader)
{
    const uint64_t end = uint64_t{address} + kScreenBytes + (withLoader ? kLoaderSize : 0);
    return end <= kAddressSpace;
}

} // namespace

bool isStandardStream(const char *name) { return std::strcmp(name, kStandardStream) == 0; }

bool usesPictureModes(const RunOptions &options)
{
    return options.colourSetGiven || options.ditherGiven || options.bestPicture ||
           options.proportions != Proportions::stretch;
}


bool parseLoadAddress(const char *text, uint32_t &value)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    if (*p == '+')
        p++;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigitValue(p[2]) >= 0)
        p += 2;
    if (hexDigitValue(*p) < 0)
        return false;
    uint64_t sum = 0;
    for (; *p != 0; p++) {
        const int digit = hexDigitValue(*p);
        if (digit < 0)
            return false;
        sum = sum * 16 + static_cast<unsigned>(digit);
        if (sum > UINT32_MAX)
            sum = uint64_t{UINT32_MAX} + 1; // saturated: far out of range either way
    }
    value = sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
    return true;
}

bool parseBackgroundColour(const char *text, uint8_t colour[3])
{
    for (int i = 0; i < 6; i++)
        if (hexDigitValue(static_cast<unsigned char>(text[i])) < 0)
            return false;
    if (text[6] != 0)
        return false;
    for (int c = 0; c < 3; c++)
        colour[c] = static_cast<uint8_t>(hexDigitValue(static_cast<unsigned char>(text[2 * c])) << 4 |
                                         hexDigitValue(static_cast<unsigned char>(text[2 * c + 1])));
    return true;
}

int parseCommandLine(int count, const char *const *arguments, RunOptions &options)
{
    options = RunOptions{};
    uint32_t address = kDefaultLoadAddress;
    const char *addressArgument = nullptr; // the last -b argument
    for (int i = 0; i < count; i++) {
        const char *argument = arguments[i];
        if (argument[0] == '-' && argument[1] != 0) {
            const unsigned letter = upperAscii(static_cast<unsigned char>(argument[1]));
            if (letter == 'B') {
                if (!parseLoadAddress(argument + 2, address)) {
                    std::fprintf(stderr, "bad load address %s\n", argument);
                    return 1;
                }
                addressArgument = argument;
            } else if (letter == 'L') {
                options.withLoader = true;
            } else if (letter == 'P' && argument[2] == 0) {
                options.bestPicture = true;
            } else if (letter == 'K') {
                if (!parseBackgroundColour(argument + 2, options.background)) {
                    std::fprintf(stderr, "bad background colour %s\n", argument);
                    return 1;
                }
                options.backgroundGiven = true;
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
    if (options.inputName[0] == 0) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    if (!blockFits(address, options.withLoader)) {
        std::fprintf(stderr, "load address %s out of range\n", addressArgument);
        return 1;
    }
    options.loadAddress = static_cast<int32_t>(address);
    return 0;
}

int deriveFileNames(RunOptions &options)
{
    const bool fromStandardInput = isStandardStream(options.inputName);
    if (!fromStandardInput && extension(options.inputName) == nullptr &&
        !putExtension(options.inputName, ".bmp")) {
        std::fprintf(stderr, "name too long %s\n", options.inputName);
        return 1;
    }
    if (options.outputName[0] == 0) {
        std::strcpy(options.outputName, options.inputName);
        if (fromStandardInput)
            return 0;
    } else if (isStandardStream(options.outputName)) {
        return 0;
    }
    char given[kNameSize]; // for the message: the name the output comes from
    std::strcpy(given, options.outputName);
    if (!putExtension(options.outputName, ".vz")) {
        std::fprintf(stderr, "name too long %s\n", given);
        return 1;
    }
    return 0;
}

const char *nameFieldSource(const RunOptions &options)
{
    if (!isStandardStream(options.inputName))
        return lastComponent(options.inputName);
    if (!isStandardStream(options.outputName))
        return lastComponent(options.outputName);
    return "";
}
