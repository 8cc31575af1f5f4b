// Reading any snapshot's block, and the loader it holds.
#include "vz/vz_block.h"

#include "vz/vz_text.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace {

// errno is picked up here, so a caller comes straight from its stream check, before another
// library call can change the value.
Fault &readFailed(Fault &fault)
{
    setSystemFault(fault, FaultCode::readFailed, errno);
    return fault;
}

// Serves a cut-off header and a header without data alike, so the size it reports is at most 24.
Fault &tooShort(Fault &fault, size_t size)
{
    setFault(fault, FaultCode::refused, "%zu bytes long, not even a header and one byte", size);
    return fault;
}

} // namespace

Fault readVzBlock(FILE *in, VzBlock &block, size_t &size)
{
    Fault fault{};
    uint8_t header[kVzHeaderSize];
    size = std::fread(header, 1, sizeof header, in);
    // A failed read also gives a short count, so the error is asked for first; otherwise it would
    // be reported as a short file.
    if (std::ferror(in))
        return readFailed(fault);
    if (size < sizeof header)
        return tooShort(fault, size);
    if (std::memcmp(header, kVzSignature, sizeof kVzSignature) != 0 &&
        std::memcmp(header, kVzOtherSignature, sizeof kVzOtherSignature) != 0) {
        refuseVzSignature(fault);
        return fault;
    }
    block.type = header[kVzBlockTypeOffset];
    if (block.type != kVzBlockType && block.type != kVzBasicBlockType) {
        setFault(fault, FaultCode::refused, "block type %02X, not %02X or %02X", block.type, kVzBasicBlockType,
                 kVzBlockType);
        return fault;
    }
    std::memcpy(block.name, header + kVzNameOffset, kVzNameSize);
    block.start = static_cast<uint16_t>(header[kVzAddressOffset] | header[kVzAddressOffset + 1] << 8);
    // The data may fill memory up to the top; one byte more is too many.
    const uint32_t room = kVzAddressSpace - block.start;
    // start is at most FFFFh, so room is at least 1 and never more than data holds.
    block.size = static_cast<uint32_t>(std::fread(block.data, 1, room, in));
    size += block.size;
    if (std::ferror(in))
        return readFailed(fault);
    // Only a full read leaves open whether more follows. With start FFFEh, room is 2 and a third
    // byte is refused.
    if (block.size == room && std::fgetc(in) != EOF) {
        size++;
        setFault(fault, FaultCode::refused, "its block from $%04X runs past FFFFh", static_cast<unsigned>(block.start));
        return fault;
    }
    // fgetc returns EOF for a failed read as well as for the end of the file.
    if (std::ferror(in))
        return readFailed(fault);
    if (block.size == 0)
        return tooShort(fault, size);
    return fault;
}

LoaderForm blockLoaderForm(const VzBlock &block)
{
    if (block.type != kVzBlockType)
        return LoaderForm::foreign;
    if (block.size == kScreenBytes || block.size == kTextBytes)
        return LoaderForm::none;
    // The four sums, 2,073, 537, 2,141 and 605, all differ, so the size alone tells where the
    // loader ends. What remains is the image length its copy instruction must match: 2,141 - 93 =
    // 2,048.
    for (uint32_t loaderSize : {kLoaderSize, kWaitingLoaderSize})
        if (block.size == loaderSize + kScreenBytes || block.size == loaderSize + kTextBytes)
            return loaderBytesForm(block.data, loaderSize, static_cast<uint16_t>(block.size - loaderSize));
    return LoaderForm::foreign;
}
