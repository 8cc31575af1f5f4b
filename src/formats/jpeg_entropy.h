// The entropy-coded data of a JPEG scan as the decoders at an eighth read
// them: Huffman tables built and checked as libjpeg builds them, the data
// unstuffed a block at a time into a 64-bit bit buffer that takes eight
// bytes at every lookup, the DC difference of a block, the markers between
// the data.
#ifndef RASTIK_FORMATS_JPEG_ENTROPY_H
#define RASTIK_FORMATS_JPEG_ENTROPY_H

#include "formats/byte_source.h"

#include <cstddef>
#include <cstring>
#include <cstdint>

// The natural place in the 8 x 8 block of each coefficient in zigzag order,
// with 16 places past the end at 63, as libjpeg's table has them for runs
// that reach past the block.
constexpr uint8_t kNaturalOrder[80] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13,
    6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31,
    39, 46, 53, 60, 61, 54, 47, 55, 62, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63};

// A Huffman table as DHT stores it.
struct EighthHuffman {
    const uint8_t *counts; // 17: counts[l] codes of l bits, l = 1 to 16
    const uint8_t *values; // 256: the symbols in the order of their codes
};

// Lookahead of the Huffman tables: codes up to this long take one lookup.
constexpr unsigned kDcLookahead = 9, kAcLookahead = 12;

// A Huffman table's codes for the search of those longer than the lookahead.
struct EighthCodes {
    int32_t largest[17];    // largest code of each length, -1 none
    int32_t offset[17];     // a code's value index: the code plus offset[length]
    unsigned symbolCount;
    uint8_t values[256];
};

struct EighthDcTable {
    EighthCodes codes;
    // Indexed by the next kDcLookahead bits, 0 where a longer code begins:
    // the code's length, and the size of the difference << 8.
    uint16_t fast[1 << kDcLookahead];
};

struct EighthAcTable {
    EighthCodes codes;
    // Indexed by the next kAcLookahead bits, 0 where a longer code begins:
    // the first symbol and as many after it as the bits hold whole, each
    // its code and value bits. Bits 0-4: their bits; 5-11: how far they
    // move along the block (64 or more once a symbol ends it); 12-18: how
    // far all but the last move, for the check that the block does not end
    // before the last; 19-23 and 24-30: the first symbol's bits and move
    // alone (its value bits may reach beyond the lookahead).
    uint32_t fast[1 << kAcLookahead];
    // One symbol alone, for the blocks whose coefficients count: the
    // code's length, and the symbol << 8; 0 where a longer code begins.
    uint16_t single[1 << kAcLookahead];
};

// The scan's data with the stuffing taken out (0xFF 0x00 is 0xFF), a block
// at a time, so that the bit buffer takes eight bytes at once, unchecked.
constexpr unsigned kCleanBytes = 4096;

struct EighthBits {
    uint64_t buffer;     // the next bit at the top
    int count;           // bits of the buffer that count (56 to 63 after a fill)
    size_t at;           // the next byte of clean for the buffer
    size_t filled;       // clean's bytes (zeros after the data's end)
    int64_t dataEnd;     // where the data end in clean, once a marker has ended them
    unsigned marker;     // the marker that ended the data, 0 while none
    const uint8_t *next, *end; // the input not yet taken
    ByteSource *source;
    uint8_t clean[kCleanBytes];
};

// The bytes a search for a marker steps over before it gives up: a
// segment's payload is at most 65,533 bytes, so far more than any file
// holds between its markers. Within a scan's data, which a flat picture
// may fill with codes that hold no 0xFF byte, far more.
constexpr size_t kMaxBytesBeforeMarker = size_t{1} << 20;
constexpr size_t kMaxDataWithoutMarker = size_t{64} << 20;

// The parameters of a refusal, for its message.
struct EighthFault {
    int parameters[4];
};

enum class EighthOutcome {
    done,
    endedEarly,      // the input ended inside the file (see source.readError)
    markerInData,    // a marker where the data still had blocks to give
    badCode,         // a code that no Huffman table holds
    wrongRestart,    // marker (0 when no marker came) where restart marker expected
    unexpectedMarker, // marker between the data and the end of the picture
    badLength,       // a marker segment's length below 2, after the data
    // The progressive decoder's, each as libjpeg names it, with the
    // parameters the decoder records for the message:
    badTable,        // Bogus Huffman table definition
    noTable,         // Huffman table (number) was not defined
    noQuantiser,     // Quantization table (number) was not defined
    tableIndex,      // Bogus DHT index (number)
    quantiserIndex,  // Bogus DQT index (number)
    badComponent,    // Invalid component ID (id) in SOS
    badMcuSize,      // Sampling factors too large for interleaved scan
    badProgression,  // Invalid progressive parameters (Ss, Se, Ah, Al)
    bogusProgression, // Inconsistent progression sequence (component, coefficient)
    tooManyScans,    // more scans than the reader takes
    tooMuchData,     // more scan data than the reader keeps from a pipe
    noScan,          // a component has no DC scan
    extraneousBytes, // Corrupt JPEG data: (count) extraneous bytes before marker (marker)
    noMarker,        // more bytes than a search for a marker takes
};

// Builds the codes of a DHT table, lengths[i] and codes[i] for its i-th
// symbol; false where libjpeg refuses the table (more than 256 codes, or
// codes that run out of their length, an all-ones one among them, DC
// differences beyond 15 bits).
bool buildCodes(EighthCodes &table, const EighthHuffman &huffman, bool dc, uint8_t lengths[256], uint16_t codes[256]);


bool buildDcTable(EighthDcTable &table, const EighthHuffman &huffman);

// The next byte of the input, or -1 at its end.
int nextByte(EighthBits &bits);

// Moves the clean bytes not yet taken to the front and fills the rest:
// the data without their stuffing up to a marker, zeros after it. False
// at the end of the input.
bool fillClean(EighthBits &bits);

// The symbol of a code longer than the lookahead: its length and symbol,
// or false when no code of the table begins the bits.
bool slowSymbol(const EighthCodes &table, unsigned lookahead, uint64_t buffer, unsigned &length, unsigned &symbol);

// The next marker after the data taken: the one that ended them, or the
// first after any bytes that are not one. unused counts the whole bytes
// between the last bit taken and the marker, as libjpeg counts them for
// its warning of extraneous bytes. The data after it start anew. False at
// the end of the input, or when unused passes kMaxBytesBeforeMarker.
bool nextMarker(EighthBits &bits, unsigned &marker, size_t &unused);

// Fills buffer and count, the bit buffer's copies in registers, to 56 bits
// or more from clean at at: eight bytes at once, the bits of the last byte
// part taken again by the next fill, in the same places.
inline bool fill(EighthBits &bits, uint64_t &buffer, int &count, size_t &at)
{
    if (at + 8 > bits.filled) {
        bits.at = at;
        if (!fillClean(bits))
            return false;
        at = bits.at;
    }
    uint64_t word;
    std::memcpy(&word, bits.clean + at, 8);
    buffer |= __builtin_bswap64(word) >> count;
    at += static_cast<unsigned>(63 - count) >> 3;
    count |= 56;
    return true;
}

// Taken bits beyond the data's end: the marker came where blocks were due.
inline bool pastTheData(const EighthBits &bits)
{
    return bits.marker != 0 && static_cast<int64_t>(bits.at) * 8 - bits.count > bits.dataEnd * 8;
}

// The value bits of a difference or coefficient of size bits: a two's
// complement of sorts, the first bit 0 for negatives.
inline int extend(uint32_t value, unsigned size)
{
    return value < (uint32_t{1} << (size - 1)) ? static_cast<int>(value) - (1 << size) + 1 : static_cast<int>(value);
}

// The symbol that begins the buffer: from its lookup entry (the length,
// the symbol << 8), or searched for when the entry is 0. False when no
// code of the table begins it.
inline bool lookUp(unsigned entry, const EighthCodes &table, unsigned lookahead, uint64_t buffer, unsigned &length,
                   unsigned &symbol)
{
    if (entry == 0)
        return slowSymbol(table, lookahead, buffer, length, symbol);
    length = entry & 255;
    symbol = entry >> 8;
    return true;
}

// A block's DC difference, from the bit buffer's copies in registers.
inline EighthOutcome decodeDc(EighthBits &bits, const EighthDcTable &dc, uint64_t &buffer, int &count, size_t &at,
                              int &difference)
{
    if (!fill(bits, buffer, count, at))
        return EighthOutcome::endedEarly;
    unsigned length, size;
    if (!lookUp(dc.fast[buffer >> (64 - kDcLookahead)], dc.codes, kDcLookahead, buffer, length, size))
        return EighthOutcome::badCode;
    buffer <<= length;
    difference = 0;
    if (size != 0) {
        difference = extend(static_cast<uint32_t>(buffer >> (64 - size)), size);
        buffer <<= size;
    }
    count -= static_cast<int>(length + size);
    return EighthOutcome::done;
}

#endif
