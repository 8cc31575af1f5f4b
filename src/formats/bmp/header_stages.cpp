// The file-header, info-header and mask stages: the header records, the
// tests that refuse a file, the row layout and colour table of each kind and
// the beginning of the rows.
#include "formats/bmp/stages.h"

#include <algorithm>
#include <cstring>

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

const char *const kCompressedMessage = "Compressed bitmap not supported.";
const char *const kColourFormatMessage = "Color format not supported";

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
// wraps before it is checked. Returns false for a picture too large: one
// whose decoded rows, at 3 bytes a pixel and the pixels of a row's pad bits
// counted, would not fit in 2^32 bytes (the limit of the tool's earlier
// builds, which held the picture in memory, kept so that the same files are
// read).
bool chooseRowLayout(DecoderState &s)
{
    const BmpInfoHeader &h = s.infoHeader;
    const uint64_t width = static_cast<uint64_t>(h.biWidth);
    const int64_t signedRows = h.biHeight;
    const uint64_t rows = static_cast<uint64_t>(signedRows < 0 ? -signedRows : signedRows);
    uint64_t decoded = width; // pixels of a file row, its pad bits counted
    if (h.biCompression == kBiRle8) {
        s.pixelStage = readRle8Codes;
    } else if (h.biCompression == kBiRle4) {
        s.pixelStage = readRle4Codes;
    } else {
        switch (h.biBitCount) {
        case 1:
            decoded = roundUp(width, 5), s.pixelStage = readPixelRows<1>;
            break;
        case 2:
            decoded = roundUp(width, 4), s.pixelStage = readPixelRows<2>;
            break;
        case 4:
            decoded = roundUp(width, 3), s.pixelStage = readPixelRows<4>;
            break;
        case 8:
            decoded = roundUp(width, 2), s.pixelStage = readPixelRows<8>;
            break;
        case 16:
            decoded = roundUp(width, 1);
            break;
        case 24:
            s.pixelStage = readPixelRows<24>;
            break;
        default: // 32
            break;
        }
    }
    const uint64_t stride = h.biBitCount == 24 ? roundUp(3 * width, 2) : 3 * decoded;
    if (stride > UINT32_MAX || stride * rows > UINT32_MAX)
        return false;
    const uint64_t bits = width * h.biBitCount;
    s.dataBytes = static_cast<uint32_t>((bits + 7) / 8);
    s.rowBytes = static_cast<uint32_t>(roundUp((bits + 7) / 8, 2));
    s.width = static_cast<uint32_t>(width);
    s.height = static_cast<uint32_t>(rows);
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
        return "Header size not supported.";
    if (h.biPlanes != 1)
        return "Planes other than 1 not supported.";
    if (!compressionReadable(h))
        return kCompressedMessage;
    if (!depthReadable(h.biBitCount))
        return kColourFormatMessage;
    if (h.biWidth <= 0 || h.biHeight == 0)
        return "Bitmap size not supported.";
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

// Begins the rows, fixes the row order and goes on to the colour
// table once the header bytes that are not read have been skipped.
void preparePicture(DecoderState &s, uint32_t skippedHeaderBytes)
{
    if (const char *message = s.rows->begin(s.rows->context, s.width, s.height)) {
        refuseInput(s, message);
        return;
    }
    s.rowsStarted = true;
    s.rowsLeft = s.height;
    // Bottom-up files start at the last row and go up, a step of -1 written
    // as its value modulo 2^32; top-down ones go down.
    const bool bottomUp = s.infoHeader.biHeight > 0;
    s.row = bottomUp ? s.height - 1 : 0;
    s.rowStep = bottomUp ? ~0u : 1u;

    if (skippedHeaderBytes > 0) {
        s.stage = skipBytes;
        s.countdown = skippedHeaderBytes;
        s.afterSkip = beginPalette;
    } else {
        beginPalette(s);
    }
}

} // namespace

void startDecoder(DecoderState &s, const PictureRows &rows, VectorBody vectors)
{
    s = DecoderState{};
    s.stage = readFileHeader;
    s.rows = &rows;
    s.body = vectors;
}

void blendAlphaOver(DecoderState &s, const uint8_t background[3])
{
    s.blendAlpha = true;
    std::memcpy(s.alphaBackground, background, sizeof s.alphaBackground);
}

void refuseInput(DecoderState &s, const char *message)
{
    setFault(s.fault, FaultCode::refused, "%s", message);
    s.stage = ignoreBytes;
}

namespace {

void takeFileHeader(DecoderState &s)
{
    s.fileHeader = parseFileHeader(s.headerBytes);
    if (s.fileHeader.bfType != kBmSignature) {
        refuseInput(s, "Not a windows bitmap 'BM'");
        return;
    }
    s.fileHeaderRead = true;
    s.stage = readInfoHeader;
    s.position = 0;
}

void takeInfoHeaderByte(DecoderState &s, uint8_t byte)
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
        refuseInput(s, "Bitmap too large.");
        return;
    }
    // Run-length pictures are exempt: their work follows their codes, not
    // their size (a repeated colour costs the boxes it touches).
    if (!isRunLength(h) && tooManyPixels(s.width, s.height)) {
        refuseTooManyPixels(s.fault, s.width, s.height);
        s.stage = ignoreBytes;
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
void takeMaskByte(DecoderState &s, uint8_t byte)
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

} // namespace

size_t readFileHeader(DecoderState &s, const uint8_t *bytes, size_t count)
{
    const size_t n = std::min<size_t>(count, kFileHeaderSize - s.position);
    std::copy(bytes, bytes + n, s.headerBytes + s.position);
    s.position += static_cast<uint32_t>(n);
    if (s.position == kFileHeaderSize)
        takeFileHeader(s);
    return n;
}

// The info header and the masks are taken a byte at a time: which bytes are
// collected depends on the first of them.
size_t readInfoHeader(DecoderState &s, const uint8_t *bytes, size_t count)
{
    size_t n = 0;
    while (n < count && s.stage == readInfoHeader)
        takeInfoHeaderByte(s, bytes[n++]);
    return n;
}

size_t readMasks(DecoderState &s, const uint8_t *bytes, size_t count)
{
    size_t n = 0;
    while (n < count && s.stage == readMasks)
        takeMaskByte(s, bytes[n++]);
    return n;
}
