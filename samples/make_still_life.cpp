// Writes the second sample picture: a 24-bit BMP of 256 x 192 pixels with
// the shading of a photo, three lit spheres (skin, sky blue, leaf green) on a
// table under a pale wall, and a grey ramp along the bottom: the smooth tones
// and greys that show how the picture modes differ. Usage: make_still_life OUT.bmp
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

static const int kWidth = 256, kHeight = 192;

static void put16(FILE *f, unsigned v) { std::fputc(v & 0xFF, f), std::fputc(v >> 8 & 0xFF, f); }
static void put32(FILE *f, uint32_t v) { put16(f, v & 0xFFFF), put16(f, v >> 16); }

struct Sphere {
    double x, y, radius;
    double colour[3]; // linear light, 0 to 1
};

static const Sphere kSpheres[] = {
    {62, 100, 38, {0.80, 0.45, 0.30}},  // skin
    {138, 92, 44, {0.25, 0.45, 0.85}},  // sky blue
    {208, 110, 30, {0.20, 0.55, 0.12}}, // leaf green
};

// The light comes from the upper left, a little towards the viewer.
static const double kLight[3] = {-0.5, -0.6, 0.62};

static double srgb(double linear)
{
    const double c = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return std::clamp(c, 0.0, 1.0);
}

// The linear colour of pixel (x, y), y = 0 the top row.
static void scene(int x, int y, double rgb[3])
{
    const double tableTop = 128;
    if (y >= 176) { // the grey ramp
        rgb[0] = rgb[1] = rgb[2] = std::pow(x / 255.0, 2.2);
        return;
    }
    // Wall: pale, warmer towards the top; table: brown, darker towards the viewer.
    const double wall = 0.55 + 0.25 * (1 - y / tableTop);
    const double table = 0.30 - 0.12 * (y - tableTop) / (176 - tableTop);
    const double base[3] = {y < tableTop ? wall : table, y < tableTop ? wall * 0.93 : table * 0.62,
                            y < tableTop ? wall * 0.82 : table * 0.38};
    double shade = 1;
    for (const Sphere &s : kSpheres) { // soft shadows on the table to the lower right
        const double dx = x - (s.x + 0.5 * s.radius), dy = (y - (s.y + s.radius * 0.9)) * 3;
        if (y >= tableTop)
            shade *= 1 - 0.6 * std::exp(-(dx * dx + dy * dy) / (2 * s.radius * s.radius));
    }
    for (int c = 0; c < 3; c++)
        rgb[c] = base[c] * shade;
    for (const Sphere &s : kSpheres) {
        const double dx = (x - s.x) / s.radius, dy = (y - s.y) / s.radius, rr = dx * dx + dy * dy;
        if (rr >= 1)
            continue;
        const double dz = std::sqrt(1 - rr);
        const double lit = std::max(0.0, -(dx * kLight[0] + dy * kLight[1]) + dz * kLight[2]);
        const double highlight = std::pow(std::max(0.0, lit), 24);
        for (int c = 0; c < 3; c++)
            rgb[c] = s.colour[c] * (0.12 + 0.85 * lit) + 0.6 * highlight;
    }
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: make_still_life OUT.bmp\n", stderr);
        return 1;
    }
    FILE *f = std::fopen(argv[1], "wb");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const uint32_t pixelBytes = 3 * kWidth * kHeight; // rows of 768 bytes: no pad
    std::fputs("BM", f);
    put32(f, 14 + 40 + pixelBytes);
    put32(f, 0);
    put32(f, 14 + 40);
    put32(f, 40), put32(f, kWidth), put32(f, kHeight);
    put16(f, 1), put16(f, 24);
    put32(f, 0), put32(f, pixelBytes), put32(f, 2835), put32(f, 2835), put32(f, 0), put32(f, 0);
    for (int y = kHeight - 1; y >= 0; y--) // bottom row first
        for (int x = 0; x < kWidth; x++) {
            double rgb[3];
            scene(x, y, rgb);
            for (int c = 2; c >= 0; c--) // blue, green, red
                std::fputc(static_cast<int>(std::lround(srgb(rgb[c]) * 255)), f);
        }
    return std::fclose(f) == 0 ? 0 : 1;
}
