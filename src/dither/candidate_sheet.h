// The sheet of the screens -p tried: every candidate as the VZ shows it (4:3,
// each screen pixel 2 x 3 sheet pixels), in rows of kSheetColumns, each with
// its label (screen, set, method, measures) drawn in a 5 x 7 font below it,
// the chosen one framed. The caller writes it (a PNG).
#ifndef RASTIK_DITHER_CANDIDATE_SHEET_H
#define RASTIK_DITHER_CANDIDATE_SHEET_H

#include "dither/best_picture.h"

#include <cstdint>
#include <vector>

constexpr uint32_t kSheetColumns = 4;
constexpr uint32_t kLabelLines = 3;
constexpr uint32_t kLabelChars = 48; // room for a line and its end
constexpr uint32_t kSheetMargin = 8; // around and between the cells
constexpr uint32_t kGlyphWidth = 5, kGlyphHeight = 7;
constexpr uint32_t kLineHeight = kGlyphHeight + 3;
constexpr uint32_t kCellWidth = kShownWidth, kCellHeight = kShownHeight + kLabelLines * kLineHeight + 2;

struct CandidateSheet {
    uint32_t width, height;
    std::vector<uint8_t> rgb; // rows of 3 x width bytes, the top row first
};

// Where candidate index lies on the sheet: the top-left of its screen.
inline uint32_t sheetCellLeft(unsigned index) { return kSheetMargin + index % kSheetColumns * (kCellWidth + kSheetMargin); }
inline uint32_t sheetCellTop(unsigned index) { return kSheetMargin + index / kSheetColumns * (kCellHeight + kSheetMargin); }

// Line line (0 .. kLabelLines - 1) of a candidate's label, in capitals:
// "SET 0 SEARCH 16" or "TEXT BLOCKS 8" (the lightness weight), then its
// colour difference and structure, then its CIEDE2000 over the distances
// (or why a measure is missing); "CHOSEN" ends the first line of the one
// chosen.
void candidateLabel(const Candidate &candidate, bool chosen, unsigned line, char text[kLabelChars]);

// The index of the candidate that choice is, or trials.count when none is.
unsigned chosenCandidate(const Trials &trials, const PictureChoice &choice);

// Makes the sheet of every candidate in trials; chosen (an index, or
// trials.count) is framed.
void makeCandidateSheet(const Trials &trials, unsigned chosen, CandidateSheet &sheet);

// The rows of a glyph, 5 bits each (bit 4 the left column), for the
// characters the labels use (capitals, digits, space, . - : ( )); nullptr
// for any other.
const uint8_t *glyphRows(char c);

#endif
