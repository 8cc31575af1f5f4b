// The command line: options, file names and the names derived from them.
#ifndef RASTIK_CLI_RUN_OPTIONS_H
#define RASTIK_CLI_RUN_OPTIONS_H

#include "image/dither.h"
#include "image/screen_reference.h"

#include <cstdint>

constexpr int kNameSize = 256; // at most 255 characters and a zero byte

// The name that stands for standard input (as input) or standard output
// (as output).
constexpr const char kStandardStream[] = "-";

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
    bool backgroundGiven;       // -kRRGGBB: the colour under transparent pixels
    uint8_t background[3];      // red, green, blue
};

// True when any option of the picture modes is given.
bool usesPictureModes(const RunOptions &options);

constexpr int32_t kDefaultLoadAddress = 0x7D00;

// Reads the arguments that follow the program's name into options. Returns
// 0, or 1 after writing the usage text or an argument error to standard
// error. A -b value that is not a hexadecimal number, and a block that would
// not fit below 10000h, are argument errors.
int parseCommandLine(int count, const char *const *arguments, RunOptions &options);

// Completes the names. Only the last component of a path (after its last
// '/') holds an extension: an input name whose last component has no full
// stop gets ".bmp"; a missing output name is the input name with its
// extension replaced by ".vz"; a given one gets ".vz" in place of its
// extension, or appended. "-" stays "-" (standard input and output); with
// "-" as input and no output name the snapshot goes to standard output.
// Returns 0, or 1 after "name too long %s\n" when a name would outgrow its
// buffer.
int deriveFileNames(RunOptions &options);

// The value of a -b argument's text after the letter: optional white space,
// an optional '+', an optional 0x or 0X, then one or more hexadecimal digits
// up to the end. Returns false for any other text; a value beyond 32 bits
// gives FFFFFFFF.
bool parseLoadAddress(const char *text, uint32_t &value);

// The value of a -k argument's text after the letter: six hexadecimal
// digits, red, green, blue. Returns false for any other text.
bool parseBackgroundColour(const char *text, uint8_t colour[3]);

// True when name stands for a standard stream.
bool isStandardStream(const char *name);

// The text the snapshot's name field is taken from: the last component of
// the input name or, when the input is standard input, of a given output
// file name; empty when there is neither.
const char *nameFieldSource(const RunOptions &options);

#endif
