// Writing a file so that a failed run never damages what had its name.
//
// The content goes to a temporary file in the same folder, which is renamed
// onto the final name only once it is completely written, flushed and
// closed. An existing file's permission bits carry over; a new file gets the
// usual 0666 less the umask. Interrupting signals are held back while the
// temporary file exists, so that none is ever left behind.
#ifndef RASTIK_IO_OUTPUT_FILE_H
#define RASTIK_IO_OUTPUT_FILE_H

#include <csignal>
#include <cstddef>
#include <cstdio>

constexpr size_t kPathSize = 4096;

struct OutputFile {
    FILE *stream;             // open on the temporary file
    const char *name;         // the final name, as given
    char targetName[kPathSize];    // the file name leads to through symbolic links
    char temporaryName[kPathSize]; // folder of targetName + ".rastik-XXXXXX"
    sigset_t savedMask;       // the signal mask before createOutput
    void (*savedFileSizeAction)(int); // SIGXFSZ's action before createOutput
    const char *failure;      // after a failure: "cannot create" or "cannot write"
    int error;                // after a failure: its errno value
};

// Creates the temporary file for name. When name is a symbolic link, the
// file it leads to is the one replaced, and the link stays. Returns false
// with failure "cannot create" and error set; nothing is left behind.
bool createOutput(OutputFile &file, const char *name);

// Checks every write, flushes, closes and renames onto the final name.
// Returns false with failure ("cannot write" when the content did not reach
// the disk, "cannot create" when the rename failed) and error set; the
// temporary file is gone either way.
bool commitOutput(OutputFile &file);

// True when name (through symbolic links) is the regular file open on
// descriptor: writing name would replace what is being read.
bool sameFile(int descriptor, const char *name);

// True when the two descriptors are open on the same regular file.
bool sameOpenFile(int first, int second);

#endif
