// The command line: -b values, options, argument errors and derived names.
#include "cli/picture_input.h"
#include "cli/run_options.h"
#include "vz/vz_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how lists of arguments become run options, file names and error text, with tables of
// cases sent through one helper. Apart from the load address table, which calls parseLoadAddress
// directly, a case goes to parse: that runs parseCommandLine, then deriveFileNames if the first
// succeeded, and returns the status, the options and what was written to standard error. The tests
// read the options themselves or ask usesPictureModes, nameFieldSource and readerSettings about
// them. parse owns the argument strings, so a pointer that still leads into them must not be
// followed after it returns; the sheet's name is copied out for that reason.
struct Parsed {
    int status;
    RunOptions options; // its pointers into the arguments are gone after parse
    std::string error;
    std::string sheet;  // -w's name, copied while the arguments last
};

// The list handed on holds the arguments alone, with no program name in front: the first string is
// already the first argument, and an empty vector gives a count of 0. Taking the vector by value
// keeps the strings alive until the return, which is as long as the pointers in list are used.
Parsed parse(std::vector<std::string> arguments)
{
    std::vector<const char *> list;
    // The reference matters: c_str() of a copy made for the loop would dangle as soon as that pass
    // ended.
    for (const std::string &a : arguments)
        list.push_back(a.c_str());
    Parsed result;
    // The capture spans both calls, since either may be the one that complains. googletest allows
    // one capture of standard error at a time, so it has to be ended below before parse can run
    // again; an early return in between would break the next case.
    testing::internal::CaptureStderr();
    result.status = parseCommandLine(static_cast<int>(list.size()), list.data(), result.options);
    // Names are derived only from options that parsed. A failure here replaces the 0, so a status
    // of 1 in the tables below may come from either step.
    if (result.status == 0)
        result.status = deriveFileNames(result.options);
    result.error = testing::internal::GetCapturedStderr();
    if (result.options.sheetName != nullptr)
        result.sheet = result.options.sheetName;
    return result;
}

// The whole text must be one hexadecimal number. White space, a plus sign and one 0x may come
// first, but nothing may follow the digits: " 7d00" passes and "7d00 " fails. A value beyond 32
// bits is held at the top instead of wrapping, so "123456789" gives FFFFFFFFh and the range check
// can still refuse it. "ogus" is what remains of -bogus after its b. The literals such as "\x80"
// "5" are split because a hex escape would otherwise swallow the digit after it.
TEST(LoadAddress, ReadsHexadecimalUpToTheEnd)
{
    const struct {
        const char *text;
        bool valid;
        uint32_t value;
    } cases[] = {
        {"8000", true, 0x8000},       {"0x7d00", true, 0x7D00},      {"0X7D00", true, 0x7D00},
        {"7D00", true, 0x7D00},       {"+7d00", true, 0x7D00},       {" 7d00", true, 0x7D00},
        {"\t\n\v\f\r7d00", true, 0x7D00}, {"+0x10", true, 0x10},     {"0", true, 0},
        {"000000000000001", true, 1}, {"0FFFFFFFF", true, 0xFFFFFFFF}, {"123456789", true, 0xFFFFFFFF},
        {"", false, 0},               {"xyz", false, 0},             {"ogus", false, 0},
        {"12g4", false, 0},           {"0x", false, 0},              {"0xg", false, 0},
        {"-10", false, 0},            {"+ 5", false, 0},             {"- 5", false, 0},
        {"+-5", false, 0},            {"0x0x5", false, 0},           {"\x80" "5", false, 0},
        {"5\xC3" "5", false, 0},      {"7d00 ", false, 0},           {" ", false, 0},
    };
    for (const auto &c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(parseLoadAddress(c.text, value), c.valid) << "for \"" << c.text << '"';
        // What a refused text leaves in value is not part of the rule, so it is compared for
        // accepted ones only.
        if (c.valid) {
            EXPECT_EQ(value, c.value) << "for \"" << c.text << '"';
        }
    }
}

// Compared byte for byte with standard error, tabs and line ends included, so a change to the
// tool's usage text has to be made here as well. It is expected for an empty command line and for
// one that has options but no input name.
const std::string kUsage = "usage: rastik [options] filename<.bmp> [outfile.vz]\n"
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

// Giving no arguments is an error, not a request for help: the status is 1 and the text is
// expected on standard error.
TEST(CommandLine, NoArgumentsPrintsUsage)
{
    Parsed p = parse({});
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.error, kUsage);
}

// Letters count in either case, those without a value may share a word, and the last -b wins. An
// empty argument is passed over, so "pic", "", "out" still makes out the output name. The two
// highest addresses put the block's last byte at FFFFh: F800h plus 2048 bytes is 10000h, and with
// the loader's 25 bytes more F7E7h plus 2073 is 10000h too. "-b 7d00" is a single argument, where
// the space is merely skipped ahead of the number.
TEST(CommandLine, OptionsAndNames)
{
    const struct {
        std::vector<std::string> arguments;
        int32_t loadAddress;
        bool withLoader;
        const char *input;
        const char *output;
    } cases[] = {
        {{"pic.bmp"}, 0x7D00, false, "pic.bmp", "pic.vz"},
        {{"-B8000", "pic"}, 0x8000, false, "pic.bmp", "pic.vz"},
        {{"-b8000", "pic"}, 0x8000, false, "pic.bmp", "pic.vz"},
        {{"-L", "pic"}, 0x7D00, true, "pic.bmp", "pic.vz"},
        {{"-lp", "pic"}, 0x7D00, true, "pic.bmp", "pic.vz"},
        {{"-Pl", "pic"}, 0x7D00, true, "pic.bmp", "pic.vz"},
        {{"-qL", "pic"}, 0x7D00, true, "pic.bmp", "pic.vz"},
        {{"-b 7d00", "pic"}, 0x7D00, false, "pic.bmp", "pic.vz"},
        {{"-b8000", "-b9000", "pic"}, 0x9000, false, "pic.bmp", "pic.vz"},
        {{"-bF7E7", "-l", "pic"}, 0xF7E7, true, "pic.bmp", "pic.vz"},
        {{"-bF800", "pic"}, 0xF800, false, "pic.bmp", "pic.vz"},
        // The lowest addresses that work: the loader runs from RAM, the
        // image alone may go straight into video memory.
        {{"-b7800", "-l", "pic"}, 0x7800, true, "pic.bmp", "pic.vz"},
        {{"-b7000", "pic"}, 0x7000, false, "pic.bmp", "pic.vz"},
        {{"pic.bmp", "-l", "out"}, 0x7D00, true, "pic.bmp", "out.vz"},
        {{"-l", "-l", "pic"}, 0x7D00, true, "pic.bmp", "pic.vz"},
        {{"pic", "", "out"}, 0x7D00, false, "pic.bmp", "out.vz"},
        {{"-", "-l"}, 0x7D00, true, "-", "-"},
    };
    for (const auto &c : cases) {
        Parsed p = parse(c.arguments);
        SCOPED_TRACE(c.arguments.front());
        // ASSERT leaves the test function, so the first command line that is refused also ends the
        // cases after it; the EXPECT lines below let the loop go on.
        ASSERT_EQ(p.status, 0) << p.error;
        // An accepted command line must print nothing on standard error, not even a note.
        EXPECT_EQ(p.error, "");
        EXPECT_EQ(p.options.loadAddress, c.loadAddress);
        EXPECT_EQ(p.options.withLoader, c.withLoader);
        EXPECT_STREQ(p.options.inputName, c.input);
        EXPECT_STREQ(p.options.outputName, c.output);
    }
}

// Any beginning of a method's name selects it, in either case, so -dOrd is ordered and -dd is
// diffuse. A repeated option replaces the earlier one: -c1 -c0 leaves set 0, and -do -dsearch
// leaves search.
TEST(CommandLine, PictureModeOptions)
{
    const struct {
        std::vector<std::string> arguments;
        // Told apart from the value, because -c0 names the set that is also the default. Only this
        // flag separates it from no -c at all, and it alone turns the picture modes on.
        // ditherGiven does the same for -dnone.
        bool colourSetGiven;
        unsigned colourSet;
        bool ditherGiven;
        DitherMethod dither;
        bool bestPicture;
        Proportions proportions;
    } cases[] = {
        {{"pic"}, false, 0, false, DitherMethod::none, false, Proportions::stretch},
        {{"-c0", "pic"}, true, 0, false, DitherMethod::none, false, Proportions::stretch},
        {{"-C1", "pic"}, true, 1, false, DitherMethod::none, false, Proportions::stretch},
        {{"-dnone", "pic"}, false, 0, true, DitherMethod::none, false, Proportions::stretch},
        {{"-dordered", "pic"}, false, 0, true, DitherMethod::ordered, false, Proportions::stretch},
        {{"-dOrd", "pic"}, false, 0, true, DitherMethod::ordered, false, Proportions::stretch},
        {{"-dd", "pic"}, false, 0, true, DitherMethod::diffuse, false, Proportions::stretch},
        {{"-Ds", "pic"}, false, 0, true, DitherMethod::search, false, Proportions::stretch},
        {{"-p", "pic"}, false, 0, false, DitherMethod::none, true, Proportions::stretch},
        {{"-P", "-c1", "pic"}, true, 1, false, DitherMethod::none, true, Proportions::stretch},
        {{"-afit", "pic"}, false, 0, false, DitherMethod::none, false, Proportions::fit},
        {{"-ac", "pic"}, false, 0, false, DitherMethod::none, false, Proportions::crop},
        {{"-afit", "-astretch", "pic"}, false, 0, false, DitherMethod::none, false, Proportions::stretch},
        {{"-c1", "-c0", "-do", "-dsearch", "pic"}, true, 0, true, DitherMethod::search, false, Proportions::stretch},
    };
    for (const auto &c : cases) {
        // Prints the full list, as several rows begin with the same argument and the first word
        // would not tell which one failed.
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Parsed p = parse(c.arguments);
        ASSERT_EQ(p.status, 0) << p.error;
        EXPECT_EQ(p.options.colourSetGiven, c.colourSetGiven);
        EXPECT_EQ(p.options.colourSet, c.colourSet);
        EXPECT_EQ(p.options.ditherGiven, c.ditherGiven);
        EXPECT_EQ(p.options.dither, c.dither);
        EXPECT_EQ(p.options.bestPicture, c.bestPicture);
        EXPECT_EQ(p.options.proportions, c.proportions);
        // The default matching unless -c, -d or -p asks for more: -a alone
        // only lays the picture differently.
        EXPECT_EQ(usesPictureModes(p.options), c.colourSetGiven || c.ditherGiven || c.bestPicture);
    }
}

// The place follows the layout after a hyphen and may be shortened to a letter as well: -ac-b is
// crop at the bottom. A later -a sets both anew, so -af-r followed by -af-m ends in the middle.
// Numbers may start with a sign or a point, as in -I+100 and -G.5, and the ends of the ranges are
// accepted, such as 0 and 4 for contrast and saturation.
TEST(CommandLine, PositionsControlsAndSheet)
{
    const struct {
        std::vector<std::string> arguments;
        Proportions proportions;
        Position position;
        // Written in the order gamma, contrast, brightness, saturation. Neutral is 1, 1, 0, 1, so
        // -g1 -g3 is expected as {3, 1, 0, 1}: the last gamma, the rest untouched.
        PictureControls controls;
        const char *sheet;
    } cases[] = {
        {{"pic"}, Proportions::stretch, Position::middle, kNeutralControls, nullptr},
        {{"-acrop-top", "pic"}, Proportions::crop, Position::top, kNeutralControls, nullptr},
        {{"-ac-b", "pic"}, Proportions::crop, Position::bottom, kNeutralControls, nullptr},
        {{"-aFit-Left", "pic"}, Proportions::fit, Position::left, kNeutralControls, nullptr},
        {{"-af-r", "-af-m", "pic"}, Proportions::fit, Position::middle, kNeutralControls, nullptr},
        {{"-g2.2", "-n1.5", "-i-20", "-s0", "pic"}, Proportions::stretch, Position::middle, {2.2f, 1.5f, -20, 0}, nullptr},
        {{"-G.5", "-N0", "-I+100", "-S4", "pic"}, Proportions::stretch, Position::middle, {0.5f, 0, 100, 4}, nullptr},
        {{"-g1", "-g3", "pic"}, Proportions::stretch, Position::middle, {3, 1, 0, 1}, nullptr},
        {{"-p", "-esheet.png", "pic"}, Proportions::stretch, Position::middle, kNeutralControls, "sheet.png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const Parsed p = parse(c.arguments);
        ASSERT_EQ(p.status, 0) << p.error;
        EXPECT_EQ(p.options.proportions, c.proportions);
        EXPECT_EQ(p.options.position, c.position);
        // Compared as floats within a few units in the last place, since a decimal such as 2.2 has
        // no exact binary form.
        EXPECT_FLOAT_EQ(p.options.controls.gamma, c.controls.gamma);
        EXPECT_FLOAT_EQ(p.options.controls.contrast, c.controls.contrast);
        EXPECT_FLOAT_EQ(p.options.controls.brightness, c.controls.brightness);
        EXPECT_FLOAT_EQ(p.options.controls.saturation, c.controls.saturation);
        // Only whether the pointer is null can be asked here, for the name it leads to went with
        // the arguments. The text is compared through the copy in p.sheet.
        EXPECT_EQ(p.options.sheetName == nullptr, c.sheet == nullptr);
        EXPECT_EQ(p.sheet, c.sheet != nullptr ? c.sheet : "");
        // Neither the controls nor a place choose the picture modes.
        EXPECT_EQ(usesPictureModes(p.options), p.options.bestPicture);
    }
}

// -t by itself turns the picture modes on, with neither a set, a method nor -p given.
TEST(CommandLine, TextBlocksAndVerbose)
{
    // The highest address for text blocks with the loader: 512 bytes and 25 more make 537, and
    // FDE7h plus 537 is 10000h, so the last byte lands on FFFFh.
    Parsed p = parse({"-t", "-l", "-bFDE7", "pic"});
    ASSERT_EQ(p.status, 0) << p.error;
    EXPECT_TRUE(p.options.textBlocks);
    EXPECT_FALSE(p.options.verbose);
    EXPECT_TRUE(usesPictureModes(p.options));
    // Without the loader the block is 512 bytes, and FE00h is the highest address that holds it.
    // The capital letters must mean the same as the small ones.
    p = parse({"-T", "-bFE00", "-P", "-V", "pic"});
    ASSERT_EQ(p.status, 0) << p.error;
    EXPECT_TRUE(p.options.textBlocks && p.options.bestPicture && p.options.verbose);
    // Letters without a value bundle; the edges of the text block's places.
    p = parse({"-pvq", "pic"});
    ASSERT_EQ(p.status, 0) << p.error;
    EXPECT_TRUE(p.options.bestPicture && p.options.verbose && p.options.quiet && !p.options.textBlocks);
    // The order within a bundle must not matter. 7800h is the lowest address allowed with the
    // loader, so it also checks that -l was seen in both spellings' range check.
    for (const char *accepted : {"-tl", "-lt"}) {
        p = parse({accepted, "-b7800", "pic"});
        ASSERT_EQ(p.status, 0) << p.error;
        EXPECT_TRUE(p.options.textBlocks && p.options.withLoader);
    }
    // Without the loader the block may start at 7000h, the bottom of video memory; one less is
    // refused in the table of faults below.
    p = parse({"-t", "-b7000", "pic"});
    ASSERT_EQ(p.status, 0) << p.error;
}

// Arguments are judged from left to right and the first bad one is reported: in "first", "-x",
// "second", "third" that is -x, but with -x at the end it is the missing folder. Checks that need
// the whole line come afterwards. The address range is one of them, because a later -l makes the
// block longer: -bF7E8 would fit 2048 bytes, yet F7E8h plus 2073 is 10001h. When -b is repeated
// only the last is checked for range, while one that is no number stops the reading at once.
TEST(CommandLine, FirstFaultyArgumentDecides)
{
    // 4096 bytes without a slash, so it breaks both the limit of 255 for a component and the limit
    // for the whole name.
    const std::string longName(4096, 'n');
    // The tail shared by the refused -a cases, each of which puts its own argument in front of it.
    const std::string kLayouts = "-astretch, -afit or -acrop (or their first letter), then optionally -top, -middle, "
                                 "-bottom, -left or -right (e.g. -acrop-top)\n";
    // The rows for block sizes sit one above the highest address that fits. With -w the block is
    // 2141 bytes, and F7A3h plus 2141 is 10000h, so F7A4h is refused. Range comes before the lower
    // bounds, and a missing input name comes before both, which is why -b10000 alone gives the
    // usage text.
    const struct {
        // The three names in some rows rely on there being no folder called "third" where the test
        // runs, since a last name that is a folder would be taken as the place for the output.
        std::vector<std::string> arguments;
        // Quotes the argument as it was typed, so -b0x10001 keeps its 0x. Control bytes are the
        // exception and appear as \x and two digits: ESC becomes \x1B, and the pair C2 9B, a
        // control character in UTF-8, is written out too. Other bytes above 7F, such as the C3 A9
        // of an accented letter, pass unchanged.
        std::string error;
    } cases[] = {
        {{"-x", "pic.bmp"}, "unknown option -x\n"},
        {{"-\xE2", "pic"}, "unknown option -\xE2\n"},
        {{"first", "second", "third"}, "no folder third\n"},
        {{"first", "second", "third", "-x"}, "no folder third\n"},
        {{"first", "-x", "second", "third"}, "unknown option -x\n"},
        {{longName, "-x"}, "name too long " + longName + "\n"},
        {{"pic", longName}, "name too long " + longName + "\n"},
        {{"-x", longName}, "unknown option -x\n"},
        {{"-bogus", "pic"}, "bad load address -bogus: -bXXXX, a hexadecimal address (e.g. -b7D00)\n"},
        {{"-b", "8000"}, "bad load address -b: -bXXXX, a hexadecimal address (e.g. -b7D00)\n"},
        {{"-b-10", "pic"}, "bad load address -b-10: -bXXXX, a hexadecimal address (e.g. -b7D00)\n"},
        {{"-b12g4", "pic"}, "bad load address -b12g4: -bXXXX, a hexadecimal address (e.g. -b7D00)\n"},
        {{"-b8000", "-b", "pic"}, "bad load address -b: -bXXXX, a hexadecimal address (e.g. -b7D00)\n"},
        {{"pic", "-bq", "a", "b"}, "bad load address -bq: -bXXXX, a hexadecimal address (e.g. -b7D00)\n"},
        {{"-b\xC3\xA9", "pic"}, "bad load address -b\xC3\xA9: -bXXXX, a hexadecimal address (e.g. -b7D00)\n"},
        {{"-b10000", "pic"}, "load address -b10000 out of range\nthe block of 2048 bytes must end by FFFFh: -bF800 is the highest load address for it\n"},
        {{"-bF801", "pic"}, "load address -bF801 out of range\nthe block of 2048 bytes must end by FFFFh: -bF800 is the highest load address for it\n"},
        {{"-bF7E8", "-l", "pic"}, "load address -bF7E8 out of range\nthe block of 2073 bytes must end by FFFFh: -bF7E7 is the highest load address for it\n"},
        {{"-l", "-bFFFF", "pic"}, "load address -bFFFF out of range\nthe block of 2073 bytes must end by FFFFh: -bF7E7 is the highest load address for it\n"},
        {{"-b123456789", "pic"}, "load address -b123456789 out of range\nthe block of 2048 bytes must end by FFFFh: -bF800 is the highest load address for it\n"},
        {{"-b10000", "-b0x10001", "pic"}, "load address -b0x10001 out of range\nthe block of 2048 bytes must end by FFFFh: -bF800 is the highest load address for it\n"},
        // Below RAM with the loader, below video memory without it; the
        // argument as written.
        {{"-b77FF", "-l", "pic"}, "load address -b77FF is below RAM (7800h)\n"},
        {{"-l", "-b0x7000", "pic"}, "load address -b0x7000 is below RAM (7800h)\n"},
        {{"-b0", "-l", "pic"}, "load address -b0 is below RAM (7800h)\n"},
        {{"-b6fff", "pic"}, "load address -b6fff is below video memory (7000h)\n"},
        {{"-b0", "pic"}, "load address -b0 is below video memory (7000h)\n"},
        // The range is checked first.
        {{"-bFFFF", "-l", "pic"}, "load address -bFFFF out of range\nthe block of 2073 bytes must end by FFFFh: -bF7E7 is the highest load address for it\n"},
        // No input name is the usage text, and comes before the range.
        {{"-l"}, kUsage},
        {{"-b10000"}, kUsage},
        {{"-c2", "pic"}, "bad colour set -c2: -c0 or -c1\n"},
        {{"-c", "pic"}, "bad colour set -c: -c0 or -c1\n"},
        {{"-c01", "pic"}, "bad colour set -c01: -c0 or -c1\n"},
        {{"-d", "pic"}, "bad dither method -d: -dnone, -dordered, -ddiffuse or -dsearch (or their first letter)\n"},
        {{"-dfloyd", "pic"}, "bad dither method -dfloyd: -dnone, -dordered, -ddiffuse or -dsearch (or their first letter)\n"},
        {{"-dnonesuch", "pic"}, "bad dither method -dnonesuch: -dnone, -dordered, -ddiffuse or -dsearch (or their first letter)\n"},
        {{"-px", "pic"}, "unknown option -px\n"},
        {{"-lxyz", "pic"}, "unknown option -lxyz\n"},
        {{"-lb8000", "pic"}, "unknown option -lb8000\n"},
        {{"-pc1", "pic"}, "unknown option -pc1\n"},
        {{"--", "pic"}, "unknown option --\n"},
        {{"--helpful", "pic"}, "unknown option --helpful\n"},
        // Control bytes of an argument are written out in the message.
        {{"-\x1b]0;x\a", "pic"}, "unknown option -\\x1B]0;x\\x07\n"},
        {{"a", "b", "c\xC2\x9B" "2J"}, "no folder c\\xC2\\x9B2J\n"},
        {{"-a", "pic"}, "bad proportions -a: " + kLayouts},
        {{"-awide", "pic"}, "bad proportions -awide: " + kLayouts},
        {{"-acrop-", "pic"}, "bad proportions -acrop-: " + kLayouts},
        {{"-acrop-up", "pic"}, "bad proportions -acrop-up: " + kLayouts},
        {{"-a-top", "pic"}, "bad proportions -a-top: " + kLayouts},
        {{"-afit-top-left", "pic"}, "bad proportions -afit-top-left: " + kLayouts},
        // The controls: a number in range, nothing after it.
        {{"-g0", "pic"}, "bad gamma -g0: -gN.N, a number from 0.1 to 10 (1 leaves the picture as it is)\n"},
        {{"-g", "pic"}, "bad gamma -g: -gN.N, a number from 0.1 to 10 (1 leaves the picture as it is)\n"},
        {{"-g10.5", "pic"}, "bad gamma -g10.5: -gN.N, a number from 0.1 to 10 (1 leaves the picture as it is)\n"},
        {{"-g1,5", "pic"}, "bad gamma -g1,5: -gN.N, a number from 0.1 to 10 (1 leaves the picture as it is)\n"},
        {{"-n-1", "pic"}, "bad contrast -n-1: -nN.N, a number from 0 to 4 (1 leaves the picture as it is)\n"},
        {{"-n.", "pic"}, "bad contrast -n.: -nN.N, a number from 0 to 4 (1 leaves the picture as it is)\n"},
        {{"-i101", "pic"}, "bad brightness -i101: -iN, per cent from -100 to 100 (0 leaves the picture as it is)\n"},
        {{"-i+", "pic"}, "bad brightness -i+: -iN, per cent from -100 to 100 (0 leaves the picture as it is)\n"},
        {{"-s4.01", "pic"}, "bad saturation -s4.01: -sN.N, a number from 0 (grey) to 4 (1 leaves the picture as it is)\n"},
        {{"-s1e0", "pic"}, "bad saturation -s1e0: -sN.N, a number from 0 (grey) to 4 (1 leaves the picture as it is)\n"},
        {{"-e", "-p", "pic"}, "-e needs a file name: -eNAME.png (e.g. -esheet.png)\n"},
        {{"-esheet.png", "pic"}, "-e writes the sheet of the screens -p tries: give -p too\n"},
        {{"-tx", "pic"}, "unknown option -tx\n"},
        {{"-tvx", "pic"}, "unknown option -tvx\n"},
        // The text screen's block starts where the graphics screen's may.
        {{"-t", "-l", "-b77FF", "pic"}, "load address -b77FF is below RAM (7800h)\n"},
        {{"-t", "-b6FFF", "pic"}, "load address -b6FFF is below video memory (7000h)\n"},
        {{"-t", "-c1", "pic"}, "-c and -d choose for the graphics screen, not for the text blocks of -t\n"},
        {{"-ds", "-p", "-t", "pic"}, "-c and -d choose for the graphics screen, not for the text blocks of -t\n"},
        // The text screen's block is 512 bytes (537 with the loader).
        {{"-t", "-bFE01", "pic"}, "load address -bFE01 out of range\nthe block of 512 bytes must end by FFFFh: -bFE00 is the highest load address for it\n"},
        {{"-t", "-l", "-bFDE8", "pic"}, "load address -bFDE8 out of range\nthe block of 537 bytes must end by FFFFh: -bFDE7 is the highest load address for it\n"},
        {{"-w", "-bF7A4", "pic"}, "load address -bF7A4 out of range\nthe block of 2141 bytes must end by FFFFh: -bF7A3 is the highest load address for it\n"},
        {{"-k", "pic"}, "bad background colour -k: -kRRGGBB, six hexadecimal digits (e.g. -k000000 for black)\n"},
        {{"-k12345", "pic"}, "bad background colour -k12345: -kRRGGBB, six hexadecimal digits (e.g. -k000000 for black)\n"},
        {{"-k1234567", "pic"}, "bad background colour -k1234567: -kRRGGBB, six hexadecimal digits (e.g. -k000000 for black)\n"},
        {{"-k12345g", "pic"}, "bad background colour -k12345g: -kRRGGBB, six hexadecimal digits (e.g. -k000000 for black)\n"},
        // -k takes a value: it stands alone, never in a run of letters.
        {{"-lk102030", "pic"}, "unknown option -lk102030\n"},
        {{"-k102030l", "pic"}, "bad background colour -k102030l: -kRRGGBB, six hexadecimal digits (e.g. -k000000 for black)\n"},
    };
    for (const auto &c : cases) {
        Parsed p = parse(c.arguments);
        EXPECT_EQ(p.status, 1);
        // The entire output is compared, so a second complaint after the first would fail the case
        // as well.
        EXPECT_EQ(p.error, c.error);
    }
}

// An input gets .bmp only if its last component has no dot; otherwise it stays as given, even
// "pic." and "a.b". For the output, everything from the last dot of that component is replaced by
// .vz, whatever it was: out.x.y becomes out.x.vz. Only / separates components. So the dot in
// sub.d/cat is ignored, while dir.v\pic is one component whose extension is "v\pic", which gives
// dir.vz. A leading dot counts like any other, hence ../pics/.vz.
TEST(FileNames, DerivedNames)
{
    const struct {
        std::vector<std::string> names;
        const char *input;
        // Made from the input's name when no second name is given. A lone "-" therefore sends the
        // snapshot to standard output, while "-" with "out" still writes out.vz.
        const char *output;
    } cases[] = {
        {{"pic"}, "pic.bmp", "pic.vz"},
        {{"pic.bmp"}, "pic.bmp", "pic.vz"},
        {{"PIC.BMP"}, "PIC.BMP", "PIC.vz"},
        {{"pic", "out"}, "pic.bmp", "out.vz"},
        {{"pic", "out.dat"}, "pic.bmp", "out.vz"},
        {{"pic", "out.x.y"}, "pic.bmp", "out.x.vz"},
        {{"a.b.bmp"}, "a.b.bmp", "a.b.vz"},
        {{"photo.2024.bmp"}, "photo.2024.bmp", "photo.2024.vz"},
        {{"a.b"}, "a.b", "a.vz"},
        {{"pic."}, "pic.", "pic.vz"},
        {{"sub.d/cat.bmp"}, "sub.d/cat.bmp", "sub.d/cat.vz"},
        {{"sub.d/cat"}, "sub.d/cat.bmp", "sub.d/cat.vz"},
        {{"./s.bmp"}, "./s.bmp", "./s.vz"},
        {{"s.bmp", "../out"}, "s.bmp", "../out.vz"},
        {{"s.bmp", "a.d/out"}, "s.bmp", "a.d/out.vz"},
        {{"../pics/.hidden"}, "../pics/.hidden", "../pics/.vz"},
        {{"d:\\pics\\cat.bmp"}, "d:\\pics\\cat.bmp", "d:\\pics\\cat.vz"},
        {{"dir.v\\pic"}, "dir.v\\pic", "dir.vz"},
        {{"x.vz"}, "x.vz", "x.vz"},
        // Standard input and output.
        {{"-"}, "-", "-"},
        {{"-", "-"}, "-", "-"},
        {{"-", "out"}, "-", "out.vz"},
        {{"pic", "-"}, "pic.bmp", "-"},
    };
    for (const auto &c : cases) {
        Parsed p = parse(c.names);
        ASSERT_EQ(p.status, 0) << p.error;
        // Read after the argument strings are gone, so these checks depend on the derived names
        // not pointing into them.
        EXPECT_STREQ(p.options.inputName, c.input);
        EXPECT_STREQ(p.options.outputName, c.output);
    }
}

// The source is the input's last component, after its .bmp has been added, so "a.d/b.c/pic" gives
// pic.bmp and a differing output name has no say. If the input is standard input, the output's
// last component steps in, with its new extension: shots/photo.x gives photo.vz. With both ends
// standard streams there is no name left, and the result is an empty string, not null.
TEST(FileNames, NameFieldComesFromTheLastComponent)
{
    const struct {
        std::vector<std::string> names;
        const char *source;
    } cases[] = {
        {{"pics/cat.bmp"}, "cat.bmp"},
        {{"./s.bmp"}, "s.bmp"},
        {{"a.d/b.c/pic"}, "pic.bmp"},
        {{"pic", "other/out"}, "pic.bmp"},
        {{"-", "shots/photo.x"}, "photo.vz"},
        {{"-", "-"}, ""},
        {{"-"}, ""},
    };
    for (const auto &c : cases) {
        Parsed p = parse(c.names);
        ASSERT_EQ(p.status, 0) << p.error;
        EXPECT_STREQ(nameFieldSource(p.options), c.source) << c.names.front();
    }
}

// The limits hold for the names after their extensions are added or replaced, so the lengths are
// chosen to land exactly on 255 or just past it.
TEST(FileNames, NamesAsLongAsTheSystemTakes)
{
    // Each component at most 255 bytes, the whole name shorter than 4,096.
    const std::string n251(251, 'i'), n252(252, 'o'), n253(253, 'o'), dotted(254, 'd');
    std::string deep;
    // Each pass adds a slash and 200 letters, 201 bytes. After 19 passes there are 3819, after 20
    // there are 4020, so the loop ends with room for an extension below 4096.
    while (deep.size() < 4000)
        deep += "/" + std::string(200, 'p');
    // 251 and 4 for .bmp make 255, and 252 and 3 for .vz make 255: the longest bare names that fit
    // on either side.
    Parsed fits = parse({n251, n252});
    ASSERT_EQ(fits.status, 0) << fits.error;
    EXPECT_EQ(std::string(fits.options.inputName), n251 + ".bmp");
    EXPECT_EQ(std::string(fits.options.outputName), n252 + ".vz");
    // 4024 bytes in, 4023 out, and no component above 204: a long path passes when its parts are
    // short enough.
    Parsed absolute = parse({deep + ".bmp"});
    ASSERT_EQ(absolute.status, 0) << absolute.error;
    EXPECT_EQ(std::string(absolute.options.outputName), deep + ".vz");

    // 4020 and 1 and 90 make 4111 bytes, beyond the limit even before the extension. Its last
    // component stays short, so only the total length can be the cause of the refusal.
    const std::string tooDeep = deep + "/" + std::string(90, 'q');
    // One byte over in the first two rows: 252 with .bmp and 253 with .vz both make 256. The
    // dotted name is 255 bytes and fits as an input, but its output would be 254 and 3, 257 bytes.
    // The fourth row has the long component in the middle, so folders on the way are measured too,
    // not just the file's own name.
    const struct {
        std::vector<std::string> names;
        // The message carries the name as the user gave it, without the extension that pushed it
        // over the limit.
        std::string error;
    } cases[] = {
        {{n252}, "name too long " + n252 + "\n"},
        {{"pic", n253}, "name too long " + n253 + "\n"},
        {{dotted + "."}, "name too long " + dotted + ".\n"},
        {{"dir/" + std::string(256, 'c') + "/pic.bmp"}, "name too long dir/" + std::string(256, 'c') + "/pic.bmp\n"},
        {{tooDeep + ".bmp"}, "name too long " + tooDeep + ".bmp\n"},
    };
    for (const auto &c : cases) {
        Parsed p = parse(c.names);
        EXPECT_EQ(p.status, 1);
        EXPECT_EQ(p.error, c.error);
    }
}

} // namespace

// -k wins over every default, -t's included. Without it the colour follows the screen to be drawn:
// the text blocks' dark for -t, also when -p is given; otherwise a measured colour once a picture
// mode is on, or the plain table's green when none is.
TEST(CommandLine, BackgroundColourAndItsDefault)
{
    const struct {
        std::vector<std::string> arguments;
        // Red, green, blue, in the order of -k's digit pairs: -k123456 gives 12h, 34h, 56h. The
        // digits may be in either case.
        uint8_t background[3];
    } cases[] = {
        {{"pic"}, {0x00, 0xF0, 0x00}},                  // the plain table's green
        {{"-k00F0aa", "pic"}, {0x00, 0xF0, 0xAA}},
        {{"-c1", "pic"}, {0xBF, 0xC8, 0xAD}},          // measured buff
        {{"-p", "pic"}, {0x30, 0xD2, 0x00}},           // measured green: set 0 while -p chooses
        {{"-c1", "-k123456", "pic"}, {0x12, 0x34, 0x56}},
        {{"-t", "pic"}, {VzTextBlack[0], VzTextBlack[1], VzTextBlack[2]}}, // the text blocks' dark
        {{"-p", "-t", "pic"}, {VzTextBlack[0], VzTextBlack[1], VzTextBlack[2]}},
        {{"-t", "-k102030", "pic"}, {0x10, 0x20, 0x30}},
    };
    for (const auto &c : cases) {
        Parsed p = parse(c.arguments);
        ASSERT_EQ(p.status, 0) << p.error;
        const ReaderSettings settings = readerSettings(p.options);
        // Copied into vectors so that the three bytes are compared and printed on a mismatch;
        // comparing the arrays themselves would compare their addresses.
        EXPECT_EQ(std::vector<uint8_t>(settings.background, settings.background + 3),
                  std::vector<uint8_t>(c.background, c.background + 3))
            << c.arguments.front();
    }
}
