// A reader's pixels collected.
#include "collected_rows.h"

#include <cstdio>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// Records what a picture reader delivers and compares it with the expected pixels. readBytes and
// readFromFile run a reader over memory or a temporary file with the callbacks from
// collectingRows, which all write into one Collected through its context pointer. The row, run and
// repeat callbacks end in collectSpaced, where places, row order and counts are checked;
// expectPicture then judges the finished record. A Collected serves one reading, since beginning a
// picture does not reset the row state.
const ReaderSettings kSettings = {{0x20, 0x40, 0x60}, false};
const ReaderSettings kThroughLibjpeg = {{0x20, 0x40, 0x60}, true};

namespace {

// 1,048,576 pixels: 1024 x 1024 is still kept, one more column is not.
constexpr size_t kLargestKept = size_t{1} << 20;

const char *beginCollecting(void *context, uint32_t width, uint32_t height)
{
    Collected &c = *static_cast<Collected *>(context);
    c.width = width, c.height = height;
    c.kept = size_t(width) * height <= kLargestKept;
    if (c.kept) {
        c.rgb.assign(size_t(width) * height * 3, 0);
        c.given.assign(size_t(width) * height, 0);
    }
    return nullptr;
}

void collectSpaced(void *context, uint32_t y, uint32_t first, uint32_t step, uint32_t count, const uint8_t *rgb)
{
    Collected &c = *static_cast<Collected *>(context);
    ASSERT_LT(y, c.height);
    // Worked out in 64 bits so that a large step cannot wrap past the check. count must be at
    // least 1, as 0 would wrap in count - 1.
    ASSERT_LE(first + uint64_t{step} * (count - 1), c.width - 1);
    // Pixels left open mean an unfinished row: with a width of 8, four pixels of row 0 followed by
    // row 1 count as one breach.
    if (c.openPixels != 0 && y != c.openRow)
        c.ruleBreaches++;
    c.openRow = y;
    c.openPixels += count;
    if (c.openPixels >= c.width)
        c.openPixels = 0;
    for (uint32_t i = 0; c.kept && i < count; i++) {
        const uint32_t x = first + i * step;
        ASSERT_LT(x, c.width);
        std::copy(rgb + 3 * i, rgb + 3 * i + 3, &c.rgb[(size_t(y) * c.width + x) * 3]);
        // Ends at 1 for a pixel given properly, 0 for one missed and more for one repeated.
        c.given[size_t(y) * c.width + x]++;
    }
}

void collectRow(void *context, uint32_t y, const uint8_t *rgb)
{
    collectSpaced(context, y, 0, 1, static_cast<Collected *>(context)->width, rgb);
}

void collectPixels(void *context, uint32_t y, uint32_t x, uint32_t count, const uint8_t *rgb)
{
    collectSpaced(context, y, x, 1, count, rgb);
}

void collectRepeated(void *context, uint32_t y, uint32_t x, uint32_t count, const uint8_t *rgb3)
{
    for (uint32_t i = 0; i < count; i++)
        collectSpaced(context, y, x + i, 1, 1, rgb3);
}

void collectRepeatedRows(void *context, uint32_t y, uint32_t count, const uint8_t *rgb3)
{
    for (uint32_t i = 0; i < count; i++)
        collectRepeated(context, y + i, 0, static_cast<Collected *>(context)->width, rgb3);
}

} // namespace

PictureRows collectingRows(Collected &c)
{
    return {&c, beginCollecting, collectRow, collectPixels, collectSpaced, collectRepeated, collectRepeatedRows};
}

Read readBytes(Reader reader, const Bytes &bytes, const ReaderSettings &settings)
{
    Read r;
    auto source = std::make_unique<ByteSource>();
    openMemorySource(*source, bytes.data(), bytes.size());
    const PictureRows rows = collectingRows(r.picture);
    reader(*source, settings, rows, r.result);
    return r;
}

Read readFromFile(Reader reader, const Bytes &bytes, const ReaderSettings &settings)
{
    Read r;
    // Declared before the source, so it is closed after the source is destroyed.
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::tmpfile(), std::fclose);
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        ADD_FAILURE() << "cannot write a temporary file";
        return r;
    }
    // The position is at the end after writing, and C requires a repositioning between writing and
    // reading.
    std::rewind(file.get());
    auto source = std::make_unique<ByteSource>();
    openFileSource(*source, file.get());
    const PictureRows rows = collectingRows(r.picture);
    reader(*source, settings, rows, r.result);
    return r;
}

// Checks no bounds: the picture must have been kept and hold (x, y).
uint32_t pixelAt(const Collected &c, uint32_t x, uint32_t y)
{
    const uint8_t *p = &c.rgb[(size_t(y) * c.width + x) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

void expectPicture(const Read &r, uint32_t width, uint32_t height, const std::function<uint32_t(uint32_t, uint32_t)> &expected,
                   int tolerance, const std::function<bool(uint32_t, uint32_t)> &loose)
{
    ASSERT_EQ(r.result.fault.code, FaultCode::none) << r.result.fault.message;
    ASSERT_EQ(r.picture.width, width);
    ASSERT_EQ(r.picture.height, height);
    ASSERT_TRUE(r.picture.kept);
    EXPECT_EQ(r.picture.ruleBreaches, 0) << "a row begun before the one open was complete";
    int faults = 0;
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            const uint32_t got = pixelAt(r.picture, x, y), want = expected(x, y);
            bool close = r.picture.given[size_t(y) * width + x] == 1;
            // Compares blue, green and red in turn; an empty loose is false and so excuses no
            // pixel.
            for (int shift = 0; shift < 24 && !(loose && loose(x, y)); shift += 8)
                close = close && std::abs(int(got >> shift & 255) - int(want >> shift & 255)) <= tolerance;
            // Reports the first five bad pixels only, so one shifted picture does not flood the
            // log.
            if (!close && faults++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " not " << want;
        }
}

