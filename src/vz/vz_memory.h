// The VZ's memory, and where a snapshot's block can be placed in it.
//
//   0000-3FFF  ROM (BASIC V2.0)
//   4000-67FF  cartridge and disk ROM space
//   6800-6FFF  the output latch and the keyboard
//   7000-77FF  video memory
//   7800-      RAM: up to 8FFF on a VZ200 with its 8 KB, up to B7FF on a
//              VZ300, more with a memory expansion
#ifndef RASTIK_VZ_VZ_MEMORY_H
#define RASTIK_VZ_VZ_MEMORY_H

#include <cstdint>

constexpr uint32_t kVzVideoStart = 0x7000;
constexpr uint32_t kVzRamStart = 0x7800;
constexpr uint32_t kVz200RamEnd = 0x8FFF; // the last RAM byte of a VZ200

enum class BlockPlacement {
    usable,
    belowRam,          // with the loader: below 7800h, where its own copy or the ROM is
    belowVideoMemory,  // without it: below 7000h, in ROM or the latch
};

// Where a block that starts at address can go. A loader runs from RAM only:
// in video memory its copy overwrites it. The image alone may go straight
// into video memory.
BlockPlacement blockPlacement(uint32_t address, bool withLoader);

// The address of the block's last byte, formed without wrapping.
uint64_t blockLastByte(uint32_t address, uint32_t blockSize);

#endif
