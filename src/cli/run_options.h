// The command line: options, file names and the names derived from them.
#ifndef RASTIK_CLI_RUN_OPTIONS_H
#define RASTIK_CLI_RUN_OPTIONS_H

#include "image/dither.h"
#include "image/screen_reference.h"

#include <cstdint>

constexpr int kNameSize = 256; // at most 255 characters and a zero byte

struct RunOptions {
    char inputName[kNameSize];  // the BMP to read; empty means not given
    char outputName[kNameSize]; // the snapshot to write; empty means not given
    int32_t loadAddress;        // start address of the snapshot's block
    bool withLoader;            // put the Z80 loader in front of the image
    // The picture modes; none of them given: the default matching.
    bool colourSetGiven;        // -c0 or -c1
    unsigned colourSet;
    bool ditherGiven;           // -d with a method
    DitherMethod dither;
    bool bestPicture;           // -p: rastik chooses what is not given
    Proportions proportions;    // -a: stretch (the default), fit or crop
};

// True when any option of the picture modes is given.
bool usesPictureModes(const RunOptions &options);

constexpr int32_t kDefaultLoadAddress = 0x7D00;

// Reads the arguments that follow the program's name into options. Returns
// 0, or 1 after writing the usage text or an argument error to standard
// error.
int parseCommandLine(int count, const char *const *arguments, RunOptions &options);

// Completes the names: a missing output name comes from the input name, an
// input name without a full stop gets ".bmp", and the output name's
// extension becomes ".vz". Returns 0, or 1 after "name too long %s\n" when a
// name would outgrow its buffer.
int deriveFileNames(RunOptions &options);

// The value of a -b argument's digits: white space, one sign, an optional
// 0x, then hexadecimal digits up to the first other byte. Saturates at
// FFFFFFFF; a minus sign negates in two's complement.
uint32_t parseHexAddress(const char *text);

#endif
