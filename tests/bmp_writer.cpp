#include "bmp_writer.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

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

Bytes makeBmp(const TestBmp &p)
{
    const uint32_t width = static_cast<uint32_t>(p.width);
    const uint32_t rows = static_cast<uint32_t>(p.height < 0 ? -static_cast<int64_t>(p.height) : p.height);
    const uint32_t rowBytes = (width * p.bitCount + 31) / 32 * 4;
    const uint32_t pixelStart = 14 + p.headerSize + 4 * static_cast<uint32_t>(p.palette.size()) + p.gap;

    Bytes file(pixelStart, 0);
    file[0] = 'B';
    file[1] = 'M';
    putLe32(file, 2, pixelStart + rowBytes * rows);
    putLe32(file, 10, p.offBitsToPixels ? pixelStart : 0);
    putLe32(file, 14, p.headerSize);
    putLe32(file, 18, static_cast<uint32_t>(p.width));
    putLe32(file, 22, static_cast<uint32_t>(p.height));
    putLe16(file, 26, p.planes);
    putLe16(file, 28, p.bitCount);
    putLe32(file, 30, p.compression);
    putLe32(file, 34, rowBytes * rows);
    putLe32(file, 38, 2835);
    putLe32(file, 42, 2835);
    putLe32(file, 46, p.clrUsed);
    size_t at = 14 + p.headerSize;
    for (uint32_t rgb : p.palette) {
        file[at++] = static_cast<uint8_t>(rgb);
        file[at++] = static_cast<uint8_t>(rgb >> 8);
        file[at++] = static_cast<uint8_t>(rgb >> 16);
        file[at++] = 0;
    }

    for (uint32_t n = 0; n < rows; n++) {
        const int y = static_cast<int>(p.height < 0 ? n : rows - 1 - n);
        Bytes row(rowBytes, 0);
        for (uint32_t x = 0; x < width; x++) {
            const uint32_t v = p.pixel ? p.pixel(static_cast<int>(x), y) : 0;
            switch (p.bitCount) {
            case 24:
                row[3 * x] = static_cast<uint8_t>(v);
                row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
                row[3 * x + 2] = static_cast<uint8_t>(v >> 16);
                break;
            case 8:
                row[x] = static_cast<uint8_t>(v);
                break;
            case 4:
                row[x / 2] |= static_cast<uint8_t>((v & 15) << (x % 2 ? 0 : 4));
                break;
            case 1:
                row[x / 8] |= static_cast<uint8_t>((v & 1) << (7 - x % 8));
                break;
            default:
                break;
            }
        }
        file.insert(file.end(), row.begin(), row.end());
    }
    file.insert(file.end(), p.trailing.begin(), p.trailing.end());
    return file;
}

Bytes headerOnly(uint32_t headerSize, int32_t width, int32_t height, uint16_t planes, uint16_t bitCount,
                 uint32_t compression)
{
    TestBmp p;
    p.width = 1, p.height = 1, p.bitCount = 24;
    Bytes b = makeBmp(p);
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
        for (uint8_t b : bytes)
            hash = (hash ^ b) * 1099511628211ull;
        char name[32];
        std::snprintf(name, sizeof name, "/seed-%016llx", static_cast<unsigned long long>(hash));
        writeBytes(seeds + std::string(name), bytes);
    }
}
