// The default mode's reduction of the picture to the 128 x 64 screen, as the
// row stream (row_stream.h) runs it: the runs of each line, the sums of the
// open row's runs and of the output rows, and the reduced picture. Also the
// sums of runs of pixels, which the view boxes take too.
#ifndef RASTIK_IMAGE_SCREEN_REDUCTION_H
#define RASTIK_IMAGE_SCREEN_REDUCTION_H

#include "image/picture.h"
#include "vz/vz_screen.h"

#include <algorithm>
#include <cstdint>

struct RowStream;

// A run's sums divided by its length, the fraction dropped, by a
// multiplication where the sums are below 2^24.
struct RunDivisor {
    uint64_t multiplier; // 0: divide the plain way
    uint32_t length;
    uint32_t shift;
};

// The default mode's reduction. Along a row of D pixels reduced to T = 128
// (down the rows: of D rows to T = 64) an integer error accumulator starts at
// D / 2, every pixel subtracts T, and when it falls below 0 the pixels so far
// form one output and D is added back: output k ends at pixel
// (D / 2 + k D) / T, and the pixels after the last output take part in
// nothing. A line no longer than T keeps every pixel as an output of its own.
// Each row's outputs are averaged (fraction dropped), then the rows of each
// output row are added up and averaged again.
struct ScreenReduction {
    uint32_t columns, rows;             // outputs: min(width, 128), min(height, 64)
    uint32_t columnEnd[kScreenWidth];   // run k: columns before columnEnd[k],
                                        // from columnEnd[k - 1] on
    uint32_t rowEnd[kScreenHeight];     // the same for the rows
    RunDivisor columnDivisor[kScreenWidth];
    RunDivisor rowDivisor[kScreenHeight];
    bool exactColumns;                  // every columnDivisor multiplies
    uint64_t rowSums[kScreenWidth][3];  // the open row, by output column
    uint64_t sums[kScreenHeight][kScreenWidth][3]; // the averaged rows, added up
    uint8_t reduced[kScreenHeight][kScreenWidth][3]; // the result
};

// Sets the reduction up for a picture of width x height and clears the
// sums it uses.
void startScreen(ScreenReduction &reduction, uint32_t width, uint32_t height);

// The adds of the open row of s (row_stream.cpp has opened it and clipped
// them to it): count pixels from column x; count pixels from column x,
// step apart; count pixels of one colour.
void addScreenPixels(RowStream &s, uint32_t x, uint32_t count, const uint8_t *rgb);
void addScreenStrided(RowStream &s, uint32_t x, uint32_t step, uint32_t count, const uint8_t *rgb);
void addScreenColour(RowStream &s, uint32_t x, uint32_t count, const uint8_t rgb3[3]);

// Averages the open row's runs into its output row and clears them.
void closeScreenRow(RowStream &s);

// Whole rows y .. y + count - 1 of one colour, no row open.
void addScreenRows(RowStream &s, uint32_t y, uint32_t count, const uint8_t rgb3[3]);

// The reduced picture from the sums.
Picture reduceScreen(ScreenReduction &reduction);

// Adds the red, green and blue bytes of count pixels at in to sums; wide:
// by the SSE2 bodies.
void sumLongRun(const uint8_t *in, uint32_t count, uint64_t sums[3], bool wide);

inline void addColour(uint64_t sums[3], uint64_t count, const uint8_t rgb3[3])
{
    for (int c = 0; c < 3; c++)
        sums[c] += count * rgb3[c];
}

// The index of the first of the n values ends[0 .. n - 1] (ascending) that
// lies above value; n when none does.
inline uint32_t firstAbove(const uint32_t *ends, uint32_t n, uint32_t value)
{
    return static_cast<uint32_t>(std::upper_bound(ends, ends + n, value) - ends);
}

#endif
