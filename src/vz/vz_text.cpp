// The text screen's colours and the snapshot of a text screen.
#include "vz/vz_text.h"

const uint8_t VzTextBlack[3] = {0x1A, 0x1E, 0x10};

namespace {

// The Z80 loader in text mode; the LD HL operand (offsets 12 and 13) is
// filled in with the address of the first cell byte.
const uint8_t kTextLoader[kLoaderSize] = {
    0xF3,             // DI             the ROM's interrupt routine stays off the screen
    0x3A, 0x3B, 0x78, // LD A,(783Bh)   the system's copy of the output latch
    0xE6, 0xE7,       // AND 0E7h       mode and colour-set bits cleared
    0xF6, 0x00,       // OR 00h         text mode
    0x32, 0x00, 0x68, // LD (6800h),A   the latch
    0x21, 0x00, 0x00, // LD HL,cells    first cell byte: loadAddress + 25
    0x11, 0x00, 0x70, // LD DE,7000h    video memory
    0x01, 0x00, 0x02, // LD BC,0200h    512 bytes
    0xED, 0xB0,       // LDIR
    0x76,             // HALT           with interrupts off, the screen stays
    0x18, 0xFD,       // JR -3          back to the HALT
};

constexpr uint32_t kOperand = 12;

} // namespace

void writeVzTextFile(FILE *out, const char *nameSource, int32_t loadAddress, bool withLoader,
                     const uint8_t cells[kTextBytes])
{
    writeVzHeader(out, nameSource, loadAddress);
    if (withLoader) {
        const uint32_t image = static_cast<uint32_t>(loadAddress) + kLoaderSize;
        for (uint32_t i = 0; i < kLoaderSize; i++) {
            uint8_t b = kTextLoader[i];
            if (i == kOperand)
                b = static_cast<uint8_t>(image);
            else if (i == kOperand + 1)
                b = static_cast<uint8_t>(image >> 8);
            std::fputc(b, out);
        }
    }
    for (uint32_t i = 0; i < kTextBytes; i++)
        std::fputc(cells[i], out);
}
