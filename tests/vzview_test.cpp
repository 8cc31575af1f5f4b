// vzview: reading snapshots, the BMP preview and its round trip through
// rastik, the terminal drawings, refused files.
#include "tape/tape_recording.h"
#include "vz/vz_file.h"
#include "vz/vz_screen.h"
#include "vz/vz_show.h"

#include "bmp_writer.h"
#include "scratch_folder.h"
#include "snapshot_bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

using Screen = std::vector<uint8_t>; // 2,048 bytes

// The header is 24 bytes and the screen 2,048, so a bare snapshot is 2,072 bytes long, and one
// with the 25 filler bytes 2,097. The filler takes the room of a loader without being rastik's,
// and the tests call this a foreign loader.
Bytes snapshot(const Screen &screen, bool withLoader)
{
    Bytes file = snapshotHeader("PIC");
    if (withLoader)
        file.insert(file.end(), 25, 0xC9);
    file.insert(file.end(), screen.begin(), screen.end());
    return file;
}

// A snapshot with rastik's loader, selecting colourSet; with jumping, the
// loader that snapshots held before.
Bytes snapshotWithLoader(const Screen &screen, unsigned colourSet, bool jumping = false)
{
    // The loader is copied into a local, so patching the operand leaves the shared constant as it
    // was. The two loaders hold that operand at different offsets, hence the choice of index. The
    // value 18h selects colour set 1 and 08h set 0.
    Bytes file = snapshotHeader("PIC");
    Bytes loader = jumping ? kJumpingLoaderAt7D00 : kLoaderAt7D00;
    loader[jumping ? kJumpingLoaderOrOperand : kLoaderOrOperand] = colourSet == 1 ? 0x18 : 0x08;
    file.insert(file.end(), loader.begin(), loader.end());
    file.insert(file.end(), screen.begin(), screen.end());
    return file;
}

// file with the signature most emulators and other tools write.
Bytes withOtherSignature(Bytes file)
{
    // The length 4 leaves out the literal's closing zero, which would otherwise overwrite the
    // first byte of the name at offset 4. The file comes in by value, so the caller's snapshot
    // keeps its signature.
    std::copy_n("VZF0", 4, file.begin());
    return file;
}

// x runs from 0 to 127, y from 0 to 63 and code from 0 to 3: 8,192 pixels at four to a byte fill
// the 2,048 bytes. Nothing here checks the ranges.
void setPixel(Screen &screen, uint32_t x, uint32_t y, unsigned code) { setScreenPixel(screen.data(), x, y, code); }

// Every ordered pair of colour codes one above the other: columns 8p to
// 8p + 7 alternate the two codes of pair p from row to row.
Screen allVerticalPairs()
{
    Screen screen(2048, 0);
    // With p = x / 8, from 0 to 15, even rows take code p / 4 and odd rows p % 4. At x = 50, p is
    // 6, so code 1 stands above code 2, and from an odd row to the next even one the same pair is
    // met in reverse.
    for (int x = 0; x < 128; x++)
        for (int y = 0; y < 64; y++)
            setPixel(screen, x, y, y % 2 == 0 ? unsigned(x / 8) / 4 : unsigned(x / 8) % 4);
    return screen;
}

// The seed is fixed and the C++ standard defines the generator's sequence, so each run tests the
// same screen and a failure can be repeated. A byte is four two-bit pixels, so whatever value is
// drawn is a valid piece of screen.
Screen randomScreen()
{
    std::mt19937 random(7);
    Screen screen(2048);
    for (uint8_t &b : screen)
        b = uint8_t(random());
    return screen;
}

// Fixture for the tests of this suite. The arguments go through a shell as one string, which is
// why cases can use quotes, $(printf ...) and < in.vz, and why file names in them are relative to
// the scratch folder that path() points into.
class View : public ScratchFolder {
  protected:
    Result run(const std::string &arguments) { return runProgram(VZVIEW_BINARY, arguments); }
};

// Writes a snapshot, lets vzview make the preview, lets rastik turn that back into a snapshot and
// compares the screen bytes. Equality shows that no pixel changed its code on the way, which needs
// both programs to agree on the colours of the set in use.
TEST_F(View, PreviewConvertsBackToTheSameScreen)
{
    // The preview shows the set that the loader selects (or -c names); rastik
    // takes set 0's preview back by its plain table, set 1's with -c1.
    const struct {
        // The member file is a plain function pointer, which the lambdas convert to because they
        // capture nothing. Each case is thus a recipe that the loops below apply to both screens.
        // The options view and rastik have to lead to the same colour set, or the codes would come
        // back changed.
        const char *what;
        Bytes (*file)(const Screen &);
        const char *view, *rastik;
    } cases[] = {
        {"foreign loader", [](const Screen &s) { return snapshot(s, true); }, "", ""},
        {"loader of set 0", [](const Screen &s) { return snapshotWithLoader(s, 0); }, "", ""},
        {"loader of set 0, -c0", [](const Screen &s) { return snapshotWithLoader(s, 0); }, "", "-c0"},
        {"loader of set 1", [](const Screen &s) { return snapshotWithLoader(s, 1); }, "", "-c1"},
        {"bare, -c1", [](const Screen &s) { return snapshot(s, false); }, "-c1", "-c1"},
        {"loader of set 1, -c0", [](const Screen &s) { return snapshotWithLoader(s, 1); }, "-c0", ""},
    };
    // A name ending in .png gets a PNG, any other a BMP; standard output a
    // BMP.
    for (const std::string preview : {"preview.bmp", "preview.png", "PREVIEW.PNG", "-"})
    for (const auto &c : cases)
        for (const Screen &screen : {allVerticalPairs(), randomScreen()}) {
            SCOPED_TRACE(std::string(c.what) + " " + preview);
            writeFile(path("in.vz"), c.file(screen));
            Result r = run(std::string(c.view) + " in.vz " + preview);
            ASSERT_EQ(r.status, 0) << r.err;
            // For "-" the preview arrives in r.out and is saved as out.bmp, so that rastik reads a
            // file in either case. No message is expected then, since standard output holds the
            // picture itself.
            const std::string name = preview == "-" ? "out.bmp" : preview;
            if (preview == "-")
                writeFile(path(name), Bytes(r.out.begin(), r.out.end()));
            else
                EXPECT_EQ(r.out, "preview of 256 x 192 pixels (" +
                                     std::string(name.back() == 'p' ? "BMP" : "PNG") + ") in " + name + "\n");
            // The last letter of the name tells the formats apart: .bmp ends in p, .png in g and
            // .PNG in G. A BMP starts with the letter B, a PNG with the byte 89h. The length is
            // asserted first so that an empty file fails cleanly instead of being indexed.
            const Bytes written = readFile(path(name));
            ASSERT_GE(written.size(), 4u);
            EXPECT_EQ(written[0], name.back() == 'p' ? 'B' : 0x89);
            r = runProgram(RASTIK_BINARY, std::string(c.rastik) + " " + name + " back.vz");
            ASSERT_EQ(r.status, 0) << r.err;
            // rastik runs without -l here, so the result has no loader: 24 header bytes and then
            // the 2,048 of the screen. The header is left out of the comparison because the
            // preview does not carry the snapshot's name.
            const Bytes back = readFile(path("back.vz"));
            ASSERT_EQ(back.size(), 2072u);
            EXPECT_EQ(Bytes(back.begin() + 24, back.end()), screen);
        }
}

TEST_F(View, PreviewShowsTheColoursOfTheLoadersSet)
{
    // The first four pixels of the top row hold codes 0 to 3, so one row of the preview shows the
    // whole palette.
    Screen screen(2048, 0);
    for (unsigned code = 0; code < 4; code++)
        setPixel(screen, code, 0, code);
    // The order of precedence under test: a -c option wins over the loader, the loader over the
    // default, and a bare snapshot or a foreign loader falls back to set 0. The former loader and
    // the other signature must not change the answer.
    const struct {
        Bytes file;
        const char *options;
        unsigned set;
    } cases[] = {
        {snapshot(screen, false), "", 0},          {snapshot(screen, false), "-c1", 1},
        {snapshotWithLoader(screen, 0), "", 0},    {snapshotWithLoader(screen, 1), "", 1},
        {snapshotWithLoader(screen, 1), "-c0", 0}, {snapshot(screen, true), "", 0},
        {snapshotWithLoader(screen, 1, true), "", 1}, {snapshotWithLoader(screen, 0, true), "", 0},
        {withOtherSignature(snapshotWithLoader(screen, 1)), "", 1},
        {withOtherSignature(snapshotWithLoader(screen, 1, true)), "", 1},
    };
    // Indexed by set, code and then red, green, blue. A BMP stores blue first, so the comparison
    // below reads the last index backwards.
    const uint8_t measured[2][4][3] = {{{0x30, 0xD2, 0x00}, {0xC1, 0xE5, 0x00}, {0x4C, 0x3A, 0xB4}, {0x9A, 0x32, 0x36}},
                                       {{0xBF, 0xC8, 0xAD}, {0x41, 0xAF, 0x71}, {0xC8, 0x4E, 0xF0}, {0xD4, 0x7F, 0x00}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.options << " set " << c.set);
        writeFile(path("in.vz"), c.file);
        ASSERT_EQ(run(std::string(c.options) + " in.vz out.bmp").status, 0);
        const Bytes bmp = readFile(path("out.bmp"));
        ASSERT_EQ(bmp.size(), 54u + 256 * 192 * 3);
        for (unsigned code = 0; code < 4; code++) {
            // The rows of the BMP run from the bottom up, so the top one is stored last, after 191
            // rows of 256 x 3 = 768 bytes. A screen pixel is two preview pixels wide, so code 3
            // starts at x = 6: 54 + 146,688 + 18 = 146,760.
            const size_t at = 54 + size_t(191) * 768 + size_t(2 * code) * 3; // top row, blue green red
            EXPECT_EQ(Bytes(bmp.begin() + long(at), bmp.begin() + long(at) + 3),
                      (Bytes{measured[c.set][code][2], measured[c.set][code][1], measured[c.set][code][0]}))
                << "code " << code;
        }
    }
}

// Compares the whole output of -i, spacing included, so a change of wording or column width in
// vzview has to be made here too.
TEST_F(View, InformationOfTheSnapshot)
{
    Bytes named = snapshotWithLoader(Screen(2048, 0), 1);
    // The name field starts at offset 4, and six bytes are copied, without the closing zero. E9h
    // is outside ASCII and is expected as the four characters \xE9, so the raw byte does not reach
    // the terminal.
    const char name[] = "CAF\xE9 2";
    std::copy(name, name + 6, named.begin() + 4);
    Bytes address = snapshot(Screen(2048, 0), false);
    // The load address is stored low byte first in bytes 22 and 23, so 34h, 12h reads as $1234. It
    // differs from the usual $7D00 to show that the value printed comes from the file.
    address[22] = 0x34, address[23] = 0x12;
    const struct {
        const char *what;
        Bytes file;
        std::string out;
    } cases[] = {
        {"loader of set 1", named,
         "name          CAF\\xE9 2\nload address  $7D00\nloader        yes, colour set 1, halts: the picture stays\n"},
        {"loader of set 0", snapshotWithLoader(Screen(2048, 0), 0),
         "name          PIC\nload address  $7D00\nloader        yes, colour set 0, halts: the picture stays\n"},
        {"former loader", withOtherSignature(snapshotWithLoader(Screen(2048, 0), 1, true)),
         "name          PIC\nload address  $7D00\n"
         "loader        yes, colour set 1, jumps to 191Ah: the VZ goes astray (written by an earlier rastik)\n"},
        {"foreign loader", snapshot(Screen(2048, 0), true),
         "name          PIC\nload address  $7D00\nloader        not rastik's (shown in colour set 0)\n"},
        {"bare", address, "name          PIC\nload address  $1234\nloader        none (the colour set is not kept)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path("in.vz"), c.file);
        const Result r = run("-i in.vz");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

// A text screen's snapshot: rastik's text loader when withLoader is set.
Bytes textSnapshot(const Bytes &cells, bool withLoader)
{
    // A text screen is 32 x 16 = 512 cells of one byte, which makes the file 536 bytes long, or
    // 561 with the 25 bytes of the loader. The length is what sets these files apart from graphics
    // snapshots.
    Bytes file = snapshotHeader("PIC");
    if (withLoader)
        file.insert(file.end(), {0xF3, 0x3A, 0x3B, 0x78, 0xE6, 0xE7, 0xF6, 0x00, 0x32, 0x00, 0x68, 0x21, 0x19,
                                 0x7D, 0x11, 0x00, 0x70, 0x01, 0x00, 0x02, 0xED, 0xB0, 0x76, 0x18, 0xFD});
    file.insert(file.end(), cells.begin(), cells.end());
    return file;
}

// Block cells of every colour and pattern in turn, then random ones; a cell
// with no block lit is written as rastik writes it (80h).
Bytes textCells()
{
    std::mt19937 random(11);
    Bytes cells(512);
    // The first 128 cells run through 80h to FFh: bits 4 to 6 are the colour, bits 0 to 3 the lit
    // blocks. Cell 30h starts as B0h, colour 3 with nothing lit, and becomes 80h: such a cell is
    // plain black, so its colour could not be recovered from a picture.
    for (size_t i = 0; i < cells.size(); i++) {
        cells[i] = uint8_t(0x80 | (i < 128 ? i : random() & 0x7F));
        if ((cells[i] & 0x0F) == 0)
            cells[i] = 0x80;
    }
    return cells;
}

// The text counterpart of the graphics round trip. It takes snapshots with and without the loader,
// since both have to be recognised as text by vzview.
TEST_F(View, TextBlocksConvertBackToTheSameCells)
{
    for (const std::string preview : {"preview.bmp", "preview.png", "-"})
    for (bool withLoader : {false, true}) {
        SCOPED_TRACE(preview + (withLoader ? " with the loader" : ""));
        const Bytes cells = textCells();
        writeFile(path("in.vz"), textSnapshot(cells, withLoader));
        Result r = run("in.vz " + preview);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string name = preview == "-" ? "out.bmp" : preview;
        if (preview == "-")
            writeFile(path(name), Bytes(r.out.begin(), r.out.end()));
        const Bytes written = readFile(path(name));
        ASSERT_GE(written.size(), 4u);
        EXPECT_EQ(written[0], name.back() == 'p' ? 'B' : 0x89);
        // -t asks rastik for text blocks and -l for the loader, so back.vz has the loader even
        // when in.vz had none. That gives 24 + 25 + 512 = 561 bytes, with the cells starting at
        // offset 49.
        r = runProgram(RASTIK_BINARY, "-t -l " + name + " back.vz");
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes back = readFile(path("back.vz"));
        ASSERT_EQ(back.size(), 561u);
        EXPECT_EQ(Bytes(back.begin() + 49, back.end()), cells);
    }
}

// One set of cells is followed through the ASCII drawing, the colour drawing, the description and
// the BMP, so the expected values below all go back to the three cells set here.
TEST_F(View, TextBlocksDrawnAndDescribed)
{
    Bytes cells(512, 0x80);
    cells[0] = 0x80 | 3 << 4 | 0x9; // red: top left and bottom right lit
    cells[1] = 0x80 | 4 << 4 | 0xF; // buff, all lit
    // Cell 33 is the second cell of the second row, as a row has 32. Bit 7 is clear, which makes
    // it a character instead of blocks.
    cells[33] = 0x41;               // a character: its green background
    writeFile(path("in.vz"), textSnapshot(cells, true));
    // At 4:3, as the VZ shows the text screen: off a terminal 64 x 24 in
    // ASCII and in colour, each cell or half of one the colour nearest to
    // the mean of the blocks it covers (a line: a block row and a third).
    Result r = run("-a in.vz");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    // Cuts the output at each newline. Text after the last newline would not be counted, but the
    // drawing is expected to end in one.
    for (size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(r.out.substr(start, end - start));
    ASSERT_EQ(lines.size(), 24u);
    for (const std::string &line : lines)
        EXPECT_EQ(line.size(), 64u);
    const std::string dark(60, '.');
    EXPECT_EQ(lines[0], "r.ff" + dark);
    EXPECT_EQ(lines[2], "..gg" + dark);
    EXPECT_EQ(lines[3], std::string(64, '.'));
    r = run("in.vz");
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can match at the start alone, so this asks whether the output begins
    // with the sequence. The numbers are the red 9A3236 in decimal, set as the foreground because
    // the upper half of the character is drawn in it.
    EXPECT_EQ(r.out.rfind("\033[38;2;154;50;54m", 0), 0u); // red on top
    size_t colourLines = 0;
    for (char c : r.out)
        colourLines += c == '\n' ? 1 : 0;
    EXPECT_EQ(colourLines, 24u);
    r = run("-i in.vz");
    EXPECT_EQ(r.out, "name          PIC\nload address  $7D00\nscreen        text blocks (32 x 16 cells of 2 x 2 "
                     "blocks, eight colours on black)\nloader        yes, text mode, halts: the picture stays\n");
    // A loader that copies the graphics screen's length is not the text
    // screen's.
    Bytes wrongLength = textSnapshot(cells, true);
    // 24 skips the header, and offset 19 in the loader is the high byte of the length to copy.
    // Changing 02h to 08h turns 512 into 2,048, so a single byte is enough for the loader not to
    // be taken for rastik's.
    wrongLength[24 + 19] = 0x08;
    writeFile(path("in.vz"), wrongLength);
    r = run("-i in.vz");
    // The last 27 characters are the whole loader line with its newline. A text snapshot gets no
    // remark about a colour set here, unlike a graphics one.
    EXPECT_EQ(r.out.substr(r.out.size() - 27), "loader        not rastik's\n");
    writeFile(path("in.vz"), textSnapshot(cells, false));
    r = run("-i in.vz");
    EXPECT_EQ(r.out.substr(r.out.size() - 19), "loader        none\n");
    // The preview: block (0, 0) red, (1, 0) black; 4 x 6 pixels each.
    ASSERT_EQ(run("in.vz out.bmp").status, 0);
    const Bytes bmp = readFile(path("out.bmp"));
    ASSERT_EQ(bmp.size(), 54u + 256 * 192 * 3);
    // Takes y from the top and turns it over for the bottom-up rows of the file. The result is
    // blue, green, red.
    auto pixel = [&](int x, int y) {
        const size_t at = 54 + size_t(191 - y) * 768 + size_t(x) * 3;
        return Bytes(bmp.begin() + long(at), bmp.begin() + long(at) + 3);
    };
    // Pixel (3, 5) is the last of the 4 x 6 belonging to the first block, and (4, 0) the first of
    // its black neighbour. Pixel (8, 11) lies in the lower left block of the second cell, so it
    // shows that the lower row is lit too.
    EXPECT_EQ(pixel(3, 5), (Bytes{0x36, 0x32, 0x9A}));
    EXPECT_EQ(pixel(4, 0), (Bytes{0x10, 0x1E, 0x1A}));
    EXPECT_EQ(pixel(8, 11), (Bytes{0xAD, 0xC8, 0xBF}));
}

// Pins the file format byte by byte and the size of a screen pixel in the preview, 2 wide and 3
// high, by looking on both sides of its edges.
TEST_F(View, PreviewIsA256By192TwentyFourBitBmp)
{
    Screen screen(2048, 0);
    setPixel(screen, 0, 0, 3);  // top-left red
    setPixel(screen, 127, 63, 2); // bottom-right blue
    writeFile(path("in.vz"), snapshot(screen, false));
    ASSERT_EQ(run("in.vz out.bmp").status, 0);
    const Bytes bmp = readFile(path("out.bmp"));
    ASSERT_EQ(bmp.size(), 54u + 256 * 192 * 3);
    // Numbers are stored low byte first: 36h, 40h, 02h is 147,510, the file's size, which is 54 +
    // 256 x 192 x 3. The pixels start at 54, and the height is positive, which in a BMP means rows
    // from the bottom up.
    const Bytes header = {'B', 'M', 0x36, 0x40, 0x02, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 0, 1, 0, 0,
                          192, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(bmp.begin(), bmp.begin() + 34), header);
    auto pixel = [&](int x, int y) { // blue, green, red of preview pixel (x, y), y = 0 the top
        const size_t at = 54 + size_t(191 - y) * 768 + size_t(x) * 3;
        return Bytes(bmp.begin() + long(at), bmp.begin() + long(at) + 3);
    };
    // The colours the VZ shows, as measured: red 9A3236, blue 4C3AB4, green
    // 30D200 (blue, green, red in the file).
    for (int x : {0, 1})
        for (int y : {0, 1, 2})
            EXPECT_EQ(pixel(x, y), (Bytes{0x36, 0x32, 0x9A})) << x << ", " << y;
    // One step outside the 2 x 3 rectangle of the red pixel, to the right and then below, the
    // background has to begin.
    EXPECT_EQ(pixel(2, 0), (Bytes{0x00, 0xD2, 0x30}));
    EXPECT_EQ(pixel(0, 3), (Bytes{0x00, 0xD2, 0x30}));
    // Screen pixel (127, 63) covers x 254 to 255 and y 189 to 191. Two opposite corners of it are
    // blue, and (253, 188), diagonally next to it, is green again.
    EXPECT_EQ(pixel(255, 191), (Bytes{0xB4, 0x3A, 0x4C}));
    EXPECT_EQ(pixel(254, 189), (Bytes{0xB4, 0x3A, 0x4C}));
    EXPECT_EQ(pixel(253, 188), (Bytes{0x00, 0xD2, 0x30}));
}

// Checks the ASCII drawing against patterns whose averages can be worked out by hand, then the
// colour drawing against the exact escape sequences.
TEST_F(View, DrawsInTheTerminal)
{
    Screen screen(2048, 0);
    setPixel(screen, 0, 0, 1);
    setPixel(screen, 1, 1, 2);
    setPixel(screen, 127, 63, 3);
    writeFile(path("in.vz"), snapshot(screen, false));

    // Off a terminal -a draws 64 x 24 (within 80 x 24, at 4:3): each cell
    // the colour nearest to the mean of the 2 x 2 2/3 screen pixels it
    // covers, so that one pixel alone does not colour a cell, nor a dither
    // turn into noise.
    const struct {
        // In set 0 the codes 0 to 3 are drawn as . o # and %. One pixel is 3/16 of a cell and
        // loses to the background. The patch of 2 x 3 pixels fills cell (0, 0), which is 2 2/3
        // high, and its remaining third of a row is just 1/8 of the cell below, which stays a dot.
        const char *what;
        std::function<unsigned(uint32_t x, uint32_t y)> code;
        std::function<char(uint32_t column, uint32_t line)> cell;
    } drawings[] = {
        {"one colour", [](uint32_t, uint32_t) { return 2u; }, [](uint32_t, uint32_t) { return '#'; }},
        {"two halves", [](uint32_t x, uint32_t) { return x < 64 ? 3u : 0u; },
         [](uint32_t column, uint32_t) { return column < 32 ? '%' : '.'; }},
        {"one pixel", [](uint32_t x, uint32_t y) { return x + y == 0 ? 1u : 0u; }, [](uint32_t, uint32_t) { return '.'; }},
        {"most of a cell", [](uint32_t x, uint32_t y) { return x < 2 && y < 3 ? 1u : 0u; },
         [](uint32_t column, uint32_t line) { return column + line == 0 ? 'o' : '.'; }},
    };
    for (const auto &d : drawings) {
        SCOPED_TRACE(d.what);
        Screen drawn(2048, 0);
        for (uint32_t y = 0; y < 64; y++)
            for (uint32_t x = 0; x < 128; x++)
                setPixel(drawn, x, y, d.code(x, y));
        writeFile(path("drawn.vz"), snapshot(drawn, false));
        const Result a = run("-a drawn.vz");
        ASSERT_EQ(a.status, 0) << a.err;
        // Builds the full expected drawing, so surplus lines, missing newlines or stray escape
        // sequences fail as well.
        std::string want;
        for (uint32_t line = 0; line < 24; line++) {
            for (uint32_t column = 0; column < 64; column++)
                want += d.cell(column, line);
            want += "\n";
        }
        EXPECT_EQ(a.out, want);
    }

    // In colour every screen pixel once: the mean of one pixel is itself.
    Result r = run("in.vz");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string block = "\u2580";
    // A half block shows the upper pixel as foreground and the lower one as background. The first
    // is yellow over green, the second green over blue. For the third just the background is set
    // again, since a colour is sent when it changes and the foreground is green already.
    std::string first = "\033[38;2;193;229;0m\033[48;2;48;210;0m" + block + "\033[38;2;48;210;0m\033[48;2;76;58;180m" +
                        block + "\033[48;2;48;210;0m";
    for (int x = 2; x < 128; x++)
        first += block;
    first += "\033[0m\n";
    EXPECT_EQ(r.out.substr(0, first.size()), first);
    // Each line ends by resetting the colours before the newline, which is the text counted here.
    // There are 32 lines, as one line shows two of the 64 pixel rows, and 128 blocks in each.
    size_t lines = 0, blocks = 0;
    for (size_t at = 0; (at = r.out.find("\033[0m\n", at)) != std::string::npos; at++)
        lines++;
    for (size_t at = 0; (at = r.out.find(block, at)) != std::string::npos; at++)
        blocks++;
    EXPECT_EQ(lines, 32u);
    EXPECT_EQ(blocks, 32u * 128);
    // The last pixel is red below a green one.
    const std::string last = "\033[48;2;154;50;54m" + block + "\033[0m\n";
    EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
}

// Each case spoils one property of a file and expects the message for that property, exit status 1
// and nothing on standard output.
TEST_F(View, RefusesWhatIsNotASnapshot)
{
    const Screen screen(2048, 0x1B);
    Bytes badSignature = snapshot(screen, false);
    // Byte 1 belongs to the signature 20 20 00 00 and byte 21 is the block type, F1 in a valid
    // snapshot. Both files keep a valid length, so that these checks are reached instead of the
    // one for size.
    badSignature[1] = 0x21;
    Bytes badType = snapshot(screen, true);
    badType[21] = 0xF0;
    // A show of three screens as vzshow writes it, and its block put elsewhere.
    const ShowScreen screens[3] = {{screen.data(), 2048, 0x08}, {screen.data(), 512, 0}, {screen.data(), 2048, 0x18}};
    Bytes show = snapshot(screen, false);
    // The header of the snapshot is kept and what follows it is replaced by the viewer block. The
    // resize has to come first, because makeViewerBlock writes straight into the vector's storage.
    // The entries in screens point into screen, which stays alive throughout the test.
    show.resize(kVzHeaderSize + viewerBlockSize(screens, 3));
    makeViewerBlock(uint16_t(kShowStart), screens, 3, show.data() + kVzHeaderSize);
    show[22] = uint8_t(kShowStart);
    show[23] = uint8_t(kShowStart >> 8);
    Bytes showElsewhere = show;
    // Raises the high byte of the load address, moving the block up by 256 bytes. The content is
    // still that of a show, but at this address it is not taken for one and is refused for its
    // length.
    showElsewhere[23]++;
    const struct {
        const char *what;
        Bytes file;
        std::string err;
    } cases[] = {
        {"empty", {}, "not a snapshot in.vz: 0 bytes long, not 2072, 2097 or 2165 (or 536, 561 or 629 for text blocks)\n"},
        {"short", Bytes(2071, 0x20), "not a snapshot in.vz: 2071 bytes long, not 2072, 2097 or 2165 (or 536, 561 or 629 for text blocks)\n"},
        {"between", Bytes(2080, 0x20), "not a snapshot in.vz: 2080 bytes long, not 2072, 2097 or 2165 (or 536, 561 or 629 for text blocks)\n"},
        {"long", Bytes(5000, 0x20), "not a snapshot in.vz: more than 2165 bytes long\n"},
        {"signature", badSignature, "not a snapshot in.vz: it begins with neither 20 20 00 00 nor VZF0\n"},
        {"block type", badType, "not a snapshot in.vz: block type F0, not F1\n"},
        {"show", show,
         "in.vz is a show of 3 screens (vzshow), not one snapshot: load it on the VZ or in an emulator\n"},
        {"not at the show's place", showElsewhere, "not a snapshot in.vz: more than 2165 bytes long\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path("in.vz"), c.file);
        const Result r = run("in.vz out.bmp");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        // A refused snapshot must not leave an empty or partial out.bmp behind.
        EXPECT_EQ(files(), std::set<std::string>{"in.vz"});
    }
}

// Covers a missing snapshot, bad options and files that cannot be opened, read or created. Options
// cannot be joined: -ac1 is refused as a whole instead of being read as -a and -c1.
TEST_F(View, UsageAndRunErrors)
{
    const std::string kUsage = "usage: vzview [options] snapshot.vz [preview.bmp]\n"
                               "show the screen image of a VZ snapshot, or write it as a 256x192 BMP\n"
                               "(PNG when the name ends in .png).\n"
                               "- is standard input as the snapshot, standard output as the preview (BMP).\n"
                               "options:\n"
                               "-a\tdraw in plain ASCII instead of colour (def. colour)\n"
                               "-c0 -c1\tshow colour set 0 or 1 (def. the set the loader selects, else 0)\n"
                               "-i\tprint the name, load address, loader and colour set instead of drawing\n"
                               "-h\tprint this text (also --help); --version prints the version\n";
    writeFile(path("in.vz"), snapshot(Screen(2048, 0), false));
    // The name built with printf holds escape sequences that would set a terminal's title and
    // clear its screen. The message has to spell the control bytes out as \x1B and \x07.
    const struct {
        std::string arguments, err;
    } cases[] = {
        {"", kUsage},
        {"-a", kUsage},
        {"-x in.vz", "unknown option -x\n"},
        {"-c2 in.vz", "bad colour set -c2: -c0 or -c1\n"},
        {"-c in.vz", "bad colour set -c: -c0 or -c1\n"},
        {"-ix in.vz", "unknown option -ix\n"},
        {"-ac1 in.vz", "unknown option -ac1\n"},
        {"\"$(printf '\\033]0;x\\007\\033[2Jy.vz')\"", "cannot open \\x1B]0;x\\x07\\x1B[2Jy.vz: No such file or directory\n"},
        {"in.vz a.bmp b.bmp", "too many arguments b.bmp\n"},
        {"missing.vz", "cannot open missing.vz: No such file or directory\n"},
        {".", "cannot read .: Is a directory\n"},
        {"in.vz nowhere/a.bmp", "cannot create nowhere/a.bmp: No such file or directory\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const Result r = run(c.arguments);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        // Holds for each case, also for surplus arguments, where a.bmp must not have been created
        // before the error is found.
        EXPECT_EQ(files(), std::set<std::string>{"in.vz"});
    }
}

// What vzview and vztape write to, and what they refuse to replace: a
// picture, a snapshot or any file not of their own kind, refused before the
// snapshot is read; a preview or recording of their own is replaced. A
// folder takes the output under the snapshot's name.
TEST_F(View, OutputNamesAndWhatIsNeverReplaced)
{
    // The mere beginning of a JPEG file, its signature and the JFIF mark. There is no picture
    // after it, so the refusal has to come from these first bytes.
    const Bytes jpegStart = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00};
    TestBmp photo;
    photo.width = 256;
    photo.height = 192; // the preview's own size: only its pixels tell it apart
    // The value changes from each pixel to the next, whereas a preview repeats every screen pixel
    // over 2 x 3 pixels in the colours of a set.
    photo.pixel = [](int x, int y) { return uint32_t(x * 7 + y * 13); };
    const Bytes photoBmp = makeBmp(photo);
    // Someone's sound: a WAV of another rate, and one of two channels.
    const auto wav = [](uint32_t rate, uint16_t channels) {
        // Starts from the header vztape itself uses and then alters fields at their standard
        // places in a WAV: the channels at byte 22, the rate in bytes 24 to 27, low byte first.
        // 8000 is 1F40h, stored as 40 1F 00 00. Each file thus differs from vztape's own kind in
        // one of these fields.
        Bytes bytes(kWavHeaderSize + 400, 0x11);
        makeWavHeader(bytes.data(), 200);
        bytes[22] = uint8_t(channels);
        for (int i = 0; i < 4; i++)
            bytes[24 + i] = uint8_t(rate >> (8 * i));
        return bytes;
    };
    const Bytes otherWav = wav(8000, 1), stereoWav = wav(44100, 2);
    // Naming rules seen in the cases: vzview adds .bmp to a name without an ending but refuses
    // .gif, while vztape turns out.mp3 into out.wav. outwav does not count as ending in .wav and
    // becomes outwav.wav. A folder is accepted with or without the slash, but one that does not
    // exist is an error.
    const struct {
        const char *program, *arguments;
        int status;
        std::string out, err, written; // written: the file made, "" none
    } cases[] = {
        {VZVIEW_BINARY, "in.vz photo.jpg", 1, "", "photo.jpg is a picture, not an output name\n", ""},
        {VZVIEW_BINARY, "in.vz photo.bmp", 1, "", "photo.bmp is a picture, not an output name\n", ""},
        {VZVIEW_BINARY, "in.vz old.vz", 1, "", "old.vz is a snapshot, not an output name\n", ""},
        {VZVIEW_BINARY, "in.vz prev.gif", 1, "", "prev.gif: a preview is written as BMP (.bmp) or PNG (.png)\n", ""},
        {VZVIEW_BINARY, "in.vz prev", 0, "preview of 256 x 192 pixels (BMP) in prev.bmp\n", "", "prev.bmp"},
        {VZVIEW_BINARY, "in.vz earlier.bmp", 0, "preview of 256 x 192 pixels (BMP) in earlier.bmp\n", "", "earlier.bmp"},
        {VZVIEW_BINARY, "in.vz earlier.png", 0, "preview of 256 x 192 pixels (PNG) in earlier.png\n", "", "earlier.png"},
        {VZVIEW_BINARY, "in.vz out", 0, "preview of 256 x 192 pixels (BMP) in out/in.bmp\n", "", "out/in.bmp"},
        {VZVIEW_BINARY, "in.vz out/", 0, "preview of 256 x 192 pixels (BMP) in out/in.bmp\n", "", "out/in.bmp"},
        {VZVIEW_BINARY, "in.vz nowhere/", 1, "", "no folder nowhere/\n", ""},
        {VZVIEW_BINARY, "- out < in.vz", 1, "", "standard input has no name to give its preview in out\n", ""},
        {VZVIEW_BINARY, "photo.jpg", 1, "",
         "photo.jpg is a picture, not a snapshot: convert it with rastik first (rastik -l photo.jpg)\n", ""},
        {VZTAPE_BINARY, "in.vz photo.jpg", 1, "", "photo.jpg is a picture, not an output name\n", ""},
        {VZTAPE_BINARY, "in.vz old.vz", 1, "", "old.vz is a snapshot, not an output name\n", ""},
        {VZTAPE_BINARY, "in.vz notes.wav", 1, "", "notes.wav is not a recording of vztape's, not an output name\n", ""},
        {VZTAPE_BINARY, "in.vz other.wav", 1, "", "other.wav is not a recording of vztape's, not an output name\n", ""},
        {VZTAPE_BINARY, "in.vz stereo.wav", 1, "", "stereo.wav is not a recording of vztape's, not an output name\n",
         ""},
        {VZTAPE_BINARY, "in.vz out.mp3", 0, "recording of 5.0 seconds in out.wav\n", "", "out.wav"},
        {VZTAPE_BINARY, "in.vz outwav", 0, "recording of 5.0 seconds in outwav.wav\n", "", "outwav.wav"},
        {VZTAPE_BINARY, "in.vz earlier.wav", 0, "recording of 5.0 seconds in earlier.wav\n", "", "earlier.wav"},
        {VZTAPE_BINARY, "in.vz out", 0, "recording of 5.0 seconds in out/in.wav\n", "", "out/in.wav"},
        {VZTAPE_BINARY, "in.vz nowhere/", 1, "", "no folder nowhere/\n", ""},
        {VZTAPE_BINARY, "photo.bmp", 1, "",
         "photo.bmp is a picture, not a snapshot: convert it with rastik first (rastik -l photo.bmp)\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.arguments);
        // The folder is rebuilt for each case, since an output left by one would change what the
        // next is allowed to replace. Creating dir / "out" brings back dir itself too.
        fs::remove_all(dir);
        fs::create_directories(dir / "out");
        // vztape takes a block of 16 bytes, which keeps the recording at 5.0 seconds, whereas
        // vzview needs a full screen.
        Bytes small = snapshot(Screen(2048, 0), false);
        small.resize(24 + 16); // a short block: a short recording
        writeFile(path("in.vz"), c.program == std::string(VZTAPE_BINARY) ? small : snapshot(randomScreen(), false));
        writeFile(path("old.vz"), snapshot(Screen(2048, 0), false));
        writeFile(path("photo.jpg"), jpegStart);
        writeFile(path("photo.bmp"), photoBmp);
        writeFile(path("notes.wav"), Bytes{'n', 'o', 't', 'e', 's'});
        writeFile(path("other.wav"), otherWav);
        writeFile(path("stereo.wav"), stereoWav);
        // The programs make the earlier outputs themselves, so these are truly of their own kind.
        // They come from old.vz, so that replacing them from in.vz changes their content.
        ASSERT_EQ(runProgram(VZVIEW_BINARY, "old.vz earlier.bmp").status, 0);
        ASSERT_EQ(runProgram(VZVIEW_BINARY, "old.vz earlier.png").status, 0);
        ASSERT_EQ(runProgram(VZTAPE_BINARY, "old.vz earlier.wav").status, 0);
        // Taken after the earlier outputs exist and just before the run, so the comparison below
        // shows precisely what the run added.
        std::set<std::string> before = files();
        const Bytes earlier = readFile(path("earlier.wav"));
        const Result r = runProgram(c.program, c.arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // files() does not show what lies inside out, so a name with a slash is left out here and
        // checked by is_regular_file below. Inserting earlier.bmp, which is there already, changes
        // nothing in a set.
        if (!c.written.empty() && c.written.find('/') == std::string::npos)
            before.insert(c.written);
        EXPECT_EQ(files(), before);
        EXPECT_EQ(readFile(path("photo.jpg")), jpegStart);
        EXPECT_EQ(readFile(path("photo.bmp")), photoBmp);
        EXPECT_EQ(readFile(path("other.wav")), otherWav);
        EXPECT_EQ(readFile(path("stereo.wav")), stereoWav);
        if (!c.written.empty()) {
            EXPECT_TRUE(fs::is_regular_file(dir / c.written));
        }
        // The message and the list of files would look the same had the old recording been left in
        // place. The content shows that it was really replaced.
        if (c.written == "earlier.wav") {
            EXPECT_NE(readFile(path("earlier.wav")), earlier);
        }
    }
}

// On Linux each write to /dev/full fails for lack of space, which stands in for a full disk. A
// drawing that was lost must end in status 1 and a message instead of passing as a success.
TEST_F(View, TerminalThatCannotBeWrittenIsAnError)
{
    writeFile(path("in.vz"), snapshot(Screen(2048, 0), false));
    // Runs the shell directly because standard output has to go to /dev/full instead of being
    // captured. The cd comes first, so in.vz and err are both found in the scratch folder.
    const std::string command = "cd '" + dir.string() + "' && '" VZVIEW_BINARY "' in.vz >/dev/full 2>err";
    // std::system returns a wait status, not the exit code itself. A program ended by a signal
    // gives -1 here and so cannot be mistaken for the expected status 1.
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
    EXPECT_EQ(text(path("err")), "cannot write standard output: No space left on device\n");
}

} // namespace
