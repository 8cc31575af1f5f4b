// The command line: -b values, options, argument errors and derived names.
#include "cli/run_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
    int status;
    RunOptions options;
    std::string error;
};

Parsed parse(std::vector<std::string> arguments)
{
    std::vector<const char *> list;
    for (const std::string &a : arguments)
        list.push_back(a.c_str());
    Parsed result;
    testing::internal::CaptureStderr();
    result.status = parseCommandLine(static_cast<int>(list.size()), list.data(), result.options);
    if (result.status == 0)
        result.status = deriveFileNames(result.options);
    result.error = testing::internal::GetCapturedStderr();
    return result;
}

TEST(HexAddress, ConvertsLikeTheOptionReadsIt)
{
    const struct {
        const char *text;
        uint32_t value;
    } cases[] = {
        {"8000", 0x8000},      {"0x7d00", 0x7D00},       {"0X7D00", 0x7D00},
        {"7D00", 0x7D00},      {"+7d00", 0x7D00},        {" 7d00", 0x7D00},
        {"\t\n\v\f\r7d00", 0x7D00},
        {"", 0},               {"xyz", 0},               {"ogus", 0},
        {"12g4", 0x12},        {"0x", 0},                {"0xg", 0},
        {"-10", 0xFFFFFFF0},   {"123456789", 0xFFFFFFFF}, {"-123456789", 0xFFFFFFFF},
        {"0FFFFFFFF", 0xFFFFFFFF}, {"000000000000001", 1}, {"+ 5", 0},
        {"- 5", 0},            {"+-5", 0},               {"0x0x5", 0},
        {"\x80" "5", 0},       {"5\xC3" "5", 5},         {"-0x80000000", 0x80000000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseHexAddress(c.text), c.value) << "for \"" << c.text << '"';
}

TEST(CommandLine, NoArgumentsPrintsUsage)
{
    Parsed p = parse({});
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.error,
              "usage: rastik [options] filename<.bmp> [outfile.vz]\n"
              "translate a windows 16 color bitmap to VZ graphics.\n"
              "options:\n"
              "-bxxxx\tset hex base address for binary image (def. 7D00)\n"
              "-l\tput a loader in front of the image (def. off)\n"
              "-c0 -c1\tmatch the measured colours of colour set 0 or 1 (def. the plain table)\n"
              "-dxxxx\tdither: none, ordered, diffuse or search, or their first letter (def. none)\n"
              "-p\tthe best picture: rastik chooses the set and method not given\n"
              "-axxxx\tproportions: stretch, fit (with bars) or crop, or their first letter (def. stretch)\n");
}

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
        {{"-lxyz", "pic"}, 0x7D00, true, "pic.bmp", "pic.vz"},
        {{"-b", "pic"}, 0, false, "pic.bmp", "pic.vz"},
        {{"-bogus", "pic"}, 0, false, "pic.bmp", "pic.vz"},
        {{"-b", "8000"}, 0, false, "8000.bmp", "8000.vz"},
        {{"-b 7d00", "pic"}, 0x7D00, false, "pic.bmp", "pic.vz"},
        {{"-b-10", "pic"}, -16, false, "pic.bmp", "pic.vz"},
        {{"-b8000", "-b9000", "pic"}, 0x9000, false, "pic.bmp", "pic.vz"},
        {{"-b8000", "-b", "pic"}, 0, false, "pic.bmp", "pic.vz"},
        {{"pic.bmp", "-l", "out"}, 0x7D00, true, "pic.bmp", "out.vz"},
        {{"-l", "-l", "pic"}, 0x7D00, true, "pic.bmp", "pic.vz"},
        {{"pic", "", "out"}, 0x7D00, false, "pic.bmp", "out.vz"},
        {{"-l"}, 0x7D00, true, ".bmp", ".vz"},
    };
    for (const auto &c : cases) {
        Parsed p = parse(c.arguments);
        SCOPED_TRACE(c.arguments.front());
        ASSERT_EQ(p.status, 0) << p.error;
        EXPECT_EQ(p.error, "");
        EXPECT_EQ(p.options.loadAddress, c.loadAddress);
        EXPECT_EQ(p.options.withLoader, c.withLoader);
        EXPECT_STREQ(p.options.inputName, c.input);
        EXPECT_STREQ(p.options.outputName, c.output);
    }
}

TEST(CommandLine, PictureModeOptions)
{
    const struct {
        std::vector<std::string> arguments;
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
        std::string trace;
        for (const std::string &a : c.arguments)
            trace += a + " ";
        SCOPED_TRACE(trace);
        Parsed p = parse(c.arguments);
        ASSERT_EQ(p.status, 0) << p.error;
        EXPECT_EQ(p.options.colourSetGiven, c.colourSetGiven);
        EXPECT_EQ(p.options.colourSet, c.colourSet);
        EXPECT_EQ(p.options.ditherGiven, c.ditherGiven);
        EXPECT_EQ(p.options.dither, c.dither);
        EXPECT_EQ(p.options.bestPicture, c.bestPicture);
        EXPECT_EQ(p.options.proportions, c.proportions);
        // The default mode when no picture option is in force.
        const bool stretchedAgain = c.arguments.size() > 1 && c.arguments[1] == "-astretch";
        EXPECT_EQ(usesPictureModes(p.options), c.arguments.size() > 1 && !stretchedAgain);
    }
}

TEST(CommandLine, FirstFaultyArgumentDecides)
{
    const std::string longName(256, 'n');
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"-x", "pic.bmp"}, "unknown option -x\n"},
        {{"-"}, "unknown option -\n"},
        {{"-\xE2", "pic"}, "unknown option -\xE2\n"},
        {{"first", "second", "third"}, "too many arguments third\n"},
        {{"first", "second", "third", "-x"}, "too many arguments third\n"},
        {{"first", "-x", "second", "third"}, "unknown option -x\n"},
        {{longName, "-x"}, "name too long " + longName + "\n"},
        {{"pic", longName}, "name too long " + longName + "\n"},
        {{"-x", longName}, "unknown option -x\n"},
        {{"-c2", "pic"}, "unknown option -c2\n"},
        {{"-c", "pic"}, "unknown option -c\n"},
        {{"-c01", "pic"}, "unknown option -c01\n"},
        {{"-d", "pic"}, "unknown option -d\n"},
        {{"-dfloyd", "pic"}, "unknown option -dfloyd\n"},
        {{"-dnonesuch", "pic"}, "unknown option -dnonesuch\n"},
        {{"-px", "pic"}, "unknown option -px\n"},
        {{"-a", "pic"}, "unknown option -a\n"},
        {{"-awide", "pic"}, "unknown option -awide\n"},
    };
    for (const auto &c : cases) {
        Parsed p = parse(c.arguments);
        EXPECT_EQ(p.status, 1);
        EXPECT_EQ(p.error, c.error);
    }
}

TEST(FileNames, DerivedNames)
{
    const struct {
        std::vector<std::string> names;
        const char *input;
        const char *output;
    } cases[] = {
        {{"pic"}, "pic.bmp", "pic.vz"},
        {{"pic.bmp"}, "pic.bmp", "pic.vz"},
        {{"PIC.BMP"}, "PIC.BMP", "PIC.vz"},
        {{"pic", "out"}, "pic.bmp", "out.vz"},
        {{"pic", "out.dat"}, "pic.bmp", "out.vz"},
        {{"pic", "out.x.y"}, "pic.bmp", "out.x.vz"},
        {{"a.b.bmp"}, "a.b.bmp", "a.vz"},
        {{"a.b"}, "a.b", "a.vz"},
        {{"pic."}, "pic.", "pic.vz"},
        {{"d:\\pics\\cat.bmp"}, "d:\\pics\\cat.bmp", "d:\\pics\\cat.vz"},
        {{"..\\pic.bmp"}, "..\\pic.bmp", "..vz"},
        {{"dir.v\\pic"}, "dir.v\\pic", "dir.vz"},
        {{"x.vz"}, "x.vz", "x.vz"},
    };
    for (const auto &c : cases) {
        Parsed p = parse(c.names);
        ASSERT_EQ(p.status, 0) << p.error;
        EXPECT_STREQ(p.options.inputName, c.input);
        EXPECT_STREQ(p.options.outputName, c.output);
    }
}

TEST(FileNames, NamesThatOutgrowTheirBuffer)
{
    const std::string n251(251, 'i'), n252(252, 'i'), n253(253, 'o'), dotted(254, 'd');
    // Longest names that still fit once the extension is added.
    Parsed fits = parse({n251, n252});
    ASSERT_EQ(fits.status, 0) << fits.error;
    EXPECT_EQ(std::string(fits.options.inputName), n251 + ".bmp");
    EXPECT_EQ(std::string(fits.options.outputName), n252 + ".vz");

    const struct {
        std::vector<std::string> names;
        std::string error;
    } cases[] = {
        {{n252}, "name too long " + n252 + "\n"},
        {{"pic", n253}, "name too long " + n253 + "\n"},
        {{dotted + "."}, "name too long " + dotted + ".\n"},
    };
    for (const auto &c : cases) {
        Parsed p = parse(c.names);
        EXPECT_EQ(p.status, 1);
        EXPECT_EQ(p.error, c.error);
    }
}

} // namespace
