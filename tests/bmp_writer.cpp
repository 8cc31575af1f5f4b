/*
 * Builds BMP files in memory from a TestBmp description and moves file bytes to and from disk.
 * makeBmp settles the pixel data first, because both headers and the pixel offset are filled in
 * from it and from the table sizes, then appends the parts in file order. headerOnly takes such a
 * finished file and overwrites header fields at fixed offsets. The put helpers store into bytes
 * that already exist, so a buffer is sized before they are called. writeFile passes its bytes on
 * to saveSeed, which does nothing unless an environment variable names a folder.
 */
#include "bmp_writer.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

// bytes must already reach at + 1: indexing neither grows the vector nor checks the position.
void putLe16(Bytes &bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void putLe32(Bytes &bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The rows of the picture as stored without compression, in file order.
static Bytes packRows(const TestBmp &p, uint32_t rows)
{
    const uint32_t width = static_cast<uint32_t>(p.width);
    // Rows fill whole 32-bit words: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so
    // 12 bytes, the last 3 of them zero padding.
    const uint32_t rowBytes = (width * p.bitCount + 31) / 32 * 4;
    Bytes data;
    for (uint32_t n = 0; n < rows; n++) {
        // y counts from the top row, n from the start of the file: with height 64, n = 0 is row
        // 63.
        const int y = static_cast<int>(p.height < 0 ? n : rows - 1 - n);
        Bytes row(rowBytes, 0);
        for (uint32_t x = 0; x < width; x++) {
            const uint32_t v = p.pixel ? p.pixel(static_cast<int>(x), y) : 0;
            switch (p.bitCount) {
            case 32:
                putLe32(row, 4 * x, v);
                break;
            case 24:
                row[3 * x] = static_cast<uint8_t>(v);
                row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
                row[3 * x + 2] = static_cast<uint8_t>(v >> 16);
                break;
            case 16:
                putLe16(row, 2 * x, static_cast<uint16_t>(v));
                break;
            case 8:
                row[x] = static_cast<uint8_t>(v);
                break;
            case 4:
                // The left pixel of a pair takes the high half; the OR relies on the row starting
                // out zero.
                row[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4));
                break;
            case 2:
                // The leftmost pixel is in the top bits: x = 5 goes into byte 1, shifted left by
                // 4.
                row[x / 4] |= static_cast<uint8_t>((v & 3) << (6 - 2 * (x % 4)));
                break;
            case 1:
                row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8));
                break;
            default:
                break;
            }
        }
        data.insert(data.end(), row.begin(), row.end());
    }
    return data;
}

// Appends the indexes as one absolute run, padded to an even byte count.
static void putAbsolute(Bytes &out, const std::vector<uint32_t> &indexes, bool fourBit)
{
    // The caller keeps the count between 3 and 255: after a zero byte, 0, 1 and 2 are escape codes
    // and not lengths.
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(indexes.size()));
    const size_t start = out.size();
    for (size_t i = 0; i < indexes.size(); i++) {
        if (!fourBit)
            out.push_back(static_cast<uint8_t>(indexes[i]));
        else if (i % 2 == 0)
            out.push_back(static_cast<uint8_t>((indexes[i] & 15) << 4));
        else
            out.back() |= static_cast<uint8_t>(indexes[i] & 15);
    }
    // The padding follows the length of this run, not of the whole output: 5 indexes at 4 bits
    // take 3 bytes and get one more.
    if ((out.size() - start) % 2 != 0)
        out.push_back(0);
}

Bytes encodeRle(const TestBmp &p)
{
    const bool fourBit = p.compression == kRle4;
    const int rows = p.height < 0 ? -p.height : p.height;
    auto index = [&p](int x, int y) { return p.pixel ? p.pixel(x, y) : 0u; };
    Bytes out;
    for (int y = rows - 1; y >= 0; y--) {
        for (int x = 0; x < p.width;) {
            int run = 1;
            while (x + run < p.width && run < 255 && index(x + run, y) == index(x, y))
                run++;
            if (run >= 2) {
                const uint32_t v = index(x, y) & (fourBit ? 15 : 255);
                out.push_back(static_cast<uint8_t>(run));
                // A 4-bit run alternates between the two halves of its byte, so both hold the
                // index: 5 is stored as 55h.
                out.push_back(static_cast<uint8_t>(fourBit ? v << 4 | v : v));
                x += run;
                continue;
            }
            // A stretch up to where two equal neighbours start.
            std::vector<uint32_t> stretch{index(x, y)};
            // The pixel after the stretch is compared with its own right neighbour, so a coming
            // pair is left for the next run: 1 2 3 3 gives the stretch 1 2, then a run of two 3s.
            while (x + int(stretch.size()) < p.width && stretch.size() < 255 &&
                   !(x + int(stretch.size()) + 1 < p.width &&
                     index(x + int(stretch.size()), y) == index(x + int(stretch.size()) + 1, y)))
                stretch.push_back(index(x + int(stretch.size()), y));
            if (stretch.size() >= 3) {
                putAbsolute(out, stretch, fourBit);
            } else {
                for (uint32_t v : stretch) {
                    out.push_back(1);
                    out.push_back(static_cast<uint8_t>(fourBit ? (v & 15) << 4 : v));
                }
            }
            x += int(stretch.size());
        }
        out.push_back(0);
        out.push_back(0); // end of line
    }
    out.push_back(0);
    out.push_back(1); // end of picture
    return out;
}

// The info header of the picture, biSize bytes.
static Bytes infoHeader(const TestBmp &p, uint32_t dataBytes)
{
    // At least 40 bytes while the fields are stored, so that the fixed offsets exist even for a 12
    // or 16-byte header; the resize below cuts the surplus off.
    Bytes h(p.headerSize < 40 ? 40 : p.headerSize, 0);
    putLe32(h, 0, p.headerSize);
    if (p.headerSize == 12) {
        putLe16(h, 4, static_cast<uint16_t>(p.width));
        putLe16(h, 6, static_cast<uint16_t>(p.height));
        putLe16(h, 8, p.planes);
        putLe16(h, 10, p.bitCount);
    } else {
        putLe32(h, 4, static_cast<uint32_t>(p.width));
        putLe32(h, 8, static_cast<uint32_t>(p.height));
        putLe16(h, 12, p.planes);
        putLe16(h, 14, p.bitCount);
        putLe32(h, 16, p.compression);
        putLe32(h, 20, dataBytes);
        putLe32(h, 24, 2835);
        putLe32(h, 28, 2835);
        putLe32(h, 32, p.clrUsed);
    }
    h.resize(p.headerSize);
    // A mask that does not fit whole is left out: a 52-byte header holds three, as the fourth
    // would end at 56.
    for (size_t i = 0; i < p.masks.size() && p.headerSize > 40; i++)
        if (40 + 4 * i + 4 <= h.size())
            putLe32(h, 40 + 4 * i, p.masks[i]);
    return h;
}

Bytes makeBmp(const TestBmp &p)
{
    // Widened before the sign is changed, since the lowest 32-bit height has no positive
    // counterpart in 32 bits.
    const uint32_t rows = static_cast<uint32_t>(p.height < 0 ? -static_cast<int64_t>(p.height) : p.height);
    const bool runLength = p.compression == kRle8 || p.compression == kRle4;
    // Given pixel data wins over the compression, so a test can supply run-length codes of its
    // own.
    const Bytes data = !p.pixelData.empty() ? p.pixelData : runLength ? encodeRle(p) : packRows(p, rows);
    const uint32_t entryBytes = p.headerSize == 12 ? 3 : 4;
    const uint32_t masksAfter = p.headerSize == 40 ? 4 * static_cast<uint32_t>(p.masks.size()) : 0;
    // For example, a 40-byte header with two palette entries and no gap puts the pixels at 14 + 40
    // + 8 = 62.
    const uint32_t pixelStart = 14 + p.headerSize + masksAfter +
                                entryBytes * static_cast<uint32_t>(p.palette.size()) + p.gap;

    Bytes file(14, 0);
    file[0] = 'B';
    file[1] = 'M';
    putLe32(file, 2, pixelStart + static_cast<uint32_t>(data.size()));
    putLe32(file, 10, p.offBitsToPixels ? pixelStart : 0);
    const Bytes header = infoHeader(p, static_cast<uint32_t>(data.size()));
    file.insert(file.end(), header.begin(), header.end());
    for (size_t i = 0; i < p.masks.size() && masksAfter != 0; i++) {
        file.resize(file.size() + 4);
        putLe32(file, file.size() - 4, p.masks[i]);
    }
    for (uint32_t rgb : p.palette) {
        file.push_back(static_cast<uint8_t>(rgb));
        file.push_back(static_cast<uint8_t>(rgb >> 8));
        file.push_back(static_cast<uint8_t>(rgb >> 16));
        if (entryBytes == 4)
            file.push_back(0);
    }
    // Only the gap is still to come here, so this adds exactly that many zero bytes.
    file.resize(pixelStart, 0);
    file.insert(file.end(), data.begin(), data.end());
    file.insert(file.end(), p.trailing.begin(), p.trailing.end());
    return file;
}

Bytes headerOnly(uint32_t headerSize, int32_t width, int32_t height, uint16_t planes, uint16_t bitCount,
                 uint32_t compression)
{
    TestBmp p;
    p.width = 1, p.height = 1, p.bitCount = 24;
    Bytes b = makeBmp(p);
    // Each offset is 14, the file header, plus the field's place in the info header. The real
    // header stays 40 bytes long whatever size is stored.
    putLe32(b, 14, headerSize);
    putLe32(b, 18, static_cast<uint32_t>(width));
    putLe32(b, 22, static_cast<uint32_t>(height));
    putLe16(b, 26, planes);
    putLe16(b, 28, bitCount);
    putLe32(b, 30, compression);
    return b;
}

Bytes readFile(const std::string &path)
{
    // A file that cannot be opened reads as empty bytes.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

static void writeBytes(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const std::string &path, const Bytes &bytes)
{
    writeBytes(path, bytes);
    saveSeed(bytes);
}

void saveSeed(const Bytes &bytes)
{
    if (const char *seeds = std::getenv("RASTIK_SEED_DIR")) {
        uint64_t hash = 14695981039346656037ull; // FNV-1a: one file per content
        // Equal bytes give an equal name, so repeated fixtures overwrite one seed.
        for (uint8_t b : bytes)
            hash = (hash ^ b) * 1099511628211ull;
        char name[32];
        std::snprintf(name, sizeof name, "/seed-%016llx", static_cast<unsigned long long>(hash));
        // Not writeFile, which would call saveSeed again without end.
        writeBytes(seeds + std::string(name), bytes);
    }
}
