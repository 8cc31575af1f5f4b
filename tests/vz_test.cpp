// The snapshot writer: header, name field, address bytes and loader.
#include "vz/vz_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Written {
    Bytes file;
    std::string console;
};

// A 128 x 64 picture of one colour: every screen byte is the same.
Written write(const char *inputName, int32_t loadAddress, bool withLoader, uint8_t red = 240)
{
    static uint8_t pixels[384 * 64];
    for (size_t i = 0; i < sizeof pixels; i += 3)
        pixels[i] = red, pixels[i + 1] = 0, pixels[i + 2] = 0;
    DecoderState s{};
    s.paddedWidth = 128;
    s.height = 64;
    s.rowStride = 384;
    s.pixels = pixels;
    RunOptions options{};
    std::strcpy(options.inputName, inputName);
    options.loadAddress = loadAddress;
    options.withLoader = withLoader;

    FILE *out = std::tmpfile();
    testing::internal::CaptureStdout();
    writeVzFile(out, options, s);
    Written w{{}, testing::internal::GetCapturedStdout()};
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;)
        w.file.push_back(uint8_t(c));
    std::fclose(out);
    return w;
}

Bytes slice(const Bytes &b, size_t from, size_t count) { return {b.begin() + long(from), b.begin() + long(from + count)}; }

TEST(VzFile, WithoutLoader)
{
    const Written w = write("cat.bmp", 0x7D00, false);
    ASSERT_EQ(w.file.size(), 2072u);
    const Bytes header = {0x20, 0x20, 0, 0, 'C', 'A', 'T', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF1, 0x00, 0x7D};
    EXPECT_EQ(slice(w.file, 0, 24), header);
    EXPECT_EQ(slice(w.file, 24, 2048), Bytes(2048, 0xFF)); // all red
    EXPECT_EQ(w.console, "load address $7D00\n");
}

TEST(VzFile, WithLoader)
{
    const Written w = write("cat.bmp", 0x7D00, true);
    ASSERT_EQ(w.file.size(), 2097u);
    const Bytes loader = {0x3A, 0x3B, 0x78, 0xF6, 0x08, 0x32, 0x3B, 0x78, 0x32, 0x00, 0x68, 0x21, 0x19,
                          0x7D, 0x11, 0x00, 0x70, 0x01, 0x00, 0x08, 0xED, 0xB0, 0xC3, 0x1A, 0x19};
    EXPECT_EQ(slice(w.file, 24, 25), loader);
    EXPECT_EQ(slice(w.file, 49, 2048), Bytes(2048, 0xFF));
    EXPECT_EQ(w.console, "load address $7D00\n");
}

TEST(VzFile, AddressBytesAndPrintedAddress)
{
    const struct {
        int32_t address;
        const char *printed;
        Bytes start, operand;
    } cases[] = {
        {0x7000, "$7000", {0x00, 0x70}, {0x19, 0x70}},
        {0xFF00, "$FF00", {0x00, 0xFF}, {0x19, 0xFF}},
        {0xFFFF, "$FFFF", {0xFF, 0xFF}, {0x18, 0x00}},
        {0x800, "$0800", {0x00, 0x08}, {0x19, 0x08}},
        {0x12345, "$12345", {0x45, 0x23}, {0x5E, 0x23}},
        {0, "$0000", {0x00, 0x00}, {0x19, 0x00}},
        // Negative values divide toward zero.
        {-16, "$FFFFFFF0", {0xF0, 0x00}, {0x09, 0x00}},
        {-0x1234, "$FFFFEDCC", {0xCC, 0xEE}, {0xE5, 0xEE}},
        // The operand wraps in 32 bits: 7FFFFFF0 + 25 is 80000009.
        {0x7FFFFFF0, "$7FFFFFF0", {0xF0, 0xFF}, {0x09, 0x01}},
    };
    for (const auto &c : cases) {
        const Written w = write("p.bmp", c.address, true);
        EXPECT_EQ(w.console, std::string("load address ") + c.printed + "\n");
        EXPECT_EQ(slice(w.file, 22, 2), c.start) << c.printed;
        EXPECT_EQ(slice(w.file, 36, 2), c.operand) << c.printed;
    }
}

TEST(VzFile, NameField)
{
    const struct {
        const char *inputName;
        const char *field; // 16 bytes
    } cases[] = {
        {"cat.bmp", "CAT\0\0\0\0\0\0\0\0\0\0\0\0\0"},
        {"c:\\pics\\cat.bmp", "C:\\PICS\\CAT\0\0\0\0\0"},
        {"my.dir\\cat.bmp", "MY\0\0\0\0\0\0\0\0\0\0\0\0\0\0"},
        {"..\\cat.bmp", "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"},
        {"averyveryverylongname.bmp", "AVERYVERYVERYLON"},
        {"MiXeD-09_z.bmp", "MIXED-09_Z\0\0\0\0\0\0"},
        {"caf\xE9.bmp", "CAF\xE9\0\0\0\0\0\0\0\0\0\0\0\0"},
    };
    for (const auto &c : cases) {
        const Written w = write(c.inputName, 0x7D00, false);
        EXPECT_EQ(slice(w.file, 4, 16), Bytes(c.field, c.field + 16)) << c.inputName;
        EXPECT_EQ(w.file[20], 0);
    }
}

TEST(VzFile, ImageBytesAreWrittenAsThemselves)
{
    // A picture matched to codes 0, 0, 2, 2 packs to 0x0A; the byte must not
    // gain a carriage return or anything else.
    static uint8_t pixels[384 * 64];
    for (uint32_t x = 0; x < 128; x++)
        for (uint32_t y = 0; y < 64; y++) {
            uint8_t *p = pixels + y * 384 + 3 * x;
            const bool blue = x % 4 >= 2;
            p[0] = 0, p[1] = blue ? 0 : 240, p[2] = blue ? 240 : 0;
        }
    DecoderState s{};
    s.paddedWidth = 128, s.height = 64, s.rowStride = 384, s.pixels = pixels;
    RunOptions options{};
    std::strcpy(options.inputName, "a.bmp");
    FILE *out = std::tmpfile();
    testing::internal::CaptureStdout();
    writeVzFile(out, options, s);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::ftell(out), 2072);
    std::fseek(out, 24, SEEK_SET);
    for (int i = 0; i < 2048; i++)
        ASSERT_EQ(std::fgetc(out), 0x0A);
    std::fclose(out);
}

} // namespace
