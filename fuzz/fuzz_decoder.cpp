// libFuzzer target: arbitrary bytes through the decoder of the format their
// first bytes name (the BMP decoder, or the PNG, JPEG and GIF readers), the
// reduction, the packing and the snapshot writer, in-process, as one run of
// the tool would take them. A refused input simply leaves its message.
#include "bmp/decoder_state.h"
#include "cli/picture_input.h"
#include "image/colour_match.h"
#include "image/resample.h"
#include "vz/vz_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static FILE *sink;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    sink = std::fopen("/dev/null", "wb");
    return sink != nullptr ? 0 : 1;
}

static void reduceAndWrite(Picture &picture, const uint8_t *data, size_t size)
{
    resampleTo128x64(picture);
    uint8_t screen[kScreenBytes];
    packScreen(picture, screen);
    int32_t loadAddress = 0;
    if (size >= 4)
        std::memcpy(&loadAddress, data + size - 4, 4);
    writeVzFile(sink, "fuzz.bmp", loadAddress, true, screen);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static DecoderState state;
    static ByteSource source;
    static ReadResult result;
    const PictureFormat format = tellPictureFormat(data, size);
    if (format == PictureFormat::png || format == PictureFormat::jpeg || format == PictureFormat::gif) {
        openMemorySource(source, data, size);
        const ReaderSettings settings = {{data[size - 1], 0x40, 0x80}};
        Picture picture;
        readPictureInto(format, source, settings, picture, result);
        if (result.outcome == ReadOutcome::done)
            reduceAndWrite(picture, data, size);
        std::free(picture.pixels);
        return 0;
    }
    startDecoder(state);
    // Two blocks, split where the input says, as reads of the tool end
    // anywhere in a file.
    const size_t split = size > 2 ? data[size / 2] * size / 256 : 0;
    feedBytes(state, data, split);
    if (state.error == nullptr)
        feedBytes(state, data + split, size - split);
    if (pictureComplete(state))
        reduceAndWrite(state.picture, data, size);
    releaseDecoder(state);
    return 0;
}
