// The input as the picture readers take it: a read-ahead block over an open
// file (or standard input, a pipe), over a stretch of a file read by its
// offset, or over bytes already in memory.
//
// The format is told from the first bytes, and a pipe cannot be rewound: so
// those bytes are looked at in the block (peekSource) and stay there, to be
// taken again by whichever reader the format chooses.
#ifndef RASTIK_FORMATS_BYTE_SOURCE_H
#define RASTIK_FORMATS_BYTE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t kSourceBlockSize = size_t{1} << 16;

struct ByteSource {
    FILE *file;          // nullptr: only the bytes given in memory, or a stretch
    int descriptor;      // a stretch's file, -1 when none
    int64_t offset, left; // a stretch's next byte and the bytes after it
    const uint8_t *next; // the bytes in view, not yet taken
    const uint8_t *end;
    bool ended;          // the input has no further byte
    int readError;       // errno of a failed read, 0 when none failed
    uint8_t block[kSourceBlockSize];
};

// A source over an open file, read from where it stands.
void openFileSource(ByteSource &source, FILE *file);

// A source over size bytes at data, which must outlive it.
void openMemorySource(ByteSource &source, const uint8_t *data, size_t size);

// A source over size bytes of the file descriptor from offset on, read by
// their offsets (pread), so that many stretches of one file may be read
// side by side without moving the file's own position. Only the part of
// the block a read fills is touched: a source made by plain new costs
// little memory for a short stretch.
void openStretchSource(ByteSource &source, int descriptor, int64_t offset, int64_t size);

// Where the next byte in view stands in the file, or -1 when the source
// does not read a file that can be read by offsets (a pipe, memory).
int64_t sourceOffset(const ByteSource &source, const uint8_t *next);

// Brings at least count bytes into view (count at most kSourceBlockSize),
// fewer when the input ends first; returns the number in view. Nothing is
// taken.
size_t peekSource(ByteSource &source, size_t count);

// Brings at least one byte into view unless the input has ended; returns
// the number in view.
size_t refillSource(ByteSource &source);

// Takes up to count bytes into destination; fewer only at the end of the
// input or after a read error. Returns the number taken.
size_t takeSource(ByteSource &source, uint8_t *destination, size_t count);

#endif
