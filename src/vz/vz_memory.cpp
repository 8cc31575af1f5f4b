// Where a snapshot's block can be placed in the VZ's memory.
#include "vz/vz_memory.h"

BlockPlacement blockPlacement(uint32_t address, bool withLoader)
{
    if (withLoader && address < kVzRamStart)
        return BlockPlacement::belowRam;
    if (!withLoader && address < kVzVideoStart)
        return BlockPlacement::belowVideoMemory;
    return BlockPlacement::usable;
}

uint64_t blockLastByte(uint32_t address, uint32_t blockSize)
{
    return uint64_t{address} + blockSize - 1;
}
