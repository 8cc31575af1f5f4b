// Checks and reads a snapshot file.
#include "vz/vz_reader.h"

#include "vz/vz_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool readVzSnapshot(const char *name, uint8_t screen[kScreenBytes])
{
    FILE *in = std::fopen(name, "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "cannot open %s: %s\n", name, std::strerror(errno));
        return false;
    }
    // One byte more than the longest snapshot shows a file that is too long.
    uint8_t file[kVzHeaderSize + kLoaderSize + kScreenBytes + 1];
    const size_t size = std::fread(file, 1, sizeof file, in);
    const bool failed = std::ferror(in) != 0;
    const int error = errno;
    std::fclose(in);
    if (failed) {
        std::fprintf(stderr, "cannot read %s: %s\n", name, std::strerror(error));
        return false;
    }
    const size_t bare = kVzHeaderSize + kScreenBytes;
    if (size == sizeof file) {
        std::fprintf(stderr, "not a snapshot %s: more than 2097 bytes long\n", name);
        return false;
    }
    if (size != bare && size != bare + kLoaderSize) {
        std::fprintf(stderr, "not a snapshot %s: %zu bytes long, not 2072 or 2097\n", name, size);
        return false;
    }
    if (std::memcmp(file, kVzSignature, sizeof kVzSignature) != 0) {
        std::fprintf(stderr, "not a snapshot %s: it does not begin with 20 20 00 00\n", name);
        return false;
    }
    if (file[kVzBlockTypeOffset] != kVzBlockType) {
        std::fprintf(stderr, "not a snapshot %s: block type %02X, not F1\n", name, file[kVzBlockTypeOffset]);
        return false;
    }
    std::memcpy(screen, file + size - kScreenBytes, kScreenBytes);
    return true;
}
