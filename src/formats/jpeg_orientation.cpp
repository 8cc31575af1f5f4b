// A JPEG's EXIF orientation and the turning of its rows upright.
#include "formats/jpeg_orientation.h"

#include <cstring>

namespace {

// Puts the value together from single bytes, so p needs no alignment; the caller must have checked
// that two bytes are there.
unsigned read16(const uint8_t *p, bool bigEndian)
{
    return bigEndian ? unsigned(p[0]) << 8 | p[1] : unsigned(p[1]) << 8 | p[0];
}

uint32_t read32(const uint8_t *p, bool bigEndian)
{
    return bigEndian ? uint32_t(read16(p, true)) << 16 | read16(p + 2, true)
                     : uint32_t(read16(p + 2, false)) << 16 | read16(p, false);
}

} // namespace

unsigned exifOrientation(const uint8_t *data, size_t size)
{
    // "Exif\0\0", then a TIFF file: byte order, 42, offset of the first IFD;
    // the IFD: a count, then 12-byte entries of tag, type, count, value.
    constexpr size_t kExifHeader = 6;
    // The 8 bytes past the header are the TIFF header, so the reads up to tiff + 7 stay inside the
    // data and tiffSize - 2 below cannot wrap.
    if (size < kExifHeader + 8 || std::memcmp(data, "Exif\0\0", kExifHeader) != 0)
        return 1;
    const uint8_t *tiff = data + kExifHeader;
    const size_t tiffSize = size - kExifHeader;
    bool bigEndian;
    if (std::memcmp(tiff, "MM", 2) == 0)
        bigEndian = true;
    else if (std::memcmp(tiff, "II", 2) == 0)
        bigEndian = false;
    else
        return 1;
    if (read16(tiff + 2, bigEndian) != 42)
        return 1;
    const uint32_t ifd = read32(tiff + 4, bigEndian);
    if (ifd > tiffSize - 2)
        return 1;
    const unsigned entries = read16(tiff + ifd, bigEndian);
    for (unsigned i = 0; i < entries; i++) {
        // With the IFD at 8, entry 1 starts at 8 + 2 + 12 = 22. The count comes from the file, so
        // each entry is checked against the size before it is read.
        const size_t entry = size_t{ifd} + 2 + size_t{12} * i;
        if (entry + 12 > tiffSize)
            return 1;
        const uint8_t *e = tiff + entry;
        constexpr unsigned kOrientationTag = 0x0112, kShortType = 3;
        if (read16(e, bigEndian) == kOrientationTag) {
            // A 16-bit value fills the first two bytes of the four-byte value field in either byte
            // order, hence no read32 here.
            const unsigned value = read16(e + 8, bigEndian);
            return read16(e + 2, bigEndian) == kShortType && value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

void reverseRow(uint8_t *rgb, uint32_t count)
{
    // The two ends meet in the middle; the middle pixel of an odd count stays where it is.
    for (uint32_t a = 0, b = count - 1; a < b; a++, b--)
        for (unsigned c = 0; c < 3; c++) {
            const uint8_t t = rgb[3 * a + c];
            rgb[3 * a + c] = rgb[3 * b + c];
            rgb[3 * b + c] = t;
        }
}

void turnRow(uint8_t *turned, const uint8_t *rgb, uint32_t y, uint32_t width, uint32_t height, unsigned orientation)
{
    const bool mirrorX = orientation == 6 || orientation == 7; // column from the right
    const bool mirrorY = orientation == 7 || orientation == 8; // row from the bottom
    // A stored row becomes an upright column; orientation 5 mirrors neither way and is a plain
    // transpose.
    const uint32_t column = mirrorX ? height - 1 - y : y;
    for (uint32_t x = 0; x < width; x++) {
        const uint32_t row = mirrorY ? width - 1 - x : x;
        // For width 3, height 2, orientation 6, y = 0 and x = 2, column is 1 and row 2: pixel 2 *
        // 2 + 1 = 5, byte 15. So turned must hold the whole picture, width * height * 3 bytes.
        std::memcpy(turned + (size_t{row} * height + column) * 3, rgb + size_t{x} * 3, 3);
    }
}
