// The entropy-coded data's tables and bytes: canonical Huffman codes,
// the unstuffing of the data, the search of long codes, the markers.
#include "formats/jpeg_entropy.h"

#include <cstring>

// Builds the codes of a DHT table, lengths[i] and codes[i] for its i-th
// symbol; false where libjpeg refuses the table (more than 256 codes, or
// codes that run out of their length, an all-ones one among them, DC
// differences beyond 15 bits).
bool buildCodes(EighthCodes &table, const EighthHuffman &huffman, bool dc, uint8_t lengths[256], uint16_t codes[256])
{
    std::memset(&table, 0, sizeof table);
    if (huffman.counts == nullptr || huffman.values == nullptr)
        return false;
    unsigned count = 0;
    uint32_t code = 0;
    for (unsigned length = 1; length <= 16; length++) {
        const unsigned n = huffman.counts[length];
        if (count + n > 256)
            return false;
        table.largest[length] = -1;
        // Canonical codes: each length's follow the shorter ones', doubled.
        if (n != 0) {
            table.offset[length] = static_cast<int32_t>(count) - static_cast<int32_t>(code);
            for (unsigned i = 0; i < n; i++, count++, code++) {
                lengths[count] = static_cast<uint8_t>(length);
                codes[count] = static_cast<uint16_t>(code);
            }
            table.largest[length] = static_cast<int32_t>(code) - 1;
        }
        if (code >= (uint32_t{1} << length))
            return false;
        code <<= 1;
    }
    table.symbolCount = count;
    std::memcpy(table.values, huffman.values, count);
    for (unsigned i = 0; dc && i < count; i++)
        if (table.values[i] > 15)
            return false;
    return true;
}

bool buildDcTable(EighthDcTable &table, const EighthHuffman &huffman)
{
    uint8_t lengths[256];
    uint16_t codes[256];
    if (!buildCodes(table.codes, huffman, true, lengths, codes))
        return false;
    std::memset(table.fast, 0, sizeof table.fast);
    for (unsigned i = 0; i < table.codes.symbolCount && lengths[i] <= kDcLookahead; i++) {
        const unsigned spare = kDcLookahead - lengths[i];
        const uint16_t entry = static_cast<uint16_t>(lengths[i] | table.codes.values[i] << 8);
        for (uint32_t fill = 0; fill < (uint32_t{1} << spare); fill++)
            table.fast[uint32_t{codes[i]} << spare | fill] = entry;
    }
    return true;
}

// The next byte of the input, or -1 at its end.
int nextByte(EighthBits &bits)
{
    if (bits.next == bits.end) {
        ByteSource &source = *bits.source;
        if (refillSource(source) == 0)
            return -1;
        bits.next = source.next;
        bits.end = source.end;
        source.next = source.end;
    }
    return *bits.next++;
}

// Moves the clean bytes not yet taken to the front and fills the rest:
// the data without their stuffing up to a marker, zeros after it. False
// at the end of the input.
bool fillClean(EighthBits &bits)
{
    const size_t kept = bits.filled - bits.at;
    std::memmove(bits.clean, bits.clean + bits.at, kept);
    bits.dataEnd -= static_cast<int64_t>(bits.at);
    bits.at = 0;
    bits.filled = kept;
    while (bits.marker == 0 && bits.filled < kCleanBytes) {
        if (bits.next == bits.end) {
            const int c = nextByte(bits);
            if (c < 0)
                return false;
            bits.next--;
        }
        // The bytes up to the next 0xFF are data as they stand.
        size_t run = static_cast<size_t>(bits.end - bits.next);
        if (run > kCleanBytes - bits.filled)
            run = kCleanBytes - bits.filled;
        const void *ff = std::memchr(bits.next, 0xFF, run);
        if (ff != nullptr)
            run = static_cast<size_t>(static_cast<const uint8_t *>(ff) - bits.next);
        std::memcpy(bits.clean + bits.filled, bits.next, run);
        bits.filled += run;
        bits.next += run;
        if (ff == nullptr)
            continue;
        // 0xFF 0x00 is a data byte 0xFF; fill bytes 0xFF may come before
        // a marker.
        bits.next++;
        int c;
        do
            c = nextByte(bits);
        while (c == 0xFF);
        if (c < 0)
            return false;
        if (c == 0) {
            bits.clean[bits.filled++] = 0xFF;
        } else {
            bits.marker = static_cast<unsigned>(c);
            bits.dataEnd = static_cast<int64_t>(bits.filled);
        }
    }
    if (bits.marker != 0) {
        std::memset(bits.clean + bits.filled, 0, kCleanBytes - bits.filled);
        bits.filled = kCleanBytes;
    }
    return true;
}

// The symbol of a code longer than the lookahead: its length and symbol,
// or false when no code of the table begins the bits.
bool slowSymbol(const EighthCodes &table, unsigned lookahead, uint64_t buffer, unsigned &length, unsigned &symbol)
{
    const uint32_t top = static_cast<uint32_t>(buffer >> 48);
    for (length = lookahead + 1; length <= 16; length++) {
        const int32_t code = static_cast<int32_t>(top >> (16 - length));
        if (code <= table.largest[length]) {
            const int32_t index = code + table.offset[length];
            if (index < 0 || index >= static_cast<int32_t>(table.symbolCount))
                return false;
            symbol = table.values[index];
            return true;
        }
    }
    return false;
}

// The next marker after the data taken: the one that ended them, or the
// first after any bytes that are not one. unused counts the whole bytes
// between the last bit taken and the marker, as libjpeg counts them for
// its warning of extraneous bytes (0xFF 0x00 one byte among the bytes
// already unstuffed, two after them). The data after it start anew.
bool nextMarker(EighthBits &bits, unsigned &marker, size_t &unused)
{
    const int64_t taken = (static_cast<int64_t>(bits.at) * 8 - bits.count + 7) / 8;
    const int64_t left = (bits.marker != 0 ? bits.dataEnd : static_cast<int64_t>(bits.filled)) - taken;
    unused = left > 0 ? static_cast<size_t>(left) : 0;
    if (bits.marker != 0) {
        marker = bits.marker;
    } else {
        for (;;) {
            int c = nextByte(bits);
            for (; c >= 0 && c != 0xFF; c = nextByte(bits))
                if (++unused > kMaxBytesBeforeMarker)
                    return false;
            while (c == 0xFF)
                c = nextByte(bits);
            if (c < 0)
                return false;
            if (c != 0) {
                marker = static_cast<unsigned>(c);
                break;
            }
            unused += 2;
        }
    }
    bits.marker = 0;
    bits.buffer = 0;
    bits.count = 0;
    bits.at = bits.filled = 0;
    bits.dataEnd = 0;
    return true;
}
