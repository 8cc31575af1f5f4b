// The marker segments of a JPEG as libjpeg reads them between and after
// its scans: Huffman and quantisation tables, restart intervals, scan
// headers, and the segments stepped over; the tables a decoder at an
// eighth needs from them.
#ifndef RASTIK_FORMATS_JPEG_SEGMENTS_H
#define RASTIK_FORMATS_JPEG_SEGMENTS_H

#include "formats/jpeg_entropy.h"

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
    uint16_t quantisers[4][64]; // each table, in natural order
    unsigned restartInterval;
    ScanHeader first;
};

// Puts libjpeg's standard tables in the slots 0 and 1 that the file has
// left undefined, as libjpeg does before the first scan's data.
void putStandardTables(ProgressiveStart &start);

// SOS, as libjpeg reads it: the length that its count of components
// gives, each of the frame's componentCount components at most once, the
// table numbers.
EighthOutcome readScanHeader(EighthBits &in, const ProgressiveStart &start, unsigned componentCount, ScanHeader &scan,
                             EighthFault &fault);

// The segment of marker, as libjpeg reads it between scans and after the
// last: tables (DHT, DQT, DRI) read into tables and checked, application,
// comment, DNL and DAC segments stepped over; unexpectedMarker, the marker
// in fault.parameters[0], for a marker that cannot stand there.
EighthOutcome readSegment(EighthBits &in, unsigned marker, ProgressiveStart &tables, EighthFault &fault);

// outcome, with the parameters of its message in fault.
EighthOutcome faultOf(EighthFault &fault, EighthOutcome outcome, int first = 0, int second = 0, int third = 0,
                      int fourth = 0);

#endif
