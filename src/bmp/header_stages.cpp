// The file-header and info-header stages: the header report, the tests that
// reject a file, the row layout of each depth and the one allocation.
#include "bmp/decoder_state.h"
#include "bmp/reject.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>

uint16_t readLe16(const uint8_t *bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t readLe32(const uint8_t *bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void startDecoder(DecoderState &s)
{
    s.stage = readFileHeader;
    s.position = 0;
    s.countdown = kFileHeaderSize;
}

void readFileHeader(DecoderState &s, uint8_t byte)
{
    s.fileHeader[s.position++] = byte;
    if (--s.countdown != 0)
        return;
    if (readLe16(s.fileHeader) != 0x4D42)
        rejectInput("Not a windows bitmap 'BM'\n");
    std::printf("BMP\tbfType          $%04X\n", 0x4D42u);
    std::printf("BMP\tbfReserved      $%08lX\n", static_cast<unsigned long>(readLe32(s.fileHeader + 6)));
    std::printf("BMP\tbfOffBits       $%08lX\n", static_cast<unsigned long>(readLe32(s.fileHeader + 10)));
    s.stage = readInfoHeader;
    s.position = 0;
    s.countdown = kInfoHeaderSize;
}

static void printInfoReport(const uint8_t *h)
{
    auto u32 = [h](int at) { return static_cast<unsigned long>(readLe32(h + at)); };
    auto s32 = [h](int at) { return static_cast<long>(static_cast<int32_t>(readLe32(h + at))); };
    std::printf("BMP\tbiSize          %lu\n", u32(0));
    std::printf("BMP\tbiWidth         %ld\n", s32(4));
    std::printf("BMP\tbiHeight        %ld\n", s32(8));
    std::printf("BMP\tbiPlanes        %u\n", static_cast<unsigned>(readLe16(h + 12)));
    std::printf("BMP\tbiBitCount      %u\n", static_cast<unsigned>(readLe16(h + 14)));
    std::printf("BMP\tbiCompression   %lu\n", u32(16));
    std::printf("BMP\tbiSizeImage     %lu\n", u32(20));
    std::printf("BMP\tbiXPelsPerMeter %ld\n", s32(24));
    std::printf("BMP\tbiYPelsPerMeter %ld\n", s32(28));
    std::printf("BMP\tbiClrUsed       %lu\n", u32(32));
    std::printf("BMP\tbiClrImportant  %lu\n", u32(36));
}

// Rounds value up to a multiple of 2^bits.
static uint64_t roundUp(uint64_t value, unsigned bits)
{
    const uint64_t mask = (uint64_t{1} << bits) - 1;
    return (value + mask) & ~mask;
}

// Fixes paddedWidth, rowBytes, rowStride, paletteCount and nextStage for the
// depth, working in 64 bits so that no quantity wraps before it is checked.
// Returns false for a layout that does not fit in 32 bits.
static bool chooseRowLayout(DecoderState &s, unsigned bitCount, uint64_t width, uint64_t rows)
{
    uint64_t padded;
    uint64_t bytes;
    uint64_t stride;
    uint32_t defaultEntries;
    switch (bitCount) {
    case 1:
        padded = roundUp(width, 5), bytes = padded / 8, stride = 3 * padded;
        defaultEntries = 2, s.nextStage = decode1Bit;
        break;
    case 4:
        padded = roundUp(width, 3), bytes = padded / 2, stride = 3 * padded;
        defaultEntries = 16, s.nextStage = decode4Bit;
        break;
    case 8:
        padded = roundUp(width, 2), bytes = padded, stride = 3 * padded;
        defaultEntries = 256, s.nextStage = decode8Bit;
        break;
    default: // 24
        padded = width, bytes = (3 * width + 3) & ~uint64_t{3}, stride = bytes;
        defaultEntries = 0, s.nextStage = store24Bit;
        break;
    }
    if (stride > UINT32_MAX || stride * rows > UINT32_MAX)
        return false;
    s.paddedWidth = static_cast<uint32_t>(padded);
    s.rowBytes = static_cast<uint32_t>(bytes);
    s.rowStride = static_cast<uint32_t>(stride);
    s.height = static_cast<uint32_t>(rows);
    const uint32_t clrUsed = readLe32(s.infoHeader + 32);
    if (bitCount == 24)
        s.paletteCount = 0;
    else
        s.paletteCount = clrUsed != 0 ? (clrUsed & 0xFFFF) : defaultEntries;
    return true;
}

// How many bytes lie between the end of the colour table and bfOffBits; 0
// when bfOffBits points at or before that end (such a value is ignored).
static uint32_t gapBeforePixels(const DecoderState &s, uint32_t headerSize)
{
    const uint64_t tableEnd = uint64_t{kFileHeaderSize} + headerSize + 4 * uint64_t{s.paletteCount};
    const uint64_t offBits = readLe32(s.fileHeader + 10);
    return offBits > tableEnd ? static_cast<uint32_t>(offBits - tableEnd) : 0;
}

// The one heap block of the picture. Every page of a large picture is
// written once by the pixel stages, so the whole 2 MiB stretches inside the
// block are offered to the system for huge pages: a fault per 2 MiB instead
// of per 4 KiB is most of what it costs to fill the buffer.
static uint8_t *allocatePicture(size_t size)
{
    uint8_t *block = static_cast<uint8_t *>(std::malloc(size));
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHugePage - 1);
    if (block != nullptr && end > start) // only a hint: a failure is harmless
        madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#endif
    return block;
}

void readInfoHeader(DecoderState &s, uint8_t byte)
{
    s.infoHeader[s.position++] = byte;
    if (--s.countdown != 0)
        return;
    const uint8_t *h = s.infoHeader;
    printInfoReport(h);

    const uint32_t headerSize = readLe32(h);
    const unsigned bitCount = readLe16(h + 14);
    if (headerSize < kInfoHeaderSize)
        rejectInput("Header size not supported.\n");
    if (readLe16(h + 12) != 1)
        rejectInput("Planes other than 1 not supported.");
    if (readLe32(h + 16) != 0)
        rejectInput("Compressed bitmap not supported.");
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24)
        rejectInput("Color format not supported");

    const int64_t width = biWidth(s);
    const int64_t signedRows = biHeight(s);
    if (width <= 0 || signedRows == 0)
        rejectInput("Bitmap size not supported.\n");
    const uint64_t rows = static_cast<uint64_t>(signedRows < 0 ? -signedRows : signedRows);
    if (!chooseRowLayout(s, bitCount, static_cast<uint64_t>(width), rows))
        rejectInput("Bitmap too large.\n");

    s.pixels = allocatePicture(size_t{s.rowStride} * s.height);
    if (s.pixels == nullptr)
        rejectInput("Not enough memory for bitmap.\n");
    s.rowsLeft = s.height;
    // Bottom-up files go back from the end of a row to the start of the one
    // above; top-down files go on with the row that follows.
    s.rowMove = signedRows > 0 ? 0u - 2 * s.rowStride : 0;
    s.gapBytes = gapBeforePixels(s, headerSize);

    if (headerSize > kInfoHeaderSize) {
        s.stage = skipBytes;
        s.countdown = headerSize - kInfoHeaderSize;
        s.afterSkip = beginPalette;
    } else {
        beginPalette(s);
    }
}
