// The VZ snapshot (".vz") writer and its Z80 loader.
//
// A snapshot is one binary block with a load address:
//   offset 0   4 bytes   signature 20 20 00 00
//          4  16 bytes   name: inputName up to its first full stop,
//                        upper-cased, filled up with 00
//         20   1 byte    00
//         21   1 byte    block type F1 (binary image)
//         22   2 bytes   load address, low byte first
//         24  25 bytes   the loader, only with -l
//   24 or 49 2048 bytes  the screen image, top row first
// The loader sets the graphics-mode bit of the output latch, copies the image
// into video memory at 7000h and jumps to 191Ah.
#ifndef RASTIK_VZ_VZ_WRITER_H
#define RASTIK_VZ_VZ_WRITER_H

#include "bmp/decoder_state.h"
#include "cli/run_options.h"

#include <cstdint>
#include <cstdio>

constexpr uint32_t kVzHeaderSize = 24;
constexpr uint32_t kLoaderSize = 25;
constexpr uint8_t kVzSignature[4] = {0x20, 0x20, 0x00, 0x00};
constexpr uint32_t kVzBlockTypeOffset = 21;
constexpr uint8_t kVzBlockType = 0xF1;

// The loader with its LD HL operand (offsets 12 and 13) left zero.
extern const uint8_t LoaderBytes[kLoaderSize];

// The two bytes of an address: bits 0-7, then the value divided by 256
// (truncating toward zero) kept to its low 8 bits.
void addressBytes(int32_t value, uint8_t bytes[2]);

// Prints "load address $%04X\n" and writes the whole snapshot to out, one
// byte per write. The caller checks the stream's error state and closes it.
void writeVzFile(FILE *out, const RunOptions &options, const DecoderState &state);

#endif
