// The file-header, info-header and mask stages: the header records, the
// tests that refuse a file, the row layout and colour table of each kind and
// the one allocation.
#include "bmp/hot_stages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace {

// Offsets of the fields in the two headers.
constexpr uint32_t kBfType = 0, kBfSize = 2, kBfReserved = 6, kBfOffBits = 10;
constexpr uint32_t kBiSize = 0, kBiWidth = 4, kBiHeight = 8, kBiPlanes = 12, kBiBitCount = 14,
                   kBiCompression = 16, kBiSizeImage = 20, kBiXPelsPerMeter = 24,
                   kBiYPelsPerMeter = 28, kBiClrUsed = 32, kBiClrImportant = 36;

// Offsets in the 12-byte OS/2 1.x core header, whose width and height are
// 16 bits wide.
constexpr uint32_t kBcWidth = 4, kBcHeight = 6, kBcPlanes = 8, kBcBitCount = 10;

constexpr uint16_t kBmSignature = 0x4D42; // "BM"

constexpr uint32_t kSizeFieldBytes = 4;
constexpr uint32_t kShortOs2HeaderSize = 16; // OS/2 2.x with the core fields only
constexpr uint32_t kOs2HeaderSize = 64;      // OS/2 2.x with every field
constexpr uint32_t kEntryBytes = 4;          // colour-table entry: blue, green, red, reserved
constexpr uint32_t kCoreEntryBytes = 3;      // after a 12-byte header: blue, green, red
constexpr uint32_t kMasksBytes = 4 * kColourChannels;      // red, green, blue masks
constexpr uint32_t kAlphaMasksBytes = kMasksBytes + 4;     // and the alpha mask

// biCompression values.
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;

// The default masks of 16 and 32 bits without compression: 5-5-5 and 8-8-8.
constexpr uint32_t kMasks16[kColourChannels] = {0x7C00, 0x03E0, 0x001F};
constexpr uint32_t kMasks32[kColourChannels] = {0xFF0000, 0x00FF00, 0x0000FF};

const char *const kCompressedMessage = "Compressed bitmap not supported.\n";
const char *const kColourFormatMessage = "Color format not supported\n";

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

// The record of a 12-byte header: the fields it has, the others 0.
BmpInfoHeader parseCoreHeader(const uint8_t *h)
{
    BmpInfoHeader info{};
    info.biSize = readLe32(h + kBiSize);
    info.biWidth = readLe16(h + kBcWidth);
    info.biHeight = readLe16(h + kBcHeight);
    info.biPlanes = readLe16(h + kBcPlanes);
    info.biBitCount = readLe16(h + kBcBitCount);
    return info;
}

// The record of a 40-byte header, or of a 16-byte one whose missing fields
// are 0 in h.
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

bool isRunLength(const BmpInfoHeader &h)
{
    return h.biCompression == kBiRle8 || h.biCompression == kBiRle4;
}

bool hasBitFields(const BmpInfoHeader &h)
{
    return h.biCompression == kBiBitfields || h.biCompression == kBiAlphaBitfields;
}

// True for the headers without a colour count, whose table is as long as
// bfOffBits allows, up to the full table of the depth.
bool isShortHeader(const BmpInfoHeader &h) { return h.biSize < kInfoHeaderSize; }

// Bytes of masks that follow the header: only a 40-byte header leaves them
// outside; a longer one holds them.
uint32_t masksAfterHeader(const BmpInfoHeader &h)
{
    if (!hasBitFields(h) || h.biSize != kInfoHeaderSize)
        return 0;
    return h.biCompression == kBiAlphaBitfields ? kAlphaMasksBytes : kMasksBytes;
}

// Fixes the picture's layout and, but for 16 and 32 bits, whose stage
// depends on the masks, pixelStage; works in 64 bits so that no quantity
// wraps before it is checked. Returns false for a layout that does not fit
// in 32 bits.
//
// At 1, 2, 4 and 8 bits a row is decoded whole, pad bits included, and at 16
// bits the pad of a row of odd width as one more pixel, so that the pixel
// stages never test for the end of the picture's own pixels inside a row:
// stride holds those pixels, which are not part of the picture (width
// leaves them out). Run-length rows have no pad.
bool chooseRowLayout(DecoderState &s)
{
    const BmpInfoHeader &h = s.infoHeader;
    const uint64_t width = static_cast<uint64_t>(h.biWidth);
    const int64_t signedRows = h.biHeight;
    const uint64_t rows = static_cast<uint64_t>(signedRows < 0 ? -signedRows : signedRows);
    uint64_t decoded = width; // pixels decoded per file row
    if (h.biCompression == kBiRle8) {
        s.pixelStage = readRle8Code;
    } else if (h.biCompression == kBiRle4) {
        s.pixelStage = readRle4Code;
    } else {
        switch (h.biBitCount) {
        case 1:
            decoded = roundUp(width, 5), s.pixelStage = decode1Bit;
            break;
        case 2:
            decoded = roundUp(width, 4), s.pixelStage = decode2Bit;
            break;
        case 4:
            decoded = roundUp(width, 3), s.pixelStage = decode4Bit;
            break;
        case 8:
            decoded = roundUp(width, 2), s.pixelStage = decode8Bit;
            break;
        case 16:
            decoded = roundUp(width, 1);
            break;
        case 24:
            s.pixelStage = store24Bit;
            break;
        default: // 32
            break;
        }
    }
    // At 24 bits the row's pad bytes are stored after its pixels.
    const bool stored24 = h.biBitCount == 24;
    const uint64_t stride = stored24 ? roundUp(3 * width, 2) : 3 * decoded;
    if (stride > UINT32_MAX || stride * rows > UINT32_MAX)
        return false;
    s.picture.width = static_cast<uint32_t>(width);
    s.picture.stride = static_cast<uint32_t>(stride);
    s.picture.height = static_cast<uint32_t>(rows);
    return true;
}

// Fixes paletteCount and gapBytes. A table is read at 1 to 8 bits only; above
// that one given for other programs is skipped by way of bfOffBits.
void choosePalette(DecoderState &s)
{
    const BmpInfoHeader &h = s.infoHeader;
    const uint64_t tableStart = uint64_t{kFileHeaderSize} + h.biSize + masksAfterHeader(h);
    const uint64_t entryBytes = h.biSize == kCoreHeaderSize ? kCoreEntryBytes : kEntryBytes;
    const uint64_t offBits = s.fileHeader.bfOffBits;
    if (h.biBitCount > 8) {
        s.paletteCount = 0;
    } else if (isShortHeader(h)) {
        // No colour count in the header: the table ends where the pixels start,
        // when bfOffBits says so, and holds at most an entry per index.
        const uint64_t full = uint64_t{1} << h.biBitCount;
        const uint64_t room = offBits > tableStart ? (offBits - tableStart) / entryBytes : full;
        s.paletteCount = static_cast<uint32_t>(room < full ? room : full);
    } else {
        // Only the low 16 bits of biClrUsed count: some writers fill the high
        // half, and a table of more than 65,535 entries is never meant.
        const uint32_t clrUsed = h.biClrUsed & 0xFFFF;
        s.paletteCount = h.biClrUsed != 0 ? clrUsed : 1u << h.biBitCount;
    }
    // The gap: bytes between the end of the table and bfOffBits; 0 when
    // bfOffBits points at or before that end (such a value is ignored).
    const uint64_t tableEnd = tableStart + entryBytes * s.paletteCount;
    s.gapBytes = offBits > tableEnd ? static_cast<uint32_t>(offBits - tableEnd) : 0;
}

// The one heap block of the picture. Every page of the picture is written
// once by the pixel stages, and a fault per 4 KiB page is most of what it
// costs to fill a large buffer that was never touched: a block of 4 MiB or
// more is therefore placed in whole 2 MiB pages, aligned to them, and offered
// to the system for huge pages, so that it takes a fault per 2 MiB. The
// rounding adds at most 2 MiB of address space, which is only resident where
// written. A smaller block is left to ordinary pages: finding a free 2 MiB
// page can cost the system more than the few hundred faults it saves, most of
// all right after other programs have run.
uint8_t *allocatePicture(size_t size)
{
#ifdef MADV_HUGEPAGE
    constexpr size_t kHugePage = size_t{2} << 20;
    constexpr size_t kHugePagesFrom = size_t{4} << 20;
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

// The header sizes read: the two OS/2 headers shorter than the Windows one,
// and any of 40 bytes or more (the longer Windows and OS/2 2.x headers).
bool headerSizeReadable(uint32_t size)
{
    return size == kCoreHeaderSize || size == kShortOs2HeaderSize || size >= kInfoHeaderSize;
}

// Whether the compression can be read at the header's depth. Bit fields
// need their masks in the header or right after a 40-byte one; the 64-byte
// OS/2 header has none, and there 3 and 4 mean Huffman and RLE24.
bool compressionReadable(const BmpInfoHeader &h)
{
    switch (h.biCompression) {
    case kBiRgb:
        return true;
    case kBiRle8:
        return h.biBitCount == 8;
    case kBiRle4:
        return h.biBitCount == 4;
    case kBiBitfields:
    case kBiAlphaBitfields:
        return (h.biBitCount == 16 || h.biBitCount == 32) && h.biSize != kOs2HeaderSize &&
               (h.biSize == kInfoHeaderSize || h.biSize >= kInfoHeaderSize + kMasksBytes);
    default: // embedded JPEG or PNG, and the rest
        return false;
    }
}

bool depthReadable(uint16_t bitCount)
{
    switch (bitCount) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32:
        return true;
    default:
        return false;
    }
}

// The refusal message for an info header that cannot be read, or nullptr.
const char *checkInfoHeader(const BmpInfoHeader &h)
{
    if (!headerSizeReadable(h.biSize))
        return "Header size not supported.\n";
    if (h.biPlanes != 1)
        return "Planes other than 1 not supported.\n";
    if (!compressionReadable(h))
        return kCompressedMessage;
    if (!depthReadable(h.biBitCount))
        return kColourFormatMessage;
    if (h.biWidth <= 0 || h.biHeight == 0)
        return "Bitmap size not supported.\n";
    if (isRunLength(h) && h.biHeight < 0) // run-length rows go bottom-up only
        return kCompressedMessage;
    return nullptr;
}

// The number of header bytes collected: the whole of a short OS/2 header, the
// first 40 of any other. Known once the size field is in.
uint32_t collectedHeaderBytes(const DecoderState &s)
{
    if (s.position < kSizeFieldBytes)
        return kInfoHeaderSize;
    const uint32_t size = readLe32(s.headerBytes);
    return size == kCoreHeaderSize || size == kShortOs2HeaderSize ? size : kInfoHeaderSize;
}

// Allocates the picture, fixes the row order and goes on to the colour table
// once the header bytes that are not read have been skipped.
void preparePicture(DecoderState &s, uint32_t skippedHeaderBytes)
{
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
    const bool bottomUp = s.infoHeader.biHeight > 0;
    s.firstRowStart = bottomUp ? (p.height - 1) * p.stride : 0;
    s.rowMove = bottomUp ? 0u - 2 * p.stride : 0;

    if (skippedHeaderBytes > 0) {
        s.stage = skipBytes;
        s.countdown = skippedHeaderBytes;
        s.afterSkip = beginPalette;
    } else {
        beginPalette(s);
    }
}

} // namespace

void startDecoder(DecoderState &s)
{
    s = DecoderState{};
    s.stage = readFileHeader;
    s.countdown = kFileHeaderSize;
}

void blendAlphaOver(DecoderState &s, const uint8_t background[3])
{
    s.blendAlpha = true;
    std::memcpy(s.alphaBackground, background, sizeof s.alphaBackground);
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
}

void readInfoHeader(DecoderState &s, uint8_t byte)
{
    s.headerBytes[s.position++] = byte;
    if (s.position != collectedHeaderBytes(s))
        return;
    if (s.position == kCoreHeaderSize) {
        s.infoHeader = parseCoreHeader(s.headerBytes);
    } else {
        std::fill(s.headerBytes + s.position, s.headerBytes + kInfoHeaderSize, uint8_t{0});
        s.infoHeader = parseInfoHeader(s.headerBytes);
    }
    s.infoHeaderRead = true;
    const BmpInfoHeader &h = s.infoHeader;
    if (const char *message = checkInfoHeader(h)) {
        refuseInput(s, message);
        return;
    }
    if (!chooseRowLayout(s)) {
        refuseInput(s, "Bitmap too large.\n");
        return;
    }
    choosePalette(s);
    if (hasBitFields(h)) {
        s.stage = readMasks;
        s.position = 0;
        return;
    }
    if (h.biBitCount == 16 || h.biBitCount == 32)
        chooseMaskStage(s, h.biBitCount == 16 ? kMasks16 : kMasks32);
    preparePicture(s, h.biSize > kInfoHeaderSize ? h.biSize - kInfoHeaderSize : 0);
}

// The mask bytes collected: the alpha mask too when it is to be blended and
// the file has one, else the red, green and blue masks.
uint32_t collectedMaskBytes(const DecoderState &s)
{
    const BmpInfoHeader &h = s.infoHeader;
    const bool alphaMask = h.biCompression == kBiAlphaBitfields ? h.biSize == kInfoHeaderSize ||
                                                                      h.biSize >= kInfoHeaderSize + kAlphaMasksBytes
                                                                : h.biSize >= kInfoHeaderSize + kAlphaMasksBytes;
    return s.blendAlpha && alphaMask ? kAlphaMasksBytes : kMasksBytes;
}

// The red, green and blue masks, wherever they are; an alpha mask is skipped
// with the rest of the header, unless it is to be blended.
void readMasks(DecoderState &s, uint8_t byte)
{
    s.headerBytes[s.position++] = byte;
    const uint32_t collected = collectedMaskBytes(s);
    if (s.position != collected)
        return;
    const uint32_t masks[kColourChannels] = {readLe32(s.headerBytes), readLe32(s.headerBytes + 4),
                                             readLe32(s.headerBytes + 8)};
    if (!chooseMaskStage(s, masks)) {
        refuseInput(s, kColourFormatMessage);
        return;
    }
    if (s.blendAlpha)
        chooseAlphaBlend(s, collected == kAlphaMasksBytes ? readLe32(s.headerBytes + kMasksBytes) : 0);
    const BmpInfoHeader &h = s.infoHeader;
    const uint32_t skipped = h.biSize == kInfoHeaderSize ? masksAfterHeader(h) - collected
                                                         : h.biSize - kInfoHeaderSize - collected;
    preparePicture(s, skipped);
}
