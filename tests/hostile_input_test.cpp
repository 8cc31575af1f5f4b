// Input that cannot be a picture, or claims more than it holds: cut and
// broken files of the PNG, JPEG and GIF readers, the pixel limit of every
// reader, a PNG whose data go on past its rows, GIFs cut after their first
// frame, endless input on a pipe.
#include "formats/bmp_reader.h"
#include "formats/gif_reader.h"
#include "formats/jpeg_reader.h"
#include "formats/png_reader.h"

#include "collected_rows.h"
#include "picture_writers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace {

struct Fixture {
    const char *name;
    Reader reader;
    Bytes file;
};

std::vector<Fixture> fixtures()
{
    TestPng png;
    png.width = 40, png.height = 30;
    png.sample = [](uint32_t x, uint32_t y, unsigned c) { return uint16_t((x * 7 + y * 3 + c) % 256); };
    TestPng interlaced = png;
    interlaced.interlaced = true;
    TestJpeg jpeg;
    jpeg.width = 40, jpeg.height = 32;
    jpeg.pixel = [](uint32_t x, uint32_t y) { return (x * 5 + y * 9) % 256 * 0x010203; };
    TestJpeg progressive = jpeg;
    progressive.progressive = true;
    TestGif gif = twoFrameGif(false);
    gif.frames.resize(1);
    gif.frames[0].index = [](uint32_t x, uint32_t y) { return uint8_t((x * 3 + y) % 4); };
    return {{"PNG", readPng, makePng(png)},
            {"interlaced PNG", readPng, makePng(interlaced)},
            {"JPEG", readJpeg, makeJpeg(jpeg)},
            {"progressive JPEG", readJpeg, makeJpeg(progressive)},
            {"GIF", readGif, makeGif(gif)}};
}

// The bytes after the last that the picture's rows need: a PNG's last
// IDAT CRC and IEND (the Adler-32 before them comes in the same read as the
// last data); a GIF's block terminator and trailer.
size_t bytesAfterThePicture(const Fixture &f)
{
    return f.reader == readPng ? 16 : f.reader == readGif ? 2 : 0;
}

TEST(PictureReaders, CutFilesEndEarly)
{
    for (const Fixture &f : fixtures()) {
        SCOPED_TRACE(f.name);
        saveSeed(f.file);
        ASSERT_EQ(readBytes(f.reader, f.file).result.fault.code, FaultCode::none);
        const size_t last = f.file.size() - bytesAfterThePicture(f) - 1;
        for (size_t cut : {size_t{0}, size_t{4}, size_t{12}, size_t{40}, f.file.size() / 2, last}) {
            SCOPED_TRACE(cut);
            const Bytes part(f.file.begin(), f.file.begin() + long(cut));
            EXPECT_EQ(readBytes(f.reader, part).result.fault.code, FaultCode::endedEarly);
        }
    }
}

// A PNG is read up to its last row, the rest unread; a GIF cut after its
// first frame's data converts with a note.
TEST(PictureReaders, CutAfterThePictureIsRead)
{
    for (const Fixture &f : fixtures()) {
        for (size_t cut = f.file.size() - bytesAfterThePicture(f); cut < f.file.size(); cut++) {
            SCOPED_TRACE(std::string(f.name) + " cut at " + std::to_string(cut));
            const Bytes part(f.file.begin(), f.file.begin() + long(cut));
            saveSeed(part);
            const Read r = readBytes(f.reader, part);
            EXPECT_EQ(r.result.fault.code, FaultCode::none);
            EXPECT_STREQ(r.result.note, f.reader == readGif ? "the file breaks off after its first frame, which is whole" : "");
        }
    }
}

TEST(PictureReaders, BrokenFilesAreRefusedWithAMessage)
{
    std::vector<Fixture> all = fixtures();
    // Where the JPEG's frame header and the GIF's frame begin.
    const Bytes &jpeg = all[2].file;
    size_t frameHeader = 2;
    while (frameHeader + 1 < jpeg.size() && !(jpeg[frameHeader] == 0xFF && jpeg[frameHeader + 1] == 0xC0))
        frameHeader++;
    const Bytes &gif = all[4].file;
    size_t frame = 6 + 7 + 12;
    while (frame < gif.size() && gif[frame] != 0x2C)
        frame++;
    const struct {
        size_t fixture;
        size_t at;
        uint8_t value;
    } breaks[] = {
        {0, 19, 0x00},   // PNG: width 0 in IHDR (and its CRC wrong)
        {0, 60, 0x55},   // PNG: a byte of the picture data, the CRC no longer right
        {1, 24, 0x07},   // PNG: bit depth 7
        {2, frameHeader + 6, 0x00}, // JPEG: height 0
        {2, frameHeader + 4, 0x0C}, // JPEG: 12-bit samples
        {3, 300, 0xFF},  // progressive JPEG: a marker inside the data
        {4, frame + 10, 0x0C}, // GIF: a code size beyond 11 bits
        {4, frame + 12, 0xFF}, // GIF: a code that is not yet in the table
    };
    for (const auto &b : breaks) {
        const Fixture &f = all[b.fixture];
        SCOPED_TRACE(std::string(f.name) + " at " + std::to_string(b.at));
        Bytes broken = f.file;
        ASSERT_LT(b.at, broken.size());
        broken[b.at] = b.value;
        saveSeed(broken);
        const Read r = readBytes(f.reader, broken);
        EXPECT_NE(r.result.fault.code, FaultCode::none);
        if (r.result.fault.code == FaultCode::refused) {
            EXPECT_NE(r.result.fault.message[0], 0);
            EXPECT_EQ(std::strchr(r.result.fault.message, '\n'), nullptr); // the programs end the line
        }
    }
}

// A tiny file that claims a huge picture is refused before its size costs
// anything: libpng's own limits for PNG, the side check for JPEG.
TEST(PictureReaders, HugeClaimsAreRefusedAtTheHeader)
{
    Bytes png = fixtures()[0].file;
    putLe32(png, 16, 0); // width 2^24 (big-endian bytes 16..19: 01 00 00 00)
    png[16] = 0x01;
    const Read r = readBytes(readPng, png);
    EXPECT_EQ(r.result.fault.code, FaultCode::refused);
    EXPECT_EQ(r.picture.width, 0u); // begin was never called
    // JPEGs of 65500 x 65500 in a few hundred bytes: the baseline one runs
    // out of data at its first rows and is refused there, the progressive
    // one would need its whole coefficient buffer and is refused at once.
    for (size_t which : {size_t{2}, size_t{3}}) {
        Bytes jpeg = fixtures()[which].file;
        size_t frameHeader = 2;
        while (!(jpeg[frameHeader] == 0xFF && (jpeg[frameHeader + 1] == 0xC0 || jpeg[frameHeader + 1] == 0xC2)))
            frameHeader++;
        for (size_t at : {frameHeader + 5, frameHeader + 7})
            jpeg[at] = 0xFF, jpeg[at + 1] = 0xDC;
        saveSeed(jpeg);
        const Read j = readBytes(readJpeg, jpeg);
        EXPECT_EQ(j.result.fault.code, FaultCode::refused);
        EXPECT_LE(j.picture.height, 65500u / 8 + 1);
    }
}

void putBe32(Bytes &bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

Bytes pngChunk(const char *type, const Bytes &data)
{
    Bytes chunk(12 + data.size());
    putBe32(chunk, 0, uint32_t(data.size()));
    std::memcpy(&chunk[4], type, 4);
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    putBe32(chunk, chunk.size() - 4, uint32_t(crc32(0, &chunk[4], uInt(data.size() + 4))));
    return chunk;
}

const uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

Bytes pngHeader(uint32_t width, uint32_t height)
{
    Bytes ihdr(13, 0);
    putBe32(ihdr, 0, width);
    putBe32(ihdr, 4, height);
    ihdr[8] = 8, ihdr[9] = 2; // 8-bit RGB
    const Bytes chunk = pngChunk("IHDR", ihdr);
    Bytes file(sizeof kPngSignature + chunk.size());
    std::memcpy(file.data(), kPngSignature, sizeof kPngSignature);
    std::memcpy(file.data() + sizeof kPngSignature, chunk.data(), chunk.size());
    return file;
}

// A small file of each format with the picture's size patched to
// width x height, the data after the header as they were.
Bytes claimingSize(PictureFormat format, uint32_t width, uint32_t height)
{
    if (format == PictureFormat::bmp)
        return headerOnly(40, int32_t(width), int32_t(height), 1, 24, 0);
    if (format == PictureFormat::png) {
        TestPng p;
        p.sample = [](uint32_t x, uint32_t y, unsigned c) { return uint16_t(x + y + c); };
        const Bytes small = makePng(p);
        Bytes file = pngHeader(width, height);
        file.insert(file.end(), small.begin() + long(file.size()), small.end());
        return file;
    }
    if (format == PictureFormat::jpeg) {
        TestJpeg j;
        j.pixel = [](uint32_t x, uint32_t y) { return x * y * 0x010101; };
        Bytes file = makeJpeg(j);
        size_t at = 2;
        while (!(file[at] == 0xFF && file[at + 1] == 0xC0))
            at++;
        file[at + 5] = uint8_t(height >> 8), file[at + 6] = uint8_t(height);
        file[at + 7] = uint8_t(width >> 8), file[at + 8] = uint8_t(width);
        return file;
    }
    TestGif g;
    g.palette = {0x000000, 0xFFFFFF};
    TestGifFrame frame;
    frame.index = [](uint32_t x, uint32_t) { return uint8_t(x % 2); };
    g.frames = {frame};
    Bytes file = makeGif(g);
    putLe16(file, 6, uint16_t(width));
    putLe16(file, 8, uint16_t(height));
    const size_t descriptor = 13 + 3 * g.palette.size();
    EXPECT_EQ(file[descriptor], 0x2C);
    putLe16(file, descriptor + 5, uint16_t(width));
    putLe16(file, descriptor + 7, uint16_t(height));
    return file;
}

// A picture of more than kMaxPicturePixels is refused once its header is
// read, before its rows begin; one of as many is begun.
TEST(HostileInput, PicturesOverThePixelLimitAreRefusedAtTheHeader)
{
    const struct {
        const char *name;
        PictureFormat format;
        Reader reader;
    } readers[] = {
        {"BMP", PictureFormat::bmp, readBmp},
        {"PNG", PictureFormat::png, readPng},
        {"JPEG", PictureFormat::jpeg, readJpeg},
        {"GIF", PictureFormat::gif, readGif},
    };
    static_assert(kMaxPicturePixels == uint64_t{32768} * 32768, "the sizes below are at the limit");
    for (const auto &r : readers) {
        SCOPED_TRACE(r.name);
        const Bytes over = claimingSize(r.format, 32768, 32769);
        saveSeed(over);
        const Read refused = readBytes(r.reader, over);
        EXPECT_EQ(refused.result.fault.code, FaultCode::refused);
        EXPECT_STREQ(refused.result.fault.message, "picture too large: 32768 x 32769 pixels, more than 1073741824");
        EXPECT_EQ(refused.picture.width, 0u); // begin was never called
        const Read atTheLimit = readBytes(r.reader, claimingSize(r.format, 32768, 32768));
        EXPECT_NE(atTheLimit.result.fault.code, FaultCode::none);
        EXPECT_NE(atTheLimit.picture.width, 0u);
    }
}

// The zlib stream of a 4 x 3 picture goes on with a megabyte after its rows:
// the rows are read, and the bytes after them are not.
TEST(HostileInput, PngDataAfterTheLastRowAreNotRead)
{
    const uint32_t width = 4, height = 3;
    Bytes raw;
    for (uint32_t y = 0; y < height; y++) {
        raw.push_back(0); // no filter
        for (uint32_t x = 0; x < width; x++)
            raw.insert(raw.end(), {uint8_t(60 * x), uint8_t(80 * y), 7});
    }
    std::mt19937 random(5);
    for (int i = 0; i < (1 << 20); i++)
        raw.push_back(uint8_t(random()));
    Bytes deflated(compressBound(uLong(raw.size())));
    uLongf size = uLongf(deflated.size());
    ASSERT_EQ(compress2(deflated.data(), &size, raw.data(), uLong(raw.size()), 1), Z_OK);
    deflated.resize(size);
    Bytes file = pngHeader(width, height);
    for (const Bytes &chunk : {pngChunk("IDAT", deflated), pngChunk("IEND", {})})
        file.insert(file.end(), chunk.begin(), chunk.end());
    saveSeed(Bytes(file.begin(), file.begin() + 4096));

    Read r;
    auto source = std::make_unique<ByteSource>();
    openMemorySource(*source, file.data(), file.size());
    readPng(*source, kSettings, collectingRows(r.picture), r.result);
    expectPicture(r, width, height, [](uint32_t x, uint32_t y) { return (60 * x) << 16 | (80 * y) << 8 | 7; });
    EXPECT_LT(size_t(source->next - file.data()), size_t{64} << 10);
}

// GIFs cut after their first frame: read, with a note that says where.
TEST(HostileInput, GifCutAfterItsFirstFrameIsReadWithANote)
{
    TestGif three = twoFrameGif(false);
    three.frames.push_back(three.frames[1]);
    const Bytes file = makeGif(three);
    TestGif one = three;
    one.frames.resize(1);
    const size_t firstEnds = makeGif(one).size() - 1; // before its trailer
    ASSERT_EQ(file[firstEnds], 0x2C);
    const struct {
        size_t cut;
        const char *frames, *note;
    } cases[] = {
        {firstEnds, "1", "the file breaks off after its first frame, which is whole"},
        {firstEnds + 5, "1", "the file breaks off after its first frame, which is whole"}, // in the descriptor
        {firstEnds + 13, "2", "the file breaks off in frame 2; only the first frame, which is whole, is read"},
        {file.size() - 1, "3", "the file breaks off in frame 3; only the first frame, which is whole, is read"},
        {file.size(), "3", "only the first frame is read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cut);
        const Bytes part(file.begin(), file.begin() + long(c.cut));
        saveSeed(part);
        const Read r = readBytes(readGif, part);
        ASSERT_EQ(r.result.fault.code, FaultCode::none);
        EXPECT_STREQ(r.result.lines[r.result.lineCount - 1].value, c.frames);
        EXPECT_STREQ(r.result.note, c.note);
    }
}

// Input that decodes to nothing, written to a pipe for as long as it is
// read: every reader refuses it after a bounded number of bytes.
TEST(HostileInput, EndlessInputOnAPipeIsRefused)
{
    std::signal(SIGPIPE, SIG_IGN);
    Bytes gifHead = {'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0, 0, 0, 0, 0x21, 0xFE};
    Bytes comment(256, 'x');
    comment[0] = 255;
    Bytes rleHead = headerOnly(40, 1000, 1000, 1, 8, kRle8);
    rleHead.resize(14 + 40);
    putLe32(rleHead, 10, 14 + 40 + 4);
    putLe32(rleHead, 14 + 32, 1); // biClrUsed
    rleHead.insert(rleHead.end(), 4, 0);
    Bytes zeroDeltas;
    for (int i = 0; i < 1024; i++)
        zeroDeltas.insert(zeroDeltas.end(), {0, 2, 0, 0});
    Bytes emptyIdats;
    for (int i = 0; i < 100; i++) {
        const Bytes chunk = pngChunk("IDAT", {});
        emptyIdats.insert(emptyIdats.end(), chunk.begin(), chunk.end());
    }
    const struct {
        const char *name;
        Reader reader;
        Bytes head, unit;
        const char *message; // how the refusal begins
    } cases[] = {
        {"GIF comment without end", readGif, gifHead, comment, "bad GIF file: 67108864 bytes"},
        {"RLE8 deltas of 0", readBmp, rleHead, zeroDeltas, "bad BMP file: "},
        {"PNG empty IDAT chunks", readPng, pngHeader(32768, 32768), emptyIdats, "bad PNG file: "},
        {"PNG text chunks", readPng, pngHeader(100, 100), pngChunk("tEXt", Bytes(60000, 'a')), "bad PNG file: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        uint64_t written = 0;
        std::thread writer([&] {
            bool open = write(ends[1], c.head.data(), c.head.size()) == ssize_t(c.head.size());
            while (open && write(ends[1], c.unit.data(), c.unit.size()) == ssize_t(c.unit.size()))
                written += c.unit.size();
            close(ends[1]);
        });
        FILE *input = fdopen(ends[0], "rb");
        ASSERT_NE(input, nullptr);
        Read r;
        auto source = std::make_unique<ByteSource>();
        openFileSource(*source, input);
        c.reader(*source, kSettings, collectingRows(r.picture), r.result);
        std::fclose(input); // the writer's next write fails
        writer.join();
        EXPECT_EQ(r.result.fault.code, FaultCode::refused);
        EXPECT_EQ(std::string(r.result.fault.message).substr(0, std::strlen(c.message)), c.message) << r.result.fault.message;
        EXPECT_LT(written, uint64_t{66} << 20);
    }
}

} // namespace
