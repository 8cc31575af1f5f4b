// The floor of the default mode's work, for bench.py: reads a BMP of the kinds
// bench.py writes (uncompressed 1, 4, 8, 24 or 32 bits, or RLE8 of runs and
// ends of line, bottom-up, 40-byte header) in 64 KiB blocks and box-reduces
// it to 128 x 64 by the same runs and the same arithmetic as rastik (each
// row's runs averaged, then the rows), in the tightest loops that do the
// job, with no picture buffer and nothing else: no checks beyond what keeps
// it in bounds, no report, no snapshot.
// Prints a checksum of the reduced picture, so that no work can be left out.
//   floor IN.bmp
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <emmintrin.h>

namespace {

constexpr uint32_t kOut = 128, kOutRows = 64, kBlock = 1 << 16;

struct Reader {
    int fd;
    uint8_t block[kBlock];
    uint32_t at, size;
};

// The next byte, or -1 at the end of the file.
int nextByte(Reader &r)
{
    if (r.at == r.size) {
        const ssize_t n = read(r.fd, r.block, kBlock);
        if (n <= 0)
            return -1;
        r.size = static_cast<uint32_t>(n), r.at = 0;
    }
    return r.block[r.at++];
}

// Up to count bytes in place: a pointer into the block and how many it holds.
const uint8_t *take(Reader &r, uint32_t count, uint32_t &got)
{
    if (r.at == r.size) {
        const ssize_t n = read(r.fd, r.block, kBlock);
        if (n <= 0) {
            got = 0;
            return nullptr;
        }
        r.size = static_cast<uint32_t>(n), r.at = 0;
    }
    got = std::min(count, r.size - r.at);
    const uint8_t *p = r.block + r.at;
    r.at += got;
    return p;
}

uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

Reader reader;
uint32_t runOf[1 << 16];     // output column of each source column (kOut: none)
uint32_t outRowOf[1 << 16];  // output row of each source row
uint32_t rowSums[kOut + 1][3];
uint64_t sums[kOutRows + 1][kOut][3];
uint32_t runLength[kOut + 1], rowLength[kOutRows + 1];
uint8_t palette[256][4];
uint8_t rowCopy[4 << 16];

void measure(uint32_t d, uint32_t t, uint32_t *of, uint32_t *length)
{
    int64_t acc = d / 2;
    uint32_t k = 0, n = 0;
    for (uint32_t i = 0; i < d; i++) {
        of[i] = k < t ? k : t;
        n++;
        acc -= t;
        if (acc < 0 && k < t) {
            length[k++] = n, n = 0;
            acc += d;
        }
    }
    for (; k < t; k++)
        length[k] = 1;
}

uint8_t rgbRow[(3 << 16) + 24];
uint8_t expansion[256][24];

// Masks of the bytes of each colour in 16 pixels of Bytes bytes, 16 bytes a
// mask: byte i of the j-th 16 is byte (16 j + i) mod Bytes of its pixel.
template <uint32_t Bytes>
struct Masks {
    alignas(16) uint8_t mask[Bytes][4][16];
    Masks()
    {
        for (uint32_t j = 0; j < Bytes; j++)
            for (uint32_t c = 0; c < 4; c++)
                for (uint32_t i = 0; i < 16; i++)
                    mask[j][c][i] = (16 * j + i) % Bytes == c ? 0xFF : 0;
    }
};

// The sums of every run of the row at in, pixels of Bytes bytes whose red,
// green and blue are bytes r, g and b: 16 pixels at a time by sums of
// absolute differences from zero, masked to one byte of the pixel at a time,
// the rest one by one.
template <uint32_t Bytes>
void sumRuns(const uint8_t *in, uint32_t columns, int r, int g, int b)
{
    static const Masks<Bytes> masks;
    const __m128i zero = _mm_setzero_si128();
    const int pick[3] = {r, g, b};
    for (uint32_t k = 0; k < columns; k++) {
        uint32_t n = runLength[k], sum[4] = {};
        if (n >= 16) {
            __m128i acc[3] = {zero, zero, zero};
            for (; n >= 16; n -= 16, in += 16 * Bytes)
                for (uint32_t j = 0; j < Bytes; j++) {
                    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16 * j));
                    for (int c = 0; c < 3; c++)
                        acc[c] = _mm_add_epi64(acc[c], _mm_sad_epu8(_mm_and_si128(chunk,
                                     _mm_load_si128(reinterpret_cast<const __m128i *>(masks.mask[j][pick[c]]))), zero));
                }
            for (int c = 0; c < 3; c++)
                sum[pick[c]] =
                    static_cast<uint32_t>(_mm_cvtsi128_si32(acc[c]) + _mm_cvtsi128_si32(_mm_srli_si128(acc[c], 8)));
        }
        for (; n != 0; n--, in += Bytes)
            for (uint32_t i = 0; i < Bytes; i++)
                sum[i] += in[i];
        rowSums[k][0] = sum[r], rowSums[k][1] = sum[g], rowSums[k][2] = sum[b];
    }
}

// A row of 1, 4 or 8 bits into red, green, blue, by the expansion of each
// byte (at 8 bits 4 bytes copied a pixel, the last into the next pixel).
template <uint32_t Bits>
void expandRow(const uint8_t *in, uint32_t width)
{
    constexpr uint32_t kPer = 8 / Bits, kCopied = Bits == 8 ? 4 : Bits == 4 ? 8 : 24;
    uint8_t *out = rgbRow;
    for (uint32_t i = 0; i < (width + kPer - 1) / kPer; i++, out += 3 * kPer)
        std::memcpy(out, expansion[in[i]], kCopied);
}

// Each run's sums divided by its length by a multiplication (exact for sums
// below 2^24, Granlund and Montgomery's theorem 4.2; runs here are short).
uint64_t multiplier[kOut];
unsigned shift[kOut];

void setUpDivisors(uint32_t columns)
{
    for (uint32_t k = 0; k < columns; k++) {
        unsigned log = 0;
        while ((1ull << log) < runLength[k])
            log++;
        shift[k] = 24 + log;
        multiplier[k] = (1ull << shift[k]) / runLength[k] + 1;
    }
}

void finishRow(uint32_t y, uint32_t columns)
{
    uint64_t(*out)[3] = sums[outRowOf[y]];
    for (uint32_t k = 0; k < columns; k++) {
        for (int c = 0; c < 3; c++)
            out[k][c] += (rowSums[k][c] * multiplier[k]) >> shift[k];
        rowSums[k][0] = rowSums[k][1] = rowSums[k][2] = 0;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 || (reader.fd = open(argv[1], O_RDONLY)) < 0) {
        std::fprintf(stderr, "usage: floor IN.bmp\n");
        return 2;
    }
    uint8_t header[54];
    for (uint8_t &b : header)
        b = static_cast<uint8_t>(nextByte(reader));
    const uint32_t width = le32(header + 18), height = le32(header + 22);
    const uint32_t bits = header[28] | header[29] << 8, compression = le32(header + 30);
    const uint32_t entries = bits <= 8 ? (le32(header + 46) ? le32(header + 46) : 1u << bits) : 0;
    for (uint32_t i = 0; i < entries; i++)
        for (int c = 0; c < 4; c++)
            palette[i][c] = static_cast<uint8_t>(nextByte(reader));
    if (width > (1 << 16) || height > (1 << 16))
        return 2;
    if (bits <= 8) // what a byte of a row expands to
        for (uint32_t byte = 0; byte < 256; byte++)
            for (uint32_t j = 0; j < 8 / bits; j++) {
                const uint8_t *e = palette[(byte >> (8 - bits * (j + 1))) & ((1u << bits) - 1)];
                expansion[byte][3 * j] = e[2], expansion[byte][3 * j + 1] = e[1], expansion[byte][3 * j + 2] = e[0];
            }
    measure(width, kOut, runOf, runLength);
    measure(height, kOutRows, outRowOf, rowLength);
    const uint32_t columns = std::min(width, kOut);
    setUpDivisors(columns);
    if (compression == 1) { // RLE8
        uint32_t x = 0, y = height - 1;
        for (;;) {
            const int count = nextByte(reader), value = nextByte(reader);
            if (count < 0 || value < 0)
                break;
            if (count > 0) { // by the runs it touches
                for (uint32_t end = std::min(width, x + count); x < end;) {
                    const uint32_t k = runOf[x];
                    uint32_t n = 1;
                    while (x + n < end && runOf[x + n] == k)
                        n++;
                    for (int c = 0; c < 3; c++)
                        rowSums[k][c] += n * palette[value][2 - c];
                    x += n;
                }
            } else if (value == 0) {
                finishRow(y, columns);
                if (y-- == 0)
                    break;
                x = 0;
            } else if (value == 1) {
                break;
            } else if (value >= 3) {
                for (int i = 0; i < value; i++) {
                    const int index = nextByte(reader);
                    if (x < width) {
                        for (int c = 0; c < 3; c++)
                            rowSums[runOf[x]][c] += palette[index][2 - c];
                        x++;
                    }
                }
                if (value % 2)
                    nextByte(reader);
            }
        }
    } else {
        const uint32_t rowBytes = (width * bits + 31) / 32 * 4;
        for (uint32_t row = 0; row < height; row++) {
            // The row where it lies in the block, or gathered when the block
            // ends inside it.
            uint32_t got = 0;
            const uint8_t *p = take(reader, rowBytes, got);
            if (p == nullptr)
                return 1;
            if (got < rowBytes) {
                std::memcpy(rowCopy, p, got);
                for (uint32_t have = got; have < rowBytes; have += got) {
                    const uint8_t *q = take(reader, rowBytes - have, got);
                    if (q == nullptr)
                        return 1;
                    std::memcpy(rowCopy + have, q, got);
                }
                p = rowCopy;
            }
            if (bits == 24) {
                sumRuns<3>(p, columns, 2, 1, 0);
            } else if (bits == 32) {
                sumRuns<4>(p, columns, 2, 1, 0);
            } else {
                if (bits == 8)
                    expandRow<8>(p, width);
                else if (bits == 4)
                    expandRow<4>(p, width);
                else
                    expandRow<1>(p, width);
                sumRuns<3>(rgbRow, columns, 0, 1, 2);
            }
            finishRow(height - 1 - row, columns);
        }
    }
    uint64_t check = 0;
    for (uint32_t k = 0; k < std::min(height, kOutRows); k++)
        for (uint32_t x = 0; x < columns; x++)
            for (int c = 0; c < 3; c++)
                check = check * 31 + sums[k][x][c] / rowLength[k];
    std::printf("%llu\n", static_cast<unsigned long long>(check));
    return 0;
}
