// Any snapshot's block, as a tape carries it: the header's fields and the
// data of whatever length, up to the top of the Z80's memory.
#ifndef RASTIK_VZ_VZ_BLOCK_H
#define RASTIK_VZ_VZ_BLOCK_H

#include "vz/vz_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr uint32_t kVzAddressSpace = 0x10000;    // a block ends at or below it
constexpr uint8_t kVzBasicBlockType = 0xF0;      // a BASIC program; F1 is machine code

struct VzBlock {
    uint8_t name[kVzNameSize];      // the name field as stored
    uint8_t type;                   // kVzBlockType or kVzBasicBlockType
    uint16_t start;                 // load address
    uint32_t size;                  // data bytes, 1 to kVzAddressSpace - start
    uint8_t data[kVzAddressSpace];
};

// Reads a whole snapshot from in. size receives the number of bytes read (up
// to the first one past the top of memory). The fault is readFailed with the
// stream's errno, or refused with what is wrong, for a message "not a
// snapshot NAME: ...": not even the header and one data byte, data that
// would run past FFFFh, neither signature, or a block type neither F0 nor
// F1 (then in block.type).
Fault readVzBlock(FILE *in, VzBlock &block, size_t &size);

// The loader a block holds: none for a machine-code block of exactly one
// graphics or text screen, the form of its first 25 or 93 bytes for one of
// a loader and one screen, foreign for anything else (another program, a
// BASIC one).
LoaderForm blockLoaderForm(const VzBlock &block);

#endif
