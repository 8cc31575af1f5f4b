// The bytes a snapshot begins with, written out once for every test that
// checks or builds one.
#ifndef RASTIK_TESTS_SNAPSHOT_BYTES_H
#define RASTIK_TESTS_SNAPSHOT_BYTES_H

#include "bmp_writer.h"

#include <cstring>

// The 24-byte header of a snapshot whose name field is name (at most 16
// characters) at load address 7D00.
inline Bytes snapshotHeader(const char *name)
{
    Bytes header = {0x20, 0x20, 0, 0};
    for (size_t i = 0; i < 16; i++)
        header.push_back(i < std::strlen(name) ? uint8_t(name[i]) : 0);
    header.insert(header.end(), {0x00, 0xF1, 0x00, 0x7D});
    return header;
}

// The loader for load address 7D00 and colour set 0: it copies the image
// from 7D19h and halts with interrupts off. Its OR operand is byte 7.
inline const Bytes kLoaderAt7D00 = {0xF3, 0x3A, 0x3B, 0x78, 0xE6, 0xE7, 0xF6, 0x08, 0x32,
                                    0x00, 0x68, 0x21, 0x19, 0x7D, 0x11, 0x00, 0x70, 0x01,
                                    0x00, 0x08, 0xED, 0xB0, 0x76, 0x18, 0xFD};
constexpr size_t kLoaderOrOperand = 7;

// The loader that snapshots held before, for the same address: it keeps the
// latch's other bits, stores the latch copy and jumps to 191Ah. Its OR
// operand is byte 4.
inline const Bytes kJumpingLoaderAt7D00 = {0x3A, 0x3B, 0x78, 0xF6, 0x08, 0x32, 0x3B, 0x78, 0x32,
                                           0x00, 0x68, 0x21, 0x19, 0x7D, 0x11, 0x00, 0x70, 0x01,
                                           0x00, 0x08, 0xED, 0xB0, 0xC3, 0x1A, 0x19};
constexpr size_t kJumpingLoaderOrOperand = 4;

#endif
