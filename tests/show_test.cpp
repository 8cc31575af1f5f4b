// vzshow and the slideshow's block: the viewer's bytes, and what fits which
// machine.
#include "vz/vz_show.h"

#include "scratch_folder.h"
#include "snapshot_bytes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The viewer's code at 7AE8h, written out: DI, LD IX,7B5Dh (the table),
// the loop over the table, the waiting loader's wait (as in
// kWaitingLoaderAt7D00, bytes 22-61), JR back, its way back to BASIC
// (bytes 62-92).
Bytes viewerCodeAt7AE8()
{
    Bytes code = {0xF3, 0xDD, 0x21, 0x5D, 0x7B, 0xDD, 0x7E, 0x00, 0xFE, 0xFF, 0x28, 0x4A, 0x47, 0x3A, 0x3B,
                  0x78, 0xE6, 0xE7, 0xB0, 0x32, 0x00, 0x68, 0xDD, 0x6E, 0x01, 0xDD, 0x66, 0x02, 0xDD, 0x4E,
                  0x03, 0xDD, 0x46, 0x04, 0x11, 0x00, 0x70, 0xED, 0xB0, 0x11, 0x05, 0x00, 0xDD, 0x19};
    code.insert(code.end(), kWaitingLoaderAt7D00.begin() + 22, kWaitingLoaderAt7D00.begin() + 62);
    code.insert(code.end(), {0x18, 0xAF});
    code.insert(code.end(), kWaitingLoaderAt7D00.begin() + 62, kWaitingLoaderAt7D00.end());
    return code;
}

TEST(Show, ViewerBytes)
{
    Bytes graphics(2048), text(512);
    for (size_t i = 0; i < graphics.size(); i++)
        graphics[i] = uint8_t(i * 5 + 1);
    for (size_t i = 0; i < text.size(); i++)
        text[i] = uint8_t(0x80 | i);
    const ShowScreen screens[] = {{graphics.data(), 2048, 0x18}, {text.data(), 512, 0x00}, {graphics.data(), 2048, 0x08}};
    const uint32_t size = viewerBlockSize(screens, 3);
    ASSERT_EQ(size, 117u + 3 * 5 + 1 + 2048 + 512 + 2048);
    Bytes block(size);
    makeViewerBlock(0x7AE8, screens, 3, block.data());
    Bytes expected = viewerCodeAt7AE8();
    ASSERT_EQ(expected.size(), 117u);
    // The table: latch bits, image address, length; the images from 7B6Dh.
    expected.insert(expected.end(), {0x18, 0x6D, 0x7B, 0x00, 0x08, 0x00, 0x6D, 0x83, 0x00, 0x02,
                                     0x08, 0x6D, 0x85, 0x00, 0x08, 0xFF});
    expected.insert(expected.end(), graphics.begin(), graphics.end());
    expected.insert(expected.end(), text.begin(), text.end());
    expected.insert(expected.end(), graphics.begin(), graphics.end());
    EXPECT_EQ(block, expected);
}

class ShowProgram : public ScratchFolder {
  protected:
    Result run(const std::string &arguments) { return runProgram(VZSHOW_BINARY, arguments); }

    // A snapshot as rastik writes it: the graphics screen with the loader
    // in colour set set, or the text screen's without it.
    void writeSnapshot(const std::string &name, bool text, unsigned set = 0)
    {
        Bytes file = snapshotHeader("PIC");
        if (!text) {
            file.insert(file.end(), kLoaderAt7D00.begin(), kLoaderAt7D00.end());
            file[24 + kLoaderOrOperand] = set == 1 ? 0x18 : 0x08;
        }
        for (size_t i = 0; i < (text ? 512u : 2048u); i++)
            file.push_back(uint8_t(text ? 0x80 | (i * 3) : i * 11 + set));
        writeFile(path(name), file);
    }
};

// How many screens fit each machine, by tape and by quickload: the block
// from 7AE8h up to the stack, 8FAAh, B7AAh, CFAAh; one screen more is
// refused, saying how many fit.
TEST_F(ShowProgram, FitsAndRefusals)
{
    writeSnapshot("g.vz", false, 1);
    writeSnapshot("t.vz", true);
    // The hint names only the larger machines than the one given.
    const std::string refusedHint = " (-m16: a VZ300, -m24: a VZ200 with the 16 KB expansion)\n";
    const std::string refusedHint16 = " (-m24: a VZ200 with the 16 KB expansion)\n";
    const struct {
        const char *option;
        int graphics, text;
        bool made;
        std::string line; // the first line of the output or of the refusal
    } cases[] = {
        {"", 2, 0, true, "2 screens, 4224 bytes from 7AE8h to 8B67h: a VZ200 with 8 KB holds them by tape and by "
                         "quickload, with room for 0 more graphics or 2 more text screens"},
        {"", 2, 2, true, "4 screens, 5258 bytes from 7AE8h to 8F71h: a VZ200 with 8 KB holds them by tape and by "
                         "quickload, with room for 0 more graphics or 0 more text screens"},
        {"", 0, 10, true, "10 screens, 5288 bytes from 7AE8h to 8F8Fh: a VZ200 with 8 KB holds them by tape and by "
                          "quickload, with room for 0 more graphics or 0 more text screens"},
        {"", 3, 0, false, "will not make show.vz: 3 screens take 6277 bytes, from 7AE8h to 936Ch; on a VZ200 with 8 KB "
                          "a show holds by tape and by quickload from 7AE8h to 8FAAh: 2 graphics screens or 10 text "
                          "screens" + refusedHint},
        {"", 0, 11, false, "will not make show.vz: 11 screens take 5805 bytes, from 7AE8h to 9194h; on a VZ200 with "
                           "8 KB a show holds by tape and by quickload from 7AE8h to 8FAAh: 2 graphics screens or 10 "
                           "text screens" + refusedHint},
        {"-m16", 7, 0, true, "7 screens, 14489 bytes from 7AE8h to B380h: a VZ300 with 16 KB holds them by tape and "
                             "by quickload, with room for 0 more graphics or 2 more text screens"},
        {"-m16", 8, 0, false, "will not make show.vz: 8 screens take 16542 bytes, from 7AE8h to BB85h; on a VZ300 with "
                              "16 KB a show holds by tape and by quickload from 7AE8h to B7AAh: 7 graphics screens or "
                              "29 text screens" + refusedHint16},
        {"-m24", 10, 0, true, "10 screens, 20648 bytes from 7AE8h to CB8Fh: a VZ200 with the 16 KB expansion holds "
                              "them by tape and by quickload, with room for 0 more graphics or 2 more text screens"},
        {"-m24", 11, 0, false, "will not make show.vz: 11 screens take 22701 bytes, from 7AE8h to D394h; on a VZ200 "
                               "with the 16 KB expansion a show holds by tape and by quickload from 7AE8h to CFAAh: "
                               "10 graphics screens or 41 text screens\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + std::to_string(c.graphics) + " " + std::to_string(c.text));
        std::string arguments = c.option;
        for (int i = 0; i < c.graphics; i++)
            arguments += " g.vz";
        for (int i = 0; i < c.text; i++)
            arguments += " t.vz";
        std::remove(path("show.vz").c_str());
        const Result r = run(arguments + " show.vz");
        if (c.made) {
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, c.line + "\nload address $7AE8\nshow of " + std::to_string(c.graphics + c.text) +
                                 " screens in show.vz\n");
            const Bytes show = readFile(path("show.vz"));
            const uint32_t size = 117 + 5 * uint32_t(c.graphics + c.text) + 1 + 2048 * c.graphics + 512 * c.text;
            ASSERT_EQ(show.size(), 24 + size);
            Bytes header = snapshotHeader("SHOW");
            header[22] = 0xE8;
            header[23] = 0x7A;
            EXPECT_EQ(Bytes(show.begin(), show.begin() + 24), header);
            // The first table entry: colour set 1's graphics, or the text screen.
            EXPECT_EQ(show[24 + 117], c.graphics > 0 ? 0x18 : 0x00);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.line);
            EXPECT_FALSE(fs::exists(path("show.vz")));
        }
    }
}

// What vzshow refuses besides: no show name, a file that is not one of
// rastik's snapshots, a bad -m.
TEST_F(ShowProgram, RefusesItsInputs)
{
    writeSnapshot("g.vz", false);
    writeFile(path("odd.vz"), Bytes(100, 0x20));
    writeFile(path("odd2.vz"), Bytes(2097, 0x41));
    const struct {
        const char *arguments;
        std::string err;
    } cases[] = {
        {"odd.vz show.vz", "not a snapshot odd.vz: 100 bytes long, not 2072, 2097 or 2165 (or 536, 561 or 629 for text blocks)\n"},
        {"odd2.vz show.vz", "not a snapshot odd2.vz: it begins with neither 20 20 00 00 nor VZF0\n"},
        {"missing.vz show.vz", "cannot open missing.vz: No such file or directory\n"},
        {"g.vz g.vz", "g.vz is a snapshot, not an output name\n"},
        {"-m32 g.vz show.vz", "bad memory 32: 8, 16 or 24 (KB)\n"},
        {"-x g.vz show.vz", "unknown option -x\n"},
        {"-help g.vz show.vz", "unknown option -help\n-h or --help prints the usage, --version the version\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const Result r = run(c.arguments);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(path("show.vz")));
    }
    const Result r = run("g.vz");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("usage: vzshow", 0), 0u);
    EXPECT_EQ(run("--version").out, "vzshow 1.0\n");
    EXPECT_EQ(run("-h").out.rfind("usage: vzshow", 0), 0u);
}

// What vzshow writes to, and what it refuses to replace, before any input
// is read: a picture, a snapshot that is not a show (the last of several
// snapshots given without the show's name), any other file, one of its
// inputs. A show written earlier is replaced; ".vz" is put on the name as
// rastik puts it; a folder takes the show under the first input's name;
// a device is written in place.
TEST_F(ShowProgram, OutputNamesAndWhatIsNeverReplaced)
{
    const Bytes jpegStart = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
    const std::string made = "2 screens, 2688 bytes from 7AE8h to 8567h: a VZ200 with 8 KB holds them by tape and by "
                             "quickload, with room for 1 more graphics or 5 more text screens\nload address $7AE8\n";
    const struct {
        const char *arguments;
        int status;
        std::string out, err, written; // written: the show made, "" none
    } cases[] = {
        {"g.vz t.vz show.vz", 0, made + "show of 2 screens in show.vz\n", "", "show.vz"},
        {"g.vz t.vz show", 0, made + "show of 2 screens in show.vz\n", "", "show.vz"},
        {"g.vz t.vz show.txt", 0, made + "show of 2 screens in show.vz\n", "", "show.vz"},
        {"g.vz t.vz earlier.vz", 0, made + "show of 2 screens in earlier.vz\n", "", "earlier.vz"},
        {"g.vz t.vz EARLIER", 0, made + "show of 2 screens in EARLIER.vz\n", "", "EARLIER.vz"},
        {"g.vz t.vz out", 0, made + "show of 2 screens in out/g.vz\n", "", "out/g.vz"},
        {"t.vz g.vz out/", 0, made + "show of 2 screens in out/t.vz\n", "", "out/t.vz"},
        {"g.vz t.vz /dev/null", 0, made + "show of 2 screens in /dev/null\n", "", ""},
        {"g.vz t.vz t.vz", 1, "", "t.vz is a snapshot, not an output name\n", ""},
        {"g.vz t.vz old.vz", 1, "", "old.vz is a snapshot, not an output name\n", ""},
        {"g.vz t.vz old", 1, "", "old.vz is a snapshot, not an output name\n", ""},
        {"g.vz t.vz photo.jpg", 1, "", "photo.jpg is a picture, not an output name\n", ""},
        {"g.vz t.vz notes.vz", 1, "", "notes.vz is not a show, not an output name\n", ""},
        {"g.vz t.vz notes.txt", 1, "", "notes.vz is not a show, not an output name\n", ""},
        {"earlier.vz g.vz earlier.vz", 1, "", "will not overwrite the input earlier.vz\n", ""},
        {"g.vz t.vz nowhere/", 1, "", "no folder nowhere/\n", ""},
        {"g.vz t.vz nowhere/show.vz", 1, made, "cannot create nowhere/show.vz: No such file or directory\n", ""},
        {"- t.vz out < g.vz", 1, "", "standard input has no name to give its show in out\n", ""},
        {"photo.jpg g.vz show.vz", 1, "",
         "photo.jpg is a picture, not a snapshot: convert it with rastik first (rastik -l photo.jpg)\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        fs::remove_all(dir);
        fs::create_directories(dir / "out");
        writeSnapshot("g.vz", false, 1);
        writeSnapshot("t.vz", true);
        writeSnapshot("old.vz", false);
        writeFile(path("photo.jpg"), jpegStart);
        writeFile(path("notes.vz"), Bytes{'n', 'o', 't', 'e', 's'});
        ASSERT_EQ(run("t.vz earlier.vz").status, 0);
        ASSERT_EQ(run("t.vz EARLIER.vz").status, 0);
        std::set<std::string> before = files();
        const Bytes earlier = readFile(path("earlier.vz"));
        const Bytes old = readFile(path("old.vz"));
        const Result r = run(c.arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        if (!c.written.empty() && c.written.find('/') == std::string::npos)
            before.insert(c.written);
        EXPECT_EQ(files(), before);
        EXPECT_EQ(readFile(path("photo.jpg")), jpegStart);
        EXPECT_EQ(readFile(path("old.vz")), old);
        EXPECT_EQ(readFile(path("notes.vz")), (Bytes{'n', 'o', 't', 'e', 's'}));
        EXPECT_EQ(fs::is_empty(dir / "out"), c.written.rfind("out/", 0) != 0);
        if (!c.written.empty()) {
            EXPECT_EQ(readFile(path(c.written)).size(), 24u + 2688u);
        }
        if (c.written != "earlier.vz") {
            EXPECT_EQ(readFile(path("earlier.vz")), earlier);
        }
    }
    // "-": the same bytes on standard output as in a file of the name
    // SHOW, the lines on standard error.
    const Result r = run("g.vz t.vz -");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, made + "show of 2 screens\n");
    ASSERT_EQ(run("g.vz t.vz show.vz").status, 0);
    const Bytes show = readFile(path("show.vz"));
    EXPECT_EQ(Bytes(r.out.begin(), r.out.end()), show);
}

} // namespace
