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

#include "formats/jpeg_entropy.h"

#include <cstdint>

// The widest picture at an eighth: 65,535 / 8 rounded up.
constexpr uint32_t kEighthMaxWidth = 8192;

// The coefficients libjpeg's 2 x 2 inverse DCT reads: rows and columns 0,
// 1, 3, 5 and 7, in slots 5 * row's + column's place in that list; here
// their natural places in the block, for their quantisers.
constexpr unsigned kTwoByTwoCoefficients = 25;
constexpr uint8_t kTwoByTwoPlaces[kTwoByTwoCoefficients] = {0,  1,  3,  5,  7,  8,  9,  11, 13, 15, 24, 25, 27,
                                                            29, 31, 40, 41, 43, 45, 47, 56, 57, 59, 61, 63};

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
    // Progressive: only the size and sampling count here; the scans, their
    // tables and quantisers are the progressive decoder's.
    bool progressive;
};

struct EighthDecoder {
    EighthFrame frame;
    uint32_t outWidth, outHeight;   // at an eighth
    uint32_t mcusAcross, mcuRows;
    unsigned shiftAcross[3], shiftDown[3]; // log2 of the pixels a block covers
    unsigned maxAcross, maxDown;
    bool halfBothWays[3];           // decoded by the 2 x 2 inverse DCT
    int quantisers[3][25];          // of the coefficients the 2 x 2 inverse DCT reads
    EighthDcTable dc[3];            // the different tables of the scan
    EighthAcTable ac[3];
    unsigned dcOf[3], acOf[3];      // each component's
    uint32_t predictor[3];          // the DC values so far, wrapping as libjpeg's
    EighthBits bits;
    unsigned marker, expectedRestart; // the outcome's marker and restart number
    EighthFault fault;              // the outcome's other parameters
    uint8_t limit[1024];            // a descaled DC value (masked) to a sample, as libjpeg's range table
    int redFromCr[256], blueFromCb[256];
    int32_t greenFromCr[256], greenFromCb[256];
    uint8_t blocks[3][2][kEighthMaxWidth + 2]; // one MCU row's block values by component
    uint8_t rgb[kEighthMaxWidth * 3];
};

// libjpeg's 2 x 2 inverse DCT of the slots' coefficients times their
// quantisers: the odd rows' and columns' terms at 13-bit fixed point, the
// column pass kept to 2 extra bits, descaled and limited as its 1 x 1 is.
// The two samples of each row go to top[0..1] and bottom[0..1].
void inverse2x2(const int16_t coefficients[kTwoByTwoCoefficients], const int quantisers[kTwoByTwoCoefficients],
                const uint8_t limit[1024], uint8_t *top, uint8_t *bottom);

// Takes the frame and builds its tables. False when the frame is not one
// this decoder takes (sampling factors other than 1 and 2, a size beyond
// 65,535, more than 10 blocks in an MCU, a Huffman table libjpeg would
// refuse): nothing has been read then. A progressive frame's quantisers
// are the progressive decoder's to set.
bool startEighth(EighthDecoder &decoder, const EighthFrame &frame);

// Rows y0 onwards of an MCU row whose block values stand in
// decoder.blocks, to row.
void giveEighthRows(EighthDecoder &decoder, uint32_t y0, void (*row)(void *context, uint32_t y, uint8_t *rgb),
                    void *context);

// Decodes the scan from the bytes at next up to end, then the source's,
// up to the end-of-picture marker, giving each row of the picture at an
// eighth (decoder.outWidth pixels of red, green, blue; rows in order from
// the top) to row, which may change the row's bytes.
EighthOutcome decodeEighth(EighthDecoder &decoder, const uint8_t *next, const uint8_t *end, ByteSource &source,
                           void (*row)(void *context, uint32_t y, uint8_t *rgb), void *context);

#endif
