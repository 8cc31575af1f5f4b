// libFuzzer target: arbitrary bytes through the decoder, the reduction and
// the snapshot writer, in-process, as one run of the tool would take them.
//
// This program defines its own rejectInput: instead of ending the process it
// jumps back here, so that the fuzzer goes on after a refused input. The
// stages hold nothing that needs unwinding, and the state is a static record
// that is reset before every input.
#include "bmp/decoder_state.h"
#include "bmp/reject.h"
#include "image/resample.h"
#include "vz/vz_writer.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static std::jmp_buf rejected;
static FILE *sink;

void rejectInput(const char *) { std::longjmp(rejected, 1); }

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The header report and the load address line would flood the log.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
    sink = std::fopen("/dev/null", "wb");
    return sink != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static DecoderState state;
    state = DecoderState{};
    if (setjmp(rejected) == 0) {
        startDecoder(state);
        for (size_t i = 0; i < size; i++)
            feedByte(state, data[i]);
        if (pictureComplete(state)) {
            resampleTo128x64(state);
            RunOptions options{};
            std::strcpy(options.inputName, "fuzz.bmp");
            options.withLoader = true;
            if (size >= 4)
                std::memcpy(&options.loadAddress, data + size - 4, 4);
            writeVzFile(sink, options, state);
        }
    }
    std::free(state.pixels);
    return 0;
}
