// The feed loop: the bytes of a read block, each handed to the stage stored
// in the record, the pixel stages of the uncompressed kinds called directly.
//
// A call through the stored pointer is cheap; what costs is that the stage
// must then load position, row end and pixel pointer from the record and
// store position back after every byte, since a byte stored into the picture
// might, for all the compiler knows, land in the record. While the stored
// stage is one of the hot pixel stages, feedHot runs it on a copy of the
// record in its own frame instead: no store through the picture can reach
// that copy, so the compiler keeps its fields in registers from byte to byte.
// The copy goes back into the record as soon as another stage is stored (at
// the end of the picture) or the block ends; every byte is still handed, in
// order, to the stage that the record holds at that moment.
#include "bmp/hot_stages.h"

namespace {

template <ByteStage Stage>
const uint8_t *feedHot(DecoderState &state, const uint8_t *bytes, const uint8_t *end)
{
    DecoderState local = state;
    do
        Stage(local, *bytes++);
    while (bytes != end && local.stage == Stage);
    state = local;
    return bytes;
}

} // namespace

void feedBytes(DecoderState &state, const uint8_t *bytes, size_t count)
{
    const uint8_t *const end = bytes + count;
    while (bytes != end) {
        const ByteStage stage = state.stage;
        if (stage == store24Bit)
            bytes = feedHot<store24Bit>(state, bytes, end);
        else if (stage == decode8Bit)
            bytes = feedHot<decode8Bit>(state, bytes, end);
        else if (stage == storeByteChannels)
            bytes = feedHot<storeByteChannels>(state, bytes, end);
        else if (stage == decode4Bit)
            bytes = feedHot<decode4Bit>(state, bytes, end);
        else if (stage == decode1Bit)
            bytes = feedHot<decode1Bit>(state, bytes, end);
        else
            stage(state, *bytes++);
    }
}
