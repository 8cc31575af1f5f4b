// The VZ snapshot (".vz"): writing one around a screen image, and reading
// one back.
//
// A snapshot is one binary block with a load address:
//   offset 0   4 bytes   signature 20 20 00 00 (read: also "VZF0")
//          4  16 bytes   name: the picture's name up to its first full stop,
//                        upper-cased, filled up with 00
//         20   1 byte    00
//         21   1 byte    block type F1 (binary image)
//         22   2 bytes   load address, low byte first
//         24  25 bytes   the loader, only with -l
//   24 or 49 2048 bytes  the screen image, top row first
// The loader turns interrupts off (the ROM's interrupt routine blinks the
// cursor into video memory and prints key presses there), puts the output
// latch into graphics mode with the picture's colour set, copies the image
// into video memory at 7000h and halts: the picture stays until a reset.
//
// Loader offset  bytes      instruction
//    0           F3         DI
//    1           3A 3B 78   LD A,(783Bh)   the system's copy of the latch
//    4           E6 E7      AND 0E7h       mode and colour-set bits cleared
//    6           F6 mm      OR mm          08h graphics, 18h: and colour set 1
//    8           32 00 68   LD (6800h),A   the latch
//   11           21 lo hi   LD HL,image    loadAddress + 25
//   14           11 00 70   LD DE,7000h    video memory
//   17           01 nn nn   LD BC,length   0800h for the graphics screen
//   20           ED B0      LDIR
//   22           76         HALT
//   23           18 FD      JR -3          back to the HALT
// With -w the loader waits for a key instead, then gives the VZ back to
// BASIC (the waiting loader, 93 bytes; its first 22 as above):
//   22           01 00 08   LD BC,0800h    no key for 2,048 rounds (about 33 ms)
//   25           3A 00 68   LD A,(6800h)   the keyboard, all rows at once
//   28           F6 C0      OR 0C0h        the six key bits alone
//   30           3C         INC A          FFh, no key, becomes 00h
//   31           20 F5      JR NZ,22       a key held or bouncing: again
//   33           0B         DEC BC
//   34           78         LD A,B
//   35           B1         OR C
//   36           20 F3      JR NZ,25
//   38           3A 00 68   LD A,(6800h)   then until a key is down
//   41           F6 C0      OR 0C0h
//   43           3C         INC A
//   44           28 F8      JR Z,38
//   46-61        as 22-37                  then until it is let go, 33 ms
//                                          (BASIC would take it as typed)
//   62           3A 3B 78   LD A,(783Bh)
//   65           E6 F7      AND 0F7h       text mode, BASIC's other latch bits
//   67           32 3B 78   LD (783Bh),A   in the copy
//   70           32 00 68   LD (6800h),A   and in the latch
//   73           21 00 70   LD HL,7000h
//   76           22 20 78   LD (7820h),HL  the cursor at the top left
//   79           36 60      LD (HL),60h    a space as the ROM writes it
//   81           11 01 70   LD DE,7001h
//   84           01 FF 01   LD BC,01FFh
//   87           ED B0      LDIR           the text screen: 512 spaces
//   89           FB         EI
//   90           C3 19 1A   JP 1A19h       BASIC's READY
// The image follows at loadAddress + 93: the file is 2,165 bytes (629 for
// the text screen). The next snapshot then loads without a reset.
// Snapshots written before had another loader, which vzview still reads:
//    0 3A 3B 78 LD A,(783Bh); 3 F6 mm OR mm; 5 32 3B 78 LD (783Bh),A;
//    8 32 00 68 LD (6800h),A; 11 LD HL; 14 LD DE; 17 LD BC; 20 LDIR;
//   22 C3 1A 19 JP 191Ah (which lands in the ROM's interrupt routine).
#ifndef RASTIK_VZ_VZ_FILE_H
#define RASTIK_VZ_VZ_FILE_H

#include "base/fault.h"
#include "vz/vz_screen.h"

#include <cstdint>
#include <cstdio>

constexpr uint32_t kVzHeaderSize = 24;
constexpr uint32_t kVzNameOffset = 4;
constexpr uint32_t kVzNameSize = 16;
constexpr uint32_t kVzBlockTypeOffset = 21;
constexpr uint32_t kVzAddressOffset = 22;
constexpr uint32_t kLoaderSize = 25;
constexpr uint32_t kWaitingLoaderSize = 93;       // the loader of -w
constexpr uint32_t kWaitForKeySize = 40;          // its wait, offsets 22-61
constexpr uint32_t kGiveBackSize = 31;            // its way back to BASIC, 62-92
constexpr uint8_t kVzSignature[4] = {0x20, 0x20, 0x00, 0x00};
constexpr uint8_t kVzOtherSignature[4] = {'V', 'Z', 'F', '0'}; // what other tools write
constexpr uint8_t kVzBlockType = 0xF1;
constexpr uint32_t kLoaderLatchBitsOffset = 7;    // operand of the loader's OR
constexpr uint32_t kOldLoaderLatchBitsOffset = 4; // the same in the former loader
constexpr uint32_t kLoaderImageOperand = 12;      // LD HL's operand, low byte first
constexpr uint8_t kLatchGraphicsMode = 0x08;   // bit 3 of the output latch
constexpr uint8_t kLatchColourSet1 = 0x10;     // bit 4: colour set 1
constexpr uint32_t kVzBareSize = kVzHeaderSize + kScreenBytes;            // 2,072
constexpr uint32_t kVzLoaderFileSize = kVzBareSize + kLoaderSize;         // 2,097
constexpr uint32_t kVzWaitingFileSize = kVzBareSize + kWaitingLoaderSize; // 2,165
constexpr uint8_t kLatchTextBitsKept = 0xF7;   // AND's operand that gives text mode back

// The waiting loader's wait for a key and its way back to BASIC (above),
// which the slideshow's viewer runs too.
extern const uint8_t kWaitForKey[kWaitForKeySize];
extern const uint8_t kGiveBack[kGiveBackSize];

// The loader's 25 bytes for a block at loadAddress: latchBits is OR's operand
// (kLatchGraphicsMode, with kLatchColourSet1 for colour set 1; 00 for the
// text screen), copyLength the number of image bytes it copies to 7000h.
// The image address loadAddress + 25 wraps in 16 bits, as the Z80 counts.
void makeLoader(uint8_t loader[kLoaderSize], uint16_t loadAddress, uint8_t latchBits, uint16_t copyLength);

// The waiting loader's 93 bytes, the same way; the image follows at
// loadAddress + 93.
void makeWaitingLoader(uint8_t loader[kWaitingLoaderSize], uint16_t loadAddress, uint8_t latchBits,
                       uint16_t copyLength);

// Writes the whole snapshot to out: the name field from
// nameSource (up to its first full stop or its end, at most 16 bytes, ASCII
// letters upper-cased, bytes above 7F unchanged, ending before a UTF-8
// character that would not fit whole), loadAddress as the
// start address, the loader when withLoader is set (the waiting one when
// waitForKey is set too), then the screen. The loader shows the graphics
// screen in colourSet (0 or 1). The caller checks the stream's error state
// and closes it.
void writeVzFile(FILE *out, const char *nameSource, uint16_t loadAddress, bool withLoader,
                 const uint8_t screen[kScreenBytes], unsigned colourSet = 0, bool waitForKey = false);

// Writes a snapshot of any image as writeVzFile does: the header, the
// loader with latchBits as OR's operand when withLoader is set, then the
// imageLength bytes of image, which the loader copies to 7000h. Without a
// loader the image is the block, of any length.
void writeVzBlock(FILE *out, const char *nameSource, uint16_t loadAddress, bool withLoader, uint8_t latchBits,
                  const uint8_t *image, uint16_t imageLength, bool waitForKey = false);

// What a snapshot holds, as read back.
struct VzSnapshot {
    uint8_t name[kVzNameSize];      // the name field as stored
    uint8_t blockType;              // kVzBlockType in every snapshot read
    uint16_t loadAddress;           // start address of the block
    bool withLoader;                // a loader stands before the screen
    uint32_t loaderSize;            // kLoaderSize or kWaitingLoaderSize
    uint8_t loader[kWaitingLoaderSize]; // its bytes, when there is one
    bool textBlocks;                // a text screen of 512 bytes (vz_text.h),
                                    // held in the first 512 bytes of screen
    uint8_t screen[kScreenBytes];
};

// Which loader a snapshot holds.
enum class LoaderForm {
    none,     // no loader: the image alone
    halting,  // rastik's loader that turns interrupts off and halts
    jumping,  // the former loader, which jumps to 191Ah
    waiting,  // rastik's loader of -w, which waits for a key and gives the VZ back
    foreign,  // 25 bytes that are neither
};

// Tells a loader of loaderSize bytes by its instructions (the operands of OR
// and LD HL aside) in front of an image of imageLength bytes: rastik's
// copies exactly that many (0800h for the graphics screen, 0200h for the
// text screen). A loaderSize of kLoaderSize is the halting, the jumping or
// a foreign one, of kWaitingLoaderSize the waiting or a foreign one.
LoaderForm loaderBytesForm(const uint8_t *loader, uint32_t loaderSize, uint16_t imageLength);

// The form of a snapshot's loader, for the screen it holds; none without one.
LoaderForm loaderForm(const VzSnapshot &snapshot);

// The colour set that a snapshot's loader selects: 1 when its OR sets bit 4
// of the output latch, else 0 (also for a snapshot without a loader, and for
// a loader that is not rastik's).
unsigned loaderColourSet(const VzSnapshot &snapshot);

// Reads a whole snapshot from in. size receives the number of bytes read
// (kVzWaitingFileSize + 1 when the file is longer than any snapshot). The
// fault is readFailed with the stream's errno, or refused with what is
// wrong, for a message "not a snapshot NAME: ...": too long, none of the
// sizes (kVzBareSize, kVzLoaderFileSize, kVzWaitingFileSize, or a text
// screen's kVzText... sizes), neither signature, or another block type
// (then in snapshot.blockType).
Fault readVzFile(FILE *in, VzSnapshot &snapshot, size_t &size);

// For the snapshot readers: the refusal of a file that begins with neither
// kVzSignature nor kVzOtherSignature.
void refuseVzSignature(Fault &fault);

#endif
