// libFuzzer target: arbitrary bytes through the reader of the format their
// first bytes name (the BMP decoder, or the PNG, JPEG and GIF readers), both
// reductions of the row stream, the packing and the snapshot writer,
// in-process, as one run of the tool would take them. A refused input
// simply leaves its message.
#include "cli/picture_input.h"
#include "formats/bmp/decoder_state.h"
#include "image/colour_match.h"
#include "perception/screen_reference.h"
#include "vz/vz_file.h"

#include <cstdio>
#include <cstring>

#include <unistd.h>

static FILE *sink, *onDisk;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    sink = std::fopen("/dev/null", "wb");
    onDisk = std::tmpfile();
    return sink != nullptr && onDisk != nullptr ? 0 : 1;
}

// The input as a file on disk, which the progressive JPEG decoder reads
// again by offsets.
static bool putOnDisk(const uint8_t *data, size_t size)
{
    std::rewind(onDisk);
    return ftruncate(fileno(onDisk), 0) == 0 && std::fwrite(data, 1, size, onDisk) == size &&
           std::fflush(onDisk) == 0 && std::fseek(onDisk, 0, SEEK_SET) == 0;
}

// The reductions of a complete stream, packed and written.
static void reduceAndWrite(RowStream &rows, const uint8_t *data, size_t size)
{
    static ScreenReference reference;
    static ViewPlane across;
    if (!rowStreamComplete(rows) || rows.ruleBreaches != 0)
        __builtin_trap(); // the reader left out a pixel or broke the stream's rules
    if (rows.wantView)
        makeScreenReference(rows.view, reference, across);
    uint8_t screen[kScreenBytes];
    packScreen(reducedScreen(rows), screen);
    uint16_t loadAddress = 0;
    if (size >= 2)
        std::memcpy(&loadAddress, data + size - 2, 2);
    writeVzFile(sink, "fuzz.bmp", loadAddress, true, screen);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static DecoderState state;
    static RowStream rows;
    static const PictureRows input = rowsInto(rows);
    static ByteSource source;
    static ReadResult result;
    rows.wantScreen = true;
    // The view boxes (and the reference made of them) for one input in 8:
    // clearing and reading them costs more than most inputs' decoding.
    rows.wantView = size % 8 == 0;
    rows.proportions = static_cast<Proportions>(size % 3);
    rows.position = static_cast<Position>(size / 3 % 5);
    // The plain bodies for one input in 5, the fastest for the others.
    rows.vectors = size % 5 == 0 ? VectorBody::plain : fastestVectorBody();
    const PictureFormat format = tellPictureFormat(data, size);
    if (format == PictureFormat::png || format == PictureFormat::jpeg || format == PictureFormat::gif) {
        // A JPEG from a file for one input in 4, from memory for the others.
        if (format == PictureFormat::jpeg && size % 4 == 2 && putOnDisk(data, size))
            openFileSource(source, onDisk);
        else
            openMemorySource(source, data, size);
        ReaderSettings settings = {{data[size - 1], 0x40, 0x80}, false};
        settings.vectors = rows.vectors;
        readPictureRows(format, source, settings, rows, result);
        if (result.fault.code == FaultCode::none)
            reduceAndWrite(rows, data, size);
        return 0;
    }
    startDecoder(state, input, rows.vectors);
    // A BMP's alpha laid over a background for one input in 4.
    if (size % 4 == 1) {
        const uint8_t background[3] = {0x20, 0x40, 0x60};
        blendAlphaOver(state, background);
    }
    // Two blocks, split where the input says, as reads of the tool end
    // anywhere in a file.
    const size_t split = size > 2 ? data[size / 2] * size / 256 : 0;
    feedBytes(state, data, split);
    if (!faulty(state.fault))
        feedBytes(state, data + split, size - split);
    if (pictureComplete(state))
        reduceAndWrite(rows, data, size);
    return 0;
}
