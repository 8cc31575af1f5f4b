// The progressive decoder at an eighth: the file read to its end with
// every scan and table checked as libjpeg checks them, then the scans
// decoded side by side an MCU row at a time, each from its own stretch of
// the file or from the data kept.
#include "formats/jpeg_progressive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The data kept in memory at most, where the file cannot be read again by
// offsets (a pipe): as much as libjpeg may take for a picture.
constexpr size_t kMaxKeptBytes = size_t{256} << 20;

// A scan's data stepped over up to the marker that ends them (restart
// markers belong to them), copied into kept when it is given, with an
// end-of-picture marker after them. The restart markers must come in turn
// when restarts is true; expected is the one due when one does not.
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
        if (c != 0 && data && restarts) {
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

// An AC table's lookups: one symbol a lookup for the codes up to the
// lookahead, the code's length and the symbol << 8.
struct AcLookup {
    EighthCodes codes;
    uint16_t single[1 << kAcLookahead];
};

enum class ScanKind { dcFirst, dcRefinement, acFirst, acRefinement };

// A scan's data, where they stand (a stretch of the file, or kept in
// memory), and its state while it is decoded.
struct ScanData {
    ScanHeader header;
    ScanKind kind;
    unsigned restartInterval, endMarker;
    int64_t begin, size;                // in the file or in the kept bytes
    EighthDcTable dcTables[4];          // a DC first scan's, by its components
    std::unique_ptr<AcLookup> ac;       // an AC scan's
    uint32_t mcusAcross, mcuRows, mcusLeft;
    uint32_t predictor[4];
    uint32_t endOfBands;                // blocks left in an end-of-band run
    unsigned restartsToGo, restartNumber;
    std::unique_ptr<ByteSource> stretch; // the file's bytes, read by offsets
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
    int descriptor;             // the file read again by offsets, -1 when the data are kept
    std::vector<uint8_t> kept;
    std::vector<std::unique_ptr<ScanData>> data;
    // One MCU row's blocks by component, its block rows one after the
    // other: which AC coefficients are nonzero (bit k for zigzag place k),
    // the DC coefficient, and for a component at half both ways, whose
    // 2 x 2 inverse DCT reads them, the AC coefficients (64 a block, in
    // zigzag order; where a block's bit is clear, left from earlier rows).
    std::vector<uint64_t> nonzero[3];
    std::vector<int16_t> dc[3], ac[3];
    uint32_t blocksAcross[3];
};

// The checks libjpeg makes as a scan begins: the MCU's size, the
// quantisers latched, the spectral band and approximation, the
// progression of each coefficient, the tables the scan needs.
EighthOutcome beginScan(Progressive &p, const ScanHeader &scan)
{
    EighthDecoder &decoder = p.decoder;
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
        // libjpeg keeps the table a component's first scan finds, its
        // entries as 16-bit signed multipliers.
        p.latched[c] = true;
        p.dcQuantiser[c] = static_cast<int16_t>(p.start.quantisers[table][0]);
        for (unsigned slot = 0; slot < kTwoByTwoCoefficients; slot++)
            p.decoder.quantisers[c][slot] = static_cast<int16_t>(p.start.quantisers[table][kTwoByTwoPlaces[slot]]);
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

// The lookups of an AC table.
bool buildAcLookup(AcLookup &table, const HuffmanSlot &slot)
{
    uint8_t lengths[256];
    uint16_t codes[256];
    if (!buildCodes(table.codes, {slot.counts, slot.values}, false, lengths, codes))
        return false;
    std::memset(table.single, 0, sizeof table.single);
    for (unsigned i = 0; i < table.codes.symbolCount && lengths[i] <= kAcLookahead; i++) {
        const unsigned spare = kAcLookahead - lengths[i];
        for (uint32_t fill = 0; fill < (uint32_t{1} << spare); fill++)
            table.single[uint32_t{codes[i]} << spare | fill] = static_cast<uint16_t>(lengths[i] | table.codes.values[i] << 8);
    }
    return true;
}

// Where the next byte of the input stands in the file, or -1 when it
// cannot be read again by its offset.
int64_t offsetOf(const EighthBits &in)
{
    return sourceOffset(*in.source, in.next);
}

// A scan recorded with its tables, its MCUs and where its data stand; the
// data stepped over to the marker that ends them. The AC refinements of a
// component read from its DC coefficients alone are only stepped over:
// their bits depend on every coefficient before them, and decoding them
// would cost most of what libjpeg's whole decoding costs, for nothing the
// picture at an eighth shows. Their restart markers must come in turn.
EighthOutcome recordScan(Progressive &p, const ScanHeader &scan, EighthBits &in, unsigned &marker)
{
    const EighthDecoder &decoder = p.decoder;
    if (scan.ss != 0 && scan.ah != 0 && !decoder.halfBothWays[scan.components[0]]) {
        unsigned expected;
        const EighthOutcome outcome = stepOverData(in, nullptr, p.start.restartInterval != 0, marker, expected);
        if (outcome == EighthOutcome::wrongRestart) {
            p.decoder.marker = marker;
            p.decoder.expectedRestart = expected;
        }
        return outcome;
    }
    p.data.push_back(std::make_unique<ScanData>());
    ScanData &data = *p.data.back();
    data.header = scan;
    data.kind = scan.ss == 0 ? (scan.ah == 0 ? ScanKind::dcFirst : ScanKind::dcRefinement)
                             : (scan.ah == 0 ? ScanKind::acFirst : ScanKind::acRefinement);
    data.restartInterval = p.start.restartInterval;
    if (data.kind == ScanKind::dcFirst) {
        for (unsigned i = 0; i < scan.count; i++) {
            const HuffmanSlot &table = p.start.dc[scan.dcTable[i]];
            if (!buildDcTable(data.dcTables[i], {table.counts, table.values}))
                return EighthOutcome::badTable;
        }
    } else if (data.kind == ScanKind::acFirst || data.kind == ScanKind::acRefinement) {
        data.ac = std::make_unique<AcLookup>();
        if (!buildAcLookup(*data.ac, p.start.ac[scan.acTable[0]]))
            return EighthOutcome::badTable;
    }
    if (scan.count == 1) {
        componentBlocks(decoder, scan.components[0], data.mcusAcross, data.mcuRows);
    } else {
        data.mcusAcross = decoder.mcusAcross;
        data.mcuRows = decoder.mcuRows;
    }
    data.begin = p.descriptor >= 0 ? offsetOf(in) : static_cast<int64_t>(p.kept.size());
    unsigned expected;
    const EighthOutcome outcome = stepOverData(in, p.descriptor >= 0 ? nullptr : &p.kept, false, marker, expected);
    const int64_t end = p.descriptor >= 0 ? offsetOf(in) : static_cast<int64_t>(p.kept.size());
    data.size = end >= data.begin ? end - data.begin : 0;
    data.endMarker = marker;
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
        unsigned marker = 0;
        outcome = recordScan(p, scan, in, marker);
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

// The marker after a scan's data taken, the one that ended its data in the
// file for the end-of-picture marker put after kept data; refused when
// whole bytes of data stand before it.
EighthOutcome markerAfter(Progressive &p, ScanData &scan, unsigned &marker)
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

// The restart marker due in a scan, next in turn: the DC predictions and
// the end-of-band run start anew.
EighthOutcome restartScan(Progressive &p, ScanData &scan)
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
    scan.endOfBands = 0;
    for (uint32_t &predictor : scan.predictor)
        predictor = 0;
    return EighthOutcome::done;
}

// The bits set in v, inline: without the processor's own count the
// compiler's builtin is a call.
inline unsigned countBits(uint64_t v)
{
    v -= (v >> 1) & 0x5555555555555555u;
    v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<unsigned>((v * 0x0101010101010101u) >> 56);
}

// Zigzag places first to last, bits first to last: of a block's
// coefficients, those set in places.
inline uint64_t placesFrom(unsigned first, unsigned last)
{
    return (~uint64_t{0} << first) & (~uint64_t{0} >> (63 - last));
}

// The next AC symbol of a block, from the bit buffer's copies in
// registers: its code taken, at least 31 bits of its own left after a fill
// (a value's bits, or an end-of-band run's).
inline EighthOutcome nextAcSymbol(EighthBits &bits, const AcLookup &table, uint64_t &buffer, int &count, size_t &at,
                                  unsigned &symbol)
{
    if (count < 31 && !fill(bits, buffer, count, at))
        return EighthOutcome::endedEarly;
    unsigned length;
    if (!lookUp(table.single[buffer >> (64 - kAcLookahead)], table.codes, kAcLookahead, buffer, length, symbol))
        return EighthOutcome::badCode;
    buffer <<= length;
    count -= static_cast<int>(length);
    return EighthOutcome::done;
}

// The blocks of an end-of-band run of 2^run and the run's bits.
inline uint32_t endOfBandRun(unsigned run, uint64_t &buffer, int &count)
{
    uint32_t bands = uint32_t{1} << run;
    if (run != 0) {
        bands += static_cast<uint32_t>(buffer >> (64 - run));
        buffer <<= run;
        count -= static_cast<int>(run);
    }
    return bands;
}

// A block of an AC first scan, as libjpeg decodes it: coefficients of the
// band at their places shifted by the approximation (a run past the end
// puts its coefficient at 63), runs of empty bands counted by their
// end-of-band runs. With keep, which coefficients are nonzero and their
// values are kept, for the refinements; without, the codes are only
// stepped over.
template <bool keep>
inline EighthOutcome acFirstBlock(ScanData &scan, uint64_t &nonzero, int16_t *ac)
{
    if (scan.endOfBands > 0) {
        scan.endOfBands--;
        return EighthOutcome::done;
    }
    EighthBits &bits = scan.bits;
    uint64_t buffer = bits.buffer;
    int count = bits.count;
    size_t at = bits.at;
    const AcLookup &table = *scan.ac;
    const unsigned se = scan.header.se, al = scan.header.al;
    for (unsigned k = scan.header.ss; k <= se; k++) {
        unsigned symbol;
        const EighthOutcome outcome = nextAcSymbol(bits, table, buffer, count, at, symbol);
        if (outcome != EighthOutcome::done)
            return outcome;
        const unsigned run = symbol >> 4, size = symbol & 15;
        if (size != 0) {
            k += run;
            const int value = keep ? extend(static_cast<uint32_t>(buffer >> (64 - size)), size) : 0;
            buffer <<= size;
            count -= static_cast<int>(size);
            if (keep) {
                // A 16-bit coefficient, as libjpeg's: shifted out, it is zero.
                const int16_t coefficient =
                    static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned>(value) << al));
                const unsigned place = k < 63 ? k : 63;
                const uint64_t bit = uint64_t{1} << place;
                nonzero = coefficient != 0 ? nonzero | bit : nonzero & ~bit;
                ac[place] = coefficient;
            }
        } else if (run == 15) {
            k += 15;
        } else {
            scan.endOfBands = endOfBandRun(run, buffer, count) - 1;
            break;
        }
    }
    bits.buffer = buffer, bits.count = count, bits.at = at;
    return EighthOutcome::done;
}

// The correction bits of the nonzero coefficients in places, one each in
// order: a coefficient whose bit is set and whose approximation's bit is
// clear moves away from zero by p1. Only counted when ac is null.
inline bool correct(EighthBits &bits, uint64_t &buffer, int &count, size_t &at, uint64_t places, int16_t *ac, int p1)
{
    if (ac == nullptr) {
        for (int left = static_cast<int>(countBits(places)); left > 0; left -= 32) {
            const int taken = left < 32 ? left : 32;
            if (count < taken && !fill(bits, buffer, count, at))
                return false;
            buffer <<= taken;
            count -= taken;
        }
        return true;
    }
    for (; places != 0; places &= places - 1) {
        if (count < 1 && !fill(bits, buffer, count, at))
            return false;
        int16_t &coefficient = ac[__builtin_ctzll(places)];
        if ((buffer >> 63) != 0 && (coefficient & p1) == 0)
            coefficient = static_cast<int16_t>(coefficient >= 0 ? coefficient + p1 : coefficient - p1);
        buffer <<= 1;
        count--;
    }
    return true;
}

// A block of an AC refinement scan, as libjpeg decodes it: a correction
// bit for each coefficient already nonzero, new coefficients of one bit
// placed after their runs of zeros, which step over the nonzero ones.
inline EighthOutcome acRefinementBlock(ScanData &scan, uint64_t &nonzero, int16_t *ac)
{
    EighthBits &bits = scan.bits;
    uint64_t buffer = bits.buffer;
    int count = bits.count;
    size_t at = bits.at;
    const AcLookup &table = *scan.ac;
    const unsigned se = scan.header.se;
    const int p1 = 1 << scan.header.al;
    unsigned k = scan.header.ss;
    if (scan.endOfBands == 0) {
        for (; k <= se; k++) {
            unsigned symbol;
            const EighthOutcome outcome = nextAcSymbol(bits, table, buffer, count, at, symbol);
            if (outcome != EighthOutcome::done)
                return outcome;
            const unsigned run = symbol >> 4, size = symbol & 15;
            int value = 0;
            if (size != 0) {
                if (size != 1)
                    return EighthOutcome::badCode; // libjpeg warns of it
                value = (buffer >> 63) != 0 ? p1 : -p1;
                buffer <<= 1;
                count--;
            } else if (run != 15) {
                scan.endOfBands = endOfBandRun(run, buffer, count);
                break;
            }
            // The run's zeros are stepped over, and the nonzero
            // coefficients among them corrected; the coefficient goes to
            // the zero after them, or past the band when none is left.
            // The zero after the run stands at k + run plus the nonzero
            // places up to it: grown from k + run until that holds.
            unsigned target = k + run;
            for (;;) {
                if (target > se) {
                    target = se + 1;
                    break;
                }
                const unsigned grown =
                    k + run + countBits(nonzero & placesFrom(k, target));
                if (grown == target)
                    break;
                target = grown;
            }
            const uint64_t passed = target > k ? nonzero & placesFrom(k, target - 1) : 0;
            if (!correct(bits, buffer, count, at, passed, ac, p1))
                return EighthOutcome::endedEarly;
            k = target;
            if (value != 0) {
                const unsigned place = k < 63 ? k : 63;
                nonzero |= uint64_t{1} << place;
                if (ac != nullptr)
                    ac[place] = static_cast<int16_t>(value);
            }
        }
    }
    if (scan.endOfBands > 0) {
        if (k <= se && !correct(bits, buffer, count, at, nonzero & placesFrom(k, se), ac, p1))
            return EighthOutcome::endedEarly;
        scan.endOfBands--;
    }
    bits.buffer = buffer, bits.count = count, bits.at = at;
    return EighthOutcome::done;
}

// The end of a scan's MCU: a marker where blocks were due is refused, and
// after the last MCU the marker that ends the data must follow.
inline EighthOutcome endMcus(Progressive &p, ScanData &scan, uint32_t mcus)
{
    if (pastTheData(scan.bits))
        return EighthOutcome::markerInData;
    scan.mcusLeft -= mcus;
    if (scan.mcusLeft == 0) {
        // The data must end at the scan's last MCU, bar its padding.
        unsigned marker;
        return markerAfter(p, scan, marker);
    }
    return EighthOutcome::done;
}

// The restart marker due before the next MCU, and how many MCUs may follow
// before the next one, at most wanted.
inline EighthOutcome mcusBeforeRestart(Progressive &p, ScanData &scan, uint32_t wanted, uint32_t &mcus)
{
    mcus = wanted;
    if (scan.restartInterval == 0)
        return EighthOutcome::done;
    if (scan.restartsToGo == 0) {
        const EighthOutcome outcome = restartScan(p, scan);
        if (outcome != EighthOutcome::done)
            return outcome;
    }
    if (mcus > scan.restartsToGo)
        mcus = scan.restartsToGo;
    scan.restartsToGo -= mcus;
    return EighthOutcome::done;
}

// A row of blocks of an AC scan (of one component), of the kind given:
// blocks in an end-of-band run of a first scan stepped over together, the
// count of MCUs left taken once for each stretch between restart markers.
template <ScanKind kind>
EighthOutcome decodeBlockRow(Progressive &p, ScanData &scan, unsigned c, size_t first)
{
    uint64_t *nonzero = &p.nonzero[c][first];
    int16_t *ac = p.ac[c].empty() ? nullptr : &p.ac[c][first * 64];
    for (uint32_t x = 0; x < scan.mcusAcross;) {
        uint32_t mcus;
        EighthOutcome outcome = mcusBeforeRestart(p, scan, scan.mcusAcross - x, mcus);
        if (outcome != EighthOutcome::done)
            return outcome;
        for (const uint32_t end = x + mcus; x < end; x++) {
            if (kind == ScanKind::acFirst && scan.endOfBands > 0) {
                const uint32_t skipped = scan.endOfBands < end - x ? scan.endOfBands : end - x;
                scan.endOfBands -= skipped;
                x += skipped - 1;
                continue;
            }
            if (kind == ScanKind::acFirst)
                outcome = ac == nullptr ? acFirstBlock<false>(scan, nonzero[x], nullptr)
                                        : acFirstBlock<true>(scan, nonzero[x], ac + size_t{x} * 64);
            else
                outcome = acRefinementBlock(scan, nonzero[x], ac == nullptr ? nullptr : ac + size_t{x} * 64);
            if (outcome == EighthOutcome::done && pastTheData(scan.bits))
                outcome = EighthOutcome::markerInData;
            if (outcome != EighthOutcome::done)
                return outcome;
        }
        outcome = endMcus(p, scan, mcus);
        if (outcome != EighthOutcome::done)
            return outcome;
    }
    return EighthOutcome::done;
}

// A block of a DC scan's MCU: its component's place in the scan, its DC
// values in the row, and the blocks an MCU moves it by.
struct McuBlock {
    unsigned i;
    int16_t *dc;
    unsigned across;
};

// An MCU row of a DC scan, first or refinement, of the MCU's blocks listed
// (one for a scan of one component).
template <bool first>
EighthOutcome decodeDcRow(Progressive &p, ScanData &scan, const McuBlock *blocks, unsigned count)
{
    EighthBits &bits = scan.bits;
    const unsigned al = scan.header.al;
    for (uint32_t mx = 0; mx < scan.mcusAcross;) {
        uint32_t mcus;
        EighthOutcome outcome = mcusBeforeRestart(p, scan, scan.mcusAcross - mx, mcus);
        if (outcome != EighthOutcome::done)
            return outcome;
        for (const uint32_t end = mx + mcus; mx < end; mx++) {
            uint64_t buffer = bits.buffer;
            int count64 = bits.count;
            size_t at = bits.at;
            for (unsigned b = 0; b < count; b++) {
                int16_t &dc = blocks[b].dc[mx * blocks[b].across];
                if (first) {
                    int difference;
                    outcome = decodeDc(bits, scan.dcTables[blocks[b].i], buffer, count64, at, difference);
                    if (outcome != EighthOutcome::done)
                        return outcome;
                    uint32_t &predictor = scan.predictor[blocks[b].i];
                    predictor += static_cast<uint32_t>(difference);
                    dc = static_cast<int16_t>((predictor << al) & 0xFFFF);
                } else {
                    if (count64 < 1 && !fill(bits, buffer, count64, at))
                        return EighthOutcome::endedEarly;
                    if (buffer >> 63)
                        dc = static_cast<int16_t>(dc | 1 << al);
                    buffer <<= 1;
                    count64--;
                }
            }
            bits.buffer = buffer, bits.count = count64, bits.at = at;
            if (pastTheData(bits))
                return EighthOutcome::markerInData;
        }
        outcome = endMcus(p, scan, mcus);
        if (outcome != EighthOutcome::done)
            return outcome;
    }
    return EighthOutcome::done;
}

// The MCUs of a scan that fall in the picture's MCU row my.
EighthOutcome decodeScanRow(Progressive &p, ScanData &scan, uint32_t my)
{
    const EighthFrame &frame = p.decoder.frame;
    const ScanHeader &header = scan.header;
    if (header.count == 1) {
        const unsigned c = header.components[0], rowsPerMcuRow = frame.components[c].down;
        for (uint32_t r = my * rowsPerMcuRow; r < (my + 1) * rowsPerMcuRow && r < scan.mcuRows; r++) {
            const size_t first = size_t{r - my * rowsPerMcuRow} * p.blocksAcross[c];
            const McuBlock block = {0, &p.dc[c][first], 1};
            EighthOutcome outcome;
            switch (scan.kind) {
            case ScanKind::acFirst:
                outcome = decodeBlockRow<ScanKind::acFirst>(p, scan, c, first);
                break;
            case ScanKind::acRefinement:
                outcome = decodeBlockRow<ScanKind::acRefinement>(p, scan, c, first);
                break;
            case ScanKind::dcFirst:
                outcome = decodeDcRow<true>(p, scan, &block, 1);
                break;
            default:
                outcome = decodeDcRow<false>(p, scan, &block, 1);
                break;
            }
            if (outcome != EighthOutcome::done)
                return outcome;
        }
        return EighthOutcome::done;
    }
    // An interleaved scan, of DC coefficients: the MCU's blocks listed once.
    McuBlock blocks[10];
    unsigned count = 0;
    for (unsigned i = 0; i < header.count; i++) {
        const unsigned c = header.components[i];
        const EighthComponent &component = frame.components[c];
        for (unsigned by = 0; by < component.down; by++)
            for (unsigned bx = 0; bx < component.across && count < 10; bx++)
                blocks[count++] = {i, &p.dc[c][size_t{by} * p.blocksAcross[c] + bx], component.across};
    }
    return scan.kind == ScanKind::dcFirst ? decodeDcRow<true>(p, scan, blocks, count)
                                          : decodeDcRow<false>(p, scan, blocks, count);
}

// The zigzag place of each natural place of a block.
struct ZigzagPlaces {
    uint8_t of[64];
};

constexpr ZigzagPlaces zigzagPlaces()
{
    ZigzagPlaces places{};
    for (unsigned k = 0; k < 64; k++)
        places.of[kNaturalOrder[k]] = static_cast<uint8_t>(k);
    return places;
}

constexpr ZigzagPlaces kZigzag = zigzagPlaces();

// The zigzag places of the AC coefficients the 2 x 2 inverse DCT reads.
constexpr uint64_t twoByTwoAcPlaces()
{
    uint64_t places = 0;
    for (unsigned slot = 1; slot < kTwoByTwoCoefficients; slot++)
        places |= uint64_t{1} << kZigzag.of[kTwoByTwoPlaces[slot]];
    return places;
}

constexpr uint64_t kTwoByTwoAcPlaces = twoByTwoAcPlaces();

// The 2 x 2 inverse DCT's slot of each zigzag place it reads.
struct TwoByTwoSlots {
    uint8_t of[64];
};

constexpr TwoByTwoSlots twoByTwoSlots()
{
    TwoByTwoSlots slots{};
    for (unsigned slot = 0; slot < kTwoByTwoCoefficients; slot++)
        slots.of[kZigzag.of[kTwoByTwoPlaces[slot]]] = static_cast<uint8_t>(slot);
    return slots;
}

constexpr TwoByTwoSlots kTwoByTwoSlots = twoByTwoSlots();

// An MCU row's blocks from their coefficients: the DC alone through the
// 1 x 1 inverse DCT, or the 2 x 2 one for a component at half both ways.
void transformRow(Progressive &p)
{
    EighthDecoder &decoder = p.decoder;
    const EighthFrame &frame = decoder.frame;
    for (unsigned c = 0; c < frame.componentCount; c++) {
        const EighthComponent &component = frame.components[c];
        const uint32_t across = p.blocksAcross[c];
        const int16_t *dc = p.dc[c].data();
        if (decoder.halfBothWays[c]) {
            const int16_t *ac = p.ac[c].data();
            const uint64_t *nonzero = p.nonzero[c].data();
            for (uint32_t x = 0; x < across; x++, ac += 64) {
                if ((nonzero[x] & kTwoByTwoAcPlaces) == 0) {
                    // The DC alone: the transform gives it four times, as
                    // its shortcut for such columns does.
                    const int64_t even = int64_t{dc[x] * decoder.quantisers[c][0]} * 4 * 32768;
                    const uint8_t value = decoder.limit[((even + (int64_t{1} << 19)) >> 20) & 1023];
                    decoder.blocks[c][0][2 * x] = decoder.blocks[c][0][2 * x + 1] = value;
                    decoder.blocks[c][1][2 * x] = decoder.blocks[c][1][2 * x + 1] = value;
                    continue;
                }
                int16_t slots[kTwoByTwoCoefficients] = {};
                slots[0] = dc[x];
                for (uint64_t places = nonzero[x] & kTwoByTwoAcPlaces; places != 0; places &= places - 1) {
                    const unsigned place = static_cast<unsigned>(__builtin_ctzll(places));
                    slots[kTwoByTwoSlots.of[place]] = ac[place];
                }
                inverse2x2(slots, decoder.quantisers[c], decoder.limit, &decoder.blocks[c][0][2 * x],
                           &decoder.blocks[c][1][2 * x]);
            }
            continue;
        }
        for (unsigned r = 0; r < component.down; r++)
            for (uint32_t x = 0; x < across; x++) {
                const int32_t descaled = (dc[r * across + x] * p.dcQuantiser[c] + 4) >> 3;
                decoder.blocks[c][r][x] = decoder.limit[descaled & 1023];
            }
    }
}

// The scans side by side, each MCU row's to row (none given when row is
// null).
EighthOutcome decodeScans(Progressive &p, void (*row)(void *, uint32_t, uint8_t *), void *context)
{
    EighthDecoder &decoder = p.decoder;
    const EighthFrame &frame = decoder.frame;
    ByteSource none;
    openMemorySource(none, nullptr, 0);
    for (const std::unique_ptr<ScanData> &data : p.data) {
        ScanData &scan = *data;
        scan.bits = EighthBits{};
        if (p.descriptor >= 0) {
            // Plain new: only the part of its block that reads fill is touched.
            scan.stretch.reset(new ByteSource);
            openStretchSource(*scan.stretch, p.descriptor, scan.begin, scan.size);
            scan.bits.source = scan.stretch.get();
        } else {
            scan.bits.next = p.kept.data() + scan.begin;
            scan.bits.end = scan.bits.next + scan.size;
            scan.bits.source = &none;
        }
        scan.restartsToGo = scan.restartInterval;
        scan.restartNumber = 0;
        scan.endOfBands = 0;
        scan.mcusLeft = scan.mcusAcross * scan.mcuRows;
        for (uint32_t &predictor : scan.predictor)
            predictor = 0;
    }
    for (unsigned c = 0; c < frame.componentCount; c++) {
        p.blocksAcross[c] = decoder.mcusAcross * frame.components[c].across;
        const size_t blocks = size_t{p.blocksAcross[c]} * frame.components[c].down;
        p.nonzero[c].assign(blocks, 0);
        p.dc[c].assign(blocks, 0);
        if (decoder.halfBothWays[c])
            p.ac[c].assign(blocks * 64, 0);
    }
    for (uint32_t my = 0; my < decoder.mcuRows; my++) {
        for (unsigned c = 0; c < frame.componentCount; c++) {
            std::fill(p.nonzero[c].begin(), p.nonzero[c].end(), uint64_t{0});
            std::fill(p.dc[c].begin(), p.dc[c].end(), int16_t{0});
        }
        for (const std::unique_ptr<ScanData> &data : p.data) {
            const EighthOutcome outcome = decodeScanRow(p, *data, my);
            if (outcome != EighthOutcome::done)
                return outcome;
        }
        transformRow(p);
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
    std::unique_ptr<Progressive> p(new Progressive{decoder, start, fault, {}, {}, {}, 0, -1, {}, {}, {}, {}, {}, {}});
    // A file that can be read again by offsets keeps nothing of its data:
    // each scan reads its own stretch of it.
    if (source.file != nullptr && offsetOf(in) >= 0)
        p->descriptor = fileno(source.file);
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
