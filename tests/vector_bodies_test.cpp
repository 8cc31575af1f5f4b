// The built tool gives the same snapshot, byte for byte, and the same
// report, line for line (the measures -v prints among them), however it
// runs: with every loop on its plain body (RASTIK_VECTORS=plain) or on the
// fastest the processor has, for every reader and picture mode; and with
// the picture modes' threads or without them (none can be started).
#include "picture_writers.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

class VectorBodies : public ScratchFolder {};

// A smooth picture with some detail, so that the dither and the searches
// have work: 0xRRGGBB at (x, y).
uint32_t scene(uint32_t x, uint32_t y)
{
    const uint32_t red = (x * 255 / 299 + (x * y % 7) * 3) & 0xFF;
    const uint32_t green = (y * 255 / 179) & 0xFF;
    const uint32_t blue = ((x + y) % 64 < 32 ? 200 : 40) + (x % 5);
    return red << 16 | green << 8 | blue;
}

constexpr uint32_t kWidth = 300, kHeight = 180;

struct Fixture {
    const char *name;
    Bytes bytes;
};

std::vector<Fixture> fixtures()
{
    std::vector<Fixture> all;
    TestBmp bmp;
    bmp.width = kWidth, bmp.height = kHeight;
    bmp.pixel = [](int x, int y) { return scene(x, y); };
    all.push_back({"24.bmp", makeBmp(bmp)});
    TestBmp bytesMasked = bmp; // 32 bits, a byte a channel: the byte shuffles
    bytesMasked.bitCount = 32, bytesMasked.compression = kBitFields;
    bytesMasked.masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
    all.push_back({"32.bmp", makeBmp(bytesMasked)});
    TestBmp indexed = bmp;
    indexed.bitCount = 8;
    for (uint32_t i = 0; i < 256; i++)
        indexed.palette.push_back(scene(i, 255 - i));
    indexed.pixel = [](int x, int y) { return uint32_t(x + 3 * y) & 0xFF; };
    all.push_back({"8.bmp", makeBmp(indexed)});
    TestPng png;
    png.width = kWidth, png.height = kHeight;
    png.sample = [](uint32_t x, uint32_t y, unsigned c) -> uint16_t { return scene(x, y) >> (16 - 8 * c) & 0xFF; };
    all.push_back({"a.png", makePng(png)});
    TestJpeg jpeg;
    jpeg.width = kWidth, jpeg.height = kHeight;
    jpeg.lumaAcross = 2, jpeg.lumaDown = 2;
    jpeg.pixel = scene;
    all.push_back({"a.jpg", makeJpeg(jpeg)});
    TestGif gif;
    gif.width = kWidth, gif.height = kHeight;
    for (uint32_t i = 0; i < 256; i++)
        gif.palette.push_back(scene(i, i / 2));
    TestGifFrame frame;
    frame.width = kWidth, frame.height = kHeight;
    frame.index = [](uint32_t x, uint32_t y) { return uint8_t(x ^ y); };
    gif.frames.push_back(frame);
    all.push_back({"a.gif", makeGif(gif)});
    return all;
}

TEST_F(VectorBodies, PlainBodiesGiveTheSameSnapshotsAndReports)
{
    const char *const modes[] = {"", "-p -v", "-t", "-dsearch", "-afit", "-acrop -p -v", "-c1 -ddiffuse"};
    for (const Fixture &f : fixtures()) {
        writeFile(path(f.name), f.bytes);
        for (const char *mode : modes) {
            const std::string arguments = std::string(mode) + " " + f.name + " out.vz";
            const Result fastest = runProgram(RASTIK_BINARY, arguments, "unset RASTIK_VECTORS;");
            const Bytes fastestSnapshot = readFile(path("out.vz"));
            fs::remove(path("out.vz"));
            const Result plain = runProgram(RASTIK_BINARY, arguments, "export RASTIK_VECTORS=plain;");
            const Bytes plainSnapshot = readFile(path("out.vz"));
            fs::remove(path("out.vz"));
            SCOPED_TRACE(std::string(f.name) + " " + mode);
            ASSERT_EQ(fastest.status, 0) << fastest.err;
            EXPECT_EQ(plain.status, 0);
            EXPECT_FALSE(fastestSnapshot.empty());
            EXPECT_TRUE(plainSnapshot == fastestSnapshot);
            EXPECT_EQ(plain.out, fastest.out);
            EXPECT_EQ(plain.err, fastest.err);
        }
    }
}

// Each thread's stack is reserved at the size of the stack limit: with
// that limit beyond the limit of memory, no thread can start, and the
// caller's thread does all the work.
TEST_F(VectorBodies, PictureModesWithoutThreadsGiveTheSameSnapshotsAndReports)
{
    if (kAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer reserves more memory than the limit allows";
    const Fixture f = fixtures().front();
    writeFile(path(f.name), f.bytes);
    for (const char *mode : {"-p -v", "-t", "-dsearch"}) {
        const std::string arguments = std::string(mode) + " " + f.name + " out.vz";
        const Result threaded = runProgram(RASTIK_BINARY, arguments);
        const Bytes threadedSnapshot = readFile(path("out.vz"));
        fs::remove(path("out.vz"));
        const Result alone = runProgram(RASTIK_BINARY, arguments, "ulimit -s 1000000 && ulimit -v 400000 &&");
        const Bytes aloneSnapshot = readFile(path("out.vz"));
        fs::remove(path("out.vz"));
        SCOPED_TRACE(mode);
        ASSERT_EQ(threaded.status, 0) << threaded.err;
        EXPECT_EQ(alone.status, 0) << alone.err;
        EXPECT_FALSE(threadedSnapshot.empty());
        EXPECT_TRUE(aloneSnapshot == threadedSnapshot);
        EXPECT_EQ(alone.out, threaded.out);
    }
}

} // namespace
