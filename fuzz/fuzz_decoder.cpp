// libFuzzer target: arbitrary bytes through the decoder, the reduction, the
// packing and the snapshot writer, in-process, as one run of the tool would
// take them. A refused input simply leaves the decoder with its message.
#include "bmp/decoder_state.h"
#include "image/colour_match.h"
#include "image/resample.h"
#include "vz/vz_file.h"

#include <cstdio>
#include <cstring>

static FILE *sink;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    sink = std::fopen("/dev/null", "wb");
    return sink != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static DecoderState state;
    startDecoder(state);
    // Two blocks, split where the input says, as reads of the tool end
    // anywhere in a file.
    const size_t split = size > 2 ? data[size / 2] * size / 256 : 0;
    feedBytes(state, data, split);
    if (state.error == nullptr)
        feedBytes(state, data + split, size - split);
    if (pictureComplete(state)) {
        resampleTo128x64(state.picture);
        uint8_t screen[kScreenBytes];
        packScreen(state.picture, screen);
        int32_t loadAddress = 0;
        if (size >= 4)
            std::memcpy(&loadAddress, data + size - 4, 4);
        writeVzFile(sink, "fuzz.bmp", loadAddress, true, screen);
    }
    releaseDecoder(state);
    return 0;
}
