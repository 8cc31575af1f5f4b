// The names vzview, vztape and vzshow write to, and the guard that keeps them (and
// rastik) from replacing a file that is not their own kind of output.
#ifndef RASTIK_PROGRAM_OUTPUT_NAME_H
#define RASTIK_PROGRAM_OUTPUT_NAME_H

#include "io/output_file.h"

#include <cstddef>
#include <cstdint>

// The last component of a path: what follows its last '/'.
const char *lastComponent(const char *name);

// The extension of name: its last component's last full stop and what
// follows, or nullptr when that component has none.
const char *extensionOf(const char *name);

// Puts newExtension in place of name's extension, or after name when it has
// none; false when the result would not fit kPathSize.
bool putExtension(char (&name)[kPathSize], const char *newExtension);

// How a program names its output.
struct OutputNaming {
    const char *extension;       // ".wav": what is put on the name
    const char *const *accepted; // extensions a typed name keeps (any case)
    int acceptedCount;
    const char *kind;            // "recording": for the messages
    const char *otherExtension;  // nullptr: another extension is replaced by
                                 // extension; else the message that refuses it
};

// The output name a program writes for input into output: output itself,
// or, when output is an existing folder or ends in '/', the folder's entry
// named after input's last component. "-", a device, a FIFO or a socket is
// written as it is; a folder's entry gets extension in place of the
// input's; a typed name keeps an accepted extension, gets extension when
// it has none, and another is replaced or refused as naming says. False
// after a message: "no folder", "name too long", the refused extension, or
// standard input that has no name to give its output in a folder.
bool nameOutput(const char *input, const char *output, const OutputNaming &naming, char (&name)[kPathSize]);

// Whether the file name, which begins with start (count bytes), is of the
// program's own kind: one it may replace.
using OwnKind = bool (*)(const char *name, const uint8_t *start, size_t count);
constexpr size_t kFileStartBytes = 44; // a WAV header, the longest a kind is told by

// Refuses an output name that leads to an existing regular file of another
// kind than ownKind tells (an empty file may be replaced): "is a picture",
// "is a snapshot" or "is not a ...", each "not an output name". True when
// name may be written. A name as typed, which the program completes to
// another, is refused only as a picture or a snapshot (typedName).
bool outputReplaceable(const char *name, OwnKind ownKind, const char *kind, bool typedName = false);

#endif
