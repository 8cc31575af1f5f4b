// Reading a snapshot back, and telling its loader by its instructions.
#include "vz/vz_file.h"
#include "vz/vz_text.h"

#include <cerrno>
#include <cstring>

// Turns a .vz file into a VzSnapshot and works out which loader it carries. readVzFile tells a
// text from a graphics screen by the file's length alone, checks signature and block type, then
// splits the bytes into header fields, loader and image. The other functions work on that result,
// so they need a read that returned no fault: loaderForm hands the stored loader to
// loaderBytesForm, which builds the known loaders afresh and compares, and loaderColourSet uses
// the form found to locate the latch bits.
Fault readVzFile(FILE *in, VzSnapshot &snapshot, size_t &size)
{
    Fault fault{};
    // One byte more than the longest snapshot shows a file that is too long.
    uint8_t file[kVzWaitingFileSize + 1];
    size = std::fread(file, 1, sizeof file, in);
    // Tested before the length, since a failed read also leaves a short count and would be
    // reported as a wrong size.
    if (std::ferror(in)) {
        setSystemFault(fault, FaultCode::readFailed, errno);
        return fault;
    }
    if (size == sizeof file) {
        setFault(fault, FaultCode::refused, "more than %u bytes long", unsigned{kVzWaitingFileSize});
        return fault;
    }
    // The accepted lengths all differ, so an exact match settles both the kind of screen and
    // whether a loader is there. It also guarantees a complete header for the reads below.
    const bool text = size == kVzTextBareSize || size == kVzTextLoaderFileSize || size == kVzTextWaitingFileSize;
    const bool graphics = size == kVzBareSize || size == kVzLoaderFileSize || size == kVzWaitingFileSize;
    if (!graphics && !text) {
        setFault(fault, FaultCode::refused, "%zu bytes long, not %u, %u or %u (or %u, %u or %u for text blocks)", size,
                 unsigned{kVzBareSize}, unsigned{kVzLoaderFileSize}, unsigned{kVzWaitingFileSize},
                 unsigned{kVzTextBareSize}, unsigned{kVzTextLoaderFileSize}, unsigned{kVzTextWaitingFileSize});
        return fault;
    }
    if (std::memcmp(file, kVzSignature, sizeof kVzSignature) != 0 &&
        std::memcmp(file, kVzOtherSignature, sizeof kVzOtherSignature) != 0) {
        refuseVzSignature(fault);
        return fault;
    }
    // Until here a refusal leaves the caller's snapshot untouched; a wrong block type leaves it
    // cleared but for blockType.
    snapshot = VzSnapshot{};
    snapshot.blockType = file[kVzBlockTypeOffset];
    if (snapshot.blockType != kVzBlockType) {
        setFault(fault, FaultCode::refused, "block type %02X, not %02X", snapshot.blockType, kVzBlockType);
        return fault;
    }
    std::memcpy(snapshot.name, file + kVzNameOffset, kVzNameSize);
    // Low byte first: 00 7D gives 7D00h.
    snapshot.loadAddress = static_cast<uint16_t>(file[kVzAddressOffset] | file[kVzAddressOffset + 1] << 8);
    const uint32_t imageSize = text ? kTextBytes : kScreenBytes;
    // Whatever lies between header and image is the loader: 2097 - 24 - 2048 = 25, or 0 without
    // one. The length check above keeps this from wrapping below zero.
    snapshot.loaderSize = static_cast<uint32_t>(size) - kVzHeaderSize - imageSize;
    snapshot.withLoader = snapshot.loaderSize != 0;
    std::memcpy(snapshot.loader, file + kVzHeaderSize, snapshot.loaderSize);
    snapshot.textBlocks = text;
    // The image is taken from the file's end, so the loader's size does not matter. A text image
    // fills only the first 512 bytes of screen.
    std::memcpy(snapshot.screen, file + size - imageSize, imageSize);
    return fault;
}

void refuseVzSignature(Fault &fault)
{
    // The first signature is printed in hex because it holds zero bytes, which would end a string;
    // %.4s stops after four characters, so the other needs no terminator.
    setFault(fault, FaultCode::refused, "it begins with neither %02X %02X %02X %02X nor %.4s", kVzSignature[0],
             kVzSignature[1], kVzSignature[2], kVzSignature[3], reinterpret_cast<const char *>(kVzOtherSignature));
}

namespace {

// The former loader, as rastik wrote it for colour set 0 at 7D00h.
const uint8_t kJumpingLoader[kLoaderSize] = {0x3A, 0x3B, 0x78, 0xF6, 0x08, 0x32, 0x3B, 0x78, 0x32,
                                             0x00, 0x68, 0x21, 0x19, 0x7D, 0x11, 0x00, 0x70, 0x01,
                                             0x00, 0x08, 0xED, 0xB0, 0xC3, 0x1A, 0x19};

// Whether loader holds pattern's bytes everywhere but at OR's operand
// (latchBits) and LD HL's (which follow the load address).
bool sameInstructions(const uint8_t *loader, const uint8_t *pattern, uint32_t size, uint32_t latchBits)
{
    for (uint32_t i = 0; i < size; i++) {
        // The length operand is not skipped, so a loader that copies another number of bytes does
        // not match.
        const bool operand = i == latchBits || i == kLoaderImageOperand || i == kLoaderImageOperand + 1;
        if (!operand && loader[i] != pattern[i])
            return false;
    }
    return true;
}

} // namespace

LoaderForm loaderBytesForm(const uint8_t *loader, uint32_t loaderSize, uint16_t imageLength)
{
    if (loaderSize == kWaitingLoaderSize) {
        uint8_t waiting[kWaitingLoaderSize];
        // Address 0 and the graphics latch bits are mere fillers, as the comparison skips both
        // operands; only imageLength matters.
        makeWaitingLoader(waiting, 0, kLatchGraphicsMode, imageLength);
        return sameInstructions(loader, waiting, kWaitingLoaderSize, kLoaderLatchBitsOffset) ? LoaderForm::waiting
                                                                                             : LoaderForm::foreign;
    }
    if (loaderSize != kLoaderSize)
        return LoaderForm::foreign;
    uint8_t halting[kLoaderSize];
    makeLoader(halting, 0, kLatchGraphicsMode, imageLength);
    if (sameInstructions(loader, halting, kLoaderSize, kLoaderLatchBitsOffset))
        return LoaderForm::halting;
    // The former loader knew the graphics screen alone.
    if (imageLength == kScreenBytes && sameInstructions(loader, kJumpingLoader, kLoaderSize, kOldLoaderLatchBitsOffset))
        return LoaderForm::jumping;
    return LoaderForm::foreign;
}

LoaderForm loaderForm(const VzSnapshot &snapshot)
{
    const uint16_t imageLength = static_cast<uint16_t>(snapshot.textBlocks ? kTextBytes : kScreenBytes);
    // Without a loader the size is 0, which loaderBytesForm would call foreign, so none is decided
    // here.
    return snapshot.withLoader ? loaderBytesForm(snapshot.loader, snapshot.loaderSize, imageLength) : LoaderForm::none;
}

unsigned loaderColourSet(const VzSnapshot &snapshot)
{
    uint32_t latchBits;
    // The OR operand sits at offset 7 in the halting and waiting loaders but at 4 in the jumping
    // one, which has no DI or AND before it.
    switch (loaderForm(snapshot)) {
    case LoaderForm::halting:
    case LoaderForm::waiting:
        latchBits = kLoaderLatchBitsOffset;
        break;
    case LoaderForm::jumping:
        latchBits = kOldLoaderLatchBitsOffset;
        break;
    // With no loader or a foreign one there is no known operand to read, so set 0 is reported.
    default:
        return 0;
    }
    // An operand of 18h gives 1, 08h gives 0.
    return (snapshot.loader[latchBits] & kLatchColourSet1) != 0 ? 1 : 0;
}
