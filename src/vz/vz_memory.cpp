// Where a snapshot's block can be placed in the VZ's memory, and what a
// load overwrites.
#include "vz/vz_memory.h"

#include <cstdio>
#include <cstring>

// The limits that memoryNotes and highestTapeStart work out for a machine all derive from its
// ramEnd, so a new machine needs only a row here and a higher kVzMachines.
const VzMachine kVzMachineTable[kVzMachines] = {
    {"a VZ200 with 8 KB", "8", kVz200RamEnd},
    {"a VZ300 with 16 KB", "16", kVz300RamEnd},
    {"a VZ200 with the 16 KB expansion", "24", kVz200ExpandedRamEnd},
};

// Judges the lower bound only; a block that reaches too high shows up in memoryNotes. 7000h is
// usable for a bare image but belowRam with a loader.
BlockPlacement blockPlacement(uint32_t address, bool withLoader)
{
    if (withLoader && address < kVzRamStart)
        return BlockPlacement::belowRam;
    if (!withLoader && address < kVzVideoStart)
        return BlockPlacement::belowVideoMemory;
    return BlockPlacement::usable;
}

// Widening address before the addition keeps the sum from wrapping in 32 bits. blockSize must be
// at least 1, or the result lies before the block.
uint64_t blockLastByte(uint32_t address, uint32_t blockSize)
{
    return uint64_t{address} + blockSize - 1;
}

const VzMachine *vzMachineNamed(const char *text)
{
    // The whole word must match, so "08" finds nothing. The result points into the static table
    // and is not to be freed.
    for (const VzMachine &machine : kVzMachineTable)
        if (std::strcmp(text, machine.word) == 0)
            return &machine;
    return nullptr;
}

size_t memoryNotes(uint32_t start, uint32_t size, const VzMachine *const *machines, size_t count,
                   MemoryNote *notes)
{
    // An empty block has no last byte, and blockLastByte would give the address before start.
    if (size == 0)
        return 0;
    const uint64_t last = blockLastByte(start, size);
    size_t n = 0;
    // Two inclusive ranges overlap when each starts no later than the other ends; the note keeps
    // the common part. 2,048 bytes at 7800h end at 7FFFh, which gives 7800h-7AE7h.
    if (start <= kVzBasicAreaEnd && last >= kVzRamStart) {
        const uint32_t first = start > kVzRamStart ? start : kVzRamStart;
        const uint32_t end = last < kVzBasicAreaEnd ? static_cast<uint32_t>(last) : kVzBasicAreaEnd;
        notes[n++] = {MemoryDamage::basicArea, nullptr, first, end};
    }
    for (size_t i = 0; i < count; i++) {
        const VzMachine &machine = *machines[i];
        // A block past FFFFh is refused before it gets here; the end is
        // kept to 16 bits all the same.
        const uint32_t end = last > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(last);
        // Tested first because a block past ramEnd also passes the stack test. 2,048 bytes at
        // 8C00h end at 93FFh, so the 8 KB machine's note covers 9000h-93FFh.
        if (last > machine.ramEnd) {
            const uint32_t first = start > machine.ramEnd ? start : machine.ramEnd + 1;
            notes[n++] = {MemoryDamage::beyondMemory, &machine, first, end};
        } else if (last > tapeLastByte(machine)) {
            // The stack begins at 8FABh with 8 KB: a block from 8800h to 8FFFh loses 8FABh-8FFFh.
            const uint32_t stackStart = tapeLastByte(machine) + 1;
            notes[n++] = {MemoryDamage::stack, &machine, start > stackStart ? start : stackStart, end};
        }
    }
    return n;
}

void describeMemoryNote(const MemoryNote &note, char *text, size_t size)
{
    // The machine pointer is followed only in the stack and beyondMemory cases, since a basicArea
    // note carries nullptr.
    switch (note.damage) {
    case MemoryDamage::basicArea:
        std::snprintf(text, size,
                      "loaded from tape, BASIC's area %04Xh-%04Xh overwrites its bytes %04Xh-%04Xh: "
                      "start it at %04Xh or above",
                      static_cast<unsigned>(kVzRamStart), static_cast<unsigned>(kVzBasicAreaEnd),
                      static_cast<unsigned>(note.first), static_cast<unsigned>(note.last),
                      static_cast<unsigned>(kVzBasicAreaEnd + 1));
        return;
    case MemoryDamage::stack:
        std::snprintf(text, size,
                      "loaded from tape on %s, BASIC's stack at %04Xh-%04Xh overwrites its bytes %04Xh-%04Xh: "
                      "end it at %04Xh or below",
                      note.machine->name, static_cast<unsigned>(tapeLastByte(*note.machine) + 1),
                      static_cast<unsigned>(note.machine->ramEnd), static_cast<unsigned>(note.first),
                      static_cast<unsigned>(note.last), static_cast<unsigned>(tapeLastByte(*note.machine)));
        return;
    case MemoryDamage::beyondMemory:
        std::snprintf(text, size, "its bytes %04Xh-%04Xh are beyond the memory of %s (up to %04Xh)",
                      static_cast<unsigned>(note.first), static_cast<unsigned>(note.last), note.machine->name,
                      static_cast<unsigned>(note.machine->ramEnd));
        return;
    }
    // A damage value outside the enum leaves an empty string, provided text has room for its
    // terminator.
    if (size > 0)
        text[0] = 0;
}

bool highestTapeStart(uint32_t size, const VzMachine &machine, uint32_t &start)
{
    const uint32_t lowest = kVzBasicAreaEnd + 1;
    const uint32_t last = tapeLastByte(machine);
    // The zero test comes first, as size - 1 would wrap. On false, start keeps its old value.
    if (size == 0 || lowest + (size - 1) > last)
        return false;
    // With 8 KB and 2,048 bytes: 8FAAh - 7FFh = 87ABh.
    start = last - (size - 1);
    return true;
}
