// Writes the snapshot header, the optional loader and the packed screen.
#include "vz/vz_writer.h"

#include "image/colour_match.h"
#include "image/resample.h"

const uint8_t LoaderBytes[kLoaderSize] = {
    0x3A, 0x3B, 0x78, // LD A,(783Bh)   the system's copy of the output latch
    0xF6, 0x08,       // OR 08h         set the graphics-mode bit
    0x32, 0x3B, 0x78, // LD (783Bh),A   store the copy back
    0x32, 0x00, 0x68, // LD (6800h),A   and write the latch
    0x21, 0x00, 0x00, // LD HL,image    first image byte: loadAddress + 25
    0x11, 0x00, 0x70, // LD DE,7000h    video memory
    0x01, 0x00, 0x08, // LD BC,0800h    2,048 bytes
    0xED, 0xB0,       // LDIR
    0xC3, 0x1A, 0x19, // JP 191Ah
};

constexpr int kLoaderOperand = 12;

void addressBytes(int32_t value, uint8_t bytes[2])
{
    bytes[0] = static_cast<uint8_t>(static_cast<uint32_t>(value));
    bytes[1] = static_cast<uint8_t>(static_cast<uint32_t>(value / 256));
}

// Bytes 4 to 19: inputName up to its first full stop, upper-cased where it
// is ASCII; bytes above 7F go in unchanged.
static void writeNameField(FILE *out, const char *name)
{
    const unsigned char *cursor = reinterpret_cast<const unsigned char *>(name);
    for (int i = 0; i < 16; i++) {
        unsigned c = *cursor;
        if (c == '.' || c == 0) {
            c = 0;
        } else {
            if (c >= 'a' && c <= 'z')
                c -= 'a' - 'A';
            cursor++;
        }
        std::fputc(static_cast<int>(c), out);
    }
}

void writeVzFile(FILE *out, const RunOptions &options, const DecoderState &state)
{
    for (uint8_t b : kVzSignature)
        std::fputc(b, out);
    writeNameField(out, options.inputName);
    std::fputc(0x00, out);
    std::fputc(kVzBlockType, out);

    std::printf("load address $%04X\n", static_cast<unsigned>(options.loadAddress));
    uint8_t address[2];
    addressBytes(options.loadAddress, address);
    std::fputc(address[0], out);
    std::fputc(address[1], out);

    if (options.withLoader) {
        // Wraps in 32 bits like the address itself instead of overflowing.
        const uint32_t imageStart = static_cast<uint32_t>(options.loadAddress) + kLoaderSize;
        uint8_t operand[2];
        addressBytes(static_cast<int32_t>(imageStart), operand);
        for (uint32_t i = 0; i < kLoaderSize; i++) {
            uint8_t b = LoaderBytes[i];
            if (i == kLoaderOperand || i == kLoaderOperand + 1)
                b = operand[i - kLoaderOperand];
            std::fputc(b, out);
        }
    }

    uint8_t row[kScreenRowBytes];
    for (uint32_t y = 0; y < kScreenHeight; y++) {
        packScreenRow(state, y, row);
        for (uint8_t b : row)
            std::fputc(b, out);
    }
}
