// Measures what the decoder costs a byte: the floor of a call per byte (a
// stage that ignores its byte, called through the stored pointer, as every
// byte after the end of a picture is) against the pixel stages of 8, 24 and
// 32 bits as the feed loop runs them. The picture is decoded into memory that
// was touched before, so that the figures hold no page faults.
//
// Build and run: cmake --build build --target stage_floor && ./build/stage_floor
#include "bmp/decoder_state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// Starts decoding file again into the picture memory of the last decoding,
// which is already touched: the headers go in, the block they allocate is
// swapped for the old one of the same layout.
void restartInto(DecoderState &state, const std::vector<uint8_t> &file, size_t pixelStart)
{
    uint8_t *const touched = state.picture.pixels;
    startDecoder(state);
    feedSeconds(state, file, 0, pixelStart);
    std::free(state.picture.pixels);
    state.picture.pixels = touched;
}

} // namespace

int main()
{
    static DecoderState state;
    std::printf("%-44s%s\n", "", "ns a byte, best of 9");
    for (unsigned bits : {8u, 24u, 32u}) {
        size_t pixelStart, trailingStart;
        const std::vector<uint8_t> file = makeFile(bits, pixelStart, trailingStart);
        startDecoder(state);
        feedSeconds(state, file, 0, file.size()); // touches the picture's memory
        double pixels = 1e9, bare = 1e9;
        for (int round = 0; round < kRounds; round++) {
            restartInto(state, file, pixelStart);
            pixels = std::min(pixels, feedSeconds(state, file, pixelStart, trailingStart));
            bare = std::min(bare, feedSeconds(state, file, trailingStart, file.size()));
        }
        const double bytes = static_cast<double>(trailingStart - pixelStart);
        std::printf("%2u-bit pixel stage, called by the feed loop  %6.2f\n", bits, pixels * 1e9 / bytes);
        std::printf("%2u-bit bytes after the picture (bare stage)  %6.2f\n", bits, bare * 1e9 / bytes);
        releaseDecoder(state);
    }
    return 0;
}
