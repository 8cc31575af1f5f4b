// The built tool on PNG, JPEG and GIF files: each gives the screen that a
// BMP of its pixels gives, transparency over the screen's background or
// -k's colour, through a pipe too; cut and broken files end with a message
// and status 1, and no snapshot.
#include "vz/vz_screen.h"
#include "vz/vz_text.h"

#include "picture_writers.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Each test makes small pictures in a scratch folder, runs the built program on them and looks at
// what comes out: the snapshot, the report, the messages and the exit status. Snapshots are not
// held against stored ones. One function of the place gives the pixels both of the picture under
// test and of a plain BMP, and the two snapshots must agree. For transparent pictures the test
// does the blending itself and puts the result in the BMP. Snapshots carry a name, so the two
// files share a stem, or the comparison starts after the name.
class Formats : public ScratchFolder {
  protected:
    // The arguments are one string that a shell has to read: the pipe test puts a redirection and
    // a pipeline in it.
    Result run(const std::string &arguments, const std::string &shell = "")
    {
        return runProgram(RASTIK_BINARY, arguments, shell);
    }

    // The snapshot that rastik makes of name with options; empty on failure.
    Bytes convert(const std::string &options, const std::string &name)
    {
        const Result r = run(options + " " + name + " out.vz");
        // A fatal assertion needs a function that returns void, so a failed run is recorded here
        // and the caller still gets its bytes.
        EXPECT_EQ(r.status, 0) << r.err;
        const Bytes snapshot = readFile(path("out.vz"));
        // Removed so that a later run that writes nothing cannot pass with this run's snapshot.
        fs::remove(path("out.vz"));
        return snapshot;
    }
};

// Gives 0xRRGGBB, the form the pixel functions use: {0xF0, 0xF0, 0x00} becomes 0xF0F000. The bytes
// are widened before they are shifted.
uint32_t rgbOf(const uint8_t colour[3]) { return uint32_t(colour[0]) << 16 | uint32_t(colour[1]) << 8 | colour[2]; }

// A 24-bit BMP of the same pixels.
Bytes twinBmp(int width, int height, std::function<uint32_t(int, int)> pixel)
{
    TestBmp b;
    b.width = width, b.height = height, b.bitCount = 24;
    b.pixel = std::move(pixel);
    return makeBmp(b);
}

// 200 x 100 RGBA: colour bands, alpha from clear to opaque across.
TestPng bandsWithAlpha()
{
    TestPng p;
    p.width = 200, p.height = 100, p.colourType = 6;
    p.sample = [](uint32_t x, uint32_t y, unsigned c) -> uint16_t {
        // Alpha goes in three steps: columns 0 to 49 are clear, 50 to 99 half covered at 128, and
        // 100 to 199 opaque. The first two depend on the background, the last does not.
        if (c == 3)
            return uint16_t(x < 50 ? 0 : x < 100 ? 128 : 255);
        // In each band of 10 rows one channel is 230 and the other two are 20: red in rows 0 to 9,
        // blue in 10 to 19, green in 20 to 29, and so on again.
        return uint16_t((y / 10 + c) % 3 == 0 ? 230 : 20);
    };
    return p;
}

// The colour that the opaque twin must have at (x, y). It takes its samples from bandsWithAlpha
// itself, so a change to that picture carries over to the twin.
uint32_t bandsColour(int x, int y, uint32_t background)
{
    const TestPng p = bandsWithAlpha();
    const uint32_t rgb = uint32_t(p.sample(x, y, 0)) << 16 | uint32_t(p.sample(x, y, 1)) << 8 | p.sample(x, y, 2);
    return over(rgb, p.sample(x, y, 3), background);
}

TEST_F(Formats, TransparentPngGivesTheScreenOfItsPixelsOverTheBackground)
{
    // PNG and BMP are both called a: the snapshot holds the input's name, and the comparison below
    // takes in the whole file.
    writeFile(path("a.png"), makePng(bandsWithAlpha()));
    // With no -k the background is the first colour of the table in use, which -c1, -ddiffuse and
    // -t each change. The case with -c1 and -k together shows that -k wins. The hex digits come in
    // both cases.
    const struct {
        const char *options;
        uint32_t background;
    } cases[] = {
        {"", rgbOf(VzColourTable[0])},
        {"-k0000F0", 0x0000F0},
        {"-kf0f000", 0xF0F000},
        {"-c1", rgbOf(VzMeasuredColours[1][0])},
        {"-ddiffuse", rgbOf(VzMeasuredColours[0][0])},
        {"-c1 -k000000", 0x000000},
        {"-t", rgbOf(VzTextBlack)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.options);
        // Written anew for each case, since the background is already mixed into its pixels; the
        // PNG stays the same throughout.
        writeFile(path("a.bmp"), twinBmp(200, 100, [&](int x, int y) { return bandsColour(x, y, c.background); }));
        const Bytes fromPng = convert(std::string("-l ") + c.options, "a.png");
        // Two failed conversions would both be empty and so compare equal.
        ASSERT_FALSE(fromPng.empty());
        EXPECT_EQ(fromPng, convert(std::string("-l ") + c.options, "a.bmp"));
    }
}

TEST_F(Formats, ReportOfEachFormat)
{
    TestPng png;
    // Already 128 x 64, so this report has no re-sampling line, as the two below have.
    png.width = 128, png.height = 64;
    png.sample = [](uint32_t x, uint32_t, unsigned) { return uint16_t(x); };
    writeFile(path("a.png"), makePng(png));
    Result r = run("a.png");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "PNG\twidth           128\n"
                     "PNG\theight          64\n"
                     "PNG\tcolour type     2 (RGB)\n"
                     "PNG\tbit depth       8\n"
                     "PNG\tinterlace       none\n"
                     "PNG\ttransparency    none\n"
                     "load address $7D00\n");
    TestJpeg jpeg;
    // Orientation 8 turns the picture to 16 x 4000, yet the report gives the stored 4000 x 16. The
    // scale stays 1/1 because the short side is far below the view, however long the other is.
    jpeg.width = 4000, jpeg.height = 16, jpeg.orientation = 8, jpeg.quality = 50;
    jpeg.pixel = [](uint32_t x, uint32_t) { return x % 256; };
    writeFile(path("b.jpg"), makeJpeg(jpeg));
    r = run("b.jpg");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "JPEG\twidth           4000\n"
                     "JPEG\theight          16\n"
                     "JPEG\tcomponents      3\n"
                     "JPEG\tcolour space    YCbCr\n"
                     "JPEG\tprogressive     no\n"
                     "JPEG\torientation     8\n"
                     "JPEG\tscale           1/1\n"
                     "re-sampling to 128x64 pixels\n"
                     "load address $7D00\n");
    TestGif gif;
    gif.palette = {0, 0xF0F000};
    gif.frames.resize(3);
    for (TestGifFrame &f : gif.frames)
        f.index = [](uint32_t x, uint32_t) { return uint8_t(x % 2); };
    // Set on the second frame alone: the report must still say none, as it describes the first.
    gif.frames[1].transparent = 0;
    const Bytes gifFile = makeGif(gif);
    writeFile(path("c.gif"), gifFile);
    r = run("c.gif");
    EXPECT_EQ(r.status, 0);
    // The version is taken from the file's own first six bytes, so the test does not depend on
    // which one the writer picks.
    EXPECT_EQ(r.out, "GIF\tversion         " + std::string(gifFile.begin(), gifFile.begin() + 6) + "\n"
                     "GIF\twidth           8\n"
                     "GIF\theight          4\n"
                     "GIF\tframe           8x4 at 0,0\n"
                     "GIF\tcolours         2\n"
                     "GIF\tinterlace       no\n"
                     "GIF\ttransparent     none\n"
                     "GIF\tframes          3\n"
                     "only the first frame is read\n"
                     "re-sampling to 128x64 pixels\n"
                     "load address $7D00\n");
}

// Flat 16 x 16 blocks of the screen colours: JPEG keeps them closely
// enough that every pixel still has the same nearest colour.
uint32_t screenBlocks(int x, int y)
{
    // The index goes up by 1 from block to block across and by 3 down, modulo 4, so blocks that
    // share a side differ in colour: block (1, 0) has colour 1, block (0, 1) colour 3, block (1,
    // 1) colour 0.
    return rgbOf(VzColourTable[(x / 16 + y / 16 * 3) % 4]);
}

TEST_F(Formats, JpegAndGifGiveTheScreenOfTheirPixels)
{
    for (bool progressive : {false, true}) {
        TestJpeg jpeg;
        // At this size the JPEG is decoded at 1/1, so its pixels can be set against the BMP's one
        // for one.
        jpeg.width = 256, jpeg.height = 192, jpeg.progressive = progressive;
        jpeg.pixel = [](uint32_t x, uint32_t y) { return screenBlocks(int(x), int(y)); };
        writeFile(path("a.jpg"), makeJpeg(jpeg));
        writeFile(path("a.bmp"), twinBmp(256, 192, screenBlocks));
        EXPECT_EQ(convert("-l", "a.jpg"), convert("-l", "a.bmp"));
    }
    TestGif gif;
    gif.width = 130, gif.height = 70;
    gif.palette = {0x00F000, 0xF0F000, 0x0000F0, 0xF00000};
    TestGifFrame frame;
    // The frame covers only part of the 130 x 70 picture, and its index 3 is transparent, so two
    // kinds of places must show the background. Its rows are stored out of order.
    frame.left = 3, frame.top = 5, frame.width = 120, frame.height = 60, frame.interlaced = true, frame.transparent = 3;
    frame.index = [](uint32_t x, uint32_t y) { return uint8_t((x / 3 + y) % 4); };
    gif.frames = {frame};
    writeFile(path("a.gif"), makeGif(gif));
    writeFile(path("a.bmp"), twinBmp(130, 70, [&](int x, int y) {
        // The frame ends before column 3 + 120 = 123 and row 5 + 60 = 65. Its function counts from
        // its own corner: picture pixel (12, 5) is frame pixel (9, 0), whose index is 9 / 3 % 4 =
        // 3, a transparent one.
        const bool inside = x >= 3 && y >= 5 && x < 123 && y < 65;
        const unsigned index = inside ? frame.index(uint32_t(x - 3), uint32_t(y - 5)) : 3;
        // 0x00F000 has to be the background used when no option names one. Palette entry 3,
        // 0xF00000, must not show anywhere.
        return index == 3 ? 0x00F000 : gif.palette[index];
    }));
    EXPECT_EQ(convert("-l", "a.gif"), convert("-l", "a.bmp"));
}

// A PNG, plain or interlaced, gives byte for byte the snapshot of a 24-bit
// BMP of its pixels in every mode: its rows reach the row stream whole,
// whatever the passes. The sizes are odd, so that the passes fall unevenly,
// and one is narrower than the screen.
TEST_F(Formats, PngPlainOrInterlacedGivesTheSnapshotOfItsBmpInEveryMode)
{
    // Each channel follows its own rule, so swapped channels or shifted rows change the picture.
    // Pixel (2, 1) has red 17, green 2 and blue 7: 0x110207.
    const auto pixel = [](int x, int y) { return uint32_t((x * 7 + y * 3) % 256 * 0x010000 + (x * y) % 256 * 0x0100 + (x + 5 * y) % 256); };
    for (const auto &size : {std::pair<int, int>{301, 203}, std::pair<int, int>{97, 41}}) {
        const int width = size.first, height = size.second;
        writeFile(path("a.bmp"), twinBmp(width, height, pixel));
        for (bool interlaced : {false, true}) {
            TestPng png;
            png.width = uint32_t(width), png.height = uint32_t(height), png.interlaced = interlaced;
            png.sample = [&](uint32_t x, uint32_t y, unsigned c) {
                // Channel 0 is shifted by 16, 1 by 8 and 2 by 0; the shift binds before the mask.
                // For 0x110207, channel 1 gives 0x02.
                return uint16_t(pixel(int(x), int(y)) >> (16 - 8 * c) & 255);
            };
            writeFile(path("a.png"), makePng(png));
            for (const char *mode : {"-l", "-l -p", "-l -t", "-l -afit", "-l -c1 -dsearch -acrop"}) {
                SCOPED_TRACE(std::to_string(width) + (interlaced ? " interlaced " : " ") + mode);
                const Bytes fromPng = convert(mode, "a.png");
                ASSERT_FALSE(fromPng.empty());
                EXPECT_EQ(fromPng, convert(mode, "a.bmp"));
            }
        }
    }
}

// Several inputs of every format into a folder: each snapshot that of its
// own file; -q drops the report lines of every format but keeps the note of
// a GIF's further frames; a broken input is named and the others go on.
// -afit and -acrop lay a picture of the screen's shape (4:3) as the
// default mode stretches it, the whole picture over the whole screen: the
// same screen and report, byte for byte, from the default's reduction. A
// picture of another shape is laid out (bars, or its middle).
TEST_F(Formats, LayoutsOfAPictureOfTheScreensShapeGiveTheDefaultScreen)
{
    fs::copy_file(RASTIK_SAMPLES "/sunset.bmp", path("sunset.bmp"));
    const auto scene = [](uint32_t x, uint32_t y) { return (x * 7 % 256) << 16 | (y * 5 % 256) << 8 | ((x ^ y) & 0xFF); };
    TestPng png;
    png.width = 400, png.height = 300;
    png.sample = [&](uint32_t x, uint32_t y, unsigned c) -> uint16_t { return scene(x, y) >> (16 - 8 * c) & 0xFF; };
    writeFile(path("photo.png"), makePng(png));
    TestJpeg jpeg;
    // Decoded at a half, 320 x 240, which is still 4:3.
    jpeg.width = 640, jpeg.height = 480, jpeg.pixel = scene;
    writeFile(path("photo.jpg"), makeJpeg(jpeg));
    writeFile(path("small.bmp"), twinBmp(128, 96, [&](int x, int y) { return scene(x, y); }));
    // 300 x 180 is 5:3, the one shape here that the layouts must treat differently from the
    // default.
    writeFile(path("wide.bmp"), twinBmp(300, 180, [&](int x, int y) { return scene(x, y); }));
    const struct {
        const char *name;
        bool screenShaped;
    } cases[] = {{"sunset.bmp", true}, {"photo.png", true}, {"photo.jpg", true}, {"small.bmp", true},
                 {"wide.bmp", false}};
    for (const auto &c : cases) {
        const Result stretched = run(std::string(c.name) + " out.vz");
        // Read before the layouts run, because they write to the same out.vz.
        const Bytes stretchedSnapshot = readFile(path("out.vz"));
        ASSERT_EQ(stretched.status, 0) << stretched.err;
        for (const char *layout : {"-afit", "-acrop"}) {
            SCOPED_TRACE(std::string(c.name) + " " + layout);
            const Result laid = run(std::string(layout) + " " + c.name + " out.vz");
            EXPECT_EQ(laid.status, 0) << laid.err;
            // One check for both directions: for wide.bmp the flag is false, and the snapshots
            // have to differ.
            EXPECT_EQ(readFile(path("out.vz")) == stretchedSnapshot, c.screenShaped);
            // Holds for wide.bmp too: its screen changes with the layout, its report does not.
            EXPECT_EQ(laid.out, stretched.out);
        }
    }
}

// Each good input is first converted alone, then all go through a single run, and the results are
// compared by name.
TEST_F(Formats, MixedFormatsIntoAFolderQuietly)
{
    writeFile(path("a.png"), makePng(bandsWithAlpha()));
    TestJpeg jpeg;
    jpeg.pixel = [](uint32_t x, uint32_t y) { return screenBlocks(int(x), int(y)); };
    writeFile(path("b.jpg"), makeJpeg(jpeg));
    TestGif gif;
    gif.palette = {0x00F000, 0xF00000};
    gif.frames.resize(2);
    for (TestGifFrame &frame : gif.frames)
        frame.index = [](uint32_t x, uint32_t y) { return uint8_t((x + y) % 2); };
    writeFile(path("c.gif"), makeGif(gif));
    writeFile(path("d.bmp"), twinBmp(20, 10, screenBlocks));
    Bytes broken = makePng(bandsWithAlpha());
    // Byte 60 falls in the compressed data, and the file keeps its length. The message expected
    // below is zlib's for this very damage, so a change to the picture or its compression may call
    // for another byte or another message.
    broken[60] ^= 0x55;
    writeFile(path("e.png"), broken);
    std::map<std::string, Bytes> alone;
    for (const char *name : {"a.png", "b.jpg", "c.gif", "d.bmp"})
        alone[name] = convert("-l", name);
    fs::create_directory(path("vz"));
    Result r = run("-q -l a.png b.jpg c.gif d.bmp e.png vz");
    // One broken input makes the status of the whole run 1, though the other four are converted.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "a.png:\nb.jpg:\nc.gif:\nonly the first frame is read\nd.bmp:\ne.png:\n");
    // With several inputs the message starts with the file's name; with a single input, as in the
    // test of broken files, it does not.
    EXPECT_EQ(r.err, "e.png: bad PNG file: IDAT: invalid bit length repeat\n");
    for (const auto &input : alone) {
        const std::string stem = input.first.substr(0, input.first.find('.'));
        Bytes made = readFile(path("vz/" + stem + ".vz"));
        ASSERT_EQ(made.size(), input.second.size()) << input.first;
        // The name field (bytes 4 to 20) is the input's in both.
        EXPECT_EQ(made, input.second) << input.first;
    }
    EXPECT_FALSE(fs::exists(path("vz/e.vz")));
    // The folder already holds a.vz and c.vz from the run before, which must not stop this one.
    // Without -q the report lines follow each name.
    r = run("-l a.png c.gif vz");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("a.png:\nPNG\twidth           200\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("c.gif:\nGIF\t"), std::string::npos) << r.out;
}

TEST_F(Formats, EveryFormatThroughAPipe)
{
    writeFile(path("a.png"), makePng(bandsWithAlpha()));
    TestJpeg jpeg;
    jpeg.pixel = [](uint32_t x, uint32_t y) { return screenBlocks(int(x), int(y)); };
    writeFile(path("a.jpg"), makeJpeg(jpeg));
    TestGif gif;
    gif.palette = {0x00F000, 0xF00000};
    gif.frames.resize(1);
    gif.frames[0].index = [](uint32_t x, uint32_t y) { return uint8_t((x + y) % 2); };
    writeFile(path("a.gif"), makeGif(gif));
    for (const char *name : {"a.png", "a.jpg", "a.gif"}) {
        SCOPED_TRACE(name);
        const Bytes direct = convert("-p -l", name);
        // Standard input has no file name, so the format has to be told from the bytes.
        Result r = run(std::string("-p -l - out.vz < ") + name);
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes piped = readFile(path("out.vz"));
        // The same screen; only the name field differs (OUT against A).
        ASSERT_EQ(piped.size(), direct.size());
        // The first 20 bytes are left out on both sides, which drops the name field and the four
        // bytes before it.
        EXPECT_EQ(Bytes(piped.begin() + 20, piped.end()), Bytes(direct.begin() + 20, direct.end()));
        r = run(std::string("-l - - < ") + name + " | cat > out.vz");
        EXPECT_EQ(r.status, 0);
    }
}

TEST_F(Formats, CutAndBrokenFilesEndWithAMessageAndNoSnapshot)
{
    const Bytes png = makePng(bandsWithAlpha());
    TestJpeg jpegPicture;
    jpegPicture.pixel = [](uint32_t x, uint32_t y) { return screenBlocks(int(x), int(y)); };
    const Bytes jpeg = makeJpeg(jpegPicture);
    TestGif gifPicture;
    gifPicture.width = 64, gifPicture.height = 64;
    gifPicture.palette = {0x00F000, 0xF00000};
    TestGifFrame frame;
    frame.width = 64, frame.height = 64;
    frame.index = [](uint32_t x, uint32_t y) { return uint8_t((x * y) % 2); };
    gifPicture.frames = {frame};
    const Bytes gif = makeGif(gifPicture);
    Bytes badPng = png;
    badPng[60] ^= 0x55;
    Bytes badJpeg = jpeg;
    for (size_t i = 2; i + 1 < badJpeg.size(); i++)
        if (badJpeg[i] == 0xFF && badJpeg[i + 1] == 0xC0) {
            // From the marker on come two bytes of marker, two of length and one of precision, so
            // the height is at 5 and 6. The marker 0xFF 0xC0 is that of a baseline frame; a
            // progressive one would not be found here.
            badJpeg[i + 5] = badJpeg[i + 6] = 0; // height 0
            break;
        }
    Bytes badGif = gif;
    // 6 bytes of signature, 7 of screen descriptor, 6 for a palette of two colours and 10 of image
    // descriptor put the code size at byte 29. A longer palette would move it. 0x0C is 12, more
    // than the 8 bits a GIF index can have.
    badGif[6 + 7 + 6 + 10] = 0x0C; // the code size
    // Files that are cut give the message with the file's name; broken ones give the format and
    // the reason. The last two are taken for PNG by their first four bytes: one then ends inside
    // the signature, the other goes on with wrong bytes.
    const struct {
        const char *name;
        Bytes file;
        const char *err;
    } cases[] = {
        {"a.png", Bytes(png.begin(), png.end() - 40), "unexpected end of file a.png\n"},
        {"a.png", Bytes(png.begin(), png.begin() + 100), "unexpected end of file a.png\n"},
        {"a.jpg", Bytes(jpeg.begin(), jpeg.begin() + long(jpeg.size() / 2)), "unexpected end of file a.jpg\n"},
        {"a.gif", Bytes(gif.begin(), gif.begin() + 40), "unexpected end of file a.gif\n"},
        {"a.png", badPng, "bad PNG file: IDAT: invalid bit length repeat\n"},
        {"a.jpg", badJpeg, "bad JPEG file: Empty JPEG image (DNL not supported)\n"},
        {"a.gif", badGif, "bad GIF file: Failed to read from given file\n"},
        {"a.png", Bytes{0x89, 'P', 'N', 'G'}, "unexpected end of file a.png\n"},
        {"a.png", Bytes{0x89, 'P', 'N', 'G', 0, 0, 0, 0}, "bad PNG file: PNG file corrupted by ASCII conversion\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        writeFile(path(c.name), c.file);
        const Result r = run(std::string("-l ") + c.name);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        // With no output named, a.vz is where the snapshot would go.
        EXPECT_FALSE(fs::exists(path("a.vz")));
        fs::remove(path(c.name));
    }
}

} // namespace

namespace {

// A BMP's alpha is laid over the colour -k gives, and only then.
TEST_F(Formats, BitFieldBmpAlphaIsBlendedOnlyWithK)
{
    // Alpha is in the top byte: 0 up to column 39, 0x80 up to 79, then 0xFF. Stripes of 8 rows
    // alternate between two colours, so pixel (50, 8) is 0x80F0F000.
    auto argb = [](int x, int y) {
        const uint32_t alpha = x < 40 ? 0 : x < 80 ? 0x80 : 0xFF;
        return alpha << 24 | ((y / 8) % 2 ? 0xF0F000u : 0x0000F0u);
    };
    for (uint32_t headerSize : {40u, 124u})
        for (uint32_t compression : {kBitFields, kAlphaBitFields}) {
            if (headerSize == 40 && compression == kBitFields)
                continue; // three masks only: no alpha
            SCOPED_TRACE(headerSize * 10 + compression);
            TestBmp b;
            b.width = 120, b.height = 64, b.bitCount = 32, b.compression = compression, b.headerSize = headerSize;
            b.masks = {0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000};
            b.pixel = argb;
            writeFile(path("a.bmp"), makeBmp(b));
            // b.bmp is what -kF00000 must give, blended here by the test; c.bmp has the same
            // colours with the alpha dropped.
            writeFile(path("b.bmp"), twinBmp(120, 64, [&](int x, int y) { return over(argb(x, y) & 0xFFFFFF, argb(x, y) >> 24, 0xF00000); }));
            writeFile(path("c.bmp"), twinBmp(120, 64, [&](int x, int y) { return argb(x, y) & 0xFFFFFF; }));
            // The three files have different names, so the first 24 bytes, with the name field
            // among them, are left out.
            auto screenOf = [](const Bytes &snapshot) { return Bytes(snapshot.begin() + 24, snapshot.end()); };
            const Bytes blended = screenOf(convert("-kF00000", "a.bmp"));
            const Bytes unblended = screenOf(convert("", "c.bmp"));
            EXPECT_EQ(blended, screenOf(convert("", "b.bmp")));
            // Makes sure that the blend changes the screen at all; if it did not, the other two
            // comparisons could not tell whether -k had been followed.
            EXPECT_NE(blended, unblended);
            EXPECT_EQ(screenOf(convert("", "a.bmp")), unblended);
        }
}

} // namespace
