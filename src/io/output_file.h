// Writing a file so that a failed run never damages what had its name.
//
// The content goes to a temporary file in the same folder, which is renamed
// onto the final name only once it is completely written, flushed to the
// disk and closed; then the folder is flushed too, so that the new name
// survives a power cut. An existing file's permission bits carry over,
// without setuid, setgid and sticky (a replaced program must not become a
// privileged one of whoever replaced it); a new file gets the usual 0666
// less the umask. Every catchable signal that would end the process is held
// back while the temporary file exists (SIGXFSZ is ignored instead, so that
// a write beyond the size limit fails and is reported), so that none is
// ever left behind: SIGKILL, which no program can catch, and a power cut
// before the rename are the one case where it can be (besides a crash of
// the program itself, whose fault signal cannot wait).
//
// A name that leads (directly or through symbolic links) to an existing
// file that is neither a regular file nor a folder, such as a device, a
// FIFO or a socket, is opened and written as it is: no temporary file, no
// rename; signals are not held, so that a FIFO without a reader can be
// interrupted while it waits for one.
#ifndef RASTIK_IO_OUTPUT_FILE_H
#define RASTIK_IO_OUTPUT_FILE_H

#include "base/fault.h"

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
    Fault fault;              // after a failure: cannotCreate or cannotWrite, with
                              // its errno value
    bool direct;              // written as it is (a device, FIFO or socket)
};

// True when name leads, through symbolic links, to an existing file that is
// neither a regular file nor a folder: it is written as it is, and takes no
// extension.
bool isSpecialFile(const char *name);

// True when name leads to an existing folder.
bool isFolder(const char *name);

// Creates the temporary file for name, or opens a special file (see
// isSpecialFile) for writing. When name is a symbolic link, the file it
// leads to is the one replaced, and the link stays. Returns false with the
// fault cannotCreate and its errno; nothing is left behind. A name that
// leads to an existing folder is refused at once (EISDIR).
bool createOutput(OutputFile &file, const char *name);

// Checks every write, flushes, closes and renames onto the final name, then
// flushes the folder. Returns false with the fault (cannotWrite when the
// content or the folder did not reach the disk, cannotCreate when the
// rename failed) and its errno; the temporary file is gone either way. A
// special file is only flushed and closed (cannotWrite on failure).
// With syncFolder false the folder is left for the caller to flush once
// after several files (flushFolderOf): the file itself is on the disk
// before its rename all the same, so it appears whole or not at all. A name
// that led through a symbolic link has its folder flushed at once.
bool commitOutput(OutputFile &file, bool syncFolder = true);

// Flushes the folder that holds the file path names (no link followed), so
// that the renames in it are on the disk. Returns 0 or the errno value; a
// file system that cannot flush a folder is no failure.
int flushFolderOf(const char *path);

// True when name (through symbolic links) is the regular file open on
// descriptor: writing name would replace what is being read.
bool sameFile(int descriptor, const char *name);

// True when the two descriptors are open on the same regular file.
bool sameOpenFile(int first, int second);

// Flushes standard output: true when all that was written to it got there;
// otherwise errno holds the cause of the last failure.
bool flushStandardOutput();

// Puts something on each of the descriptors 0, 1 and 2 that is closed, so
// that no file the program opens later takes a standard stream's place:
// /dev/null opened so that standard input cannot be read and standard
// output and error cannot be written (each use fails with EBADF, as on a
// closed descriptor). Called first thing by the programs.
void guardStandardStreams();

#endif
