// Measures what the decoder costs a byte of the pixel rows, the default
// mode's reduction included, for the pixel stages of 8, 24 and 32 bits with
// each body the processor runs (plain, SSSE3, AVX2), the file in memory.
//
// Build and run: cmake --build build --target stage_floor && ./build/stage_floor
#include "cli/picture_input.h"
#include "formats/bmp/decoder_state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t kWidth = 4096, kHeight = 512;
constexpr int kRounds = 9;

void putLe(std::vector<uint8_t> &file, size_t at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        file[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A BMP of kWidth x kHeight pixels at bits per pixel, pixels of a simple
// pattern, followed by trailing bytes of the same count as the pixel data.
std::vector<uint8_t> makeFile(unsigned bits, size_t &pixelStart, size_t &trailingStart)
{
    const uint32_t entries = bits == 8 ? 256 : 0;
    const uint32_t row = (kWidth * bits + 31) / 32 * 4;
    pixelStart = 54 + 4 * entries;
    trailingStart = pixelStart + size_t{row} * kHeight;
    std::vector<uint8_t> file(trailingStart + size_t{row} * kHeight);
    file[0] = 'B', file[1] = 'M';
    putLe(file, 10, static_cast<uint32_t>(pixelStart), 4);
    putLe(file, 14, 40, 4);
    putLe(file, 18, kWidth, 4);
    putLe(file, 22, kHeight, 4);
    putLe(file, 26, 1, 2);
    putLe(file, 28, bits, 2);
    for (size_t i = 54; i < file.size(); i++)
        file[i] = static_cast<uint8_t>(i * 131 >> 3);
    return file;
}

using Clock = std::chrono::steady_clock;

// Feeds bytes [from, to) of file in 64 KiB blocks; returns the time taken.
double feedSeconds(DecoderState &state, const std::vector<uint8_t> &file, size_t from, size_t to)
{
    constexpr size_t kBlock = size_t{1} << 16;
    const auto start = Clock::now();
    for (size_t at = from; at < to; at += kBlock)
        feedBytes(state, file.data() + at, std::min(kBlock, to - at));
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main()
{
    static DecoderState state;
    static RowStream rows;
    static const PictureRows input = rowsInto(rows);
    rows.wantScreen = true;
    const char *const names[] = {"plain", "SSE2", "SSSE3", "AVX2"};
    std::printf("%-36s%s\n", "", "ns a byte, best of 9");
    for (unsigned bits : {8u, 24u, 32u}) {
        size_t pixelStart, trailingStart;
        const std::vector<uint8_t> file = makeFile(bits, pixelStart, trailingStart);
        for (int body = 0; body <= static_cast<int>(fastestVectorBody()); body++) {
            double best = 1e9;
            for (int round = 0; round < kRounds; round++) {
                startDecoder(state, input, static_cast<VectorBody>(body));
                feedSeconds(state, file, 0, pixelStart);
                best = std::min(best, feedSeconds(state, file, pixelStart, trailingStart));
            }
            const double bytes = static_cast<double>(trailingStart - pixelStart);
            std::printf("%2u-bit pixel stage and reduction, %-6s %6.2f\n", bits, names[body], best * 1e9 / bytes);
        }
    }
    return 0;
}
