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

#include <cstdint>

// The scans a file may hold, as the reader takes them.
constexpr unsigned kMaxJpegScans = 100;

struct HuffmanSlot {
    bool defined;
    uint8_t counts[17];
    uint8_t values[256];
};

struct ScanHeader {
    unsigned count;          // components in the scan
    unsigned components[4];  // their indexes in the frame
    unsigned dcTable[4], acTable[4];
    unsigned ss, se, ah, al; // spectral band and successive approximation
};

// The state when libjpeg has read the headers and the first scan's.
struct ProgressiveStart {
    unsigned componentIds[3];
    unsigned quantiserOf[3];    // each component's quantisation table number
    HuffmanSlot dc[4], ac[4];
    bool quantiserDefined[4];
    uint16_t dcQuantiser[4];    // each table's first entry
    unsigned restartInterval;
    ScanHeader first;
};

// The segment of marker, as libjpeg reads it between scans and after the
// last: tables (DHT, DQT, DRI) read into tables and checked, application,
// comment, DNL and DAC segments stepped over; unexpectedMarker, the marker
// in fault.parameters[0], for a marker that cannot stand there.
EighthOutcome readSegment(EighthBits &in, unsigned marker, ProgressiveStart &tables, EighthFault &fault);

// Reads the rest of the file from next up to end, then the source's, to
// the end-of-picture marker, and gives each row of the picture at an eighth
// to row, as decodeEighth does; a refusal's parameters in decoder.fault. start's tables change with the file's.
EighthOutcome decodeProgressiveEighth(EighthDecoder &decoder, ProgressiveStart &start, const uint8_t *next,
                                      const uint8_t *end, ByteSource &source,
                                      void (*row)(void *context, uint32_t y, uint8_t *rgb), void *context);

#endif
