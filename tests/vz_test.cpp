// The snapshot writer and reader: header, name field, address bytes, loader,
// and reading back what was written.
#include "vz/vz_file.h"
#include "vz/vz_text.h"

#include "snapshot_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What a temporary file holds; closes it.
Bytes contents(FILE *out)
{
    Bytes file;
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;)
        file.push_back(uint8_t(c));
    std::fclose(out);
    return file;
}

// Writes a snapshot of screen and returns its bytes.
Bytes write(const char *nameSource, uint16_t loadAddress, bool withLoader, const Bytes &screen = Bytes(2048, 0xFF),
            unsigned colourSet = 0)
{
    FILE *out = std::tmpfile();
    writeVzFile(out, nameSource, loadAddress, withLoader, screen.data(), colourSet);
    return contents(out);
}

Bytes slice(const Bytes &b, size_t from, size_t count) { return {b.begin() + long(from), b.begin() + long(from + count)}; }

TEST(VzFile, WithAndWithoutLoader)
{
    Bytes screen(2048);
    for (size_t i = 0; i < screen.size(); i++)
        screen[i] = uint8_t(i * 7); // every byte value, 0A and 1A among them
    Bytes file = write("cat.bmp", 0x7D00, false, screen);
    ASSERT_EQ(file.size(), 2072u);
    EXPECT_EQ(slice(file, 0, 24), snapshotHeader("CAT"));
    EXPECT_EQ(slice(file, 24, 2048), screen);

    file = write("cat.bmp", 0x7D00, true, screen);
    ASSERT_EQ(file.size(), 2097u);
    EXPECT_EQ(slice(file, 0, 24), snapshotHeader("CAT"));
    EXPECT_EQ(slice(file, 24, 25), kLoaderAt7D00);
    EXPECT_EQ(slice(file, 49, 2048), screen);
}

TEST(VzFile, AddressBytes)
{
    const struct {
        uint16_t address;
        Bytes start, operand;
    } cases[] = {
        {0x7000, {0x00, 0x70}, {0x19, 0x70}},
        {0xFF00, {0x00, 0xFF}, {0x19, 0xFF}},
        {0xFFFF, {0xFF, 0xFF}, {0x18, 0x00}},
        {0x800, {0x00, 0x08}, {0x19, 0x08}},
        {0, {0x00, 0x00}, {0x19, 0x00}},
        {0x1234, {0x34, 0x12}, {0x4D, 0x12}},
    };
    for (const auto &c : cases) {
        const Bytes file = write("p.bmp", c.address, true);
        EXPECT_EQ(slice(file, 22, 2), c.start) << c.address;
        EXPECT_EQ(slice(file, 36, 2), c.operand) << c.address;
    }
}

TEST(VzFile, NameField)
{
    const struct {
        const char *nameSource;
        const char *field; // 16 bytes
    } cases[] = {
        {"cat.bmp", "CAT\0\0\0\0\0\0\0\0\0\0\0\0\0"},
        {"c:\\pics\\cat.bmp", "C:\\PICS\\CAT\0\0\0\0\0"},
        {"my.dir\\cat.bmp", "MY\0\0\0\0\0\0\0\0\0\0\0\0\0\0"},
        {"..\\cat.bmp", "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"},
        {"averyveryverylongname.bmp", "AVERYVERYVERYLON"},
        {"MiXeD-09_z.bmp", "MIXED-09_Z\0\0\0\0\0\0"},
        {"caf\xE9.bmp", "CAF\xE9\0\0\0\0\0\0\0\0\0\0\0\0"},
        // A UTF-8 character that does not fit whole is left out.
        {"CAF\xC3\xA9-CAF\xC3\xA9-CAF\xC3\xA9.bmp", "CAF\xC3\xA9-CAF\xC3\xA9-CAF\0\0"},
        {"0123456789abcd\xE2\x82\xAC", "0123456789ABCD\0\0"},
        {"0123456789abc\xE2\x82\xAC", "0123456789ABC\xE2\x82\xAC"},
        {"0123456789abcde\xE9x", "0123456789ABCDE\xE9"},
        {"", "\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"},
    };
    for (const auto &c : cases) {
        const Bytes file = write(c.nameSource, 0x7D00, false);
        EXPECT_EQ(slice(file, 4, 16), Bytes(c.field, c.field + 16)) << c.nameSource;
        EXPECT_EQ(file[20], 0);
    }
}

// Reads bytes back as a snapshot.
Fault read(const Bytes &bytes, VzSnapshot &snapshot, size_t &size)
{
    FILE *in = std::tmpfile();
    if (!bytes.empty()) // an empty vector's data() may be null, which fwrite may not get
        std::fwrite(bytes.data(), 1, bytes.size(), in);
    std::rewind(in);
    const Fault fault = readVzFile(in, snapshot, size);
    std::fclose(in);
    return fault;
}

TEST(VzFile, ReadsBackWhatIsWritten)
{
    Bytes screen(2048);
    for (size_t i = 0; i < screen.size(); i++)
        screen[i] = uint8_t(i * 13 + 5);
    for (bool withLoader : {false, true}) {
        VzSnapshot snapshot;
        size_t size;
        ASSERT_EQ(read(write("pics.bmp", 0x8000, withLoader, screen), snapshot, size).code, FaultCode::none);
        EXPECT_EQ(size, withLoader ? 2097u : 2072u);
        EXPECT_EQ(Bytes(snapshot.name, snapshot.name + 16), slice(snapshotHeader("PICS"), 4, 16));
        EXPECT_EQ(snapshot.loadAddress, 0x8000);
        EXPECT_EQ(snapshot.withLoader, withLoader);
        EXPECT_EQ(Bytes(snapshot.screen, snapshot.screen + 2048), screen);
        if (withLoader) {
            EXPECT_EQ(snapshot.loader[12], 0x19);
        }
    }
    // Most emulators and other tools begin a snapshot with "VZF0".
    Bytes other = write("pics.bmp", 0x8000, true, screen);
    std::copy_n("VZF0", 4, other.begin());
    VzSnapshot snapshot;
    size_t size;
    ASSERT_EQ(read(other, snapshot, size).code, FaultCode::none);
    EXPECT_EQ(snapshot.loadAddress, 0x8000);
    EXPECT_EQ(Bytes(snapshot.screen, snapshot.screen + 2048), screen);
}

TEST(VzFile, LoaderSelectsTheColourSet)
{
    // The loader clears the mode and colour-set bits of the latch copy, then
    // sets graphics mode (OR 08h) and for set 1 the colour set too (OR 18h).
    // Nothing else moves, and the reader tells the set from the loader.
    const struct {
        unsigned colourSet;
        uint8_t orOperand;
    } cases[] = {{0, 0x08}, {1, 0x18}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.colourSet);
        const Bytes file = write("cat.bmp", 0x7D00, true, Bytes(2048, 0x5A), c.colourSet);
        ASSERT_EQ(file.size(), 2097u);
        Bytes loader = kLoaderAt7D00;
        loader[kLoaderOrOperand] = c.orOperand;
        EXPECT_EQ(slice(file, 24, 25), loader);
        VzSnapshot snapshot;
        size_t size;
        ASSERT_EQ(read(file, snapshot, size).code, FaultCode::none);
        EXPECT_EQ(loaderForm(snapshot), LoaderForm::halting);
        EXPECT_EQ(loaderColourSet(snapshot), c.colourSet);
        // Without the loader the snapshot has no place for the set.
        EXPECT_EQ(write("cat.bmp", 0x7D00, false, Bytes(2048, 0x5A), c.colourSet),
                  write("cat.bmp", 0x7D00, false, Bytes(2048, 0x5A), 0));
    }
}

TEST(VzFile, LoaderOperands)
{
    // The same bytes at every address and for every mode, but for OR's
    // operand, the image address after the loader and the copy's length:
    // the halting loader's 25 and the waiting one's 93.
    const struct {
        bool waiting;
        int32_t address;
        uint8_t latchBits;
        uint16_t length;
    } cases[] = {{false, 0x7D00, 0x08, 0x0800}, {false, 0x7800, 0x18, 0x0800}, {false, 0xF7E7, 0x08, 0x0800},
                 {false, 0x8000, 0x00, 0x0200}, {true, 0x7D00, 0x08, 0x0800},  {true, 0x7AE8, 0x18, 0x0800},
                 {true, 0x8000, 0x00, 0x0200}};
    ASSERT_EQ(kWaitingLoaderAt7D00.size(), size_t{kWaitingLoaderSize});
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.waiting) + " " + std::to_string(c.address));
        uint8_t made[kWaitingLoaderSize];
        const uint32_t size = c.waiting ? kWaitingLoaderSize : kLoaderSize;
        if (c.waiting)
            makeWaitingLoader(made, uint16_t(c.address), c.latchBits, c.length);
        else
            makeLoader(made, uint16_t(c.address), c.latchBits, c.length);
        Bytes expected = c.waiting ? kWaitingLoaderAt7D00 : kLoaderAt7D00;
        expected[kLoaderOrOperand] = c.latchBits;
        expected[12] = uint8_t(c.address + size);
        expected[13] = uint8_t((c.address + size) >> 8);
        expected[18] = uint8_t(c.length);
        expected[19] = uint8_t(c.length >> 8);
        EXPECT_EQ(Bytes(made, made + size), expected);
    }
}

// A snapshot with the waiting loader of -w is read back as waiting, with
// its colour set and its screen.
TEST(VzFile, WaitingLoaderReadBack)
{
    for (unsigned set : {0u, 1u}) {
        std::vector<uint8_t> screen(kScreenBytes);
        for (size_t i = 0; i < screen.size(); i++)
            screen[i] = uint8_t(i * 7);
        FILE *out = std::tmpfile();
        writeVzFile(out, "cat.bmp", 0x7D00, true, screen.data(), set, true);
        std::rewind(out);
        VzSnapshot snapshot;
        size_t size;
        ASSERT_EQ(readVzFile(out, snapshot, size).code, FaultCode::none);
        std::fclose(out);
        EXPECT_EQ(size, 2165u);
        EXPECT_EQ(loaderForm(snapshot), LoaderForm::waiting);
        EXPECT_EQ(loaderColourSet(snapshot), set);
        EXPECT_EQ(Bytes(snapshot.screen, snapshot.screen + kScreenBytes), Bytes(screen.begin(), screen.end()));
    }
    // The text screen's: 629 bytes.
    std::vector<uint8_t> cells(kTextBytes, 0x8F);
    FILE *out = std::tmpfile();
    writeVzTextFile(out, "night.bmp", 0x7D00, true, cells.data(), true);
    std::rewind(out);
    VzSnapshot snapshot;
    size_t size;
    ASSERT_EQ(readVzFile(out, snapshot, size).code, FaultCode::none);
    std::fclose(out);
    EXPECT_EQ(size, 629u);
    EXPECT_TRUE(snapshot.textBlocks);
    EXPECT_EQ(loaderForm(snapshot), LoaderForm::waiting);
}

// The snapshot's bytes with loader in place of the one written.
Bytes withLoaderBytes(Bytes file, const Bytes &loader)
{
    for (size_t i = 0; i < loader.size(); i++)
        file.at(24 + i) = loader[i];
    return file;
}

TEST(VzFile, ReadsEveryLoaderForm)
{
    // Snapshots written before hold the loader that jumps to 191Ah, with its
    // OR operand at byte 4; a loader of neither form selects set 0.
    const Bytes file = write("cat.bmp", 0x7D00, true);
    Bytes jumping1 = kJumpingLoaderAt7D00;
    jumping1[kJumpingLoaderOrOperand] = 0x18;
    Bytes halting1 = kLoaderAt7D00;
    halting1[kLoaderOrOperand] = 0x18;
    Bytes foreign = jumping1;
    foreign[3] = 0x00;
    Bytes nearlyHalting = halting1;
    nearlyHalting[22] = 0x00; // NOP in place of HALT
    const struct {
        const char *label;
        Bytes file;
        LoaderForm form;
        unsigned colourSet;
    } cases[] = {
        {"halting, set 0", file, LoaderForm::halting, 0},
        {"halting, set 1", withLoaderBytes(file, halting1), LoaderForm::halting, 1},
        {"jumping, set 0", withLoaderBytes(file, kJumpingLoaderAt7D00), LoaderForm::jumping, 0},
        {"jumping, set 1", withLoaderBytes(file, jumping1), LoaderForm::jumping, 1},
        {"foreign", withLoaderBytes(file, foreign), LoaderForm::foreign, 0},
        {"no HALT", withLoaderBytes(file, nearlyHalting), LoaderForm::foreign, 0},
        {"none", write("cat.bmp", 0x7D00, false), LoaderForm::none, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        VzSnapshot snapshot;
        size_t size;
        ASSERT_EQ(read(c.file, snapshot, size).code, FaultCode::none);
        EXPECT_EQ(loaderForm(snapshot), c.form);
        EXPECT_EQ(loaderColourSet(snapshot), c.colourSet);
    }
}

TEST(VzFile, RefusesWhatIsNotASnapshot)
{
    Bytes badSignature = write("p.bmp", 0x7D00, false);
    badSignature[1] = 0x21;
    Bytes badType = write("p.bmp", 0x7D00, true);
    badType[21] = 0xF0;
    Bytes nearlyOther = write("p.bmp", 0x7D00, false);
    std::copy_n("VZF1", 4, nearlyOther.begin());
    const struct {
        Bytes file;
        const char *message;
        size_t size;
    } cases[] = {
        {{}, "0 bytes long, not 2072, 2097 or 2165 (or 536, 561 or 629 for text blocks)", 0},
        {Bytes(2071, 0x20), "2071 bytes long, not 2072, 2097 or 2165 (or 536, 561 or 629 for text blocks)", 2071},
        {Bytes(2080, 0x20), "2080 bytes long, not 2072, 2097 or 2165 (or 536, 561 or 629 for text blocks)", 2080},
        {Bytes(5000, 0x20), "more than 2165 bytes long", 2166},
        {badSignature, "it begins with neither 20 20 00 00 nor VZF0", 2072},
        {badType, "block type F0, not F1", 2097},
        {nearlyOther, "it begins with neither 20 20 00 00 nor VZF0", 2072},
    };
    for (const auto &c : cases) {
        VzSnapshot snapshot;
        size_t size;
        const Fault fault = read(c.file, snapshot, size);
        EXPECT_EQ(fault.code, FaultCode::refused) << c.file.size();
        EXPECT_STREQ(fault.message, c.message);
        EXPECT_EQ(size, c.size);
    }
}

// Writes the snapshot of a text screen and returns its bytes.
Bytes writeText(uint16_t loadAddress, bool withLoader, const Bytes &cells)
{
    FILE *out = std::tmpfile();
    writeVzTextFile(out, "night.bmp", loadAddress, withLoader, cells.data());
    return contents(out);
}

TEST(VzTextFile, TextLoaderAndCellsReadBack)
{
    Bytes cells(512);
    for (size_t i = 0; i < cells.size(); i++)
        cells[i] = uint8_t(0x80 | (i * 37 & 0x7F));
    const struct {
        uint16_t address;
        uint8_t low, high; // of the LD HL operand
    } cases[] = {{0x7D00, 0x19, 0x7D}, {0x8000, 0x19, 0x80}, {0x7FF0, 0x09, 0x80}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        Bytes file = writeText(c.address, true, cells);
        ASSERT_EQ(file.size(), 561u);
        Bytes header = snapshotHeader("NIGHT");
        header[22] = uint8_t(c.address), header[23] = uint8_t(c.address >> 8);
        EXPECT_EQ(slice(file, 0, 24), header);
        // DI; LD A,(783Bh); AND 0E7h; OR 00h; LD (6800h),A; LD HL,cells;
        // LD DE,7000h; LD BC,0200h; LDIR; HALT; JR -3
        const Bytes loader = {0xF3, 0x3A, 0x3B, 0x78, 0xE6, 0xE7, 0xF6, 0x00, 0x32, 0x00, 0x68, 0x21, c.low,
                              c.high, 0x11, 0x00, 0x70, 0x01, 0x00, 0x02, 0xED, 0xB0, 0x76, 0x18, 0xFD};
        EXPECT_EQ(slice(file, 24, 25), loader);
        EXPECT_EQ(slice(file, 49, 512), cells);
        VzSnapshot snapshot;
        size_t size;
        ASSERT_EQ(read(file, snapshot, size).code, FaultCode::none);
        EXPECT_TRUE(snapshot.textBlocks);
        EXPECT_TRUE(snapshot.withLoader);
        EXPECT_EQ(Bytes(snapshot.screen, snapshot.screen + 512), cells);
    }
    const Bytes bare = writeText(0x7000, false, cells);
    ASSERT_EQ(bare.size(), 536u);
    EXPECT_EQ(slice(bare, 24, 512), cells);
    VzSnapshot snapshot;
    size_t size;
    ASSERT_EQ(read(bare, snapshot, size).code, FaultCode::none);
    EXPECT_TRUE(snapshot.textBlocks);
    EXPECT_FALSE(snapshot.withLoader);
    EXPECT_EQ(snapshot.loadAddress, 0x7000);
    EXPECT_EQ(Bytes(snapshot.screen, snapshot.screen + 512), cells);
    // A graphics snapshot is not one of text.
    ASSERT_EQ(read(write("p.bmp", 0x7D00, true), snapshot, size).code, FaultCode::none);
    EXPECT_FALSE(snapshot.textBlocks);
}

} // namespace
