// The VZ snapshot (".vz"): writing one around a screen image, and reading
// one back.
//
// A snapshot is one binary block with a load address:
//   offset 0   4 bytes   signature 20 20 00 00
//          4  16 bytes   name: the picture's name up to its first full stop,
//                        upper-cased, filled up with 00
//         20   1 byte    00
//         21   1 byte    block type F1 (binary image)
//         22   2 bytes   load address, low byte first
//         24  25 bytes   the loader, only with -l
//   24 or 49 2048 bytes  the screen image, top row first
// The loader sets the graphics-mode bit of the output latch (and, for colour
// set 1, the colour-set bit), copies the image into video memory at 7000h and
// jumps to 191Ah.
#ifndef RASTIK_VZ_VZ_FILE_H
#define RASTIK_VZ_VZ_FILE_H

#include "vz/vz_screen.h"

#include <cstdint>
#include <cstdio>

constexpr uint32_t kVzHeaderSize = 24;
constexpr uint32_t kVzNameOffset = 4;
constexpr uint32_t kVzNameSize = 16;
constexpr uint32_t kVzBlockTypeOffset = 21;
constexpr uint32_t kVzAddressOffset = 22;
constexpr uint32_t kLoaderSize = 25;
constexpr uint8_t kVzSignature[4] = {0x20, 0x20, 0x00, 0x00};
constexpr uint8_t kVzBlockType = 0xF1;
constexpr uint32_t kLoaderLatchBitsOffset = 4; // operand of the loader's OR
constexpr uint8_t kLatchGraphicsMode = 0x08;   // bit 3 of the output latch
constexpr uint8_t kLatchColourSet1 = 0x10;     // bit 4: colour set 1
constexpr uint32_t kVzBareSize = kVzHeaderSize + kScreenBytes;            // 2,072
constexpr uint32_t kVzLoaderFileSize = kVzBareSize + kLoaderSize;         // 2,097

// Writes the whole snapshot to out, one byte per write: the name field from
// nameSource (up to its first full stop or its end, at most 16 characters,
// ASCII letters upper-cased, bytes above 7F unchanged), loadAddress as the
// start address, the loader when withLoader is set, then the screen. The
// loader selects colourSet (0 or 1); set 0 keeps the loader's bytes as they
// have always been. The caller checks the stream's error state and closes it.
void writeVzFile(FILE *out, const char *nameSource, int32_t loadAddress, bool withLoader,
                 const uint8_t screen[kScreenBytes], unsigned colourSet = 0);

// Writes the 24 bytes of the header alone, as writeVzFile does.
void writeVzHeader(FILE *out, const char *nameSource, int32_t loadAddress);

// What a snapshot holds, as read back.
struct VzSnapshot {
    uint8_t name[kVzNameSize];      // the name field as stored
    uint8_t blockType;              // kVzBlockType in every snapshot read
    uint16_t loadAddress;           // start address of the block
    bool withLoader;                // a loader stands before the screen
    uint8_t loader[kLoaderSize];    // its bytes, when there is one
    bool textBlocks;                // a text screen of 512 bytes (vz_text.h),
                                    // held in the first 512 bytes of screen
    uint8_t screen[kScreenBytes];
};

enum class VzReadFault {
    none,
    readFailed,   // the stream reported an error; errno tells why
    tooLong,      // more than kVzLoaderFileSize bytes
    wrongSize,    // neither kVzBareSize nor kVzLoaderFileSize bytes (nor a
                  // text screen's kVzTextBareSize or kVzTextLoaderFileSize)
    noSignature,  // does not begin with kVzSignature
    wrongBlockType,
};

// The colour set that a snapshot's loader selects: 1 when its OR sets bit 4
// of the output latch, else 0 (also for a snapshot without a loader, and for
// a loader that is not rastik's).
unsigned loaderColourSet(const VzSnapshot &snapshot);

// Reads a whole snapshot from in. size receives the number of bytes read
// (kVzLoaderFileSize + 1 when the file is longer than any snapshot); with
// wrongBlockType, snapshot.blockType holds the type found.
VzReadFault readVzFile(FILE *in, VzSnapshot &snapshot, size_t &size);

#endif
