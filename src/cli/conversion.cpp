// The conversion run: read and decode, reduce, write.
#include "cli/conversion.h"

#include "cli/output_file.h"
#include "image/resample.h"
#include "vz/vz_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// Hands every byte of the open input to the decoder. Returns false after
// "cannot read %s: %s\n".
static bool feedInput(FILE *input, const char *name, DecoderState &state)
{
    static uint8_t block[1 << 16];
    size_t count;
    while ((count = std::fread(block, 1, sizeof block, input)) != 0) {
        // Four calls a turn: the loop's own count and test are a good part
        // of the cost of a call per byte.
        size_t i = 0;
        for (; i + 4 <= count; i += 4) {
            feedByte(state, block[i]);
            feedByte(state, block[i + 1]);
            feedByte(state, block[i + 2]);
            feedByte(state, block[i + 3]);
        }
        for (; i < count; i++)
            feedByte(state, block[i]);
    }
    if (std::ferror(input)) {
        std::fprintf(stderr, "cannot read %s: %s\n", name, std::strerror(errno));
        return false;
    }
    return true;
}

static bool decodeInput(const char *name, DecoderState &state)
{
    FILE *input = std::fopen(name, "rb");
    if (input == nullptr) {
        std::fprintf(stderr, "cannot open %s: %s\n", name, std::strerror(errno));
        return false;
    }
    startDecoder(state);
    const bool read = feedInput(input, name, state);
    std::fclose(input);
    if (read && !pictureComplete(state)) {
        std::fprintf(stderr, "unexpected end of file %s\n", name);
        return false;
    }
    return read;
}

int runConversion(const RunOptions &options, DecoderState &state)
{
    if (!decodeInput(options.inputName, state))
        return 1;
    resampleTo128x64(state);
    OutputFile output;
    if (!createOutput(output, options.outputName))
        return 1;
    writeVzFile(output.stream, options, state);
    return commitOutput(output) ? 0 : 1;
}
