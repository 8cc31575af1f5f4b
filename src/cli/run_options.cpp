// Parsing of the arguments and completion of the two file names.
#include "cli/run_options.h"

#include "formats/picture_format.h"
#include "io/output_file.h"
#include "program/output_name.h"
#include "program/program_run.h"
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
    "reads BMP, PNG, JPEG and GIF; - is standard input (picture) or standard output (snapshot).\n"
    "options:\n"
    "-bxxxx\tset hex base address for binary image (def. 7D00)\n"
    "-l\tput a loader in front of the image (def. off)\n"
    "-w\tthe loader waits for a key, then gives the VZ back to BASIC (implies -l)\n"
    "-c0 -c1\tmatch the measured colours of colour set 0 or 1 (def. the plain table)\n"
    "-dxxxx\tdither: none, ordered, diffuse or search, or their first letter (def. none)\n"
    "-p\tthe best picture: rastik chooses the screen, set and method not given\n"
    "-t\tthe text screen's blocks: eight colours on black, 64x32 blocks\n"
    "-v\twith -p, print a line for every screen tried\n"
    "-axxxx\tproportions: stretch, fit (with bars) or crop, or their first letter (def. stretch);\n"
    "\t-acrop-top, -afit-left ...: at the top, middle, bottom, left or right (def. middle)\n"
    "-gN.N\tgamma, 0.1 to 10 (def. 1); -nN.N contrast, 0 to 4 (def. 1)\n"
    "-iN\tbrightness, -100 to 100 per cent (def. 0); -sN.N saturation, 0 to 4 (def. 1)\n"
    "-eNAME\twith -p, write a PNG sheet of every screen tried to NAME\n"
    "-kRRGGBB\thex colour under transparent pixels (def. the screen's background)\n"
    "-q\tquiet: no header report, re-sampling or load address lines\n"
    "-h\tprint this text (also --help); --version prints the version\n";

#ifndef RASTIK_VERSION
#define RASTIK_VERSION "unknown"
#endif

const ProgramTexts kTexts = {"rastik", RASTIK_VERSION, kUsage};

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

const char *const kPositionNames[] = {"middle", "top", "bottom", "left", "right"};
constexpr int kPositions = 5;

// Reads -a's value, a proportion and optionally '-' and a position (each
// word in full or by a beginning of it), into options.
bool parseLayout(const char *value, RunOptions &options)
{
    char kind[16];
    const char *dash = std::strchr(value, '-');
    const size_t length = dash != nullptr ? static_cast<size_t>(dash - value) : std::strlen(value);
    if (length >= sizeof kind)
        return false;
    std::memcpy(kind, value, length);
    kind[length] = 0;
    const int proportions = wordIndex(kind, kProportionNames, kProportionKinds);
    const int position = dash != nullptr ? wordIndex(dash + 1, kPositionNames, kPositions) : 0;
    if (proportions < 0 || position < 0)
        return false;
    options.proportions = static_cast<Proportions>(proportions);
    options.position = static_cast<Position>(position);
    return true;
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
    return parseLayout(value, options);
}

// A control: its letter, its name and range as the messages give them, and
// where its value goes.
struct Control {
    unsigned letter;
    const char *name;
    const char *wanted;
    float least, most;
    float PictureControls::*value;
};

const Control kControls[] = {
    {'G', "gamma", "-gN.N, a number from 0.1 to 10 (1 leaves the picture as it is)", kLeastGamma, kMostGamma,
     &PictureControls::gamma},
    {'N', "contrast", "-nN.N, a number from 0 to 4 (1 leaves the picture as it is)", 0.0f, kMostContrast,
     &PictureControls::contrast},
    {'I', "brightness", "-iN, per cent from -100 to 100 (0 leaves the picture as it is)", -kMostBrightness,
     kMostBrightness, &PictureControls::brightness},
    {'S', "saturation", "-sN.N, a number from 0 (grey) to 4 (1 leaves the picture as it is)", 0.0f, kMostSaturation,
     &PictureControls::saturation},
};

const Control *controlOf(unsigned letter)
{
    for (const Control &control : kControls)
        if (control.letter == letter)
            return &control;
    return nullptr;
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

static_assert(kNameSize == kPathSize, "a name's buffer is what the output names take");

// The extension of name, as extensionOf finds it, in a buffer that may be
// changed.
char *extension(char *name) { return const_cast<char *>(extensionOf(name)); }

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

bool parseDecimal(const char *text, float &value)
{
    const char *p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    double sum = 0, scale = 1;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 12; p++, digits++)
        sum = sum * 10 + (*p - '0');
    if (*p == '.') {
        p++;
        for (; *p >= '0' && *p <= '9' && digits < 12; p++, digits++)
            sum += (*p - '0') * (scale /= 10);
    }
    if (digits == 0 || *p != 0)
        return false;
    value = static_cast<float>(negative ? -sum : sum);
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

// Reads one option word into options (a -b value into address).
OptionRead parseOptionWord(const char *argument, RunOptions &options, uint32_t &address, const char *&addressArgument)
{
    const unsigned letter = upperAscii(static_cast<unsigned char>(argument[1]));
    if (letter == 'B') {
        if (!parseLoadAddress(argument + 2, address)) {
            complainAboutName("bad load address %s: -bXXXX, a hexadecimal address (e.g. -b7D00)\n", argument);
            return OptionRead::refused;
        }
        addressArgument = argument;
        return OptionRead::taken;
    }
    if (letter == 'K') {
        if (!parseBackgroundColour(argument + 2, options.background)) {
            complainAboutName("bad background colour %s: -kRRGGBB, six hexadecimal digits (e.g. -k000000 for black)\n",
                              argument);
            return OptionRead::refused;
        }
        options.backgroundGiven = true;
        return OptionRead::taken;
    }
    if (const Control *control = controlOf(letter)) {
        float value;
        if (!parseDecimal(argument + 2, value) || !(value >= control->least && value <= control->most)) {
            char format[128];
            std::snprintf(format, sizeof format, "bad %s %%s: %s\n", control->name, control->wanted);
            complainAboutName(format, argument);
            return OptionRead::refused;
        }
        options.controls.*control->value = value;
        return OptionRead::taken;
    }
    if (letter == 'E') {
        if (argument[2] == 0) {
            std::fputs("-e needs a file name: -eNAME.png (e.g. -esheet.png)\n", stderr);
            return OptionRead::refused;
        }
        options.sheetName = argument + 2;
        return OptionRead::taken;
    }
    if (letter == 'C' || letter == 'D' || letter == 'A') {
        if (parsePictureOption(letter, argument + 2, options))
            return OptionRead::taken;
        if (letter == 'C')
            complainAboutName("bad colour set %s: -c0 or -c1\n", argument);
        else if (letter == 'D')
            complainAboutName("bad dither method %s: -dnone, -dordered, -ddiffuse or -dsearch (or their first letter)\n",
                              argument);
        else
            complainAboutName("bad proportions %s: -astretch, -afit or -acrop (or their first letter), then "
                              "optionally -top, -middle, -bottom, -left or -right (e.g. -acrop-top)\n",
                              argument);
        return OptionRead::refused;
    }
    unsigned flags = 0;
    const OptionRead read = readLetterOption(argument, kFlagLetters, kHelpBit, flags, kTexts);
    options.waitForKey = options.waitForKey || (flags & kWaitBit) != 0;
    options.withLoader = options.withLoader || options.waitForKey || (flags & kLoaderBit) != 0;
    options.bestPicture = options.bestPicture || (flags & kBestPictureBit) != 0;
    options.quiet = options.quiet || (flags & kQuietBit) != 0;
    options.textBlocks = options.textBlocks || (flags & kTextBlocksBit) != 0;
    options.verbose = options.verbose || (flags & kVerboseBit) != 0;
    return read;
}

// Whether the last of several names can only be meant as a folder that is
// not there: it ends in '/', or with more than one input it names nothing.
bool missingFolder(const char *last, int names)
{
    if (last == nullptr || names < 2 || isStandardStream(last) || isFolder(last))
        return false;
    const size_t length = std::strlen(last);
    struct stat status;
    return last[length - 1] == '/' || (names >= 3 && lstat(last, &status) != 0);
}

// The refusal of a name beyond the output name: the folder that is not
// there, or too many names, with how to convert several pictures.
bool refuseExtraName(const char *argument, const char *last, int names)
{
    if (missingFolder(last, names)) {
        complainAboutName("no folder %s\n", last);
        return false;
    }
    complainAboutName("too many arguments %s\n", argument);
    std::fputs("to convert several pictures, give a folder as the last name (e.g. rastik -l *.jpg vz/)\n", stderr);
    return false;
}

// Takes one name: an input of a run into a folder, or the input, then the
// output name. False after a message.
bool takeName(const char *argument, RunOptions &options, bool &inputGiven, const char *last, int names)
{
    if (options.outputFolder != nullptr) {
        inputGiven = inputGiven || (argument[0] != 0 && argument != options.outputFolder);
        return true;
    }
    if (options.inputName[0] == 0) {
        if (!copyName(options.inputName, argument))
            return false;
        inputGiven = options.inputName[0] != 0;
        return true;
    }
    if (options.outputName[0] != 0)
        return refuseExtraName(argument, last, names);
    if (!copyName(options.outputName, argument))
        return false;
    if (argument[0] != 0)
        options.givenOutput = argument;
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

// Whether the sheet may be written under name: no file is there, or only
// an empty one or a sheet written before; a picture or any other file is
// kept. False after a message.
bool sheetReplaceable(const char *name)
{
    if (isStandardStream(name)) {
        std::fputs("-e writes the sheet to a file: give its name (e.g. -esheet.png)\n", stderr);
        return false;
    }
    uint8_t start[64];
    const long count = readFileStart(name, start, sizeof start);
    if (count <= 0 || pngWrittenBy(start, static_cast<size_t>(count), kSheetSoftware))
        return true;
    complainAboutName("%s is not a sheet, not an output name\n", name);
    return false;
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
    options.controls = kNeutralControls;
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
    const int status = readArguments(
        count, arguments, kTexts, options.answered,
        [&](const char *word) { return parseOptionWord(word, options, address, addressArgument); },
        [&](const char *name) { return takeName(name, options, inputGiven, last, names); });
    if (status != 0 || options.answered)
        return status;
    if (missingFolder(last, names)) {
        complainAboutName("no folder %s\n", last);
        return 1;
    }
    if (!inputGiven) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    if (options.sheetName != nullptr && !options.bestPicture) {
        std::fputs("-e writes the sheet of the screens -p tries: give -p too\n", stderr);
        return 1;
    }
    if (options.sheetName != nullptr && options.outputFolder != nullptr) {
        std::fputs("-e writes the sheet of one picture: convert them one at a time\n", stderr);
        return 1;
    }
    if (options.sheetName != nullptr && !sheetReplaceable(options.sheetName))
        return 1;
    if (options.verbose && !options.bestPicture)
        std::fputs("-v does nothing without -p (it prints every screen -p tries)\n", stderr);
    if (options.textBlocks && (options.colourSetGiven || options.ditherGiven)) {
        std::fputs("-c and -d choose for the graphics screen, not for the text blocks of -t\n", stderr);
        return 1;
    }
    if (!blockFits(address, options.withLoader, options.textBlocks, options.waitForKey)) {
        complainAboutName("load address %s out of range\n", addressArgument);
        const uint32_t size = vzBlockSize(options.textBlocks, options.withLoader, options.waitForKey);
        std::fprintf(stderr, "the block of %u bytes must end by FFFFh: -b%04X is the highest load address for it\n",
                     static_cast<unsigned>(size), static_cast<unsigned>(kAddressSpace - size));
        return 1;
    }
    if (!placementUsable(address, options.withLoader, addressArgument))
        return 1;
    options.loadAddress = static_cast<int32_t>(address);
    if (options.givenOutput != nullptr && !isStandardStream(options.givenOutput) && isPictureFile(options.givenOutput)) {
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
        // The first of these that exists is read; none: the .bmp, whose
        // name the message gives. A picture saved without an extension is
        // read by its own name.
        static const char *const kTried[] = {".bmp", "", ".png", ".jpg", ".jpeg", ".gif"};
        if (!putExtension(options.inputName, kTried[0])) {
            complainAboutName("name too long %s\n", given);
            return 1;
        }
        for (const char *tried : kTried) {
            char name[kNameSize];
            std::strcpy(name, given);
            if (!putExtension(name, tried)) {
                complainAboutName("name too long %s\n", given);
                return 1;
            }
            if (exists(name)) {
                std::strcpy(options.inputName, name);
                break;
            }
        }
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
