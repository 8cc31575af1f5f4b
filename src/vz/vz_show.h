// The slideshow: one block that shows several screens, each until a key,
// then gives the VZ back to BASIC as the waiting loader does (vz_file.h).
//
// The block: the viewer's code (101 bytes), its table (5 bytes a screen,
// then FFh), then the screens' images one after another.
//
// Offset  bytes        instruction
//    0    F3           DI
//    1    DD 21 lo hi  LD IX,table     start + 101
//    5    DD 7E 00     LD A,(IX+0)     the screen's latch bits (OR's operand
//                                      of its loader); FFh ends the table
//    8    FE FF        CP 0FFh
//   10    28 4A        JR Z,86         after the last screen: back to BASIC
//   12    47           LD B,A
//   13    3A 3B 78     LD A,(783Bh)
//   16    E6 E7        AND 0E7h
//   18    B0           OR B
//   19    32 00 68     LD (6800h),A    the latch: the screen's mode and set
//   22    DD 6E 01     LD L,(IX+1)     HL: the image
//   25    DD 66 02     LD H,(IX+2)
//   28    DD 4E 03     LD C,(IX+3)     BC: its length
//   31    DD 46 04     LD B,(IX+4)
//   34    11 00 70     LD DE,7000h
//   37    ED B0        LDIR
//   39    11 05 00     LD DE,5
//   42    DD 19        ADD IX,DE       the next entry
//   44    40 bytes     the waiting loader's wait for a key (offsets 22-61)
//   84    18 AF        JR 5
//   86    31 bytes     the waiting loader's way back to BASIC (62-92)
//  117    table        latch bits, image address, image length (low byte first)
#ifndef RASTIK_VZ_VZ_SHOW_H
#define RASTIK_VZ_VZ_SHOW_H

#include "vz/vz_memory.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kViewerCodeSize = 117;
constexpr uint32_t kViewerEntrySize = 5;
constexpr uint8_t kViewerTableEnd = 0xFF;
constexpr size_t kMostShowScreens = 64;             // more than any VZ holds
constexpr uint32_t kShowStart = kVzBasicAreaEnd + 1; // where vzshow puts it: the lowest that holds by tape

// One screen of the show: its image (the graphics screen's 2,048 bytes or
// the text screen's 512) and the latch bits that show it.
struct ShowScreen {
    const uint8_t *image;
    uint16_t length;
    uint8_t latchBits;
};

// The size of the block that shows count screens.
uint32_t viewerBlockSize(const ShowScreen *screens, size_t count);

// Writes the block that shows count screens from start into block (of
// viewerBlockSize bytes). The caller has made sure it fits below 10000h.
void makeViewerBlock(uint16_t start, const ShowScreen *screens, size_t count, uint8_t *block);

// The number of screens in the show that file (count bytes: a whole file or
// its start) holds: a snapshot whose block is the viewer at kShowStart, its
// table ended within count. 0 for anything else.
size_t showScreenCount(const uint8_t *file, size_t count);

#endif
