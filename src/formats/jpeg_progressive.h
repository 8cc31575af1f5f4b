// A progressive JPEG at an eighth from its DC scans alone: at an eighth
// libjpeg's 1 x 1 inverse DCT reads only a block's DC coefficient, which the
// DC scans hold whole (the first scan of each component, then its
// successive-approximation refinements, one bit a block each).
//
// The file is read once to its end: every scan's header and the tables
// between scans are checked as libjpeg checks them, the AC scans stepped
// over by their markers, the DC scans' data kept as they stand in the file.
// Then the kept scans are decoded side by side, one MCU row at a time, so
// that the work and memory grow with the DC data and the picture at an
// eighth, never with the size the header claims. Components sampled at half
// both ways (4:2:0's chroma) are not taken: libjpeg's 2 x 2 inverse DCT
// reads their AC coefficients too.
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
// to row, as decodeEighth does; a refusal's parameters in decoder.fault. start's tables change with the file's.
EighthOutcome decodeProgressiveEighth(EighthDecoder &decoder, ProgressiveStart &start, const uint8_t *next,
                                      const uint8_t *end, ByteSource &source,
                                      void (*row)(void *context, uint32_t y, uint8_t *rgb), void *context);

#endif
