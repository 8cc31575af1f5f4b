// Parsing of the arguments and completion of the two file names.
#include "cli/run_options.h"

#include "formats/picture_format.h"
#include "io/output_file.h"
#include "io/shown_name.h"
#include "vz/vz_file.h"
#include "vz/vz_memory.h"
#include "vz/vz_text.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

const char kUsage[] =
    "usage: rastik [options] filename<.bmp> [outfile.vz]\n"
    "       rastik [options] filename<.bmp>... folder\n"
    "translate a windows bitmap to VZ graphics.\n"
    "options:\n"
    "-bxxxx\tset hex base address for binary image (def. 7D00)\n"
    "-l\tput a loader in front of the image (def. off)\n"
    "-w\tthe loader waits for a key, then gives the VZ back to BASIC (implies -l)\n"
    "-c0 -c1\tmatch the measured colours of colour set 0 or 1 (def. the plain table)\n"
    "-dxxxx\tdither: none, ordered, diffuse or search, or their first letter (def. none)\n"
    "-p\tthe best picture: rastik chooses the screen, set and method not given\n"
    "-t\tthe text screen's blocks: eight colours on black, 64x32 blocks\n"
    "-v\twith -p, print a line for every screen tried\n"
    "-axxxx\tproportions: stretch, fit (with bars) or crop, or their first letter (def. stretch)\n"
    "-kRRGGBB\thex colour under transparent pixels (def. the screen's background)\n"
    "-q\tquiet: no header report, re-sampling or load address lines\n"
    "-h\tprint this text (also --help); --version prints the version\n";

#ifndef RASTIK_VERSION
#define RASTIK_VERSION "unknown"
#endif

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
    if (letter == 'C') {
        if ((value[0] != '0' && value[0] != '1') || value[1] != 0)
            return false;
        options.colourSetGiven = true;
        options.colourSet = static_cast<unsigned>(value[0] - '0');
        return true;
    }
    if (letter == 'D') {
        const int method = wordIndex(value, kDitherMethodNames, kDitherMethods);
        if (method < 0)
            return false;
        options.ditherGiven = true;
        options.dither = static_cast<DitherMethod>(method);
        return true;
    }
    const int proportions = wordIndex(value, kProportionNames, kProportionKinds);
    if (proportions < 0)
        return false;
    options.proportions = static_cast<Proportions>(proportions);
    return true;
}

// Writes a message about one name (or argument) to standard error, its
// control bytes written out.
void complainAboutName(const char *format, const char *name)
{
    ShownName shown;
    std::fprintf(stderr, format, showName(name, shown));
}

// Copies a name argument into its buffer; refuses one that does not fit.
bool copyName(char *name, const char *argument)
{
    const size_t length = std::strlen(argument);
    if (length >= kNameSize) {
        complainAboutName("name too long %s\n", argument);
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
bool blockFits(uint32_t address, bool withLoader, bool textBlocks, bool waitForKey)
{
    return uint64_t{address} + vzBlockSize(textBlocks, withLoader, waitForKey) <= kAddressSpace;
}

// Refuses a block that the VZ can neither load nor run where it starts:
// below RAM with the loader, below video memory without it. argument is the
// -b argument as written (the default address is never refused).
bool placementUsable(uint32_t address, bool withLoader, const char *argument)
{
    switch (blockPlacement(address, withLoader)) {
    case BlockPlacement::usable:
        return true;
    case BlockPlacement::belowRam:
        complainAboutName("load address %s is below RAM (7800h)\n", argument);
        return false;
    case BlockPlacement::belowVideoMemory:
        complainAboutName("load address %s is below video memory (7000h)\n", argument);
        return false;
    }
    return false;
}

} // namespace

bool usesPictureModes(const RunOptions &options)
{
    return options.colourSetGiven || options.ditherGiven || options.bestPicture || options.textBlocks;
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

namespace {

// The letters that take no value, in the order of their bits.
const char kFlagLetters[] = "LPQHTVW";
enum : unsigned { kLoaderBit = 1, kBestPictureBit = 2, kQuietBit = 4, kHelpBit = 8, kTextBlocksBit = 16, kVerboseBit = 32,
                  kWaitBit = 64 };

// Reads one option word into options (a -b value into address). Returns
// false after a message.
bool parseOptionWord(const char *argument, RunOptions &options, uint32_t &address, const char *&addressArgument)
{
    const AnsweredWord answered = answeredWord(argument);
    if (answered != AnsweredWord::none) {
        std::fputs(answered == AnsweredWord::help ? kUsage : "rastik " RASTIK_VERSION "\n", stdout);
        options.answered = true;
        return true;
    }
    const unsigned letter = upperAscii(static_cast<unsigned char>(argument[1]));
    if (letter == 'B') {
        if (!parseLoadAddress(argument + 2, address)) {
            complainAboutName("bad load address %s\n", argument);
            return false;
        }
        addressArgument = argument;
        return true;
    }
    if (letter == 'K') {
        if (!parseBackgroundColour(argument + 2, options.background)) {
            complainAboutName("bad background colour %s\n", argument);
            return false;
        }
        options.backgroundGiven = true;
        return true;
    }
    if (letter == 'C' || letter == 'D' || letter == 'A') {
        if (parsePictureOption(letter, argument + 2, options))
            return true;
        complainAboutName("unknown option %s\n", argument);
        return false;
    }
    unsigned flags = 0;
    if (!readLetterRun(argument, kFlagLetters, flags)) {
        complainAboutName("unknown option %s\n", argument);
        return false;
    }
    options.waitForKey = options.waitForKey || (flags & kWaitBit) != 0;
    options.withLoader = options.withLoader || options.waitForKey || (flags & kLoaderBit) != 0;
    options.bestPicture = options.bestPicture || (flags & kBestPictureBit) != 0;
    options.quiet = options.quiet || (flags & kQuietBit) != 0;
    options.textBlocks = options.textBlocks || (flags & kTextBlocksBit) != 0;
    options.verbose = options.verbose || (flags & kVerboseBit) != 0;
    if ((flags & kHelpBit) != 0) {
        std::fputs(kUsage, stdout);
        options.answered = true;
    }
    return true;
}

// The last name among the arguments (empty ones are no names), or nullptr.
const char *lastName(int count, const char *const *arguments, int &names)
{
    const char *last = nullptr;
    names = 0;
    for (int i = 0; i < count; i++) {
        if (!isOptionWord(arguments[i]) && arguments[i][0] != 0) {
            last = arguments[i];
            names++;
        }
    }
    return last;
}

// Whether name is an existing regular file that starts as a picture of a
// format rastik reads (BMP, PNG, JPEG, GIF).
bool isPicture(const char *name)
{
    struct stat status;
    if (stat(name, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    FILE *file = std::fopen(name, "rb");
    if (file == nullptr)
        return false;
    uint8_t start[kFormatSignatureBytes];
    const size_t count = std::fread(start, 1, sizeof start, file);
    std::fclose(file);
    return tellPictureFormat(start, count) != PictureFormat::unknown;
}

// Whether the name fits the system: shorter than PATH_MAX, each component
// at most NAME_MAX bytes.
bool nameFitsSystem(const char *name)
{
    if (std::strlen(name) >= kNameSize)
        return false;
    size_t component = 0;
    for (const char *p = name; *p != 0; p++) {
        component = *p == '/' ? 0 : component + 1;
        if (component > NAME_MAX)
            return false;
    }
    return true;
}

bool exists(const char *name)
{
    struct stat status;
    return stat(name, &status) == 0;
}

} // namespace

int parseCommandLine(int count, const char *const *arguments, RunOptions &options)
{
    options = RunOptions{};
    options.arguments = arguments;
    options.argumentCount = count;
    int names;
    const char *last = lastName(count, arguments, names);
    // As cp and mv take them: several names of which the last is a folder.
    if (names >= 2 && !isStandardStream(last) && isFolder(last))
        options.outputFolder = last;
    uint32_t address = kDefaultLoadAddress;
    const char *addressArgument = nullptr; // the last -b argument
    bool inputGiven = false;
    options.inputCount = options.outputFolder != nullptr ? names - 1 : 1;
    for (int i = 0; i < count; i++) {
        const char *argument = arguments[i];
        if (isOptionWord(argument)) {
            if (!parseOptionWord(argument, options, address, addressArgument))
                return 1;
            if (options.answered)
                return 0;
        } else if (options.outputFolder != nullptr) {
            inputGiven = inputGiven || (argument[0] != 0 && argument != options.outputFolder);
        } else if (options.inputName[0] == 0) {
            if (!copyName(options.inputName, argument))
                return 1;
            inputGiven = options.inputName[0] != 0;
        } else if (options.outputName[0] != 0) {
            complainAboutName("too many arguments %s\n", argument);
            return 1;
        } else if (!copyName(options.outputName, argument)) {
            return 1;
        } else if (argument[0] != 0) {
            options.givenOutput = argument;
        }
    }
    if (!inputGiven) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    if (options.textBlocks && (options.colourSetGiven || options.ditherGiven)) {
        std::fputs("-c and -d choose for the graphics screen, not for the text blocks of -t\n", stderr);
        return 1;
    }
    if (!blockFits(address, options.withLoader, options.textBlocks, options.waitForKey)) {
        complainAboutName("load address %s out of range\n", addressArgument);
        return 1;
    }
    if (!placementUsable(address, options.withLoader, addressArgument))
        return 1;
    options.loadAddress = static_cast<int32_t>(address);
    if (options.givenOutput != nullptr && !isStandardStream(options.givenOutput) && isPicture(options.givenOutput)) {
        complainAboutName("%s is a picture, not an output name\n", options.givenOutput);
        return 1;
    }
    return 0;
}

int setFolderNames(RunOptions &options, const char *input)
{
    if (isStandardStream(input)) {
        complainAboutName("standard input has no name to give its snapshot in %s\n", options.outputFolder);
        return 1;
    }
    if (!copyName(options.inputName, input))
        return 1;
    const char *folder = options.outputFolder;
    const size_t folderLength = std::strlen(folder);
    const bool slash = folderLength > 0 && folder[folderLength - 1] == '/';
    const char *component = lastComponent(input);
    if (folderLength + 1 + std::strlen(component) >= kNameSize) {
        complainAboutName("name too long %s\n", input);
        return 1;
    }
    std::memcpy(options.outputName, folder, folderLength);
    size_t at = folderLength;
    if (!slash)
        options.outputName[at++] = '/';
    std::strcpy(options.outputName + at, component);
    options.givenOutput = nullptr;
    return 0;
}

int deriveFileNames(RunOptions &options)
{
    const bool fromStandardInput = isStandardStream(options.inputName);
    char given[kNameSize]; // the name as given, for the message
    std::strcpy(given, options.inputName);
    if (!fromStandardInput && extension(options.inputName) == nullptr) {
        if (!putExtension(options.inputName, ".bmp")) {
            complainAboutName("name too long %s\n", given);
            return 1;
        }
        // A picture saved without an extension is read by its own name.
        if (!exists(options.inputName) && exists(given))
            std::strcpy(options.inputName, given);
    }
    if (!nameFitsSystem(options.inputName)) {
        complainAboutName("name too long %s\n", given);
        return 1;
    }
    if (options.outputName[0] == 0) {
        std::strcpy(options.outputName, options.inputName);
        if (fromStandardInput)
            return 0;
    } else if (isStandardStream(options.outputName) || isSpecialFile(options.outputName)) {
        return 0;
    }
    std::strcpy(given, options.outputName);
    if (!putExtension(options.outputName, ".vz") || !nameFitsSystem(options.outputName)) {
        complainAboutName("name too long %s\n", given);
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
