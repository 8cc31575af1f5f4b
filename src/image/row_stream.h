// The row stream: the reductions that a picture's pixels go into as a reader
// decodes them, so that no reader holds the picture in memory.
//
// A reader of any format feeds one RowStream, a record the run owns (about
// 1.4 MiB: keep it static or on the heap, not on the stack):
//
//   RowStream rows;
//   rows.wantScreen = true;            // the 128 x 64 box reduction of the
//                                      // default mode
//   rows.wantView = true;              // the picture modes' view boxes,
//   rows.proportions = Proportions::fit;   // laid on the screen so,
//   rows.position = Position::top;     // at that place
//   rows.wantLaidOut = true;           // or: the reduction that the layout
//                                      // of this picture needs (one of the two)
//   rows.keepPixels = buffer;          // optional: a copy of the picture
//   rows.keepBytes = size;             // (tests and tools); 0 for none
//   rows.vectors = vectors;            // the run's bodies (base/vector_body.h)
//   startRowStream(rows, width, height);   // once the size is known
//   ... every pixel of the picture added, in any order (below) ...
//   rowStreamComplete(rows)            true once every pixel is in
//   reducedScreen(rows)                the default mode's result, a picture
//                                      of min(width, 128) x min(height, 64)
//   rows.view                          the boxes that makeScreenReference
//                                      turns into the picture modes' view
//   rows.kept                          the copy, when it fitted keepBytes
//
// Adding pixels: y is the picture row, 0 at the top; x the column, 0 at the
// left; rgb holds 3 bytes a pixel, red, green, blue, and rgb3 one pixel.
//   addPictureRow(rows, y, rgb)                       the whole of row y
//   addPixels(rows, y, x, count, rgb)                 columns x .. x + count - 1
//   addStridedPixels(rows, y, x, step, count, rgb)    columns x, x + step, ...
//   addRepeatedPixels(rows, y, x, count, rgb3)        count pixels of one colour
//   addRepeatedRows(rows, y, count, rgb3)             rows y .. y + count - 1,
//                                                     all of one colour
//
// The rules:
//   - Every pixel of the picture is added exactly once: the reductions are
//     sums, and a pixel left out or added twice changes them.
//   - Rows may come in any order (bottom-up, top-down, jumps), and the
//     pixels of a row in any order and any number of calls. But once a row
//     has begun, all its pixels come before a pixel of any other row: the
//     default mode averages each row's runs (dropping the fraction) before it
//     adds rows, so the stream keeps the sums of one row only, the open row,
//     and closes it when its width of pixels is in. (A reader of interlaced
//     passes hands over each row when its last pass completes it.)
//   - An add that reaches outside the picture, or a row begun while another
//     is open, breaks the rules: the stream clips the add to the picture and
//     closes the open row as it stands, so that nothing is written out of
//     bounds, and counts the breach in ruleBreaches.
//
// Cost: a pixel handed over one by one is summed once into each reduction
// that is wanted; a repeated colour costs the boxes and runs it touches,
// whatever its count, so that a run-length reader adds the rows its file
// never sets (entry 0 of its colour table) for nothing. The record counts
// both (pixelsSummed, boxesTouched), so that a test can check the work of a
// file without a timer. Sums are 64 bits wide: no picture of up to 2^32 - 1
// pixels a side can make them wrap.
#ifndef RASTIK_IMAGE_ROW_STREAM_H
#define RASTIK_IMAGE_ROW_STREAM_H

#include "base/vector_body.h"
#include "image/picture.h"
#include "image/screen_reduction.h"
#include "image/view_boxes.h"

#include <cstddef>
#include <cstdint>

struct RowStream {
    // Set by the run before startRowStream.
    bool wantScreen;
    bool wantView;
    bool wantLaidOut;      // the default mode's screen of a picture laid on
                           // it by proportions: startRowStream sets wantScreen
                           // where the picture lies as stretched, else wantView
    Proportions proportions;
    Position position;
    uint8_t *keepPixels;   // room for a copy of the picture, or nullptr
    size_t keepBytes;
    VectorBody vectors;    // the run's bodies, here and in the BMP decoder

    // Set by startRowStream.
    uint32_t width, height;
    Picture kept;          // the copy (3 x width bytes a row); pixels nullptr
                           // when none was asked for or it did not fit

    // The open row.
    bool rowOpen;
    uint32_t openRow;
    uint32_t openPixels;   // pixels of the open row added so far
    uint32_t openOutput;   // its output row of the default mode, or
                           // screen.rows when it takes part in none
    uint32_t openBoxRow;   // its box row of the view, or view.boxRows
    // Where the last add to the open row ended, and the run and box column
    // of that column, so that the next add from there need not search.
    uint32_t runColumn, runAt, boxColumn, boxAt;

    // Progress and the run's accounting.
    uint64_t pixelsIn;     // pixels of the picture added, by count
    uint64_t pixelsSummed; // pixels summed one by one
    uint64_t boxesTouched; // runs and boxes given a repeated colour
    uint64_t ruleBreaches; // adds outside the picture, rows left open

    ScreenReduction screen;
    ViewBoxes view;
};

// Sets the stream up for a picture of width x height (each at least 1) and
// clears every sum; the wish fields and keep room are read, nothing else.
void startRowStream(RowStream &rows, uint32_t width, uint32_t height);

void addPictureRow(RowStream &rows, uint32_t y, const uint8_t *rgb);
void addPixels(RowStream &rows, uint32_t y, uint32_t x, uint32_t count, const uint8_t *rgb);
void addStridedPixels(RowStream &rows, uint32_t y, uint32_t x, uint32_t step, uint32_t count, const uint8_t *rgb);
void addRepeatedPixels(RowStream &rows, uint32_t y, uint32_t x, uint32_t count, const uint8_t rgb3[3]);
void addRepeatedRows(RowStream &rows, uint32_t y, uint32_t count, const uint8_t rgb3[3]);

// Adds every row of a picture held in memory.
void addPicture(RowStream &rows, const Picture &picture);

// True once every pixel of the picture has been added.
inline bool rowStreamComplete(const RowStream &rows)
{
    return rows.pixelsIn == uint64_t{rows.width} * rows.height && !rows.rowOpen;
}

// The default mode's reduced picture, min(width, 128) x min(height, 64),
// worked out from the sums (call once the stream is complete).
Picture reducedScreen(RowStream &rows);

#endif
