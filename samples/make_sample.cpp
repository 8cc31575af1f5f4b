// Writes the sample picture: an 8-bit BMP of 256 x 192 pixels showing a sun
// over green hills under a blue sky, with a 6 x 6 x 6 colour cube as its
// colour table. Usage: make_sample OUT.bmp
#include <cmath>
#include <cstdint>
#include <cstdio>

static const int kWidth = 256, kHeight = 192;

static void put16(FILE *f, unsigned v) { std::fputc(v & 0xFF, f), std::fputc(v >> 8 & 0xFF, f); }
static void put32(FILE *f, uint32_t v) { put16(f, v & 0xFFFF), put16(f, v >> 16); }

// The colour of pixel (x, y), y = 0 the top row, as 0 to 5 per component.
static void scene(int x, int y, int rgb[3])
{
    const double hill = 130 + 18 * std::sin(x / 23.0) + 9 * std::sin(x / 7.0 + 1);
    const double sun = std::hypot(x - 180.0, y - 70.0);
    if (y > hill) { // hills, darker further down
        rgb[0] = (x / 16 + y / 12) % 5 == 0 ? 1 : 0, rgb[1] = 5 - (y - 130) / 25, rgb[2] = 0;
    } else if (sun < 26) { // sun: yellow core, red rim
        rgb[0] = 5, rgb[1] = sun < 18 ? 5 : 1, rgb[2] = 0;
    } else { // sky: blue at the top, paler toward the horizon
        rgb[0] = y / 40, rgb[1] = y / 40, rgb[2] = 5;
    }
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: make_sample OUT.bmp\n", stderr);
        return 1;
    }
    FILE *f = std::fopen(argv[1], "wb");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const uint32_t tableBytes = 4 * 256, pixelBytes = kWidth * kHeight;
    std::fputs("BM", f);
    put32(f, 14 + 40 + tableBytes + pixelBytes);
    put32(f, 0);
    put32(f, 14 + 40 + tableBytes);
    put32(f, 40), put32(f, kWidth), put32(f, kHeight);
    put16(f, 1), put16(f, 8);
    put32(f, 0), put32(f, pixelBytes), put32(f, 2835), put32(f, 2835), put32(f, 256), put32(f, 0);
    for (int i = 0; i < 256; i++) { // entry r * 36 + g * 6 + b; the rest black
        const int r = i < 216 ? i / 36 : 0, g = i < 216 ? i / 6 % 6 : 0, b = i < 216 ? i % 6 : 0;
        std::fputc(b * 51, f), std::fputc(g * 51, f), std::fputc(r * 51, f), std::fputc(0, f);
    }
    for (int y = kHeight - 1; y >= 0; y--) // bottom row first
        for (int x = 0; x < kWidth; x++) {
            int rgb[3];
            scene(x, y, rgb);
            std::fputc(rgb[0] * 36 + rgb[1] * 6 + rgb[2], f);
        }
    return std::fclose(f) == 0 ? 0 : 1;
}
