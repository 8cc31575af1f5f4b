// A baseline JPEG's one scan decoded straight to an eighth of the picture's
// size: each 8 x 8 block gives one pixel, from its DC coefficient alone.
//
// At an eighth, libjpeg's 1 x 1 inverse DCT keeps only the DC coefficient,
// yet its entropy decoder still decodes every AC coefficient. Here the AC
// codes are only measured and stepped over, one table lookup each for the
// common short codes. A block's value is its DC coefficient times the
// quantiser, descaled and level-shifted as libjpeg's 1 x 1 inverse DCT does;
// a block of a component sampled at half the largest factor one way covers
// 2 pixels across or down, its one value repeated. A component sampled at
// half both ways (4:2:0's chroma) gives 2 x 2 pixels a block, as libjpeg's
// 2 x 2 scaled inverse DCT gives them: its AC coefficients of rows and
// columns 1, 3, 5 and 7 are decoded for it. Every sampling comes out as
// libjpeg gives it, byte for byte.
//
// Use:
//   EighthFrame frame = ... from the headers ...;
//   EighthDecoder &decoder = *allocated;   // large: keep it off the stack
//   if (startEighth(decoder, frame)) {     // false: a frame this does not take
//       EighthOutcome outcome = decodeEighth(decoder, next, end, source, giveRow, context);
//   }
#ifndef RASTIK_FORMATS_JPEG_EIGHTH_H
#define RASTIK_FORMATS_JPEG_EIGHTH_H

#include "formats/byte_source.h"

#include <cstdint>

// The widest picture at an eighth: 65,535 / 8 rounded up.
constexpr uint32_t kEighthMaxWidth = 8192;

// A Huffman table as DHT stores it.
struct EighthHuffman {
    const uint8_t *counts; // 17: counts[l] codes of l bits, l = 1 to 16
    const uint8_t *values; // 256: the symbols in the order of their codes
};

struct EighthComponent {
    unsigned across, down;  // sampling factors
    const uint16_t *quantisers; // the quantisation table, 64 in natural order
    EighthHuffman dc, ac;
};

struct EighthFrame {
    uint32_t width, height;          // of the picture, in pixels
    unsigned componentCount;         // 1 (grey) or 3 (Y, Cb, Cr)
    EighthComponent components[3];   // in the frame's order
    unsigned scanOrder[3];           // the scan's i-th component: its index in components
    unsigned restartInterval;        // MCUs between restart markers, 0 none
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

enum class EighthOutcome {
    done,
    endedEarly,      // the input ended inside the file (see source.readError)
    markerInData,    // a marker where the data still had blocks to give
    badCode,         // a code that no Huffman table holds
    wrongRestart,    // marker (0 when no marker came) where restart marker expected
    unexpectedMarker, // marker between the data and the end of the picture
    badLength,       // a marker segment's length below 2, after the data
};

struct EighthDecoder {
    EighthFrame frame;
    uint32_t outWidth, outHeight;   // at an eighth
    uint32_t mcusAcross, mcuRows;
    unsigned shiftAcross[3], shiftDown[3]; // log2 of the pixels a block covers
    unsigned maxDown;
    bool halfBothWays[3];           // decoded by the 2 x 2 inverse DCT
    int quantisers[3][25];          // of the coefficients the 2 x 2 inverse DCT reads
    EighthDcTable dc[3];            // the different tables of the scan
    EighthAcTable ac[3];
    unsigned dcOf[3], acOf[3];      // each component's
    uint32_t predictor[3];          // the DC values so far, wrapping as libjpeg's
    EighthBits bits;
    unsigned marker, expectedRestart; // the outcome's marker and restart number
    uint8_t limit[1024];            // a descaled DC value (masked) to a sample, as libjpeg's range table
    int redFromCr[256], blueFromCb[256];
    int32_t greenFromCr[256], greenFromCb[256];
    uint8_t blocks[3][2][kEighthMaxWidth + 2]; // one MCU row's block values by component
    uint8_t rgb[kEighthMaxWidth * 3];
};

// Takes the frame and builds its tables. False when the frame is not one
// this decoder takes (sampling factors other than 1 and 2, a size beyond
// 65,535, more than 10 blocks in an MCU, a Huffman table libjpeg would
// refuse): nothing has been read then.
bool startEighth(EighthDecoder &decoder, const EighthFrame &frame);

// Decodes the scan from the bytes at next up to end, then the source's,
// up to the end-of-picture marker, giving each row of the picture at an
// eighth (decoder.outWidth pixels of red, green, blue; rows in order from
// the top) to row, which may change the row's bytes.
EighthOutcome decodeEighth(EighthDecoder &decoder, const uint8_t *next, const uint8_t *end, ByteSource &source,
                           void (*row)(void *context, uint32_t y, uint8_t *rgb), void *context);

#endif
