// The slideshow's block.
#include "vz/vz_show.h"

#include "vz/vz_file.h"

#include <cstring>

namespace {

// The viewer's code before its wait (vz_show.h); LD IX's operand is filled
// in by makeViewerBlock.
const uint8_t kViewerStart[] = {
    0xF3,                   // DI
    0xDD, 0x21, 0x00, 0x00, // LD IX,table
    0xDD, 0x7E, 0x00,       // LD A,(IX+0)   latch bits, or the table's end
    0xFE, kViewerTableEnd,  // CP 0FFh
    0x28, 0x4A,             // JR Z,+74      to the way back
    0x47,                   // LD B,A
    0x3A, 0x3B, 0x78,       // LD A,(783Bh)
    0xE6, 0xE7,             // AND 0E7h      mode and colour-set bits cleared
    0xB0,                   // OR B
    0x32, 0x00, 0x68,       // LD (6800h),A
    0xDD, 0x6E, 0x01,       // LD L,(IX+1)   the image
    0xDD, 0x66, 0x02,       // LD H,(IX+2)
    0xDD, 0x4E, 0x03,       // LD C,(IX+3)   its length
    0xDD, 0x46, 0x04,       // LD B,(IX+4)
    0x11, 0x00, 0x70,       // LD DE,7000h
    0xED, 0xB0,             // LDIR
    0x11, kViewerEntrySize, 0x00, // LD DE,5
    0xDD, 0x19,             // ADD IX,DE
};
const uint8_t kViewerLoop[] = {0x18, 0xAF}; // JR -81, back to LD A,(IX+0)

constexpr uint32_t kTableOperand = 3;

static_assert(sizeof kViewerStart + kWaitForKeySize + sizeof kViewerLoop + kGiveBackSize == kViewerCodeSize,
              "the viewer's code as vz_show.h lays it out");

uint8_t *put(uint8_t *at, const uint8_t *bytes, size_t count)
{
    std::memcpy(at, bytes, count);
    return at + count;
}

} // namespace

uint32_t viewerBlockSize(const ShowScreen *screens, size_t count)
{
    uint32_t size = kViewerCodeSize + kViewerEntrySize * static_cast<uint32_t>(count) + 1;
    for (size_t i = 0; i < count; i++)
        size += screens[i].length;
    return size;
}

void makeViewerBlock(uint16_t start, const ShowScreen *screens, size_t count, uint8_t *block)
{
    uint8_t *at = put(block, kViewerStart, sizeof kViewerStart);
    at = put(at, kWaitForKey, kWaitForKeySize);
    at = put(at, kViewerLoop, sizeof kViewerLoop);
    at = put(at, kGiveBack, kGiveBackSize);
    const uint32_t table = start + kViewerCodeSize;
    block[kTableOperand] = static_cast<uint8_t>(table);
    block[kTableOperand + 1] = static_cast<uint8_t>(table >> 8);
    uint32_t image = table + kViewerEntrySize * static_cast<uint32_t>(count) + 1;
    for (size_t i = 0; i < count; i++) {
        const uint8_t entry[kViewerEntrySize] = {screens[i].latchBits, static_cast<uint8_t>(image),
                                                 static_cast<uint8_t>(image >> 8),
                                                 static_cast<uint8_t>(screens[i].length),
                                                 static_cast<uint8_t>(screens[i].length >> 8)};
        at = put(at, entry, sizeof entry);
        image += screens[i].length;
    }
    *at++ = kViewerTableEnd;
    for (size_t i = 0; i < count; i++)
        at = put(at, screens[i].image, screens[i].length);
}

size_t showScreenCount(const uint8_t *file, size_t count)
{
    uint8_t viewer[kViewerCodeSize + 1];
    makeViewerBlock(static_cast<uint16_t>(kShowStart), nullptr, 0, viewer);
    const uint8_t *const block = file + kVzHeaderSize;
    if (count < kVzHeaderSize + kViewerCodeSize + 1 || std::memcmp(file, kVzSignature, sizeof kVzSignature) != 0 ||
        file[kVzBlockTypeOffset] != kVzBlockType || file[kVzAddressOffset] != (kShowStart & 0xFF) ||
        file[kVzAddressOffset + 1] != (kShowStart >> 8) || std::memcmp(block, viewer, kViewerCodeSize) != 0)
        return 0;
    for (size_t at = kViewerCodeSize, screens = 0; kVzHeaderSize + at < count; at += kViewerEntrySize, screens++)
        if (block[at] == kViewerTableEnd)
            return screens;
    return 0;
}
