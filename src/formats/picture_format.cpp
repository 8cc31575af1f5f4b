// The formats' signatures, and the mark of a PNG that rastik wrote.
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

bool pngWrittenBy(const uint8_t *start, size_t size, const char *software)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The signature, then IHDR (length, type, 13 bytes, CRC), then the text
    // chunk's length: where its type stands.
    constexpr size_t kTextType = 8 + 4 + 4 + 13 + 4 + 4;
    const size_t length = std::strlen(software);
    if (size < kTextType + 13 + length || std::memcmp(start, kSignature, sizeof kSignature) != 0)
        return false;
    return std::memcmp(start + kTextType, "tEXtSoftware", 13) == 0 &&
           std::memcmp(start + kTextType + 13, software, length) == 0;
}
