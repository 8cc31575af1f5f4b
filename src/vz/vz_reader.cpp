// Checks and reads a snapshot file.
#include "vz/vz_file.h"
#include "vz/vz_text.h"

#include <cstring>

VzReadFault readVzFile(FILE *in, VzSnapshot &snapshot, size_t &size)
{
    // One byte more than the longest snapshot shows a file that is too long.
    uint8_t file[kVzLoaderFileSize + 1];
    size = std::fread(file, 1, sizeof file, in);
    if (std::ferror(in))
        return VzReadFault::readFailed;
    if (size == sizeof file)
        return VzReadFault::tooLong;
    const bool text = size == kVzTextBareSize || size == kVzTextLoaderFileSize;
    if (size != kVzBareSize && size != kVzLoaderFileSize && !text)
        return VzReadFault::wrongSize;
    if (std::memcmp(file, kVzSignature, sizeof kVzSignature) != 0)
        return VzReadFault::noSignature;
    snapshot = VzSnapshot{};
    snapshot.blockType = file[kVzBlockTypeOffset];
    if (snapshot.blockType != kVzBlockType)
        return VzReadFault::wrongBlockType;
    std::memcpy(snapshot.name, file + kVzNameOffset, kVzNameSize);
    snapshot.loadAddress = static_cast<uint16_t>(file[kVzAddressOffset] | file[kVzAddressOffset + 1] << 8);
    snapshot.withLoader = size == kVzLoaderFileSize || size == kVzTextLoaderFileSize;
    if (snapshot.withLoader)
        std::memcpy(snapshot.loader, file + kVzHeaderSize, kLoaderSize);
    snapshot.textBlocks = text;
    const uint32_t imageSize = text ? kTextBytes : kScreenBytes;
    std::memcpy(snapshot.screen, file + size - imageSize, imageSize);
    return VzReadFault::none;
}

unsigned loaderColourSet(const VzSnapshot &snapshot)
{
    constexpr uint8_t kOrImmediate = 0xF6; // the Z80's OR n
    if (!snapshot.withLoader || snapshot.loader[kLoaderLatchBitsOffset - 1] != kOrImmediate)
        return 0;
    return (snapshot.loader[kLoaderLatchBitsOffset] & kLatchColourSet1) != 0 ? 1 : 0;
}
