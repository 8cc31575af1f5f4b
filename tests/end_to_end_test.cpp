// The built tool run in a scratch folder: console texts, exit status and the
// bytes of the snapshot, for good files, refused files and failing runs.
#include "vz/vz_screen.h"

#include "bmp_writer.h"
#include "scratch_folder.h"
#include "snapshot_bytes.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Base of the tests below: each test gets a scratch folder from ScratchFolder, and run starts the
// built tool there. The tests put redirections such as "< cat.bmp" into the arguments and shell
// commands such as "umask 027;" into shell, so both strings are shell text and a command in shell
// needs its closing semicolon.
class Tool : public ScratchFolder {
  protected:
    Result run(const std::string &arguments, const std::string &shell = "")
    {
        return runProgram(RASTIK_BINARY, arguments, shell);
    }
};

// The report for catPicture, shared by the tests that use it. Two lines follow from its shape:
// bfOffBits is 14 + 40 + 16 * 4 = 118 = $76 (file header, info header, 16 palette entries), and
// biSizeImage is 256 / 2 * 192 = 24576. A change to catPicture's size, depth or palette length has
// to be made here too.
constexpr const char *kFourBitReport =
    "BMP\tbfType          $4D42\n"
    "BMP\tbfReserved      $00000000\n"
    "BMP\tbfOffBits       $00000076\n"
    "BMP\tbiSize          40\n"
    "BMP\tbiWidth         256\n"
    "BMP\tbiHeight        192\n"
    "BMP\tbiPlanes        1\n"
    "BMP\tbiBitCount      4\n"
    "BMP\tbiCompression   0\n"
    "BMP\tbiSizeImage     24576\n"
    "BMP\tbiXPelsPerMeter 2835\n"
    "BMP\tbiYPelsPerMeter 2835\n"
    "BMP\tbiClrUsed       0\n"
    "BMP\tbiClrImportant  0\n";

// The screen colours as a 16-entry table, the rest of it grey.
std::vector<uint32_t> screenPalette()
{
    // The order matters: entry n is the colour that the screen shows for code n (green, yellow,
    // blue, red), so a picture can use screenCode directly as its palette index.
    std::vector<uint32_t> palette = {0x00F000, 0xF0F000, 0x0000F0, 0xF00000};
    palette.resize(16, 0x808080);
    return palette;
}

// A test pattern of codes 0 to 3 that varies along both axes. For x = 5, y = 2 it gives 1 + 6 + 10
// = 17, and 17 % 4 = 1. Pictures are drawn from it and snapshots compared with it, so a change
// here alters both sides together.
unsigned screenCode(int x, int y) { return unsigned(x / 4 + y * 3 + x * y) % 4; }

// The 2,048 screen bytes of screenCode.
Bytes screenImage()
{
    Bytes image;
    // Four pixels go into a byte, the leftmost in the top two bits, 32 bytes to a row. Row 1
    // starts with codes 3, 0, 1, 2, so its first byte is 11 00 01 10 = $C6.
    for (int y = 0; y < 64; y++)
        for (int k = 0; k < 32; k++)
            image.push_back(uint8_t(screenCode(4 * k, y) << 6 | screenCode(4 * k + 1, y) << 4 |
                                    screenCode(4 * k + 2, y) << 2 | screenCode(4 * k + 3, y)));
    return image;
}

// A 256 x 192 picture whose reduction gives screenCode exactly: columns go
// in runs of 2, rows in a first run of 2, then runs of 3, the last row unused.
TestBmp catPicture()
{
    TestBmp p;
    p.width = 256;
    p.height = 192;
    p.bitCount = 4;
    p.palette = screenPalette();
    // Rows 0 and 1 make screen row 0, rows 2 to 4 make row 1, and rows 188 to 190 make row 63: 2 +
    // 63 * 3 = 191 rows. Row 191 would work out as screen row 64, which does not exist; it gets
    // entry 5, a grey, in place of a pattern colour.
    p.pixel = [](int x, int y) { return y == 191 ? 5u : screenCode(x / 2, y < 2 ? 0 : (y - 2) / 3 + 1); };
    return p;
}

TEST_F(Tool, TypicalRunWithLoader)
{
    writeFile(path("cat.bmp"), makeBmp(catPicture()));
    const Result r = run("-l cat.bmp");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string(kFourBitReport) + "re-sampling to 128x64 pixels\nload address $7D00\n");
    const Bytes vz = readFile(path("cat.vz"));
    // 24 bytes of header, 25 of loader and 2,048 of screen. Without -l the loader is left out and
    // the size is 2,072, the figure in many tests below.
    ASSERT_EQ(vz.size(), 2097u);
    Bytes header = snapshotHeader("CAT");
    header.insert(header.end(), kLoaderAt7D00.begin(), kLoaderAt7D00.end());
    EXPECT_EQ(Bytes(vz.begin(), vz.begin() + 49), header);
    EXPECT_EQ(Bytes(vz.begin() + 49, vz.end()), screenImage());
    // Comparing the whole folder listing also catches a temporary file left behind, which a look
    // at cat.vz alone would miss.
    EXPECT_EQ(files(), (std::set<std::string>{"cat.bmp", "cat.vz"}));
}

TEST_F(Tool, ScreenSizedPicturesAtEveryDepth)
{
    // A negative height in a BMP means that the rows are stored from the top down. Both signs must
    // give the same screen, so a reader that ignores the sign shows the picture upside down and
    // fails here.
    for (uint16_t bitCount : {1, 4, 8, 24})
        for (int32_t height : {64, -64}) {
            SCOPED_TRACE(testing::Message() << bitCount << " bits, height " << height);
            TestBmp p;
            p.bitCount = bitCount;
            p.height = height;
            p.palette = screenPalette();
            // The table is cut or filled to what the depth can index: 2 entries at 1 bit, 16 at 4
            // bits, 256 at 8 bits. At 24 bits there is none, as the pixels hold the colours
            // themselves.
            p.palette.resize(bitCount == 24 ? 0 : 1u << bitCount, 0x808080);
            const uint32_t colours[4] = {0x00F000, 0xF0F000, 0x0000F0, 0xF00000};
            // One bit per pixel holds codes 0 and 1 only.
            auto code = [bitCount](int x, int y) { return bitCount == 1 ? screenCode(x, y) % 2 : screenCode(x, y); };
            p.pixel = [=](int x, int y) { return bitCount == 24 ? colours[code(x, y)] : code(x, y); };
            writeFile(path("pic.bmp"), makeBmp(p));
            // This run also covers the 0x prefix of -b, the .vz added to "out", and an address
            // below 7800h, which is accepted here without the loader but refused with it in
            // UsageAndArgumentErrors.
            const Result r = run("pic.bmp out -b0x7000");
            ASSERT_EQ(r.status, 0) << r.err;
            // The picture is already 128 x 64, so the re-sampling line must be absent.
            EXPECT_EQ(r.out.find("re-sampling"), std::string::npos);
            EXPECT_NE(r.out.find("BMP\tbiHeight        " + std::to_string(height) + "\n"), std::string::npos);
            // 19 is the length of "load address $7000" with its line end, so this compares the
            // last line of the console text.
            EXPECT_EQ(r.out.substr(r.out.size() - 19), "load address $7000\n");
            const Bytes vz = readFile(path("out.vz"));
            ASSERT_EQ(vz.size(), 2072u);
            for (int y = 0; y < 64; y++)
                for (int x = 0; x < 128; x++)
                    ASSERT_EQ(screenPixel(vz.data() + 24, x, y), code(x, y)) << x << ", " << y;
        }
}

// The kinds read besides uncompressed 1, 4, 8 and 24 bits with a Windows
// header, through the whole tool: the screen is the picture's.
TEST_F(Tool, ScreenSizedPicturesOfTheOtherKinds)
{
    // One row for each kind. The header sizes vary on purpose: 12 and 16 are the OS/2 layouts, 40
    // and 124 the Windows ones, and the report must print the size that the file really has.
    const struct {
        const char *what;
        uint16_t bitCount;
        uint32_t compression, headerSize;
    } kinds[] = {
        {"RLE8", 8, kRle8, 40},          {"RLE4", 4, kRle4, 124},
        {"2 bits", 2, 0, 40},            {"16 bits, 5-6-5", 16, kBitFields, 40},
        {"32 bits", 32, 0, 40},          {"OS/2 core header, 8 bits", 8, 0, 12},
        {"OS/2 16-byte header, 4 bits", 4, 0, 16},
    };
    const uint32_t colours[4] = {0x00F000, 0xF0F000, 0x0000F0, 0xF00000};
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.what);
        TestBmp p;
        p.bitCount = k.bitCount;
        p.compression = k.compression;
        p.headerSize = k.headerSize;
        if (k.bitCount <= 8) {
            p.palette = screenPalette();
            p.palette.resize(1u << k.bitCount, 0x808080);
            p.pixel = [](int x, int y) { return screenCode(x, y); };
        } else if (k.bitCount == 16) {
            // The masks say where red, green and blue lie in a 16-bit pixel: 5, 6 and 5 bits from
            // the top.
            p.masks = {0xF800, 0x07E0, 0x001F};
            p.pixel = [&colours](int x, int y) {
                const uint32_t c = colours[screenCode(x, y)];
                // Keeps the top 5, 6 and 5 bits of the 8-bit channels. Yellow F0F000h has red 30,
                // green 60 and blue 0, which pack to F000h | 0780h = F780h. The low bits lost this
                // way must not move a colour to another screen code.
                return (c >> 19) << 11 | (c >> 10 & 0x3F) << 5 | (c & 0xFF) >> 3;
            };
        } else {
            p.pixel = [&colours](int x, int y) { return colours[screenCode(x, y)]; };
        }
        writeFile(path("pic.bmp"), makeBmp(p));
        const Result r = run("pic.bmp");
        ASSERT_EQ(r.status, 0) << r.err;
        // 14 report lines and the load address line. The count is the same for the 12-byte header,
        // so fields that it lacks still get their lines, and it leaves no room for a re-sampling
        // line.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 15) << r.out;
        EXPECT_NE(r.out.find("BMP\tbiSize          " + std::to_string(k.headerSize) + "\n"), std::string::npos);
        const Bytes vz = readFile(path("pic.vz"));
        ASSERT_EQ(vz.size(), 2072u);
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 128; x++)
                ASSERT_EQ(screenPixel(vz.data() + 24, x, y), screenCode(x, y)) << x << ", " << y;
    }
}

TEST_F(Tool, SmallPictureSitsTopLeftOnGreen)
{
    TestBmp p;
    p.width = 10;
    p.height = 5;
    p.pixel = [](int, int) { return 0x0000F0u; }; // blue: code 2
    writeFile(path("small.bmp"), makeBmp(p));
    const Result r = run("small.bmp");
    ASSERT_EQ(r.status, 0) << r.err;
    // The line is printed whenever the size is not 128 x 64, even though this picture fits on the
    // screen and keeps its 10 x 5 pixels.
    EXPECT_NE(r.out.find("re-sampling to 128x64 pixels\n"), std::string::npos);
    const Bytes vz = readFile(path("small.vz"));
    ASSERT_EQ(vz.size(), 2072u);
    for (int y = 0; y < 64; y++)
        for (int k = 0; k < 32; k++) {
            // Ten pixels of code 2 (binary 10) fill bytes 0 and 1 with AAh and the left half of
            // byte 2, giving A0h. The remaining bytes of these rows, and all rows from 5 on, are
            // 00h, four green pixels.
            const uint8_t want = y >= 5 || k > 2 ? 0x00 : k < 2 ? 0xAA : 0xA0;
            ASSERT_EQ(vz[24 + y * 32 + k], want) << k << ", " << y;
        }
}

// A white picture of 1 x 1,078,000,000 pixels, as a run-length file of a few
// bytes whose only code ends the picture (every pixel takes entry 0, white):
// each screen row averages more than 16,843,009 rows, whose sums do not fit
// in 32 bits; column 0 is white (yellow, code 1) on every row.
TEST_F(Tool, TallestWhitePictureStaysWhite)
{
    TestBmp p;
    p.bitCount = 8;
    p.compression = kRle8;
    p.width = 1;
    // 1,078,000,000 / 64 is 16,843,750 picture rows for a screen row. Times 255 that is
    // 4,295,156,250, just over the largest 32-bit value 4,294,967,295, so a 32-bit sum would wrap
    // round to nearly nothing and turn white into black.
    p.height = 1078000000;
    p.palette = {0xFFFFFF};
    // States that the table has one entry, in place of the 256 that an 8-bit picture has by
    // default.
    p.clrUsed = 1;
    p.pixelData = {0, 1};
    writeFile(path("tall.bmp"), makeBmp(p));
    const Result r = run("tall.bmp");
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes vz = readFile(path("tall.vz"));
    ASSERT_EQ(vz.size(), 2072u);
    for (uint32_t y = 0; y < 64; y++)
        for (uint32_t x = 0; x < 128; x++)
            ASSERT_EQ(screenPixel(vz.data() + 24, x, y), x == 0 ? 1u : 0u) << x << ", " << y;
}

// Every refusal message is checked in the decoder's own tests; here, that the
// tool ends with status 1 and leaves an existing snapshot as it was.
TEST_F(Tool, RefusedFilesKeepTheOutputUntouched)
{
    const struct {
        const char *what;
        Bytes file;
        std::string message;
    } cases[] = {
        // A file in no format rastik reads: the decoder's line, then what to do.
        {"not a BMP", Bytes(100, 'X'),
         "Not a windows bitmap 'BM'\nin.bmp is in no format rastik reads (BMP, PNG, JPEG and GIF): convert it first, "
         "e.g. convert photo.webp BMP3:- | rastik -l - photo.vz\n"},
        {"width 0", headerOnly(40, 0, 1, 1, 24, 0), "Bitmap size not supported.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path("in.bmp"), c.file);
        writeFile(path("in.vz"), Bytes{'o', 'l', 'd'});
        const Result r = run("in.bmp");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.message);
        // The report stays printed: none for a file that is not a BMP, else all 14 lines.
        const size_t lines = size_t(std::count(r.out.begin(), r.out.end(), '\n'));
        EXPECT_EQ(lines, c.file[0] == 'B' ? 14u : 0u);
        EXPECT_EQ(text(path("in.vz")), "old");
        EXPECT_EQ(files(), (std::set<std::string>{"in.bmp", "in.vz"}));
    }
}

TEST_F(Tool, LargePictureTakesNoMemoryOfItsSize)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
    // 16384 x 16384 pixels would take 768 MiB in memory; the rows go into
    // the reductions as they come, so 200 MB of address space is plenty, and
    // the file that stops after its header is only cut short.
    writeFile(path("huge.bmp"), headerOnly(40, 16384, 16384, 1, 8, 0));
    // Plain and -p runs reduce the picture in different ways, and both have to work within the
    // limit. The end-of-file message is the evidence: the run got past its set-up and as far as
    // asking for pixel data, where a failed allocation would have ended it otherwise.
    for (const char *mode : {"", "-p "}) {
        const Result r = run(std::string(mode) + "huge.bmp", "ulimit -v 200000;");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "unexpected end of file huge.bmp\n");
        EXPECT_EQ(files(), std::set<std::string>{"huge.bmp"});
    }
}

TEST_F(Tool, RefusedHeaderPrintsTheWholeReportFirst)
{
    // Several fields are unusual at once: negative width and height, 2 planes, and compression 1
    // with 16 bits. The expected message names the planes, so the order of the decoder's checks is
    // part of what is tested, and the report must show the raw values, signs included.
    Bytes file = headerOnly(108, -3, -2, 2, 16, 1);
    // Offset 6 holds the two reserved 16-bit words of the file header. The report prints them as
    // one 32-bit number, $00020001.
    putLe32(file, 6, 0x00020001);
    writeFile(path("p.bmp"), file);
    const Result r = run("p.bmp");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "BMP\tbfType          $4D42\n"
              "BMP\tbfReserved      $00020001\n"
              "BMP\tbfOffBits       $00000036\n"
              "BMP\tbiSize          108\n"
              "BMP\tbiWidth         -3\n"
              "BMP\tbiHeight        -2\n"
              "BMP\tbiPlanes        2\n"
              "BMP\tbiBitCount      16\n"
              "BMP\tbiCompression   1\n"
              "BMP\tbiSizeImage     4\n"
              "BMP\tbiXPelsPerMeter 2835\n"
              "BMP\tbiYPelsPerMeter 2835\n"
              "BMP\tbiClrUsed       0\n"
              "BMP\tbiClrImportant  0\n");
    EXPECT_EQ(r.err, "Planes other than 1 not supported.\n");

    // On one pipe the message follows the whole report.
    const std::string command = "cd '" + dir.string() + "' && '" RASTIK_BINARY "' p.bmp 2>&1 | cat >both";
    // With a pipe the console text may sit in a buffer while the error message goes out at once,
    // so the tool has to flush the report before it writes the message. The status tested here is
    // that of cat, the last command of the pipe; the tool's own was checked above.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(text(path("both")), r.out + r.err);
}

TEST_F(Tool, FailingRunsNameTheFileAndLeaveNothingBehind)
{
    const Bytes good = makeBmp(catPicture());
    writeFile(path("good.bmp"), good);
    writeFile(path("empty.bmp"), Bytes{});
    // One byte short: the header and palette are whole, and the run can only fail at the very end
    // of the pixel data.
    writeFile(path("short.bmp"), Bytes(good.begin(), good.end() - 1));
    // 60 bytes reach past the 54 bytes of the two headers but stop inside the palette, which ends
    // at 118. The expected output for this file holds the whole report, so it has to be printed
    // before the palette is read.
    writeFile(path("header.bmp"), Bytes(good.begin(), good.begin() + 60));
    // A folder can be opened for reading but not read, hence "cannot read" for this one and
    // "cannot open" for a missing file. The folder taken.vz stands in the way of an output of that
    // name.
    fs::create_directory(path("folder.bmp"));
    fs::create_directory(path("taken.vz"));
    const std::string report = kFourBitReport;
    // The out column shows how far a run gets: nothing when the header cannot be read, the report
    // once it has been, the re-sampling line before the output is created, and the load address
    // line only after that. "ulimit -f 2" allows two blocks, at most 2,048 bytes, less than the
    // 2,072 of the snapshot. Passing that limit raises a signal that ends a process by default, so
    // status 1 with a message needs the write to return an error instead.
    const struct {
        std::string arguments, shell, out, err;
    } cases[] = {
        {"missing.bmp", "", "", "cannot open missing.bmp: No such file or directory\n"},
        {"missing", "", "", "cannot open missing.bmp: No such file or directory\n"},
        {"folder.bmp x", "", "", "cannot read folder.bmp: Is a directory\n"},
        {"empty.bmp", "", "", "unexpected end of file empty.bmp\n"},
        {"header.bmp", "", report, "unexpected end of file header.bmp\n"},
        {"short.bmp", "", report, "unexpected end of file short.bmp\n"},
        {"good.bmp nowhere/out.vz", "", report + "re-sampling to 128x64 pixels\n",
         "cannot create nowhere/out.vz: No such file or directory\n"},
        {"good.bmp taken", "", report + "re-sampling to 128x64 pixels\n", "cannot create taken.vz: Is a directory\n"},
        {"good.bmp big", "ulimit -f 2;", report + "re-sampling to 128x64 pixels\nload address $7D00\n",
         "cannot write big.vz: File too large\n"},
    };
    // Taken once, after the inputs and the two folders exist. As each run must leave the folder
    // unchanged, the same set serves all cases.
    const std::set<std::string> before = files();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const Result r = run(c.arguments, c.shell);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(files(), before);
    }
}

TEST_F(Tool, OutputIsReplacedWholeWithItsPermissions)
{
    writeFile(path("pic.bmp"), makeBmp(catPicture()));
    // Longer than the new snapshot, so bytes of the old file left at the end would show in the
    // size.
    writeFile(path("pic.vz"), Bytes(5000, 0x55));
    chmod(path("pic.vz").c_str(), 0640);
    ASSERT_EQ(run("pic.bmp").status, 0);
    EXPECT_EQ(readFile(path("pic.vz")).size(), 2072u);
    struct stat st;
    ASSERT_EQ(stat(path("pic.vz").c_str(), &st), 0);
    // The mask 07777 drops the file type and keeps the permission bits. The old file's 0640 must
    // survive even if the snapshot is first written to a new file, which would start with the mode
    // given by the umask.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A new file gets the mode that the umask gives.
    ASSERT_EQ(run("pic.bmp new.vz", "umask 027;").status, 0);
    ASSERT_EQ(stat(path("new.vz").c_str(), &st), 0);
    // 0666 with the bits of 027 taken away is 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(files(), (std::set<std::string>{"pic.bmp", "pic.vz", "new.vz"}));
}

TEST_F(Tool, ReadOnlyOutputIsKept)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    writeFile(path("pic.bmp"), makeBmp(catPicture()));
    writeFile(path("pic.vz"), Bytes{'o', 'l', 'd'});
    chmod(path("pic.vz").c_str(), 0444);
    const Result r = run("pic.bmp");
    EXPECT_EQ(r.status, 1);
    // Replacing a file by a rename needs only a writable folder, which this is, so the refusal has
    // to come from the permissions of the file itself.
    EXPECT_EQ(r.err, "cannot create pic.vz: Permission denied\n");
    EXPECT_EQ(text(path("pic.vz")), "old");
    EXPECT_EQ(files(), (std::set<std::string>{"pic.bmp", "pic.vz"}));
}

TEST_F(Tool, OutputThatNamesTheInputIsRefused)
{
    const Bytes picture = makeBmp(catPicture());
    writeFile(path("pic.vz"), picture);
    fs::create_symlink("pic.vz", path("link.vz"));
    // Four ways to reach one file: the default output name equal to the input, the same through a
    // link, an output link that points to the input, and the input on standard input. The names
    // differ in the last two, so comparing names is not enough; the tool has to compare the files
    // behind them.
    for (const char *arguments : {"pic.vz", "link.vz", "pic.vz link", "- pic < pic.vz"}) {
        SCOPED_TRACE(arguments);
        const Result r = run(arguments);
        EXPECT_EQ(r.status, 1);
        // Empty output means that the refusal comes before the report, so before anything could be
        // written.
        EXPECT_EQ(r.out, "");
        // rfind with position 0 tests only for a match at the start of the text.
        EXPECT_EQ(r.err.rfind("will not overwrite the input ", 0), 0u) << r.err;
        EXPECT_EQ(readFile(path("pic.vz")), picture);
        EXPECT_EQ(files(), (std::set<std::string>{"pic.vz", "link.vz"}));
    }
    // The message gives the output name as the tool formed it: link.vz for "pic.vz link", not the
    // file that the link leads to.
    EXPECT_EQ(run("pic.vz").err, "will not overwrite the input pic.vz\n");
    EXPECT_EQ(run("pic.vz link").err, "will not overwrite the input link.vz\n");
}

TEST_F(Tool, NameMadeForTheSnapshotThatHoldsAPictureIsRefused)
{
    // The name rastik makes (the input's with .vz, a folder's entry) is
    // looked at as a typed one is: a picture there is kept, before any work;
    // and a sheet is never written onto the snapshot's own name or "-".
    const Bytes picture = makeBmp(catPicture());
    writeFile(path("pic.bmp"), picture);
    writeFile(path("cat.bmp"), picture);
    writeFile(path("pic.vz"), picture);
    fs::create_directory(path("vz"));
    writeFile(path("vz/cat.vz"), picture);
    const struct {
        const char *arguments, *err;
    } cases[] = {
        {"-l pic.bmp", "pic.vz is a picture, not an output name\n"},
        {"-l cat.bmp pic", "pic.vz is a picture, not an output name\n"},
        {"-l - pic < cat.bmp", "pic.vz is a picture, not an output name\n"},
        {"-q -l cat.bmp vz/", "vz/cat.vz is a picture, not an output name\n"},
        {"-p -l -eout.vz cat.bmp out.vz", "-e names the snapshot's own file out.vz: give the sheet a name of its own\n"},
        {"-p -l -e- cat.bmp out.vz", "-e writes the sheet to a file: give its name (e.g. -esheet.png)\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const Result r = run(c.arguments);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(readFile(path("pic.vz")), picture);
        EXPECT_EQ(readFile(path("vz/cat.vz")), picture);
        EXPECT_FALSE(fs::exists(path("out.vz")));
        EXPECT_FALSE(fs::exists(path("-")));
    }
}

TEST_F(Tool, SnapshotGivenAsThePictureSaysWhichProgramsTakeIt)
{
    writeFile(path("pic.bmp"), makeBmp(catPicture()));
    ASSERT_EQ(run("-q -l pic.bmp").status, 0);
    const Result r = run("pic.vz again.vz");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Not a windows bitmap 'BM'\npic.vz is a snapshot, not a picture: vzview shows it, vztape records it\n");
    EXPECT_FALSE(fs::exists(path("again.vz")));
}

TEST_F(Tool, SymbolicLinkOutputIsWrittenThrough)
{
    writeFile(path("pic.bmp"), makeBmp(catPicture()));
    fs::create_directory(path("store"));
    writeFile(path("store/old.vz"), Bytes{'o', 'l', 'd'});
    fs::create_symlink("store/old.vz", path("pic.vz"));
    ASSERT_EQ(run("pic.bmp").status, 0);
    // The link must still be there and point to the same place. A finished file renamed over
    // pic.vz would replace the link and leave store/old.vz as it was.
    EXPECT_TRUE(fs::is_symlink(path("pic.vz")));
    EXPECT_EQ(fs::read_symlink(path("pic.vz")), "store/old.vz");
    const Bytes vz = readFile(path("store/old.vz"));
    ASSERT_EQ(vz.size(), 2072u);
    EXPECT_EQ(Bytes(vz.begin() + 24, vz.end()), screenImage());
    // files() names only the top level, so store stands for itself and its contents do not appear.
    EXPECT_EQ(files(), (std::set<std::string>{"pic.bmp", "pic.vz", "store"}));
}

TEST_F(Tool, PipesForInputAndOutput)
{
    const Bytes picture = makeBmp(catPicture());
    writeFile(path("cat.bmp"), picture);
    const std::string console = std::string(kFourBitReport) + "re-sampling to 128x64 pixels\nload address $7D00\n";

    // From standard input to a named snapshot: the name field comes from it.
    Result r = run("-l - photos/cat.x < cat.bmp", "mkdir photos;");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, console);
    Bytes vz = readFile(path("photos/cat.vz"));
    ASSERT_EQ(vz.size(), 2097u);
    EXPECT_EQ(Bytes(vz.begin(), vz.begin() + 24), snapshotHeader("CAT"));

    // To standard output: the console goes to standard error, the snapshot
    // alone to standard output.
    for (const char *arguments : {"cat.bmp -", "- < cat.bmp", "- - < cat.bmp"}) {
        SCOPED_TRACE(arguments);
        r = run(arguments);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, console + kNoLoaderNote);
        ASSERT_EQ(r.out.size(), 2072u);
        const Bytes out(r.out.begin(), r.out.end());
        const bool fromFile = arguments[0] == 'c';
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 24), snapshotHeader(fromFile ? "CAT" : ""));
        EXPECT_EQ(Bytes(out.begin() + 24, out.end()), screenImage());
    }
    EXPECT_EQ(files(), (std::set<std::string>{"cat.bmp", "photos"}));

    // A short file on standard input is named as such.
    writeFile(path("short.bmp"), Bytes(picture.begin(), picture.begin() + 100));
    r = run("- out < short.bmp");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "unexpected end of file standard input\n");
}

TEST_F(Tool, StandardOutputThatCannotBeWrittenIsAnError)
{
    writeFile(path("cat.bmp"), makeBmp(catPicture()));
    for (const char *arguments : {"cat.bmp", "cat.bmp -"}) {
        SCOPED_TRACE(arguments);
        // /dev/full accepts an open and fails writes with "no space left". The command is built by
        // hand because standard output has to go there and only standard error is kept, in err.
        // With "cat.bmp" it is the console text that fails, with "cat.bmp -" the snapshot.
        const std::string command = "cd '" + dir.string() + "' && '" RASTIK_BINARY "' " + arguments +
                                    " >/dev/full 2>err";
        const int raw = std::system(command.c_str());
        // A process ended by a signal has no exit status; -1 keeps a crash from passing as the
        // expected 1.
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
        const std::string err = text(path("err"));
        const std::string message = "cannot write standard output: No space left on device\n";
        ASSERT_GE(err.size(), message.size());
        // Only the end is compared, since in the second run the console text comes before the
        // message on standard error.
        EXPECT_EQ(err.substr(err.size() - message.size()), message);
    }
    // The snapshot, complete before the report failed, stays.
    EXPECT_EQ(readFile(path("cat.vz")).size(), 2072u);
}

TEST_F(Tool, PadBitsAreNotPicture)
{
    // 100 x 64 at 1 bit: a row holds 128 bits, the last 28 pad. The picture
    // is red (entry 1); entry 0 is blue, which only the pad bits would show.
    TestBmp p;
    p.width = 100;
    p.bitCount = 1;
    p.palette = {0x0000F0, 0xF00000};
    p.pixel = [](int, int) { return 1u; };
    Bytes file = makeBmp(p);
    writeFile(path("narrow.bmp"), file);
    const Result r = run("narrow.bmp");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("re-sampling to 128x64 pixels\n"), std::string::npos);
    const Bytes vz = readFile(path("narrow.vz"));
    ASSERT_EQ(vz.size(), 2072u);
    // Red is code 3, and the columns beyond the picture are green, code 0. Pad bits taken for
    // pixels would put blue, code 2, into columns 100 to 127.
    for (uint32_t y = 0; y < 64; y++)
        for (uint32_t x = 0; x < 128; x++)
            ASSERT_EQ(screenPixel(vz.data() + 24, x, y), x < 100 ? 3u : 0u) << x << ", " << y;
}

TEST_F(Tool, UsageAndArgumentErrors)
{
    Result r = run("");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("usage: rastik [options] filename<.bmp> [outfile.vz]\n", 0), 0u);
    r = run("-l");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("usage: rastik [options] filename<.bmp> [outfile.vz]\n", 0), 0u);
    r = run("-x pic.bmp");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "unknown option -x\n");
    r = run("-bFFFF -l pic.bmp");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "load address -bFFFF out of range\nthe block of 2073 bytes must end by FFFFh: -bF7E7 is the highest load address for it\n");
    EXPECT_EQ(files(), std::set<std::string>{});
    writeFile(path("pic.bmp"), makeBmp(TestBmp{}));
    r = run("-b77FF -l pic.bmp");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "load address -b77FF is below RAM (7800h)\n");
    EXPECT_EQ(files(), std::set<std::string>{"pic.bmp"});
}

// A block that a load would damage is written, with a line for each way
// after the load address line: BASIC's area below 7AE8h by tape, the stack
// above 8FAAh (B7AAh) by tape, the memory above 8FFFh (B7FFh) of a VZ200
// (VZ300). Each edge from both sides.
TEST_F(Tool, BlockALoadWouldDamageIsWrittenWithItsLines)
{
    writeFile(path("pic.bmp"), makeBmp(TestBmp{}));
    const std::string basic = "loaded from tape, BASIC's area 7800h-7AE7h overwrites its bytes ";
    const std::string basicEnd = ": start it at 7AE8h or above\n";
    const std::string stack200 = "loaded from tape on a VZ200 with 8 KB, BASIC's stack at 8FABh-8FFFh overwrites its bytes ";
    const std::string stack200End = ": end it at 8FAAh or below\n";
    const std::string stack300 = "loaded from tape on a VZ300 with 16 KB, BASIC's stack at B7ABh-B7FFh overwrites its bytes ";
    const std::string stack300End = ": end it at B7AAh or below\n";
    const std::string beyond200 = " are beyond the memory of a VZ200 with 8 KB (up to 8FFFh)\n";
    const std::string beyond300 = " are beyond the memory of a VZ300 with 16 KB (up to B7FFh)\n";
    const struct {
        const char *arguments;
        std::string lines; // after the load address line
        size_t size;
    } cases[] = {
        {"-l -b7800", basic + "7800h-7AE7h" + basicEnd, 2097},
        {"-l -b7AE7", basic + "7AE7h-7AE7h" + basicEnd, 2097},
        {"-l -b7AE8", "", 2097},
        {"-b7000", "", 2072},                       // video memory alone
        {"-b7001", basic + "7800h-7800h" + basicEnd, 2072},
        {"-l -b8792", "", 2097},                    // last byte 8FAAh
        {"-l -b8793", stack200 + "8FABh-8FABh" + stack200End, 2097},
        {"-l -b87E7", stack200 + "8FABh-8FFFh" + stack200End, 2097},
        {"-l -b87E8", "its bytes 9000h-9000h" + beyond200, 2097},
        {"-t -l -b8D92", "", 561},
        {"-t -l -b8D93", stack200 + "8FABh-8FABh" + stack200End, 561},
        {"-t -b8DAB", "", 536},
        {"-t -b8DAC", stack200 + "8FABh-8FABh" + stack200End, 536},
        {"-w -b874E", "", 2165},                    // the waiting loader's 93 bytes
        {"-w -b874F", stack200 + "8FABh-8FABh" + stack200End, 2165},
        {"-w -t -b8D4E", "", 629},
        {"-l -bAF92", "its bytes AF92h-B7AAh" + beyond200, 2097},
        {"-l -bAF93", "its bytes AF93h-B7ABh" + beyond200 + stack300 + "B7ABh-B7ABh" + stack300End, 2097},
        {"-l -bAFE8", "its bytes AFE8h-B800h" + beyond200 + "its bytes B800h-B800h" + beyond300, 2097},
        {"-l -bF7E7", "its bytes F7E7h-FFFFh" + beyond200 + "its bytes F7E7h-FFFFh" + beyond300, 2097},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const Result r = run(std::string(c.arguments) + " pic.bmp");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string address = std::string("load address $") + (std::strrchr(c.arguments, 'b') + 1) + "\n";
        const std::string lines = address + c.lines;
        ASSERT_GE(r.out.size(), lines.size());
        EXPECT_EQ(r.out.substr(r.out.size() - lines.size()), lines);
        EXPECT_EQ(readFile(path("pic.vz")).size(), c.size);
    }
    // In a quiet run the lines stay; writing to standard output, they go
    // with the console text to standard error.
    const Result quiet = run("-q -b8801 pic.bmp");
    EXPECT_EQ(quiet.out, "its bytes 9000h-9000h" + beyond200);
    const Result r = run("-b8801 pic.bmp -");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string lines = "load address $8801\nits bytes 9000h-9000h" + beyond200 + kNoLoaderNote;
    ASSERT_GE(r.err.size(), lines.size());
    EXPECT_EQ(r.err.substr(r.err.size() - lines.size()), lines);
    EXPECT_EQ(r.out.size(), 2072u);
}

// The FNV-1a hash of a file's bytes.
uint64_t fnv1a(const Bytes &bytes)
{
    // The standard 64-bit start value, which is also the result for no bytes at all. The product
    // is meant to wrap modulo 2^64, which unsigned arithmetic guarantees.
    uint64_t hash = 0xCBF29CE484222325u;
    for (uint8_t b : bytes)
        hash = (hash ^ b) * 0x100000001B3u;
    return hash;
}

// Without a picture-mode option rastik writes what it always wrote: the
// sample picture's snapshot and console text as the converter gave them
// before the picture modes came (hash and text recorded then), but for the
// loader, which now halts instead of jumping into the ROM.
TEST_F(Tool, DefaultModeWritesTheSampleAsBefore)
{
    // Copied so that the snapshot, which is written beside its input by default, lands in the
    // scratch folder and not among the samples.
    fs::copy_file(RASTIK_SAMPLES "/sunset.bmp", path("sunset.bmp"));
    const Result r = run("-l sunset.bmp");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "BMP\tbfType          $4D42\n"
                     "BMP\tbfReserved      $00000000\n"
                     "BMP\tbfOffBits       $00000436\n"
                     "BMP\tbiSize          40\n"
                     "BMP\tbiWidth         256\n"
                     "BMP\tbiHeight        192\n"
                     "BMP\tbiPlanes        1\n"
                     "BMP\tbiBitCount      8\n"
                     "BMP\tbiCompression   0\n"
                     "BMP\tbiSizeImage     49152\n"
                     "BMP\tbiXPelsPerMeter 2835\n"
                     "BMP\tbiYPelsPerMeter 2835\n"
                     "BMP\tbiClrUsed       256\n"
                     "BMP\tbiClrImportant  0\n"
                     "re-sampling to 128x64 pixels\n"
                     "load address $7D00\n");
    Bytes vz = readFile(path("sunset.vz"));
    ASSERT_EQ(vz.size(), 2097u);
    // Check the loader first, since the next step overwrites it. Putting the recorded one in its
    // place makes the rest comparable with the old hash; this works only while it fits the same 25
    // bytes and so touches no screen byte.
    EXPECT_EQ(Bytes(vz.begin() + 24, vz.begin() + 49), kLoaderAt7D00);
    std::copy(kJumpingLoaderAt7D00.begin(), kJumpingLoaderAt7D00.end(), vz.begin() + 24);
    EXPECT_EQ(fnv1a(vz), 0x3DC89A51408E17D4u);
}

TEST_F(Tool, PictureModesSayWhatTheSnapshotHolds)
{
    writeFile(path("cat.bmp"), makeBmp(catPicture()));
    const std::string head = std::string(kFourBitReport) + "re-sampling to 128x64 pixels\n";
    const std::string note0 = "colour set 0 is not kept in a snapshot without the loader (-l)\n";
    const std::string note1 = "colour set 1 is not kept in a snapshot without the loader (-l)\n";
    const struct {
        std::string arguments;
        std::string lines; // after the report and the re-sampling line; "*" stands for the -p line
        size_t size;
        uint8_t orOperand; // of the loader, when there is one
    } cases[] = {
        {"-c0 -l", "load address $7D00\n", 2097, 0x08},
        {"-c1 -l", "load address $7D00\n", 2097, 0x18},
        {"-c1", note1 + "load address $7D00\n", 2072, 0},
        {"-dordered", note0 + "load address $7D00\n", 2072, 0},
        {"-afit -l", "load address $7D00\n", 2097, 0x08},
        {"-p -c1 -l", "*load address $7D00\n", 2097, 0x18},
        {"-p -c0", "*" + note0 + "load address $7D00\n", 2072, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        const Result r = run(c.arguments + " cat.bmp");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.size == 2072 ? kNoLoaderNote : "");
        ASSERT_EQ(r.out.substr(0, head.size()), head);
        std::string rest = r.out.substr(head.size());
        if (c.lines[0] == '*') { // one line saying what -p chose
            const std::string set = c.arguments.find("-c1") != std::string::npos ? "1" : "0";
            const size_t end = rest.find('\n');
            ASSERT_NE(end, std::string::npos);
            const std::string line = rest.substr(0, end);
            EXPECT_EQ(line.rfind("best picture: colour set " + set + " (", 0), 0u) << line;
            EXPECT_NE(line.find(", dither "), std::string::npos) << line;
            EXPECT_NE(line.find(", colour difference "), std::string::npos) << line;
            EXPECT_NE(line.find(", structure "), std::string::npos) << line;
            rest = rest.substr(end + 1);
            EXPECT_EQ(rest, c.lines.substr(1));
        } else {
            EXPECT_EQ(rest, c.lines);
        }
        const Bytes vz = readFile(path("cat.vz"));
        ASSERT_EQ(vz.size(), c.size);
        if (c.size == 2097) {
            EXPECT_EQ(vz[24 + kLoaderOrOperand], c.orOperand);
        }
    }
}

TEST_F(Tool, BestPictureChoosesTheSetOfThePicturesColours)
{
    // A picture in set 1's colours is best shown by set 1, one in set 0's by
    // set 0; the loader selects the set that -p chose.
    for (unsigned set = 0; set < 2; set++) {
        SCOPED_TRACE(set);
        // First index the colour set, second the screen code.
        const uint32_t colours[2][4] = {{0x30D200, 0xC1E500, 0x4C3AB4, 0x9A3236},
                                        {0xBFC8AD, 0x41AF71, 0xC84EF0, 0xD47F00}};
        TestBmp p;
        p.width = 256, p.height = 192;
        // Even blocks of 2 x 3 picture pixels, 128 x 64 of them, with no row left over as in
        // catPicture. Each screen pixel gets one pure colour, so the exact codes can be expected
        // back.
        p.pixel = [&](int x, int y) { return colours[set][screenCode(x / 2, y / 3)]; };
        writeFile(path("pic.bmp"), makeBmp(p));
        const Result r = run("-p -l pic.bmp");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("best picture: colour set " + std::to_string(set) + " "), std::string::npos) << r.out;
        const Bytes vz = readFile(path("pic.vz"));
        ASSERT_EQ(vz.size(), 2097u);
        EXPECT_EQ(vz[24 + kLoaderOrOperand], set == 1 ? 0x18 : 0x08);
        // The screen starts at 24 + 25 = 49 because of the loader. The codes must match in full:
        // choosing the right set but mixing up its colours would fail here.
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 128; x++)
                ASSERT_EQ(screenPixel(vz.data() + 49, x, y), screenCode(x, y)) << x << ", " << y;
    }
}

TEST_F(Tool, TextBlocksAndTheirLines)
{
    // A dark picture: -p takes the text screen and says so; -v adds a line
    // for every screen tried before it. -t alone prints no line of its own.
    TestBmp night;
    night.width = 160, night.height = 120;
    // About one pixel in 61 is bright, the rest nearly black. The graphics sets have no black to
    // offer, so the text screen with its black ground comes closest.
    night.pixel = [](int x, int y) { return (x * 7 + y * 13) % 61 == 0 ? 0xE0E0C0u : 0x040404u; };
    writeFile(path("night.bmp"), makeBmp(night));
    Result r = run("-p -v -l night.bmp");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nbest picture: text blocks (eight colours on black), colour difference "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("colour set 0 is not kept"), std::string::npos);
    size_t tried = 0;
    // The search goes on one character after the last hit. The line end in the pattern makes sure
    // that only lines beginning with "tried: " are counted.
    for (size_t at = r.out.find("\ntried: "); at != std::string::npos; at = r.out.find("\ntried: ", at + 1))
        tried++;
    EXPECT_EQ(tried, 8u) << r.out;
    EXPECT_NE(r.out.find("\ntried: text blocks (eight colours on black) (lightness weight "), std::string::npos);
    const Bytes best = readFile(path("night.vz"));
    ASSERT_EQ(best.size(), 561u);
    // F6h is the Z80 instruction OR with a constant, and the byte after it is that constant. For
    // the text screen it is 0, where the graphics runs have 08h or 18h.
    EXPECT_EQ(best[24 + 6], 0xF6);
    EXPECT_EQ(best[24 + 7], 0x00);

    r = run("-t night.bmp");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(r.out.find("re-sampling")), "re-sampling to 128x64 pixels\nload address $7D00\n");
    const Bytes bare = readFile(path("night.vz"));
    ASSERT_EQ(bare.size(), 536u);
    // For this picture -t alone must give the same 512 bytes that -p settled on. They start at 24
    // without the loader and at 49 with it.
    EXPECT_EQ(Bytes(bare.begin() + 24, bare.end()), Bytes(best.begin() + 49, best.end()));
    // Bit 7 marks a block character; a byte without it would show as a letter or sign on the text
    // screen.
    for (size_t i = 24; i < bare.size(); i++)
        ASSERT_EQ(bare[i] & 0x80, 0x80) << i;

    // A bright picture stays on the graphics screen; without -v, one line.
    writeFile(path("cat.bmp"), makeBmp(catPicture()));
    r = run("-p -l cat.bmp");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nbest picture: colour set "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("tried: "), std::string::npos);
    EXPECT_EQ(readFile(path("cat.vz")).size(), 2097u);
}

// Inputs that once crashed or misbehaved: each converts or is refused, and a
// refused one leaves no file behind.
TEST_F(Tool, RegressionInputs)
{
    // Counts the pictures found, so that a folder without any is reported as skipped and not as
    // passed.
    size_t inputs = 0;
    for (const auto &entry : fs::directory_iterator(RASTIK_REGRESSIONS)) {
        if (entry.path().extension() != ".bmp")
            continue;
        inputs++;
        SCOPED_TRACE(entry.path().filename().string());
        // Every input gets the same name, which keeps the expected names simple; the copy of the
        // round before is overwritten.
        fs::copy_file(entry.path(), path("in.bmp"), fs::copy_options::overwrite_existing);
        const Result r = run("in.bmp");
        // Converting and refusing are both fine here, but a crash or any other status is not. The
        // two checks below then tie the outcome together: a snapshot and no message with status 0,
        // a message and no snapshot with status 1.
        ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status;
        EXPECT_EQ(files().count("in.vz"), r.status == 0 ? 1u : 0u);
        EXPECT_EQ(r.err.empty(), r.status == 0);
        // Without this a snapshot from one input would still be there when the next is refused.
        // Removing a file that does not exist is no error.
        fs::remove(path("in.vz"));
    }
    if (inputs == 0)
        GTEST_SKIP() << "no regression inputs in " RASTIK_REGRESSIONS;
}

} // namespace

namespace {

// Pictures of several shapes and kinds for the tests that compare runs.
std::vector<TestBmp> pictureTable()
{
    std::vector<TestBmp> pictures(3);
    pictures[0] = catPicture();
    pictures[1].width = 300; // wide, colourful
    pictures[1].height = 100;
    pictures[1].pixel = [](int x, int y) { return uint32_t(x * 255 / 299) << 16 | uint32_t(y * 2) << 8 | 0x40u; };
    pictures[2].width = 50; // a small portrait, enlarged
    pictures[2].height = 90;
    pictures[2].pixel = [](int x, int y) { return (x * 5 + y * 3) % 256 * 0x010101u ^ (y < 30 ? 0xC02000u : 0); };
    return pictures;
}

} // namespace

TEST_F(Tool, NeutralControlsGiveEveryByteAsBefore)
{
    const char *const modes[] = {"", "-afit", "-acrop", "-c1", "-c0 -do", "-ds -afit", "-p", "-t", "-dd -acrop"};
    const std::vector<TestBmp> pictures = pictureTable();
    for (size_t i = 0; i < pictures.size(); i++) {
        writeFile(path("pic.bmp"), makeBmp(pictures[i]));
        for (const char *mode : modes) {
            SCOPED_TRACE(testing::Message() << "picture " << i << ", mode '" << mode << "'");
            const Result plain = run(std::string("-q -l ") + mode + " pic.bmp plain.vz");
            ASSERT_EQ(plain.status, 0) << plain.err;
            const Result neutral = run(std::string("-q -l -astretch-middle -g1 -n1.0 -i0 -s1 ") + mode + " pic.bmp neutral.vz");
            ASSERT_EQ(neutral.status, 0) << neutral.err;
            EXPECT_EQ(neutral.out, plain.out);
            EXPECT_EQ(readFile(path("neutral.vz")), readFile(path("plain.vz")));
            const Result grey = run(std::string("-q -l -s0 ") + mode + " pic.bmp grey.vz");
            ASSERT_EQ(grey.status, 0) << grey.err;
            if (i == 1) { // a colourful picture made grey is another screen
                EXPECT_NE(readFile(path("grey.vz")), readFile(path("plain.vz")));
            }
        }
    }
}

TEST_F(Tool, SheetHoldsEveryScreenTried)
{
    const std::vector<TestBmp> pictures = pictureTable();
    writeFile(path("pic.bmp"), makeBmp(pictures[1]));
    const char *const modes[] = {"-p", "-p -c1", "-p -t", "-p -ds"};
    for (const char *mode : modes) {
        SCOPED_TRACE(mode);
        const Result r = run(std::string("-v ") + mode + " -esheet.png pic.bmp");
        ASSERT_EQ(r.status, 0) << r.err;
        unsigned tried = 0;
        for (size_t at = r.out.find("tried: "); at != std::string::npos; at = r.out.find("tried: ", at + 1))
            tried++;
        EXPECT_NE(r.out.find("sheet of " + std::to_string(tried) + " screens written to sheet.png\n"),
                  std::string::npos)
            << r.out;
        // The PNG's size: rows of four cells, each the screen at 4:3 over
        // its three label lines.
        const Bytes png = readFile(path("sheet.png"));
        ASSERT_GT(png.size(), 24u);
        auto be32 = [&](size_t at) {
            return uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
        };
        const uint32_t columns = std::min(tried, 4u), rows = (tried + 3) / 4;
        EXPECT_EQ(be32(16), 8 + columns * (256 + 8));
        EXPECT_EQ(be32(20), 8 + rows * (192 + 32 + 8));
    }
    // A sheet that cannot be written fails the run before the snapshot.
    fs::remove(path("pic.vz"));
    const Result r = run("-p -enone/sheet.png pic.bmp");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cannot create none/sheet.png: No such file or directory\n");
    EXPECT_FALSE(fs::exists(path("pic.vz")));
    // The runs above replaced the sheet each time; a picture or any other
    // file under the sheet's name is kept, before any work.
    const Bytes photo = makeBmp(pictures[0]);
    writeFile(path("photo.png"), photo);
    writeFile(path("notes.png"), Bytes{'n', 'o', 't', 'e', 's'});
    for (const char *kept : {"photo.png", "notes.png"}) {
        SCOPED_TRACE(kept);
        const Result refused = run(std::string("-p -e") + kept + " pic.bmp");
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, std::string(kept) + " is not a sheet, not an output name\n");
        EXPECT_FALSE(fs::exists(path("pic.vz")));
    }
    EXPECT_EQ(readFile(path("photo.png")), photo);
    fs::create_directory(path("out"));
    const Result folder = run("-p -esheet.png pic.bmp pic.bmp out");
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "-e writes the sheet of one picture: convert them one at a time\n");
}
