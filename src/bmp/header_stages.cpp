// The file-header and info-header stages: the header records, the tests that
// refuse a file, the row layout of each depth and the one allocation.
#include "bmp/stages.h"

#include <cstdlib>
#include <sys/mman.h>

namespace {

// Offsets of the fields in the two headers.
constexpr uint32_t kBfType = 0, kBfSize = 2, kBfReserved = 6, kBfOffBits = 10;
constexpr uint32_t kBiSize = 0, kBiWidth = 4, kBiHeight = 8, kBiPlanes = 12, kBiBitCount = 14,
                   kBiCompression = 16, kBiSizeImage = 20, kBiXPelsPerMeter = 24,
                   kBiYPelsPerMeter = 28, kBiClrUsed = 32, kBiClrImportant = 36;

constexpr uint16_t kBmSignature = 0x4D42; // "BM"

uint16_t readLe16(const uint8_t *bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t readLe32(const uint8_t *bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

int32_t readLe32Signed(const uint8_t *bytes) { return static_cast<int32_t>(readLe32(bytes)); }

BmpFileHeader parseFileHeader(const uint8_t *h)
{
    return {readLe16(h + kBfType), readLe32(h + kBfSize), readLe32(h + kBfReserved), readLe32(h + kBfOffBits)};
}

BmpInfoHeader parseInfoHeader(const uint8_t *h)
{
    return {readLe32(h + kBiSize),          readLe32Signed(h + kBiWidth),
            readLe32Signed(h + kBiHeight),  readLe16(h + kBiPlanes),
            readLe16(h + kBiBitCount),      readLe32(h + kBiCompression),
            readLe32(h + kBiSizeImage),     readLe32Signed(h + kBiXPelsPerMeter),
            readLe32Signed(h + kBiYPelsPerMeter), readLe32(h + kBiClrUsed),
            readLe32(h + kBiClrImportant)};
}

// Rounds value up to a multiple of 2^bits.
uint64_t roundUp(uint64_t value, unsigned bits)
{
    const uint64_t mask = (uint64_t{1} << bits) - 1;
    return (value + mask) & ~mask;
}

// Fixes the picture's layout, paletteCount and pixelStage for the depth,
// working in 64 bits so that no quantity wraps before it is checked.
// Returns false for a layout that does not fit in 32 bits.
//
// At 1, 4 and 8 bits a row is decoded whole, pad bits included, so it holds
// paddedWidth pixels: the pixel stages then never test for the end of the
// picture's own pixels inside a byte.
bool chooseRowLayout(DecoderState &s, unsigned bitCount, uint64_t width, uint64_t rows)
{
    uint64_t padded;
    uint32_t defaultEntries;
    switch (bitCount) {
    case 1:
        padded = roundUp(width, 5), defaultEntries = 2, s.pixelStage = decode1Bit;
        break;
    case 4:
        padded = roundUp(width, 3), defaultEntries = 16, s.pixelStage = decode4Bit;
        break;
    case 8:
        padded = roundUp(width, 2), defaultEntries = 256, s.pixelStage = decode8Bit;
        break;
    default: // 24: the row's pad bytes are stored after its pixels
        padded = width, defaultEntries = 0, s.pixelStage = store24Bit;
        break;
    }
    const uint64_t stride = bitCount == 24 ? roundUp(3 * width, 2) : 3 * padded;
    if (stride > UINT32_MAX || stride * rows > UINT32_MAX)
        return false;
    s.picture.width = static_cast<uint32_t>(width);
    s.picture.paddedWidth = static_cast<uint32_t>(padded);
    s.picture.stride = static_cast<uint32_t>(stride);
    s.picture.height = static_cast<uint32_t>(rows);
    // Only the low 16 bits of biClrUsed count: some writers fill the high
    // half, and a table of more than 65,535 entries is never meant.
    const uint32_t clrUsed = s.infoHeader.biClrUsed & 0xFFFF;
    if (bitCount == 24)
        s.paletteCount = 0;
    else
        s.paletteCount = s.infoHeader.biClrUsed != 0 ? clrUsed : defaultEntries;
    return true;
}

// How many bytes lie between the end of the colour table and bfOffBits; 0
// when bfOffBits points at or before that end (such a value is ignored).
uint32_t gapBeforePixels(const DecoderState &s)
{
    const uint64_t tableEnd = uint64_t{kFileHeaderSize} + s.infoHeader.biSize + 4 * uint64_t{s.paletteCount};
    const uint64_t offBits = s.fileHeader.bfOffBits;
    return offBits > tableEnd ? static_cast<uint32_t>(offBits - tableEnd) : 0;
}

// The one heap block of the picture. Every page of the picture is written
// once by the pixel stages, and a fault per 4 KiB page is most of what it
// costs to fill a buffer that was never touched: a block of 512 KiB or more
// is therefore placed in whole 2 MiB pages, aligned to them, and offered to
// the system for huge pages, so that it takes a fault per 2 MiB. The rounding
// adds at most 2 MiB of address space, which is only resident where written.
uint8_t *allocatePicture(size_t size)
{
#ifdef MADV_HUGEPAGE
    constexpr size_t kHugePage = size_t{2} << 20;
    constexpr size_t kHugePagesFrom = size_t{512} << 10;
    if (size >= kHugePagesFrom && size <= SIZE_MAX - kHugePage) {
        const size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
        void *block = std::aligned_alloc(kHugePage, rounded);
        if (block != nullptr)
            madvise(block, rounded, MADV_HUGEPAGE); // only a hint: a failure is harmless
        return static_cast<uint8_t *>(block);
    }
#endif
    return static_cast<uint8_t *>(std::malloc(size));
}

// The refusal message for an info header that cannot be read, or nullptr.
const char *checkInfoHeader(const BmpInfoHeader &h)
{
    if (h.biSize < kInfoHeaderSize)
        return "Header size not supported.\n";
    if (h.biPlanes != 1)
        return "Planes other than 1 not supported.";
    if (h.biCompression != 0)
        return "Compressed bitmap not supported.";
    if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 24)
        return "Color format not supported";
    if (h.biWidth <= 0 || h.biHeight == 0)
        return "Bitmap size not supported.\n";
    return nullptr;
}

} // namespace

void startDecoder(DecoderState &s)
{
    s = DecoderState{};
    s.stage = readFileHeader;
    s.countdown = kFileHeaderSize;
}

void releaseDecoder(DecoderState &s)
{
    std::free(s.picture.pixels);
    s.picture = Picture{};
}

void refuseInput(DecoderState &s, const char *message)
{
    s.error = message;
    s.stage = ignoreByte;
}

void readFileHeader(DecoderState &s, uint8_t byte)
{
    s.headerBytes[s.position++] = byte;
    if (--s.countdown != 0)
        return;
    s.fileHeader = parseFileHeader(s.headerBytes);
    if (s.fileHeader.bfType != kBmSignature) {
        refuseInput(s, "Not a windows bitmap 'BM'\n");
        return;
    }
    s.fileHeaderRead = true;
    s.stage = readInfoHeader;
    s.position = 0;
    s.countdown = kInfoHeaderSize;
}

void readInfoHeader(DecoderState &s, uint8_t byte)
{
    s.headerBytes[s.position++] = byte;
    if (--s.countdown != 0)
        return;
    s.infoHeader = parseInfoHeader(s.headerBytes);
    s.infoHeaderRead = true;
    const BmpInfoHeader &h = s.infoHeader;
    if (const char *message = checkInfoHeader(h)) {
        refuseInput(s, message);
        return;
    }
    const int64_t signedRows = h.biHeight;
    const uint64_t rows = static_cast<uint64_t>(signedRows < 0 ? -signedRows : signedRows);
    if (!chooseRowLayout(s, h.biBitCount, static_cast<uint64_t>(h.biWidth), rows)) {
        refuseInput(s, "Bitmap too large.\n");
        return;
    }
    Picture &p = s.picture;
    p.pixels = allocatePicture(size_t{p.stride} * p.height);
    if (p.pixels == nullptr) {
        refuseInput(s, "Not enough memory for bitmap.\n");
        return;
    }
    s.rowsLeft = p.height;
    // The row order is decided here, once. Bottom-up files start at the last
    // row and go back from the end of a row to the start of the one above:
    // a step of -2 x stride, written as its value modulo 2^32 and added with
    // unsigned wrap-around. Top-down files go on with the row that follows.
    const bool bottomUp = h.biHeight > 0;
    s.firstRowStart = bottomUp ? (p.height - 1) * p.stride : 0;
    s.rowMove = bottomUp ? 0u - 2 * p.stride : 0;
    s.gapBytes = gapBeforePixels(s);

    if (h.biSize > kInfoHeaderSize) {
        s.stage = skipBytes;
        s.countdown = h.biSize - kInfoHeaderSize;
        s.afterSkip = beginPalette;
    } else {
        beginPalette(s);
    }
}
