// The VZ's memory, where a snapshot's block can be placed in it, and what a
// load from tape overwrites.
//
//   0000-3FFF  ROM (BASIC V2.0)
//   4000-67FF  cartridge and disk ROM space
//   6800-6FFF  the output latch and the keyboard
//   7000-77FF  video memory
//   7800-      RAM: up to 8FFF on a VZ200 with its 8 KB, up to B7FF on a
//              VZ300, up to CFFF on a VZ200 with the 16 KB expansion
//
// Loaded from tape (CRUN, CLOAD), a block is written while BASIC runs:
//   7800-7AE7  BASIC's own area (its variables, the input buffer): a block
//              that reaches into it is lost
//   top-54h    up to the last RAM byte: BASIC's stack (lowest SP seen 8FBBh
//              on a VZ200), which overwrites a block's bytes there
// So a block holds by tape from 7AE8h to the last RAM byte less 55h: 8FAAh on
// a VZ200, B7AAh on a VZ300, CFAAh on a VZ200 with the expansion. By
// quickload (an emulator's snapshot loader) the same range holds.
#ifndef RASTIK_VZ_VZ_MEMORY_H
#define RASTIK_VZ_VZ_MEMORY_H

#include <cstddef>
#include <cstdint>

constexpr uint32_t kVzVideoStart = 0x7000;
constexpr uint32_t kVzRamStart = 0x7800;
constexpr uint32_t kVz200RamEnd = 0x8FFF; // the last RAM byte of a VZ200
constexpr uint32_t kVz300RamEnd = 0xB7FF; // of a VZ300
constexpr uint32_t kVz200ExpandedRamEnd = 0xCFFF; // of a VZ200 with the 16 KB expansion
constexpr uint32_t kVzBasicAreaEnd = 0x7AE7;  // the last byte of BASIC's area
constexpr uint32_t kVzTapeStackBytes = 0x55;  // the top RAM bytes the stack takes while a tape loads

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

// A machine by its memory.
struct VzMachine {
    const char *name;    // as messages name it: "a VZ200 with 8 KB"
    const char *word;    // as -m takes it: its RAM in KB, "8"
    uint32_t ramEnd;     // its last RAM byte
};

constexpr size_t kVzMachines = 3;
// The VZ200 with 8 KB, the VZ300 with 16 KB, the VZ200 with the 16 KB
// expansion (24 KB), in this order.
extern const VzMachine kVzMachineTable[kVzMachines];

// The machine whose word text is; nullptr for none.
const VzMachine *vzMachineNamed(const char *text);

// The last byte a block may reach on machine and hold by tape: below the
// stack.
inline uint32_t tapeLastByte(const VzMachine &machine) { return machine.ramEnd - kVzTapeStackBytes; }

enum class MemoryDamage {
    basicArea,    // by tape, BASIC's area 7800h-7AE7h overwrites the block
    stack,        // by tape, the stack overwrites the block's end
    beyondMemory, // the block ends beyond the machine's RAM
};

// One way a load damages a block: what, on which machine (nullptr for
// basicArea, which every machine has), and the block's bytes it concerns.
struct MemoryNote {
    MemoryDamage damage;
    const VzMachine *machine;
    uint32_t first, last;
};

// The ways a load damages the block of size bytes at start, for each of the
// count machines (the one that matters for each: beyondMemory before stack),
// the BASIC area first; at most 1 + count notes go into notes. Returns their
// number. A block that stays in video memory (below 7800h) has none.
size_t memoryNotes(uint32_t start, uint32_t size, const VzMachine *const *machines, size_t count,
                   MemoryNote *notes);

// The note as one line, without a newline, into text (at most size bytes).
void describeMemoryNote(const MemoryNote &note, char *text, size_t size);

// The highest start at which a block of size bytes holds by tape on machine;
// false when it holds nowhere (it does not fit between 7AE8h and the stack).
bool highestTapeStart(uint32_t size, const VzMachine &machine, uint32_t &start);

#endif
