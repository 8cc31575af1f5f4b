// libFuzzer target: arbitrary bytes through the decoder, both reductions of
// the row stream, the packing and the snapshot writer, in-process, as one
// run of the tool would take them. A refused input simply leaves the
// decoder with its message.
#include "bmp/decoder_state.h"
#include "image/colour_match.h"
#include "perception/screen_reference.h"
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
    static RowStream rows;
    static ScreenReference reference;
    static ViewPlane across;
    rows.wantScreen = true;
    // The view boxes (and the reference made of them) for one input in 8:
    // clearing and reading them costs more than most inputs' decoding.
    rows.wantView = size % 8 == 0;
    rows.proportions = static_cast<Proportions>(size % 3);
    startDecoder(state, rows);
    // Two blocks, split where the input says, as reads of the tool end
    // anywhere in a file.
    const size_t split = size > 2 ? data[size / 2] * size / 256 : 0;
    feedBytes(state, data, split);
    if (state.error == nullptr)
        feedBytes(state, data + split, size - split);
    if (pictureComplete(state)) {
        if (!rowStreamComplete(rows) || rows.ruleBreaches != 0)
            __builtin_trap(); // the decoder left out a pixel or broke the stream's rules
        if (rows.wantView)
            makeScreenReference(rows.view, reference, across);
        uint8_t screen[kScreenBytes];
        packScreen(reducedScreen(rows), screen);
        uint16_t loadAddress = 0;
        if (size >= 2)
            std::memcpy(&loadAddress, data + size - 2, 2);
        writeVzFile(sink, "fuzz.bmp", loadAddress, true, screen);
    }
    return 0;
}
