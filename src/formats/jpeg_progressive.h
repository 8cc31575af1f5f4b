// A progressive JPEG at an eighth, as libjpeg gives it. At an eighth
// libjpeg's 1 x 1 inverse DCT reads only a block's DC coefficient, and its
// 2 x 2 one, for a component sampled at half both ways (4:2:0's chroma), 25
// coefficients of rows and columns 0, 1, 3, 5 and 7.
//
// The file is read once to its end: every scan's header and the tables
// between scans are checked as libjpeg checks them, and where each scan's
// data stand is noted (a file that can be read by offsets keeps none of
// them; from a pipe they are kept in memory). Then the scans are decoded
// side by side, one MCU row at a time, each from its own place, so that a
// block is whole once the last scan has passed it and the history that a
// refinement's bits depend on is the row's own: the DC scans and their
// refinements; the AC first scans, code by code; the AC refinements of a
// component at half both ways. The AC refinements of a component read from
// its DC alone are stepped over by their markers: decoding their codes
// costs most of what libjpeg's whole decoding costs, for nothing the
// picture at an eighth shows. Work and memory grow with the file's bytes
// and the picture at an eighth, never with the size the header claims.
//
// Use:
//   ProgressiveStart start = ... what libjpeg read up to the first scan's data ...;
//   EighthFrame frame = ...; frame.progressive = true;
//   if (startEighth(decoder, frame))
//       outcome = decodeProgressiveEighth(decoder, start, next, end, source, row, context);
#ifndef RASTIK_FORMATS_JPEG_PROGRESSIVE_H
#define RASTIK_FORMATS_JPEG_PROGRESSIVE_H

#include "formats/jpeg_eighth.h"
#include "formats/jpeg_segments.h"

#include <cstdint>

// Reads the rest of the file from next up to end, then the source's, to
// the end-of-picture marker, and gives each row of the picture at an eighth
// to row, as decodeEighth does; a refusal's parameters in decoder.fault.
// start's tables change with the file's.
EighthOutcome decodeProgressiveEighth(EighthDecoder &decoder, ProgressiveStart &start, const uint8_t *next,
                                      const uint8_t *end, ByteSource &source,
                                      void (*row)(void *context, uint32_t y, uint8_t *rgb), void *context);

#endif
