// The command line: options, file names and the names derived from them.
#ifndef RASTIK_CLI_RUN_OPTIONS_H
#define RASTIK_CLI_RUN_OPTIONS_H

#include "base/vector_body.h"
#include "dither/dither.h"
#include "image/picture_controls.h"
#include "perception/screen_reference.h"
#include "io/command_words.h"

#include <climits>
#include <cstdint>

// A name as the system takes it: shorter than PATH_MAX, each component at
// most NAME_MAX (255) bytes.
constexpr int kNameSize = PATH_MAX;

struct RunOptions {
    char inputName[kNameSize];  // the BMP to read; empty means not given
    char outputName[kNameSize]; // the snapshot to write; empty means not given
    int32_t loadAddress;        // start address of the snapshot's block
    bool withLoader;            // put the Z80 loader in front of the image
    bool waitForKey;            // -w: the loader waits for a key, then gives the VZ back
    // The picture modes; none of them given: the default matching.
    bool colourSetGiven;        // -c0 or -c1
    unsigned colourSet;
    bool ditherGiven;           // -d with a method
    DitherMethod dither;
    bool bestPicture;           // -p: rastik chooses what is not given
    bool textBlocks;            // -t: the text screen's block graphics
    bool verbose;               // -v: -p prints every screen it tried
    Proportions proportions;    // -a: stretch (the default), fit or crop
    Position position;          // -a's place: -acrop-top etc (the middle by default)
    PictureControls controls;   // -g gamma, -n contrast, -i brightness, -s saturation
    const char *sheetName;      // -eNAME.png: with -p, the sheet of the screens
                                // tried; nullptr when none
    bool quiet;                 // -q: no report, re-sampling or load address lines
    bool answered;              // -h, --help or --version was met and answered:
                                // nothing to convert, the status is 0
    const char *givenOutput;    // the output name as typed; nullptr when none
    // Several inputs into a folder: the last name is an existing folder, and
    // every other name an input. outputFolder is that name (nullptr when the
    // run has one input and an output name); the inputs are the names among
    // arguments[0 .. argumentCount - 1], in order.
    const char *outputFolder;
    const char *const *arguments;
    int argumentCount;
    int inputCount;             // inputs of a run into a folder; 1 otherwise
    int snapshotsWritten;       // after a run into a folder: how many it wrote
    bool backgroundGiven;       // -kRRGGBB: the colour under transparent pixels
    uint8_t background[3];      // red, green, blue
    VectorBody vectors;         // the bodies the run's loops take (set by the
                                // program from RASTIK_VECTORS, not the command line)
};

// True when the colour matching is the picture modes' (-c, -d or -p); -a
// alone keeps the default matching and only lays the picture differently.
bool usesPictureModes(const RunOptions &options);

// The Software text of a sheet's PNG, by which a later run knows it may
// replace it.
constexpr char kSheetSoftware[] = "rastik sheet";

constexpr int32_t kDefaultLoadAddress = 0x7D00;

// Reads the arguments that follow the program's name into options. Returns
// 0, or 1 after writing the usage text or an argument error to standard
// error. An option word is a run of letters that take no value (l, p, q, h, t, v,
// w, any case), or one letter that takes a value (b, c, d, a, k, g, n, i, s,
// e) followed by it;
// anything else is an unknown option. -h and --help print the usage text,
// --version the version, on standard output, when they are met, and set
// answered. A -b value that is not a hexadecimal number, a block that would
// not fit below 10000h, one that starts below RAM (with the loader) or below
// video memory (without it), and an output name as typed that is an existing
// picture (a file that starts as a BMP, PNG, JPEG or GIF: a wildcard that
// matched one picture too many) are argument errors; so is a -k value that
// is not six hexadecimal digits, and so is a control's value that is not a
// number in its range (controlRange) or -w without -p.
int parseCommandLine(int count, const char *const *arguments, RunOptions &options);

// Puts the names of one input of a run into a folder in place: input, and
// in the folder the snapshot named after the input's last component.
// Returns 0, or 1 after a message; deriveFileNames completes them.
int setFolderNames(RunOptions &options, const char *input);

// Completes the names. Only the last component of a path (after its last
// '/') holds an extension: an input name whose last component has no full
// stop gets ".bmp", unless no file has that name and one has the name as
// given; a missing output name is the input name with its extension
// replaced by ".vz"; a given one gets ".vz" in place of its extension, or
// appended, unless it names a device, FIFO or socket, which is written as it
// is. "-" stays "-" (standard input and output); with "-" as input and no
// output name the snapshot goes to standard output. Returns 0, or 1 after
// "name too long %s\n" when a name is longer than the system takes.
int deriveFileNames(RunOptions &options);

// The value of a -b argument's text after the letter: optional white space,
// an optional '+', an optional 0x or 0X, then one or more hexadecimal digits
// up to the end. Returns false for any other text; a value beyond 32 bits
// gives FFFFFFFF.
bool parseLoadAddress(const char *text, uint32_t &value);

// The value of a -k argument's text after the letter: six hexadecimal
// digits, red, green, blue. Returns false for any other text.
bool parseBackgroundColour(const char *text, uint8_t colour[3]);

// The value of a control's text after its letter: an optional sign, digits
// with an optional fraction (. and more digits), nothing else. Returns false
// for any other text.
bool parseDecimal(const char *text, float &value);

// The text the snapshot's name field is taken from: the last component of
// the input name or, when the input is standard input, of a given output
// file name; empty when there is neither.
const char *nameFieldSource(const RunOptions &options);

#endif
