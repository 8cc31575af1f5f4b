// Reads any snapshot's block.
#include "vz/vz_block.h"

#include "vz/vz_text.h"

#include <cstring>
#include <initializer_list>

VzBlockFault readVzBlock(FILE *in, VzBlock &block, size_t &size)
{
    uint8_t header[kVzHeaderSize];
    size = std::fread(header, 1, sizeof header, in);
    if (std::ferror(in))
        return VzBlockFault::readFailed;
    if (size < sizeof header)
        return VzBlockFault::tooShort;
    if (std::memcmp(header, kVzSignature, sizeof kVzSignature) != 0 &&
        std::memcmp(header, kVzOtherSignature, sizeof kVzOtherSignature) != 0)
        return VzBlockFault::noSignature;
    block.type = header[kVzBlockTypeOffset];
    if (block.type != kVzBlockType && block.type != kVzBasicBlockType)
        return VzBlockFault::wrongBlockType;
    std::memcpy(block.name, header + kVzNameOffset, kVzNameSize);
    block.start = static_cast<uint16_t>(header[kVzAddressOffset] | header[kVzAddressOffset + 1] << 8);
    // The data may fill memory up to the top; one byte more is too many.
    const uint32_t room = kVzAddressSpace - block.start;
    block.size = static_cast<uint32_t>(std::fread(block.data, 1, room, in));
    size += block.size;
    if (std::ferror(in))
        return VzBlockFault::readFailed;
    if (block.size == room && std::fgetc(in) != EOF) {
        size++;
        return VzBlockFault::pastTheTop;
    }
    if (std::ferror(in))
        return VzBlockFault::readFailed;
    if (block.size == 0)
        return VzBlockFault::tooShort;
    return VzBlockFault::none;
}

LoaderForm blockLoaderForm(const VzBlock &block)
{
    if (block.type != kVzBlockType)
        return LoaderForm::foreign;
    if (block.size == kScreenBytes || block.size == kTextBytes)
        return LoaderForm::none;
    for (uint32_t loaderSize : {kLoaderSize, kWaitingLoaderSize})
        if (block.size == loaderSize + kScreenBytes || block.size == loaderSize + kTextBytes)
            return loaderBytesForm(block.data, loaderSize, static_cast<uint16_t>(block.size - loaderSize));
    return LoaderForm::foreign;
}
