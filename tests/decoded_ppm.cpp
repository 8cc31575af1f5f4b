// Writes the picture that the decoder makes of a BMP, before any reduction,
// as a binary PPM (biWidth x rows, pad pixels left out), so that it can be
// compared with what other BMP readers decode. A refused or incomplete file
// gives its message on standard error and exit status 1.
//   decoded_ppm IN.bmp OUT.ppm
#include "cli/picture_input.h"
#include "formats/bmp/decoder_state.h"

#include <cstdio>
#include <vector>

static DecoderState state;
static RowStream rows;
static const PictureRows input = rowsInto(rows);

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: decoded_ppm IN.bmp OUT.ppm\n");
        return 2;
    }
    FILE *in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    // The row stream keeps a copy of the picture, up to 1 GiB.
    static std::vector<uint8_t> kept(size_t{1} << 30);
    rows.keepPixels = kept.data();
    rows.keepBytes = kept.size();
    startDecoder(state, input, fastestVectorBody());
    for (int c; !faulty(state.fault) && (c = std::fgetc(in)) != EOF;)
        feedByte(state, static_cast<uint8_t>(c));
    std::fclose(in);
    if (!pictureComplete(state) || rows.kept.pixels == nullptr) {
        std::fprintf(stderr, "%s\n", faulty(state.fault) ? state.fault.message
                                     : pictureComplete(state) ? "picture too large to keep"
                                                              : "unexpected end of file");
        return 1;
    }
    FILE *out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    const Picture &p = rows.kept;
    std::fprintf(out, "P6\n%u %u\n255\n", static_cast<unsigned>(p.width), static_cast<unsigned>(p.height));
    for (uint32_t y = 0; y < p.height; y++)
        std::fwrite(p.pixels + size_t{y} * p.stride, 3, p.width, out);
    const bool written = std::fclose(out) == 0;
    return written ? 0 : 1;
}
