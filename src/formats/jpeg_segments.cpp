// Marker segments read as libjpeg reads them, into the tables a decoder
// at an eighth needs.
#include "formats/jpeg_segments.h"

#include <cstring>

namespace {

// The standard tables (DC luminance and chrominance, AC luminance and
// chrominance), which libjpeg puts in slots 0 and 1 that a file leaves
// undefined: their code counts, and the AC tables' symbols (the DC
// tables' symbols are the sizes 0 to 11 in order).
constexpr uint8_t kStandardCounts[4][17] = {
    {0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
    {0, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D},
    {0, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
};

// Each row has 162 symbols, the sum of the matching row of kStandardCounts, and putStandardTables
// copies up to that same bound. The symbols stand in the order in which codes are handed out,
// shortest first, so moving one changes the meaning of every code from there on.
constexpr uint8_t kStandardAcSymbols[2][162] = {
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
     0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
     0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
     0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
     0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
     0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
     0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
     0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
     0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa},
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
     0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
     0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
     0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
     0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
     0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
     0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
     0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
     0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa},
};

// Big-endian, as all JPEG lengths are. The value means something only when true is returned; if
// the first byte fails, the second is not asked for, and the low byte alone tells whether both
// arrived.
bool read16(EighthBits &in, unsigned &value)
{
    const int high = nextByte(in), low = high < 0 ? -1 : nextByte(in);
    value = static_cast<unsigned>(high << 8 | low);
    return low >= 0;
}

// Steps over whole runs of the bytes already held between in.next and in.end instead of reading
// them singly. False means that the data ended before count bytes had gone by.
bool skipBytes(EighthBits &in, size_t count)
{
    while (count > 0) {
        // With nothing held, the next byte has to come through nextByte, and it counts as one of
        // those skipped. Without this the run below would be 0 and the loop would not advance.
        if (in.next == in.end) {
            if (nextByte(in) < 0)
                return false;
            count--;
            continue;
        }
        const size_t run = count < static_cast<size_t>(in.end - in.next) ? count : static_cast<size_t>(in.end - in.next);
        in.next += run;
        count -= run;
    }
    return true;
}

// A segment's length less its own two bytes (below 0 for a length below 2).
bool readPayloadLength(EighthBits &in, long &left)
{
    unsigned length;
    const bool read = read16(in, length);
    // Signed, so that a length of 0 or 1 gives -2 or -1 rather than a huge count: the callers'
    // loops then don't run, and their final test of left against 0 gives badLength.
    left = static_cast<long>(length) - 2;
    return read;
}

// DHT, as libjpeg reads it: tables while more than 16 bytes are left, each
// of at most 256 codes that the segment holds; the length used up exactly.
EighthOutcome readHuffmanTables(EighthBits &in, ProgressiveStart &start, EighthFault &fault)
{
    long left;
    if (!readPayloadLength(in, left))
        return EighthOutcome::endedEarly;
    // A table takes at least 17 bytes, its index and 16 counts. A remainder of 1 to 16 bytes can't
    // hold one, so it ends the loop and is reported as badLength.
    while (left > 16) {
        const int index = nextByte(in);
        HuffmanSlot table{};
        unsigned count = 0;
        for (unsigned l = 1; l <= 16; l++) {
            const int n = nextByte(in);
            if (n < 0)
                return EighthOutcome::endedEarly;
            table.counts[l] = static_cast<uint8_t>(n);
            count += static_cast<unsigned>(n);
        }
        // Taken off before the count is checked, so that left is what remains for the symbols. A
        // segment of length 31 with one table of 12 codes goes from 29 to 12, and then to 0.
        left -= 17;
        if (index < 0)
            return EighthOutcome::endedEarly;
        // Sixteen counts of up to 255 can add up to 4080, while values has room for 256; this must
        // come before the loop that fills it.
        if (count > 256 || static_cast<long>(count) > left)
            return EighthOutcome::badTable;
        for (unsigned i = 0; i < count; i++) {
            const int value = nextByte(in);
            if (value < 0)
                return EighthOutcome::endedEarly;
            table.values[i] = static_cast<uint8_t>(value);
        }
        left -= count;
        // Only the 0x10 bit is removed, so any other high bit leaves a number of 4 or more and is
        // refused: 0x13 is AC slot 3, but 0x24 stays 36.
        const bool ac = (index & 0x10) != 0;
        const int number = ac ? index - 0x10 : index;
        if (number >= 4)
            return faultOf(fault, EighthOutcome::tableIndex, number);
        // The slot is written only once its table is complete, replacing what was there whether or
        // not it was defined. Data that end inside a table leave its slot as it was.
        table.defined = true;
        (ac ? start.ac : start.dc)[number] = table;
    }
    return left == 0 ? EighthOutcome::done : EighthOutcome::badLength;
}

// DQT, as libjpeg reads it: 8- or 16-bit tables of 64 entries each in
// zigzag order, even past the segment's length.
EighthOutcome readQuantisers(EighthBits &in, ProgressiveStart &start, EighthFault &fault)
{
    long left;
    if (!readPayloadLength(in, left))
        return EighthOutcome::endedEarly;
    while (left > 0) {
        left--;
        const int n = nextByte(in);
        if (n < 0)
            return EighthOutcome::endedEarly;
        // Any high nibble but 0 means 16-bit entries, not just 1.
        const bool wide = (n >> 4) != 0;
        const unsigned number = static_cast<unsigned>(n & 15);
        if (number >= 4)
            return faultOf(fault, EighthOutcome::quantiserIndex, static_cast<int>(number));
        const long entries = 64; // whatever the length says, as libjpeg reads them
        uint16_t table[64];
        for (long i = 0; i < entries; i++) {
            unsigned value;
            if (wide) {
                if (!read16(in, value))
                    return EighthOutcome::endedEarly;
            } else {
                const int byte = nextByte(in);
                if (byte < 0)
                    return EighthOutcome::endedEarly;
                value = static_cast<unsigned>(byte);
            }
            // The file's i-th entry goes to its natural-order place, which is how ProgressiveStart
            // keeps the tables.
            table[kNaturalOrder[i]] = static_cast<uint16_t>(value);
        }
        // May go below 0 when the length was too short for the 64 entries: a length of 50 with
        // 8-bit entries gives 48, 47, then -17, and so badLength. A correct length of 67 gives 65,
        // 64, 0.
        left -= wide ? 2 * entries : entries;
        start.quantiserDefined[number] = true;
        std::memcpy(start.quantisers[number], table, sizeof table);
    }
    return left == 0 ? EighthOutcome::done : EighthOutcome::badLength;
}

} // namespace

// Sets all four parameters, those not given being 0 by default, and hands the outcome back so that
// a caller can record a fault and return in one statement.
EighthOutcome faultOf(EighthFault &fault, EighthOutcome outcome, int first, int second, int third, int fourth)
{
    fault.parameters[0] = first, fault.parameters[1] = second, fault.parameters[2] = third, fault.parameters[3] = fourth;
    return outcome;
}

// Slots 2 and 3 are never filled. A table filled in here is marked as defined, yet a later DHT
// still replaces it, since readHuffmanTables doesn't look at the mark.
void putStandardTables(ProgressiveStart &start)
{
    for (unsigned slot = 0; slot < 2; slot++) {
        HuffmanSlot *tables[2] = {&start.dc[slot], &start.ac[slot]};
        for (unsigned kind = 0; kind < 2; kind++) {
            HuffmanSlot &table = *tables[kind];
            if (table.defined)
                continue;
            table.defined = true;
            // The rows go by kind, then slot: AC (kind 1) for slot 1 is row 3.
            std::memcpy(table.counts, kStandardCounts[kind * 2 + slot], 17);
            // Entries past the symbols in use, 12 for DC and 162 for AC, are never reached by the
            // counts.
            for (unsigned i = 0; i < 256; i++)
                table.values[i] = kind == 0 ? static_cast<uint8_t>(i) : i < 162 ? kStandardAcSymbols[slot][i] : 0;
        }
    }
}

// SOS, as libjpeg reads it: the length that its count of components
// gives, each component of the frame at most once, the table numbers.
EighthOutcome readScanHeader(EighthBits &in, const ProgressiveStart &start, unsigned componentCount, ScanHeader &scan,
                             EighthFault &fault)
{
    unsigned length;
    if (!read16(in, length))
        return EighthOutcome::endedEarly;
    const int n = nextByte(in);
    if (n < 0)
        return EighthOutcome::endedEarly;
    // Two bytes of length, one of count, two for each component and three at the end: 12 for three
    // components. The limit of 4 is the size of the arrays in ScanHeader.
    if (length != static_cast<unsigned>(n) * 2 + 6 || n < 1 || n > 4)
        return EighthOutcome::badLength;
    scan.count = static_cast<unsigned>(n);
    for (unsigned i = 0; i < scan.count; i++) {
        const int id = nextByte(in), tables = id < 0 ? -1 : nextByte(in);
        if (tables < 0)
            return EighthOutcome::endedEarly;
        // c equal to componentCount stands for "not found" from here on.
        unsigned c = 0;
        while (c < componentCount && start.componentIds[c] != static_cast<unsigned>(id))
            c++;
        // A component named twice is turned into "not found" as well, which also ends this loop,
        // so both cases leave through the one badComponent below.
        for (unsigned earlier = 0; earlier < i && c < componentCount; earlier++)
            if (scan.components[earlier] == c)
                c = componentCount;
        if (c == componentCount)
            return faultOf(fault, EighthOutcome::badComponent, id);
        scan.components[i] = c;
        // The table numbers are kept as read, 0 to 15; whether such a slot exists or is defined is
        // not settled here.
        scan.dcTable[i] = static_cast<unsigned>(tables) >> 4;
        scan.acTable[i] = static_cast<unsigned>(tables) & 15;
    }
    // Each byte is read only if the one before it arrived, so testing the last covers all three.
    const int ss = nextByte(in), se = ss < 0 ? -1 : nextByte(in), a = se < 0 ? -1 : nextByte(in);
    if (a < 0)
        return EighthOutcome::endedEarly;
    scan.ss = static_cast<unsigned>(ss), scan.se = static_cast<unsigned>(se);
    scan.ah = static_cast<unsigned>(a) >> 4, scan.al = static_cast<unsigned>(a) & 15;
    return EighthOutcome::done;
}

// Expects the marker itself to have been read already, with its length next in the data. Scan
// headers (0xDA) and the end of the image (0xD9) come out as unexpectedMarker, so a caller that
// allows them has to take them before calling.
EighthOutcome readSegment(EighthBits &in, unsigned marker, ProgressiveStart &tables, EighthFault &fault)
{
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
        return EighthOutcome::done; // restart markers and TEM have no segment
    if (marker == 0xC4)
        return readHuffmanTables(in, tables, fault);
    if (marker == 0xDB)
        return readQuantisers(in, tables, fault);
    if (marker == 0xDD) {
        unsigned length, interval;
        if (!read16(in, length))
            return EighthOutcome::endedEarly;
        // Two bytes for the length itself and two for the interval.
        if (length != 4)
            return EighthOutcome::badLength;
        if (!read16(in, interval))
            return EighthOutcome::endedEarly;
        tables.restartInterval = interval;
        return EighthOutcome::done;
    }
    // Application and comment segments, DNL and DAC stepped over; a length
    // below 2 is no payload, as libjpeg reads it.
    const bool stepped = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE || marker == 0xDC || marker == 0xCC;
    if (!stepped) {
        // Sets this parameter alone; the other three keep what they held.
        fault.parameters[0] = static_cast<int>(marker);
        return EighthOutcome::unexpectedMarker;
    }
    unsigned length;
    if (!read16(in, length))
        return EighthOutcome::endedEarly;
    // The test for 2 or less comes first, so that the unsigned subtraction can't wrap round to a
    // huge count.
    return length <= 2 || skipBytes(in, length - 2) ? EighthOutcome::done : EighthOutcome::endedEarly;
}
