// The read-ahead block of the picture readers.
#include "formats/byte_source.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads up to count bytes of the file into destination. Nothing read ends
// the source, with readError set when the read failed.
size_t readFile(ByteSource &source, uint8_t *destination, size_t count)
{
    // Only a stretch holds a descriptor of 0 or more; file sources hold -1 and are read through
    // stdio below.
    if (source.descriptor >= 0) {
        // A stretch: a part of the block at a time.
        constexpr size_t kStretchRead = size_t{16} << 10;
        // With a count of 65536 and 20000 bytes left in the stretch, the first call asks for 16384
        // and the next for the remaining 3616.
        size_t want = count < kStretchRead ? count : kStretchRead;
        if (static_cast<int64_t>(want) > source.left)
            want = static_cast<size_t>(source.left);
        ssize_t got = 0;
        // With the stretch used up, got stays 0 and the source ends without a system call. A file
        // shorter than its stretch ends the same way, with readError still 0.
        if (want > 0) {
            do
                got = pread(source.descriptor, destination, want, source.offset);
            while (got < 0 && errno == EINTR);
        }
        if (got <= 0) {
            source.ended = true;
            if (got < 0)
                source.readError = errno != 0 ? errno : EIO;
            return 0;
        }
        source.offset += got;
        source.left -= got;
        return static_cast<size_t>(got);
    }
    const size_t got = std::fread(destination, 1, count, source.file);
    // A short count does not end the source; only a call that reads nothing does.
    if (got == 0) {
        source.ended = true;
        if (std::ferror(source.file))
            source.readError = errno != 0 ? errno : EIO;
    }
    return got;
}

} // namespace

void openFileSource(ByteSource &source, FILE *file)
{
    source.file = file;
    source.descriptor = -1;
    source.offset = source.left = 0;
    // An empty view makes the first peek or take read from the file.
    source.next = source.end = source.block;
    source.ended = false;
    source.readError = 0;
}

void openMemorySource(ByteSource &source, const uint8_t *data, size_t size)
{
    source.file = nullptr;
    source.descriptor = -1;
    source.offset = source.left = 0;
    // The view lies in the caller's bytes, not in the block, so peekSource must return before it
    // moves anything.
    source.next = data;
    source.end = data + size;
    source.ended = true; // nothing follows the bytes in view
    source.readError = 0;
}

void openStretchSource(ByteSource &source, int descriptor, int64_t offset, int64_t size)
{
    source.file = nullptr;
    source.descriptor = descriptor;
    source.offset = offset;
    source.left = size;
    source.next = source.end = source.block;
    source.ended = false;
    source.readError = 0;
}

int64_t sourceOffset(const ByteSource &source, const uint8_t *next)
{
    if (source.file == nullptr || next < source.block || next > source.end)
        return -1;
    struct stat status;
    if (fstat(fileno(source.file), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    const off_t at = ftello(source.file);
    // The file stands just past the last byte in view, so the bytes from next to end are
    // subtracted: at 65536 with 65530 still in view, the answer is 6.
    return at < 0 ? -1 : static_cast<int64_t>(at) - (source.end - next);
}

size_t peekSource(ByteSource &source, size_t count)
{
    size_t inView = static_cast<size_t>(source.end - source.next);
    if (inView >= count || (source.file == nullptr && source.descriptor < 0))
        return inView;
    // Move what is in view to the front of the block and read after it.
    std::memmove(source.block, source.next, inView);
    // Pointers into the earlier view no longer match their bytes after the move.
    source.next = source.block;
    source.end = source.block + inView;
    // One read may bring less than count. A count above the block size would end in a request for
    // 0 bytes, which marks the input as ended.
    while (inView < count && !source.ended) {
        inView += readFile(source, source.block + inView, kSourceBlockSize - inView);
        source.end = source.block + inView;
    }
    return inView;
}

size_t refillSource(ByteSource &source)
{
    return peekSource(source, 1);
}

size_t takeSource(ByteSource &source, uint8_t *destination, size_t count)
{
    size_t taken = 0;
    while (taken < count) {
        size_t inView = static_cast<size_t>(source.end - source.next);
        if (inView == 0) {
            // A large request past the block goes straight to the file.
            if (source.file != nullptr && !source.ended && count - taken >= kSourceBlockSize) {
                // The view is empty here, so the order of the bytes holds. If nothing is read,
                // ended is set, and the next round leaves through refillSource.
                taken += readFile(source, destination + taken, count - taken);
                continue;
            }
            inView = refillSource(source);
            if (inView == 0)
                break;
        }
        const size_t part = inView < count - taken ? inView : count - taken;
        std::memcpy(destination + taken, source.next, part);
        source.next += part;
        taken += part;
    }
    return taken;
}
