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
    for (size_t i = 0; i < size && state.error == nullptr; i++)
        feedByte(state, data[i]);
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
