// The progressive decoder at an eighth: the file read to its end with
// every scan and table checked as libjpeg checks them, the DC scans' data
// kept, then decoded side by side an MCU row at a time.
#include "formats/jpeg_progressive.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// The DC data kept at most, as much as libjpeg may take for a picture.
constexpr size_t kMaxKeptBytes = size_t{256} << 20;

// A scan's data up to the marker that ends them (restart markers belong to
// them), kept with an end-of-picture marker after them when kept is given.
// The restart markers of data stepped over must come in turn when restarts
// is true (the data kept are checked as they are decoded).
EighthOutcome stepOverData(EighthBits &in, std::vector<uint8_t> *kept, bool restarts, unsigned &marker,
                           unsigned &expected)
{
    size_t withoutMarker = 0;
    expected = 0;
    for (;;) {
        if (in.next == in.end) {
            if (nextByte(in) < 0)
                return EighthOutcome::endedEarly;
            in.next--;
        }
        size_t run = static_cast<size_t>(in.end - in.next);
        const void *ff = std::memchr(in.next, 0xFF, run);
        if (ff != nullptr)
            run = static_cast<size_t>(static_cast<const uint8_t *>(ff) - in.next);
        withoutMarker = ff != nullptr ? 0 : withoutMarker + run;
        if (withoutMarker > kMaxDataWithoutMarker)
            return EighthOutcome::noMarker;
        if (kept != nullptr) {
            if (kept->size() + run + 4 > kMaxKeptBytes)
                return EighthOutcome::tooMuchData;
            kept->insert(kept->end(), in.next, in.next + run);
        }
        in.next += run;
        if (ff == nullptr)
            continue;
        in.next++;
        int c;
        do
            c = nextByte(in);
        while (c == 0xFF);
        if (c < 0)
            return EighthOutcome::endedEarly;
        const bool data = c == 0 || (c >= 0xD0 && c <= 0xD7);
        if (c != 0 && data && restarts && kept == nullptr) {
            if (static_cast<unsigned>(c) != 0xD0 + expected) {
                marker = static_cast<unsigned>(c);
                return EighthOutcome::wrongRestart;
            }
            expected = (expected + 1) & 7;
        }
        if (kept != nullptr) {
            kept->push_back(0xFF);
            kept->push_back(data ? static_cast<uint8_t>(c) : 0xD9);
        }
        if (!data) {
            marker = static_cast<unsigned>(c);
            return EighthOutcome::done;
        }
    }
}

// A DC scan's data kept, and its state while it is decoded.
struct KeptScan {
    ScanHeader header;
    unsigned restartInterval, endMarker;
    size_t begin, size;
    EighthDcTable tables[4]; // a first scan's, by its components
    uint32_t mcusAcross, mcuRows, mcusLeft;
    uint32_t predictor[4];
    unsigned restartsToGo, restartNumber;
    EighthBits bits;
};

struct Progressive {
    EighthDecoder &decoder;
    ProgressiveStart &start;
    EighthFault &fault;
    int coefficientBits[3][64]; // libjpeg's progression record: -1 no scan yet
    bool latched[3];
    int dcQuantiser[3];
    unsigned scans;
    std::vector<uint8_t> kept;
    std::vector<std::unique_ptr<KeptScan>> dcScans;
    int16_t coefficients[3][2][kEighthMaxWidth + 2];
};

// The checks libjpeg makes as a scan begins: the MCU's size, the
// quantisers latched, the spectral band and approximation, the
// progression of each coefficient, the tables the scan needs.
EighthOutcome beginScan(Progressive &p, const ScanHeader &scan)
{
    const EighthDecoder &decoder = p.decoder;
    if (scan.count > 1) {
        unsigned blocks = 0;
        for (unsigned i = 0; i < scan.count; i++)
            blocks += decoder.frame.components[scan.components[i]].across * decoder.frame.components[scan.components[i]].down;
        if (blocks > 10)
            return EighthOutcome::badMcuSize;
    }
    for (unsigned i = 0; i < scan.count; i++) {
        const unsigned c = scan.components[i], table = p.start.quantiserOf[c];
        if (p.latched[c])
            continue;
        if (table >= 4 || !p.start.quantiserDefined[table])
            return faultOf(p.fault, EighthOutcome::noQuantiser, static_cast<int>(table));
        p.latched[c] = true;
        p.dcQuantiser[c] = static_cast<int16_t>(p.start.dcQuantiser[table]);
    }
    const bool dc = scan.ss == 0;
    const bool bad = (dc ? scan.se != 0 : scan.ss > scan.se || scan.se >= 64 || scan.count != 1) ||
                     (scan.ah != 0 && scan.al != scan.ah - 1) || scan.al > 13;
    if (bad)
        return faultOf(p.fault, EighthOutcome::badProgression, static_cast<int>(scan.ss), static_cast<int>(scan.se),
                    static_cast<int>(scan.ah), static_cast<int>(scan.al));
    for (unsigned i = 0; i < scan.count; i++) {
        const unsigned c = scan.components[i];
        int *bits = p.coefficientBits[c];
        if (!dc && bits[0] < 0)
            return faultOf(p.fault, EighthOutcome::bogusProgression, static_cast<int>(c), 0);
        for (unsigned k = scan.ss; k <= scan.se; k++) {
            if (static_cast<int>(scan.ah) != (bits[k] < 0 ? 0 : bits[k]))
                return faultOf(p.fault, EighthOutcome::bogusProgression, static_cast<int>(c), static_cast<int>(k));
            bits[k] = static_cast<int>(scan.al);
        }
    }
    for (unsigned i = 0; i < scan.count; i++) {
        if (dc && scan.ah != 0)
            break; // a DC refinement needs no table
        const unsigned number = dc ? scan.dcTable[i] : scan.acTable[i];
        const HuffmanSlot *table = number < 4 ? &(dc ? p.start.dc : p.start.ac)[number] : nullptr;
        if (table == nullptr || !table->defined)
            return faultOf(p.fault, EighthOutcome::noTable, static_cast<int>(number));
        EighthCodes codes;
        uint8_t lengths[256];
        uint16_t codeOf[256];
        if (!buildCodes(codes, {table->counts, table->values}, dc, lengths, codeOf))
            return EighthOutcome::badTable;
    }
    return EighthOutcome::done;
}

// The blocks of a component alone across and down: the MCUs of a scan of
// it alone, of the component's own size.
void componentBlocks(const EighthDecoder &decoder, unsigned c, uint32_t &across, uint32_t &down)
{
    const EighthFrame &frame = decoder.frame;
    const EighthComponent &component = frame.components[c];
    across = static_cast<uint32_t>((uint64_t{frame.width} * component.across + 8 * decoder.maxAcross - 1) /
                                   (8 * decoder.maxAcross));
    down = static_cast<uint32_t>((uint64_t{frame.height} * component.down + 8 * decoder.maxDown - 1) /
                                 (8 * decoder.maxDown));
}

// An AC first scan's codes stepped over as libjpeg decodes them (runs of
// empty bands counted by its end-of-band runs), so that a code no table
// holds, data that end early and bytes left before a marker are refused as
// libjpeg refuses them. Its refinement scans, whose bits depend on the
// coefficients before them, are only stepped over by their markers.
EighthOutcome stepOverAcFirst(Progressive &p, const ScanHeader &scan, EighthBits &in, unsigned &marker)
{
    const HuffmanSlot &slot = p.start.ac[scan.acTable[0]];
    struct Lookup {
        EighthCodes codes;
        uint16_t single[1 << kAcLookahead];
    };
    auto table = std::make_unique<Lookup>();
    uint8_t lengths[256];
    uint16_t codes[256];
    if (!buildCodes(table->codes, {slot.counts, slot.values}, false, lengths, codes))
        return EighthOutcome::badTable;
    std::memset(table->single, 0, sizeof table->single);
    for (unsigned i = 0; i < table->codes.symbolCount && lengths[i] <= kAcLookahead; i++) {
        const unsigned spare = kAcLookahead - lengths[i];
        for (uint32_t fill = 0; fill < (uint32_t{1} << spare); fill++)
            table->single[uint32_t{codes[i]} << spare | fill] =
                static_cast<uint16_t>(lengths[i] | table->codes.values[i] << 8);
    }
    uint32_t across, down;
    componentBlocks(p.decoder, scan.components[0], across, down);
    const unsigned interval = p.start.restartInterval;
    unsigned toGo = interval, number = 0;
    uint32_t endOfBands = 0;
    for (uint64_t block = 0; block < uint64_t{across} * down; block++) {
        if (interval != 0) {
            if (toGo == 0) {
                size_t unused;
                if (!nextMarker(in, marker, unused))
                    return unused > kMaxBytesBeforeMarker ? EighthOutcome::noMarker : EighthOutcome::endedEarly;
                if (unused != 0)
                    return faultOf(p.fault, EighthOutcome::extraneousBytes, static_cast<int>(unused), static_cast<int>(marker));
                if (marker != 0xD0 + number) {
                    p.decoder.marker = marker;
                    p.decoder.expectedRestart = number;
                    return EighthOutcome::wrongRestart;
                }
                number = (number + 1) & 7;
                endOfBands = 0;
                toGo = interval;
            }
            toGo--;
        }
        if (endOfBands > 0) {
            endOfBands--;
            continue;
        }
        uint64_t buffer = in.buffer;
        int count = in.count;
        size_t at = in.at;
        for (unsigned k = scan.ss; k <= scan.se; k++) {
            if (!fill(in, buffer, count, at))
                return EighthOutcome::endedEarly;
            unsigned length, symbol;
            if (!lookUp(table->single[buffer >> (64 - kAcLookahead)], table->codes, kAcLookahead, buffer, length, symbol))
                return EighthOutcome::badCode;
            buffer <<= length;
            count -= static_cast<int>(length);
            const unsigned run = symbol >> 4, size = symbol & 15;
            if (size != 0) {
                k += run;
                buffer <<= size;
                count -= static_cast<int>(size);
            } else if (run == 15) {
                k += 15;
            } else {
                endOfBands = uint32_t{1} << run;
                if (run != 0) {
                    endOfBands += static_cast<uint32_t>(buffer >> (64 - run));
                    buffer <<= run;
                    count -= static_cast<int>(run);
                }
                endOfBands--;
                break;
            }
        }
        in.buffer = buffer, in.count = count, in.at = at;
        if (pastTheData(in))
            return EighthOutcome::markerInData;
    }
    size_t unused;
    if (!nextMarker(in, marker, unused))
        return unused > kMaxBytesBeforeMarker ? EighthOutcome::noMarker : EighthOutcome::endedEarly;
    if (unused != 0)
        return faultOf(p.fault, EighthOutcome::extraneousBytes, static_cast<int>(unused), static_cast<int>(marker));
    // Restart markers after the last block are markers between scans.
    while (marker >= 0xD0 && marker <= 0xD7)
        if (!nextMarker(in, marker, unused))
            return unused > kMaxBytesBeforeMarker ? EighthOutcome::noMarker : EighthOutcome::endedEarly;
    return EighthOutcome::done;
}

// A DC scan kept: its data, its tables, its MCUs.
EighthOutcome keepScan(Progressive &p, const ScanHeader &scan, EighthBits &in, unsigned &marker)
{
    const EighthDecoder &decoder = p.decoder;
    p.dcScans.push_back(std::make_unique<KeptScan>());
    KeptScan &kept = *p.dcScans.back();
    kept.header = scan;
    kept.restartInterval = p.start.restartInterval;
    kept.begin = p.kept.size();
    for (unsigned i = 0; i < scan.count && scan.ah == 0; i++) {
        const HuffmanSlot &table = p.start.dc[scan.dcTable[i]];
        if (!buildDcTable(kept.tables[i], {table.counts, table.values}))
            return EighthOutcome::badTable;
    }
    if (scan.count == 1) {
        componentBlocks(decoder, scan.components[0], kept.mcusAcross, kept.mcuRows);
    } else {
        kept.mcusAcross = decoder.mcusAcross;
        kept.mcuRows = decoder.mcuRows;
    }
    unsigned expected;
    const EighthOutcome outcome = stepOverData(in, &p.kept, false, marker, expected);
    kept.size = p.kept.size() - kept.begin;
    kept.endMarker = marker;
    return outcome;
}

// Every scan and segment to the end of the picture, from the first scan's
// data on.
EighthOutcome readScans(Progressive &p, EighthBits &in)
{
    const unsigned componentCount = p.decoder.frame.componentCount;
    ScanHeader scan = p.start.first;
    p.scans = 1;
    for (;;) {
        EighthOutcome outcome = beginScan(p, scan);
        if (outcome != EighthOutcome::done)
            return outcome;
        unsigned marker;
        unsigned expected = 0;
        if (scan.ss == 0)
            outcome = keepScan(p, scan, in, marker);
        else if (scan.ah == 0)
            outcome = stepOverAcFirst(p, scan, in, marker);
        else
            outcome = stepOverData(in, nullptr, p.start.restartInterval != 0, marker, expected);
        if (outcome == EighthOutcome::wrongRestart && scan.ah != 0) {
            p.decoder.marker = marker;
            p.decoder.expectedRestart = expected;
        }
        if (outcome == EighthOutcome::noMarker)
            p.fault.parameters[0] = 1; // within a scan's data
        if (outcome != EighthOutcome::done)
            return outcome;
        // The segments up to the next scan.
        for (;;) {
            if (marker == 0xD9)
                return EighthOutcome::done;
            if (marker == 0xDA)
                break;
            outcome = readSegment(in, marker, p.start, p.fault);
            if (outcome != EighthOutcome::done)
                return outcome;
            size_t skipped;
            if (!nextMarker(in, marker, skipped))
                return skipped > kMaxBytesBeforeMarker ? EighthOutcome::noMarker : EighthOutcome::endedEarly;
            if (skipped != 0)
                return faultOf(p.fault, EighthOutcome::extraneousBytes, static_cast<int>(skipped), static_cast<int>(marker));
        }
        if (++p.scans > kMaxJpegScans)
            return EighthOutcome::tooManyScans;
        outcome = readScanHeader(in, p.start, componentCount, scan, p.fault);
        if (outcome != EighthOutcome::done)
            return outcome;
    }
}

// The marker after a kept scan's data taken, the one that ended its data in
// the file for the end-of-picture marker put after them; refused when whole
// bytes of data stand before it.
EighthOutcome markerAfter(Progressive &p, KeptScan &scan, unsigned &marker)
{
    size_t unused;
    if (!nextMarker(scan.bits, marker, unused))
        return unused > kMaxBytesBeforeMarker ? EighthOutcome::noMarker : EighthOutcome::endedEarly;
    if (marker == 0xD9)
        marker = scan.endMarker;
    if (unused != 0)
        return faultOf(p.fault, EighthOutcome::extraneousBytes, static_cast<int>(unused), static_cast<int>(marker));
    return EighthOutcome::done;
}

// The restart marker due in a kept scan, next in turn.
EighthOutcome restartScan(Progressive &p, KeptScan &scan)
{
    unsigned marker;
    const EighthOutcome outcome = markerAfter(p, scan, marker);
    if (outcome != EighthOutcome::done)
        return outcome;
    if (marker != 0xD0 + scan.restartNumber) {
        p.decoder.marker = marker;
        p.decoder.expectedRestart = scan.restartNumber;
        return EighthOutcome::wrongRestart;
    }
    scan.restartNumber = (scan.restartNumber + 1) & 7;
    scan.restartsToGo = scan.restartInterval;
    for (uint32_t &predictor : scan.predictor)
        predictor = 0;
    return EighthOutcome::done;
}

// One block of a kept scan into its coefficient.
inline EighthOutcome decodeBlock(KeptScan &scan, unsigned i, int16_t &coefficient)
{
    EighthBits &bits = scan.bits;
    uint64_t buffer = bits.buffer;
    int count = bits.count;
    size_t at = bits.at;
    if (scan.header.ah == 0) {
        int difference;
        const EighthOutcome outcome = decodeDc(bits, scan.tables[i], buffer, count, at, difference);
        if (outcome != EighthOutcome::done)
            return outcome;
        scan.predictor[i] += static_cast<uint32_t>(difference);
        coefficient = static_cast<int16_t>((scan.predictor[i] << scan.header.al) & 0xFFFF);
    } else {
        if (!fill(bits, buffer, count, at))
            return EighthOutcome::endedEarly;
        if (buffer >> 63)
            coefficient = static_cast<int16_t>(coefficient | 1 << scan.header.al);
        buffer <<= 1;
        count--;
    }
    bits.buffer = buffer, bits.count = count, bits.at = at;
    return EighthOutcome::done;
}

// The MCUs of a kept scan that fall in the picture's MCU row my.
EighthOutcome decodeScanRow(Progressive &p, KeptScan &scan, uint32_t my)
{
    const EighthFrame &frame = p.decoder.frame;
    const ScanHeader &header = scan.header;
    const bool single = header.count == 1;
    const unsigned rowsPerMcuRow = single ? frame.components[header.components[0]].down : 1;
    for (uint32_t r = my * rowsPerMcuRow; r < (my + 1) * rowsPerMcuRow && r < scan.mcuRows; r++)
        for (uint32_t mx = 0; mx < scan.mcusAcross; mx++) {
            if (scan.restartInterval != 0) {
                if (scan.restartsToGo == 0) {
                    const EighthOutcome outcome = restartScan(p, scan);
                    if (outcome != EighthOutcome::done)
                        return outcome;
                }
                scan.restartsToGo--;
            }
            for (unsigned i = 0; i < header.count; i++) {
                const unsigned c = header.components[i];
                const EighthComponent &component = frame.components[c];
                const unsigned down = single ? 1 : component.down, across = single ? 1 : component.across;
                for (unsigned by = 0; by < down; by++)
                    for (unsigned bx = 0; bx < across; bx++) {
                        const unsigned row = single ? r - my * rowsPerMcuRow : by;
                        const EighthOutcome outcome =
                            decodeBlock(scan, i, p.coefficients[c][row][mx * across + bx]);
                        if (outcome != EighthOutcome::done)
                            return outcome;
                    }
            }
            if (pastTheData(scan.bits))
                return EighthOutcome::markerInData;
            if (--scan.mcusLeft == 0) {
                // The data must end at the scan's last MCU, bar its padding.
                unsigned marker;
                const EighthOutcome outcome = markerAfter(p, scan, marker);
                if (outcome != EighthOutcome::done)
                    return outcome;
            }
        }
    return EighthOutcome::done;
}

// The kept scans side by side, each MCU row's to row (none given when row
// is null).
EighthOutcome decodeScans(Progressive &p, void (*row)(void *, uint32_t, uint8_t *), void *context)
{
    EighthDecoder &decoder = p.decoder;
    const EighthFrame &frame = decoder.frame;
    ByteSource none;
    openMemorySource(none, nullptr, 0);
    for (const std::unique_ptr<KeptScan> &kept : p.dcScans) {
        KeptScan &scan = *kept;
        scan.bits = EighthBits{};
        scan.bits.next = p.kept.data() + scan.begin;
        scan.bits.end = scan.bits.next + scan.size;
        scan.bits.source = &none;
        scan.restartsToGo = scan.restartInterval;
        scan.restartNumber = 0;
        scan.mcusLeft = scan.mcusAcross * scan.mcuRows;
        for (uint32_t &predictor : scan.predictor)
            predictor = 0;
    }
    for (uint32_t my = 0; my < decoder.mcuRows; my++) {
        for (const std::unique_ptr<KeptScan> &kept : p.dcScans) {
            const EighthOutcome outcome = decodeScanRow(p, *kept, my);
            if (outcome != EighthOutcome::done)
                return outcome;
        }
        for (unsigned c = 0; c < frame.componentCount; c++) {
            const EighthComponent &component = frame.components[c];
            const uint32_t across = decoder.mcusAcross * component.across;
            for (unsigned r = 0; r < component.down; r++)
                for (uint32_t x = 0; x < across; x++) {
                    const int32_t descaled = (p.coefficients[c][r][x] * p.dcQuantiser[c] + 4) >> 3;
                    decoder.blocks[c][r][x] = decoder.limit[descaled & 1023];
                }
        }
        if (row != nullptr)
            giveEighthRows(decoder, my * decoder.maxDown, row, context);
    }
    return EighthOutcome::done;
}

} // namespace

EighthOutcome decodeProgressiveEighth(EighthDecoder &decoder, ProgressiveStart &start, const uint8_t *next,
                                      const uint8_t *end, ByteSource &source,
                                      void (*row)(void *context, uint32_t y, uint8_t *rgb), void *context)
{
    EighthFault &fault = decoder.fault;
    EighthBits &in = decoder.bits;
    in = EighthBits{};
    in.next = next;
    in.end = end;
    in.source = &source;
    decoder.marker = decoder.expectedRestart = 0;
    fault = EighthFault{};
    putStandardTables(start);
    std::unique_ptr<Progressive> p(new Progressive{decoder, start, fault, {}, {}, {}, 0, {}, {}, {}});
    for (auto &bits : p->coefficientBits)
        for (int &b : bits)
            b = -1;
    // libjpeg decodes each scan before it reads the next: a fault in the
    // data kept comes before one found later in the file, and before a
    // component found without a scan at the end.
    const EighthOutcome read = readScans(*p, in);
    bool whole = read == EighthOutcome::done;
    for (unsigned c = 0; c < decoder.frame.componentCount; c++)
        whole = whole && p->coefficientBits[c][0] >= 0;
    const EighthOutcome decoded = decodeScans(*p, whole ? row : nullptr, context);
    if (decoded != EighthOutcome::done && (read == EighthOutcome::done || decoded != EighthOutcome::endedEarly))
        return decoded;
    if (read == EighthOutcome::unexpectedMarker)
        decoder.marker = static_cast<unsigned>(fault.parameters[0]);
    if (read != EighthOutcome::done)
        return read;
    return whole ? EighthOutcome::done : EighthOutcome::noScan;
}
