// The sheet of -p's candidates: the screens as shown, the labels in a font
// of this file's own.
#include "dither/candidate_sheet.h"

#include "vz/vz_text.h"

#include <cstdio>
#include <cstring>

namespace {

// Greys, each value used for all three channels: light glyphs on a dark sheet.
constexpr uint8_t kPaper = 0x20, kInk = 0xE8;
constexpr uint8_t kFrame[3] = {0xFF, 0xD0, 0x30};

// The 5 x 7 glyphs: capitals, digits, then the punctuation of kPunctuation.
constexpr uint8_t kLetters[26][kGlyphHeight] = {
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E},
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},
    {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},
};
// Indexed by c - '0', so the rows must stay in digit order. A row's bits read left to right from
// bit 4: the 7 opens with 0x1F, all five columns, and ends on 0x08, the second column alone.
constexpr uint8_t kDigits[10][kGlyphHeight] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};
// The place of a character here is its row in kMarks, so the two must be changed together: '-' at
// index 2 takes the third row, its single bar.
constexpr char kPunctuation[] = " .-:()";
// sizeof counts the terminating null, hence the - 1: six characters, six glyphs.
constexpr uint8_t kMarks[sizeof kPunctuation - 1][kGlyphHeight] = {
    {0, 0, 0, 0, 0, 0, 0},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C},
    {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00},
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00},
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02},
    {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08},
};

void putPixel(CandidateSheet &sheet, uint32_t x, uint32_t y, const uint8_t rgb[3])
{
    // Both coordinates are unsigned, so one that wrapped below 0 is huge and fails this test too.
    // The offset is worked out in size_t to keep a large sheet from overflowing 32 bits.
    if (x < sheet.width && y < sheet.height)
        std::memcpy(&sheet.rgb[3 * (size_t{y} * sheet.width + x)], rgb, 3);
}

// Draws text from (x, y), its glyphs 6 pixels apart, clipped to the cell.
void drawText(CandidateSheet &sheet, uint32_t x, uint32_t y, const char *text)
{
    const uint8_t ink[3] = {kInk, kInk, kInk};
    // x must be the cell's left edge for this to be its right edge. Only the width is clipped
    // here; downwards, putPixel stops at the end of the sheet.
    const uint32_t end = x + kCellWidth;
    for (; *text != 0 && x + kGlyphWidth <= end; text++, x += kGlyphWidth + 1) {
        const uint8_t *rows = glyphRows(*text);
        // The loop still advances x, so a character without a glyph leaves a blank of one
        // character's width.
        if (rows == nullptr)
            continue;
        // Column c tests bit 4 - c. Clear bits draw nothing, which leaves the paper showing
        // between the strokes.
        for (uint32_t r = 0; r < kGlyphHeight; r++)
            for (uint32_t c = 0; c < kGlyphWidth; c++)
                if (rows[r] >> (kGlyphWidth - 1 - c) & 1)
                    putPixel(sheet, x + c, y + r, ink);
    }
}

// The screen of a candidate as the VZ shows it, from (left, top).
void drawScreen(CandidateSheet &sheet, const Candidate &candidate, uint32_t left, uint32_t top)
{
    const PictureChoice &choice = candidate.choice;
    for (uint32_t y = 0; y < kShownHeight; y++)
        for (uint32_t x = 0; x < kShownWidth; x++) {
            // The same screen bytes are read in one of two ways: as text blocks, whose colours
            // don't depend on a set, or as pixel codes looked up in the candidate's colour set.
            // The block size comes from a whole-number division, so the shown size must be a
            // multiple of the block counts, or the last columns or rows would ask for a block past
            // the end.
            const uint8_t *rgb =
                choice.textBlocks
                    ? textColourRgb(textBlockColour(candidate.screen, x / (kShownWidth / kBlocksAcross),
                                                    y / (kShownHeight / kBlocksDown)))
                    : VzMeasuredColours[choice.colourSet][screenPixel(candidate.screen, x / kDotsAcross,
                                                                      y / kDotsDown)];
            putPixel(sheet, left + x, top + y, rgb);
        }
}

// A frame 2 pixels wide just outside the screen at (left, top).
void drawFrame(CandidateSheet &sheet, uint32_t left, uint32_t top)
{
    // The subtraction is unsigned, so left and top must be at least 3; kSheetMargin, 8, gives that
    // room.
    for (uint32_t y = top - 3; y < top + kShownHeight + 3; y++)
        for (uint32_t x = left - 3; x < left + kShownWidth + 3; x++) {
            // The hole is one pixel larger than the screen on each side, so a line of paper parts
            // the two: the frame takes offsets -3 and -2 before the screen, and +1 and +2 past its
            // far edge.
            const bool inside = x >= left - 1 && x < left + kShownWidth + 1 && y >= top - 1 &&
                                y < top + kShownHeight + 1;
            if (!inside)
                putPixel(sheet, x, y, kFrame);
        }
}

const char *upperMethodName(DitherMethod method)
{
    // Indexed by the enumerator's value, so the names must follow the order of DitherMethod.
    static const char *const kNames[kDitherMethods] = {"NONE", "ORDERED", "DIFFUSE", "SEARCH"};
    const unsigned index = static_cast<unsigned>(method);
    return index < kDitherMethods ? kNames[index] : "";
}

} // namespace

const uint8_t *glyphRows(char c)
{
    // Lower case has no glyphs and ends in nullptr, which is why the labels are made in capitals.
    if (c >= 'A' && c <= 'Z')
        return kLetters[c - 'A'];
    if (c >= '0' && c <= '9')
        return kDigits[c - '0'];
    // strchr also finds the terminating null, which would give index 6, one past the last mark, so
    // 0 is kept out first.
    const char *mark = c != 0 ? std::strchr(kPunctuation, c) : nullptr;
    return mark != nullptr ? kMarks[mark - kPunctuation] : nullptr;
}

void candidateLabel(const Candidate &candidate, bool chosen, unsigned line, char text[kLabelChars])
{
    const PictureChoice &c = candidate.choice;
    const double weight = static_cast<double>(c.lightnessWeight);
    text[0] = 0;
    if (line == 0) {
        const char *mark = chosen ? " CHOSEN" : "";
        // Tested first because a text block candidate is told by its weight alone. For the others
        // the weight is shown only for the search; %g prints 16 without decimals.
        if (c.textBlocks)
            std::snprintf(text, kLabelChars, "TEXT BLOCKS %g%s", weight, mark);
        else if (c.method == DitherMethod::search)
            std::snprintf(text, kLabelChars, "SET %u SEARCH %g%s", c.colourSet, weight, mark);
        else
            std::snprintf(text, kLabelChars, "SET %u %s%s", c.colourSet, upperMethodName(c.method), mark);
    } else if (line == 1) {
        // Without the full measures there is no structure to print, so the label gives the reason
        // in its place.
        if (candidate.measured)
            std::snprintf(text, kLabelChars, "DIFF %.2f STRUCTURE %.3f", static_cast<double>(c.likeness.colourDifference),
                          static_cast<double>(c.likeness.structure));
        else
            std::snprintf(text, kLabelChars, "DIFF %.2f (BEYOND THE TOLERANCE)",
                          static_cast<double>(c.likeness.colourDifference));
    } else if (line == 2 && c.distant) {
        double sum = 0;
        for (const Likeness &l : c.distances)
            sum += static_cast<double>(l.ciede2000);
        std::snprintf(text, kLabelChars, "CIEDE2000 %.2f (MEAN OF %u DISTANCES)", sum / kDistances, kDistances);
    }
}

unsigned chosenCandidate(const Trials &trials, const PictureChoice &choice)
{
    for (unsigned i = 0; i < trials.count; i++) {
        const PictureChoice &c = trials.candidates[i].choice;
        // Mirrors the label: the set and method count only when the candidate isn't text blocks.
        // The weights are compared exactly, so choice must carry the very value of its candidate;
        // of equal candidates the first is returned.
        if (c.textBlocks == choice.textBlocks && c.lightnessWeight == choice.lightnessWeight &&
            (c.textBlocks || (c.colourSet == choice.colourSet && c.method == choice.method)))
            return i;
    }
    // No candidate has this index, so makeCandidateSheet then frames none and marks none as
    // chosen.
    return trials.count;
}

void makeCandidateSheet(const Trials &trials, unsigned chosen, CandidateSheet &sheet)
{
    const unsigned count = trials.count;
    // Fewer candidates than a full row narrow the sheet, and none at all still gives one empty
    // cell, so the size is not zero. Nine candidates make 4 columns and (9 + 3) / 4 = 3 rows.
    const unsigned columns = count < kSheetColumns ? (count == 0 ? 1 : count) : kSheetColumns;
    const unsigned rows = count == 0 ? 1 : (count + kSheetColumns - 1) / kSheetColumns;
    // One margin leads and one follows each cell: 4 columns take 5 margins, 40 pixels, beside the
    // cells.
    sheet.width = kSheetMargin + columns * (kCellWidth + kSheetMargin);
    sheet.height = kSheetMargin + rows * (kCellHeight + kSheetMargin);
    // Must come before any drawing: it sizes the buffer that putPixel writes into, and clears
    // whatever an earlier sheet left there.
    sheet.rgb.assign(size_t{3} * sheet.width * sheet.height, kPaper);
    for (unsigned i = 0; i < count; i++) {
        const uint32_t left = sheetCellLeft(i), top = sheetCellTop(i);
        drawScreen(sheet, trials.candidates[i], left, top);
        if (i == chosen)
            drawFrame(sheet, left, top);
        for (unsigned line = 0; line < kLabelLines; line++) {
            char text[kLabelChars];
            candidateLabel(trials.candidates[i], i == chosen, line, text);
            // The label starts at 4 to clear the frame, which reaches offset 2 below the screen.
            // The lines begin at 4, 14 and 24, and the last glyph row is 30, within the 32 rows
            // that kCellHeight adds under the screen.
            drawText(sheet, left, top + kShownHeight + 4 + line * kLineHeight, text);
        }
    }
}
