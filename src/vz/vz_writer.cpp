// Writes the snapshot header, the optional loader and the screen image.
#include "vz/vz_file.h"

namespace {

// The Z80 loader; the LD HL operand (offsets 12 and 13) is filled in with
// the address of the first image byte.
const uint8_t kLoaderTemplate[kLoaderSize] = {
    0x3A, 0x3B, 0x78, // LD A,(783Bh)   the system's copy of the output latch
    0xF6, 0x08,       // OR 08h         set the graphics-mode bit (18h: and colour set 1)
    0x32, 0x3B, 0x78, // LD (783Bh),A   store the copy back
    0x32, 0x00, 0x68, // LD (6800h),A   and write the latch
    0x21, 0x00, 0x00, // LD HL,image    first image byte: loadAddress + 25
    0x11, 0x00, 0x70, // LD DE,7000h    video memory
    0x01, 0x00, 0x08, // LD BC,0800h    2,048 bytes
    0xED, 0xB0,       // LDIR
    0xC3, 0x1A, 0x19, // JP 191Ah
};

constexpr uint32_t kLoaderOperand = 12;

// Writes the two bytes of an address: bits 0-7, then the value divided by
// 256 kept to its low 8 bits. The division truncates toward zero, so a
// negative value does not give the bytes of its two's complement: stored
// snapshots were written by this rule, and it is kept.
void putAddress(FILE *out, int32_t value)
{
    std::fputc(static_cast<uint8_t>(static_cast<uint32_t>(value)), out);
    std::fputc(static_cast<uint8_t>(static_cast<uint32_t>(value / 256)), out);
}

// The name field: nameSource up to its first full stop, upper-cased where it
// is ASCII, filled up with 00.
void putNameField(FILE *out, const char *nameSource)
{
    const unsigned char *cursor = reinterpret_cast<const unsigned char *>(nameSource);
    for (uint32_t i = 0; i < kVzNameSize; i++) {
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

} // namespace

void writeVzHeader(FILE *out, const char *nameSource, int32_t loadAddress)
{
    for (uint8_t b : kVzSignature)
        std::fputc(b, out);
    putNameField(out, nameSource);
    std::fputc(0x00, out);
    std::fputc(kVzBlockType, out);
    putAddress(out, loadAddress);
}

void writeVzFile(FILE *out, const char *nameSource, int32_t loadAddress, bool withLoader,
                 const uint8_t screen[kScreenBytes], unsigned colourSet)
{
    writeVzHeader(out, nameSource, loadAddress);

    if (withLoader) {
        for (uint32_t i = 0; i < kLoaderOperand; i++) {
            const bool latchBits = i == kLoaderLatchBitsOffset && colourSet == 1;
            std::fputc(latchBits ? kLatchGraphicsMode | kLatchColourSet1 : kLoaderTemplate[i], out);
        }
        // Wraps in 32 bits like the address itself instead of overflowing.
        putAddress(out, static_cast<int32_t>(static_cast<uint32_t>(loadAddress) + kLoaderSize));
        for (uint32_t i = kLoaderOperand + 2; i < kLoaderSize; i++)
            std::fputc(kLoaderTemplate[i], out);
    }

    for (uint32_t i = 0; i < kScreenBytes; i++)
        std::fputc(screen[i], out);
}
