// The formats' signatures.
#include "formats/picture_format.h"

#include <cstring>

namespace {

// Tells a format by comparing the first bytes with one signature after another; none begins
// another, so the order of the tests is free.
bool startsWith(const uint8_t *bytes, size_t count, const char *signature, size_t length)
{
    // The length is tested first, so memcmp never reads past count; it compares unsigned bytes, so
    // \xFF matches where char is signed.
    return count >= length && std::memcmp(bytes, signature, length) == 0;
}

} // namespace

PictureFormat tellPictureFormat(const uint8_t *bytes, size_t count)
{
    if (startsWith(bytes, count, "BM", 2))
        return PictureFormat::bmp;
    if (startsWith(bytes, count, "\x89PNG", 4))
        return PictureFormat::png;
    if (startsWith(bytes, count, "\xFF\xD8\xFF", 3))
        return PictureFormat::jpeg;
    if (startsWith(bytes, count, "GIF87a", 6) || startsWith(bytes, count, "GIF89a", 6))
        return PictureFormat::gif;
    return PictureFormat::unknown;
}
