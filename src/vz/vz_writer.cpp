// Writes the snapshot header, the optional loader and the screen image.
#include "vz/vz_file.h"

namespace {

// The Z80 loader (vz_file.h); the operands of OR, LD HL and LD BC are
// filled in by makeLoader.
const uint8_t kLoaderTemplate[kLoaderSize] = {
    0xF3,             // DI             the ROM's interrupt routine stays off the screen
    0x3A, 0x3B, 0x78, // LD A,(783Bh)   the system's copy of the output latch
    0xE6, 0xE7,       // AND 0E7h       mode and colour-set bits cleared
    0xF6, 0x00,       // OR mm          graphics mode (08h), colour set 1 (10h)
    0x32, 0x00, 0x68, // LD (6800h),A   the latch
    0x21, 0x00, 0x00, // LD HL,image    first image byte: loadAddress + 25
    0x11, 0x00, 0x70, // LD DE,7000h    video memory
    0x01, 0x00, 0x00, // LD BC,length   the image's bytes
    0xED, 0xB0,       // LDIR
    0x76,             // HALT           with interrupts off, until a reset
    0x18, 0xFD,       // JR -3          back to the HALT, should anything wake the processor
};

constexpr uint32_t kLoaderLengthOperand = 18;
constexpr uint32_t kLoaderCopyEnd = 22; // after LDIR: the halting loader's HALT, the waiting one's wait

// Writes the two bytes of an address, low byte first.
void putAddress(FILE *out, uint16_t value)
{
    std::fputc(value & 0xFF, out);
    std::fputc(value >> 8, out);
}

// The number of bytes of the character at text: a UTF-8 lead byte and the
// continuation bytes that follow it (at most 3), or 1 for any other byte.
uint32_t characterLength(const unsigned char *text)
{
    const unsigned lead = text[0];
    uint32_t most = 1;
    if (lead >= 0xF0 && lead <= 0xF7)
        most = 4;
    else if (lead >= 0xE0 && lead <= 0xEF)
        most = 3;
    else if (lead >= 0xC0 && lead <= 0xDF)
        most = 2;
    uint32_t length = 1;
    while (length < most && (text[length] & 0xC0) == 0x80)
        length++;
    return length;
}

// The name field: nameSource up to its first full stop, upper-cased where it
// is ASCII, filled up with 00. A UTF-8 character that does not fit whole
// ends the name before it.
void putNameField(FILE *out, const char *nameSource)
{
    const unsigned char *cursor = reinterpret_cast<const unsigned char *>(nameSource);
    uint32_t i = 0;
    while (i < kVzNameSize && *cursor != '.' && *cursor != 0) {
        const uint32_t length = characterLength(cursor);
        if (i + length > kVzNameSize)
            break;
        for (uint32_t k = 0; k < length; k++, i++) {
            unsigned c = *cursor++;
            if (c >= 'a' && c <= 'z')
                c -= 'a' - 'A';
            std::fputc(static_cast<int>(c), out);
        }
    }
    for (; i < kVzNameSize; i++)
        std::fputc(0, out);
}

} // namespace

// The bytes after the waiting loader's copy (vz_file.h). The jumps are
// relative: the viewer runs the same bytes elsewhere.
const uint8_t kWaitForKey[kWaitForKeySize] = {
    0x01, 0x00, 0x08, // LD BC,0800h    no key for 2,048 rounds of 57 cycles, about 33 ms
    0x3A, 0x00, 0x68, // LD A,(6800h)   the keyboard, every row at once
    0xF6, 0xC0,       // OR 0C0h        bits 0-5 are the keys, 0 when one is down
    0x3C,             // INC A          00h: no key
    0x20, 0xF5,       // JR NZ,-11      a key still down, or bouncing: count again
    0x0B,             // DEC BC
    0x78,             // LD A,B
    0xB1,             // OR C
    0x20, 0xF3,       // JR NZ,-13
    0x3A, 0x00, 0x68, // LD A,(6800h)   then wait for a key
    0xF6, 0xC0,       // OR 0C0h
    0x3C,             // INC A
    0x28, 0xF8,       // JR Z,-8
    0x01, 0x00, 0x08, // LD BC,0800h    and for it to be let go, so that BASIC
    0x3A, 0x00, 0x68, // LD A,(6800h)   or the next picture does not take it
    0xF6, 0xC0,       // OR 0C0h
    0x3C,             // INC A
    0x20, 0xF5,       // JR NZ,-11
    0x0B,             // DEC BC
    0x78,             // LD A,B
    0xB1,             // OR C
    0x20, 0xF3,       // JR NZ,-13
};

const uint8_t kGiveBack[kGiveBackSize] = {
    0x3A, 0x3B, 0x78, // LD A,(783Bh)
    0xE6, kLatchTextBitsKept, // AND 0F7h  text mode, BASIC's colour bit as it was
    0x32, 0x3B, 0x78, // LD (783Bh),A   the system's copy
    0x32, 0x00, 0x68, // LD (6800h),A   and the latch
    0x21, 0x00, 0x70, // LD HL,7000h
    0x22, 0x20, 0x78, // LD (7820h),HL  the cursor at the top left
    0x36, 0x60,       // LD (HL),60h    a space as the ROM writes it (bit 6 set: not inverted)
    0x11, 0x01, 0x70, // LD DE,7001h
    0x01, 0xFF, 0x01, // LD BC,01FFh
    0xED, 0xB0,       // LDIR           the whole text screen
    0xFB,             // EI             the ROM's keyboard scan and cursor again
    0xC3, 0x19, 0x1A, // JP 1A19h       BASIC's READY
};

void makeLoader(uint8_t loader[kLoaderSize], uint16_t loadAddress, uint8_t latchBits, uint16_t copyLength)
{
    for (uint32_t i = 0; i < kLoaderSize; i++)
        loader[i] = kLoaderTemplate[i];
    loader[kLoaderLatchBitsOffset] = latchBits;
    // Wraps in 16 bits, as the Z80 counts (a block that fits below 10000h
    // never does).
    const uint16_t image = static_cast<uint16_t>(loadAddress + kLoaderSize);
    loader[kLoaderImageOperand] = static_cast<uint8_t>(image);
    loader[kLoaderImageOperand + 1] = static_cast<uint8_t>(image >> 8);
    loader[kLoaderLengthOperand] = static_cast<uint8_t>(copyLength);
    loader[kLoaderLengthOperand + 1] = static_cast<uint8_t>(copyLength >> 8);
}

void makeWaitingLoader(uint8_t loader[kWaitingLoaderSize], uint16_t loadAddress, uint8_t latchBits,
                       uint16_t copyLength)
{
    uint8_t first[kLoaderSize];
    makeLoader(first, loadAddress, latchBits, copyLength);
    for (uint32_t i = 0; i < kLoaderCopyEnd; i++)
        loader[i] = first[i];
    for (uint32_t i = 0; i < kWaitForKeySize; i++)
        loader[kLoaderCopyEnd + i] = kWaitForKey[i];
    for (uint32_t i = 0; i < kGiveBackSize; i++)
        loader[kLoaderCopyEnd + kWaitForKeySize + i] = kGiveBack[i];
    const uint16_t image = static_cast<uint16_t>(loadAddress + kWaitingLoaderSize);
    loader[kLoaderImageOperand] = static_cast<uint8_t>(image);
    loader[kLoaderImageOperand + 1] = static_cast<uint8_t>(image >> 8);
}

void writeVzBlock(FILE *out, const char *nameSource, uint16_t loadAddress, bool withLoader, uint8_t latchBits,
                  const uint8_t *image, uint16_t imageLength, bool waitForKey)
{
    for (uint8_t b : kVzSignature)
        std::fputc(b, out);
    putNameField(out, nameSource);
    std::fputc(0x00, out);
    std::fputc(kVzBlockType, out);
    putAddress(out, loadAddress);

    if (withLoader && waitForKey) {
        uint8_t loader[kWaitingLoaderSize];
        makeWaitingLoader(loader, loadAddress, latchBits, imageLength);
        for (uint8_t b : loader)
            std::fputc(b, out);
    } else if (withLoader) {
        uint8_t loader[kLoaderSize];
        makeLoader(loader, loadAddress, latchBits, imageLength);
        for (uint8_t b : loader)
            std::fputc(b, out);
    }

    // In one call, not one a byte; a failure shows in the stream's error
    // flag all the same.
    std::fwrite(image, 1, imageLength, out);
}

void writeVzFile(FILE *out, const char *nameSource, uint16_t loadAddress, bool withLoader,
                 const uint8_t screen[kScreenBytes], unsigned colourSet, bool waitForKey)
{
    const uint8_t latchBits = colourSet == 1 ? kLatchGraphicsMode | kLatchColourSet1 : kLatchGraphicsMode;
    writeVzBlock(out, nameSource, loadAddress, withLoader, latchBits, screen, static_cast<uint16_t>(kScreenBytes),
                 waitForKey);
}
