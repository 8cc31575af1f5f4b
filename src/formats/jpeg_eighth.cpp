// The DC-only scan decoder: Huffman tables built as libjpeg builds them, the
// data unstuffed a block at a time into a 64-bit bit buffer that takes eight
// bytes at every lookup, the 2 x 2 inverse DCT as libjpeg computes it,
// restart markers and the markers after the data read as libjpeg reads them.
#include "formats/jpeg_eighth.h"

#include "formats/jpeg_progressive.h"

#include <cstring>

namespace {

constexpr unsigned kEndOfBlock = 64;

// The coefficients libjpeg's 2 x 2 inverse DCT reads: rows and columns 0,
// 1, 3, 5 and 7, at slot 5 * row's + column's place in that list. A block's
// codes run in zigzag order; a run past the end puts its coefficient at 63,
// as libjpeg's natural order table has it.
constexpr unsigned kNoSlot = 255;

struct ZigzagSlots {
    uint8_t slot[80];
};

constexpr ZigzagSlots zigzagSlots()
{
    constexpr uint8_t placeOf[8] = {0, 1, kNoSlot, 2, kNoSlot, 3, kNoSlot, 4};
    ZigzagSlots slots{};
    for (unsigned k = 0; k < 80; k++) {
        const unsigned n = kNaturalOrder[k], row = placeOf[n / 8], column = placeOf[n % 8];
        slots.slot[k] = static_cast<uint8_t>(row == kNoSlot || column == kNoSlot ? kNoSlot : row * 5 + column);
    }
    return slots;
}

constexpr ZigzagSlots kSlots = zigzagSlots();

// How far an AC symbol moves along the block: past its run of zeros and
// its coefficient, or to the end for an end of block (libjpeg takes any
// run without a coefficient but 15 zeros as one).
unsigned acStep(unsigned symbol)
{
    const unsigned run = symbol >> 4, size = symbol & 15;
    return size == 0 && run != 15 ? kEndOfBlock : run + 1;
}

bool buildAcTable(EighthAcTable &table, const EighthHuffman &huffman)
{
    uint8_t lengths[256];
    uint16_t codes[256];
    if (!buildCodes(table.codes, huffman, false, lengths, codes))
        return false;
    // First each code within the lookahead alone: its length, its symbol.
    uint8_t lengthOf[1 << kAcLookahead] = {}, symbolOf[1 << kAcLookahead] = {};
    for (unsigned i = 0; i < table.codes.symbolCount && lengths[i] <= kAcLookahead; i++) {
        const unsigned spare = kAcLookahead - lengths[i];
        for (uint32_t fill = 0; fill < (uint32_t{1} << spare); fill++) {
            lengthOf[uint32_t{codes[i]} << spare | fill] = lengths[i];
            symbolOf[uint32_t{codes[i]} << spare | fill] = table.codes.values[i];
        }
    }
    constexpr uint32_t kMask = (uint32_t{1} << kAcLookahead) - 1;
    for (uint32_t bits = 0; bits <= kMask; bits++)
        table.single[bits] = static_cast<uint16_t>(lengthOf[bits] == 0 ? 0 : lengthOf[bits] | symbolOf[bits] << 8);
    for (uint32_t bits = 0; bits <= kMask; bits++) {
        if (lengthOf[bits] == 0) {
            table.fast[bits] = 0;
            continue;
        }
        const unsigned firstBits = lengthOf[bits] + (symbolOf[bits] & 15), firstStep = acStep(symbolOf[bits]);
        unsigned used = 0, step = 0, before = 0;
        // Whole symbols while they fit, up to one that ends the block.
        while (step < kEndOfBlock) {
            const uint32_t rest = bits << used & kMask;
            const unsigned length = lengthOf[rest], symbol = symbolOf[rest];
            if (length == 0 || used + length + (symbol & 15) > kAcLookahead)
                break;
            used += length + (symbol & 15);
            before = step;
            step += acStep(symbol);
        }
        if (used == 0)
            used = firstBits, step = firstStep;
        table.fast[bits] = used | step << 5 | before << 12 | firstBits << 19 | firstStep << 24;
    }
    return true;
}

// One block whose coefficients count: its DC difference into difference,
// the coefficients the 2 x 2 inverse DCT reads into their slots (the
// others decoded and dropped), as libjpeg's 16-bit values.
EighthOutcome decodeCoefficients(EighthBits &bits, const EighthDcTable &dc, const EighthAcTable &ac, int &difference,
                                 int16_t coefficients[kTwoByTwoCoefficients])
{
    uint64_t buffer = bits.buffer;
    int count = bits.count;
    size_t at = bits.at;
    const EighthOutcome outcome = decodeDc(bits, dc, buffer, count, at, difference);
    if (outcome != EighthOutcome::done)
        return outcome;
    std::memset(coefficients, 0, kTwoByTwoCoefficients * sizeof *coefficients);
    for (unsigned k = 1; k < 64;) {
        // A code and its value bits take at most 31.
        if (count < 31 && !fill(bits, buffer, count, at))
            return EighthOutcome::endedEarly;
        unsigned length, symbol;
        if (!lookUp(ac.single[buffer >> (64 - kAcLookahead)], ac.codes, kAcLookahead, buffer, length, symbol))
            return EighthOutcome::badCode;
        buffer <<= length;
        count -= static_cast<int>(length);
        const unsigned run = symbol >> 4, size = symbol & 15;
        if (size == 0) {
            if (run != 15)
                break;
            k += 16;
            continue;
        }
        k += run;
        const uint32_t value = static_cast<uint32_t>(buffer >> (64 - size));
        buffer <<= size;
        count -= static_cast<int>(size);
        if (kSlots.slot[k] != kNoSlot)
            coefficients[kSlots.slot[k]] = static_cast<int16_t>(extend(value, size));
        k++;
    }
    bits.buffer = buffer, bits.count = count, bits.at = at;
    return EighthOutcome::done;
}

} // namespace

void inverse2x2(const int16_t coefficients[kTwoByTwoCoefficients], const int quantisers[kTwoByTwoCoefficients],
                const uint8_t limit[1024], uint8_t *top, uint8_t *bottom)
{
    uint8_t *const out[2] = {top, bottom};
    auto odd = [](int64_t one, int64_t three, int64_t five, int64_t seven) {
        return seven * -5906 + five * 6967 + three * -10426 + one * 29692;
    };
    int work[2][5];
    for (unsigned column = 0; column < 5; column++) {
        const int16_t *in = coefficients + column;
        if ((in[5] | in[10] | in[15] | in[20]) == 0) {
            // No odd rows: the column is its DC term, 4 times, exactly.
            work[0][column] = work[1][column] = in[0] * quantisers[column] * 4;
            continue;
        }
        int z[5];
        for (unsigned row = 0; row < 5; row++)
            z[row] = in[row * 5] * quantisers[row * 5 + column];
        const int64_t even = static_cast<int64_t>(z[0]) * 32768, sum = odd(z[1], z[2], z[3], z[4]);
        work[0][column] = static_cast<int>((even + sum + 4096) >> 13);
        work[1][column] = static_cast<int>((even - sum + 4096) >> 13);
    }
    for (unsigned row = 0; row < 2; row++) {
        const int *w = work[row];
        const int64_t even = static_cast<int64_t>(w[0]) * 32768, sum = odd(w[1], w[2], w[3], w[4]);
        out[row][0] = limit[((even + sum + (int64_t{1} << 19)) >> 20) & 1023];
        out[row][1] = limit[((even - sum + (int64_t{1} << 19)) >> 20) & 1023];
    }
}

namespace {

// One block: its DC difference into difference, its AC codes stepped over.
EighthOutcome decodeBlock(EighthBits &bits, const EighthDcTable &dc, const EighthAcTable &ac, int &difference)
{
    uint64_t buffer = bits.buffer;
    int count = bits.count;
    size_t at = bits.at;
    const EighthOutcome outcome = decodeDc(bits, dc, buffer, count, at, difference);
    if (outcome != EighthOutcome::done)
        return outcome;
    unsigned length, size;
    for (unsigned k = 1; k < 64;) {
        // The lookup wants only the buffer's top bits, which the fill
        // leaves as they are: it need not wait for the fill.
        const uint32_t entry = ac.fast[buffer >> (64 - kAcLookahead)];
        if (!fill(bits, buffer, count, at))
            return EighthOutcome::endedEarly;
        if (entry != 0) {
            // All the symbols the entry holds, unless the block ends
            // before the last of them: then the first alone.
            const bool all = k + (entry >> 12 & 127) < 64;
            const unsigned used = all ? entry & 31 : entry >> 19 & 31;
            buffer <<= used;
            count -= static_cast<int>(used);
            k += all ? entry >> 5 & 127 : entry >> 24;
            continue;
        }
        unsigned symbol;
        if (!slowSymbol(ac.codes, kAcLookahead, buffer, length, symbol))
            return EighthOutcome::badCode;
        size = symbol & 15;
        buffer <<= length + size;
        count -= static_cast<int>(length + size);
        k += acStep(symbol);
    }
    bits.buffer = buffer, bits.count = count, bits.at = at;
    return EighthOutcome::done;
}

// After the data: markers up to the end of the picture, the segments that
// may stand after a scan read as libjpeg reads them, another scan or frame
// refused.
EighthOutcome readToTheEnd(EighthDecoder &decoder)
{
    EighthBits &bits = decoder.bits;
    ProgressiveStart tables{}; // checked, not used: no scan follows
    for (;;) {
        unsigned marker;
        size_t unused;
        if (!nextMarker(bits, marker, unused))
            return unused > kMaxBytesBeforeMarker ? EighthOutcome::noMarker : EighthOutcome::endedEarly;
        if (unused != 0) {
            decoder.fault = {{static_cast<int>(unused), static_cast<int>(marker), 0, 0}};
            return EighthOutcome::extraneousBytes;
        }
        if (marker == 0xD9)
            return EighthOutcome::done;
        const EighthOutcome outcome = readSegment(bits, marker, tables, decoder.fault);
        if (outcome == EighthOutcome::unexpectedMarker)
            decoder.marker = marker;
        if (outcome != EighthOutcome::done)
            return outcome;
    }
}

// Sets up the colour tables as libjpeg's YCbCr to RGB conversion has them:
// 16-bit fixed point, rounded.
void buildColourTables(EighthDecoder &decoder)
{
    constexpr int kScaleBits = 16;
    constexpr int32_t kHalf = int32_t{1} << (kScaleBits - 1);
    constexpr int32_t kCrToRed = 91881, kCbToBlue = 116130, kCrToGreen = 46802, kCbToGreen = 22554;
    for (int i = 0; i < 256; i++) {
        const int32_t x = i - 128;
        decoder.redFromCr[i] = static_cast<int>((kCrToRed * x + kHalf) >> kScaleBits);
        decoder.blueFromCb[i] = static_cast<int>((kCbToBlue * x + kHalf) >> kScaleBits);
        decoder.greenFromCr[i] = -kCrToGreen * x;
        decoder.greenFromCb[i] = -kCbToGreen * x + kHalf;
    }
    // libjpeg's inverse DCT output wraps its value to 10 bits, then limits:
    // 0 to 511 above the middle grey, -512 to -1 below it.
    for (int i = 0; i < 1024; i++) {
        const int value = (i < 512 ? i : i - 1024) + 128;
        decoder.limit[i] = static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
    }
}

uint8_t clampSample(int value)
{
    return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

} // namespace

void giveEighthRows(EighthDecoder &decoder, uint32_t y0, void (*row)(void *, uint32_t, uint8_t *), void *context)
{
    const EighthFrame &frame = decoder.frame;
    for (unsigned r = 0; r < decoder.maxDown && y0 + r < decoder.outHeight; r++) {
        uint8_t *out = decoder.rgb;
        const uint8_t *luma = decoder.blocks[0][r >> decoder.shiftDown[0]];
        if (frame.componentCount == 1) {
            for (uint32_t x = 0; x < decoder.outWidth; x++, out += 3)
                out[0] = out[1] = out[2] = luma[x];
        } else {
            const unsigned ay = decoder.shiftAcross[0], ab = decoder.shiftAcross[1], ar = decoder.shiftAcross[2];
            const uint8_t *cb = decoder.blocks[1][r >> decoder.shiftDown[1]];
            const uint8_t *cr = decoder.blocks[2][r >> decoder.shiftDown[2]];
            for (uint32_t x = 0; x < decoder.outWidth; x++, out += 3) {
                const int y = luma[x >> ay], b = cb[x >> ab], c = cr[x >> ar];
                out[0] = clampSample(y + decoder.redFromCr[c]);
                out[1] = clampSample(y + static_cast<int>((decoder.greenFromCb[b] + decoder.greenFromCr[c]) >> 16));
                out[2] = clampSample(y + decoder.blueFromCb[b]);
            }
        }
        row(context, y0 + r, decoder.rgb);
    }
}

namespace {

// Steps over the restart marker due, which must be the next in turn, and
// starts the DC predictions anew.
EighthOutcome restart(EighthDecoder &decoder, unsigned &number)
{
    unsigned marker;
    size_t unused;
    if (!nextMarker(decoder.bits, marker, unused))
        return unused > kMaxBytesBeforeMarker ? EighthOutcome::noMarker : EighthOutcome::endedEarly;
    if (unused != 0) {
        decoder.fault = {{static_cast<int>(unused), static_cast<int>(marker), 0, 0}};
        return EighthOutcome::extraneousBytes;
    }
    if (marker != 0xD0 + number) {
        decoder.marker = marker;
        decoder.expectedRestart = number;
        return EighthOutcome::wrongRestart;
    }
    number = (number + 1) & 7;
    for (uint32_t &p : decoder.predictor)
        p = 0;
    return EighthOutcome::done;
}

} // namespace

bool startEighth(EighthDecoder &decoder, const EighthFrame &frame)
{
    if (frame.width == 0 || frame.height == 0 || frame.width > 65535 || frame.height > 65535)
        return false;
    if (frame.componentCount != 1 && frame.componentCount != 3)
        return false;
    decoder.frame = frame;
    unsigned maxAcross = 1, maxDown = 1, blocksInMcu = 0;
    bool seen[3] = {false, false, false};
    for (unsigned i = 0; i < frame.componentCount && !frame.progressive; i++) {
        const unsigned c = frame.scanOrder[i];
        if (c >= frame.componentCount || seen[c])
            return false;
        seen[c] = true;
    }
    for (unsigned c = 0; c < frame.componentCount; c++) {
        EighthComponent &component = decoder.frame.components[c];
        // A scan of one component has blocks of one pixel each, whatever
        // its sampling factors say.
        if (frame.componentCount == 1)
            component.across = component.down = 1;
        if (component.across < 1 || component.across > 2 || component.down < 1 || component.down > 2)
            return false;
        maxAcross = component.across > maxAcross ? component.across : maxAcross;
        maxDown = component.down > maxDown ? component.down : maxDown;
        blocksInMcu += component.across * component.down;
        // Components that share a table share its lookups.
        decoder.dcOf[c] = decoder.acOf[c] = c;
        for (unsigned earlier = 0; earlier < c; earlier++) {
            if (frame.components[earlier].dc.counts == component.dc.counts)
                decoder.dcOf[c] = decoder.dcOf[earlier];
            if (frame.components[earlier].ac.counts == component.ac.counts)
                decoder.acOf[c] = decoder.acOf[earlier];
        }
        if (frame.progressive)
            continue;
        if (decoder.dcOf[c] == c && !buildDcTable(decoder.dc[c], component.dc))
            return false;
        if (decoder.acOf[c] == c && !buildAcTable(decoder.ac[c], component.ac))
            return false;
    }
    if (blocksInMcu > 10 && !frame.progressive)
        return false;
    for (unsigned c = 0; c < frame.componentCount; c++) {
        const EighthComponent &component = decoder.frame.components[c];
        // libjpeg scales the inverse DCT of a component sampled at half the
        // largest factor both ways up to 2 x 2; of any other, to 1 x 1.
        decoder.halfBothWays[c] = maxAcross == 2 && maxDown == 2 && component.across == 1 && component.down == 1;
        decoder.shiftAcross[c] = decoder.halfBothWays[c] ? 0 : maxAcross / component.across - 1;
        decoder.shiftDown[c] = decoder.halfBothWays[c] ? 0 : maxDown / component.down - 1;
        for (unsigned slot = 0; slot < kTwoByTwoCoefficients && !frame.progressive; slot++)
            decoder.quantisers[c][slot] = static_cast<int16_t>(component.quantisers[kTwoByTwoPlaces[slot]]);
    }
    decoder.maxAcross = maxAcross, decoder.maxDown = maxDown;
    decoder.outWidth = (frame.width + 7) / 8;
    decoder.outHeight = (frame.height + 7) / 8;
    decoder.mcusAcross = (frame.width + 8 * maxAcross - 1) / (8 * maxAcross);
    decoder.mcuRows = (frame.height + 8 * maxDown - 1) / (8 * maxDown);
    buildColourTables(decoder);
    return true;
}

EighthOutcome decodeEighth(EighthDecoder &decoder, const uint8_t *next, const uint8_t *end, ByteSource &source,
                           void (*row)(void *context, uint32_t y, uint8_t *rgb), void *context)
{
    EighthBits &bits = decoder.bits;
    bits.buffer = 0;
    bits.count = 0;
    bits.at = bits.filled = 0;
    bits.dataEnd = 0;
    bits.marker = 0;
    bits.next = next;
    bits.end = end;
    bits.source = &source;
    decoder.marker = decoder.expectedRestart = 0;
    decoder.fault = EighthFault{};
    const EighthFrame &frame = decoder.frame;
    for (uint32_t &p : decoder.predictor)
        p = 0;
    unsigned restartsToGo = frame.restartInterval, restartNumber = 0;
    for (uint32_t my = 0; my < decoder.mcuRows; my++) {
        for (uint32_t mx = 0; mx < decoder.mcusAcross; mx++) {
            if (frame.restartInterval != 0) {
                if (restartsToGo == 0) {
                    const EighthOutcome outcome = restart(decoder, restartNumber);
                    if (outcome != EighthOutcome::done)
                        return outcome;
                    restartsToGo = frame.restartInterval;
                }
                restartsToGo--;
            }
            for (unsigned i = 0; i < frame.componentCount; i++) {
                const unsigned c = frame.scanOrder[i];
                const EighthComponent &component = frame.components[c];
                // The quantiser is a 16-bit signed multiplier in libjpeg,
                // the coefficient a 16-bit signed value.
                const int quantiser = decoder.quantisers[c][0];
                if (decoder.halfBothWays[c]) {
                    int difference;
                    int16_t coefficients[kTwoByTwoCoefficients];
                    const EighthOutcome outcome = decodeCoefficients(bits, decoder.dc[decoder.dcOf[c]],
                                                                     decoder.ac[decoder.acOf[c]], difference, coefficients);
                    if (outcome != EighthOutcome::done)
                        return outcome;
                    decoder.predictor[c] += static_cast<uint32_t>(difference);
                    coefficients[0] = static_cast<int16_t>(decoder.predictor[c] & 0xFFFF);
                    inverse2x2(coefficients, decoder.quantisers[c], decoder.limit, &decoder.blocks[c][0][2 * mx],
                               &decoder.blocks[c][1][2 * mx]);
                    continue;
                }
                for (unsigned by = 0; by < component.down; by++)
                    for (unsigned bx = 0; bx < component.across; bx++) {
                        int difference;
                        const EighthOutcome outcome = decodeBlock(bits, decoder.dc[decoder.dcOf[c]], decoder.ac[decoder.acOf[c]], difference);
                        if (outcome != EighthOutcome::done)
                            return outcome;
                        const uint32_t sum = decoder.predictor[c] + static_cast<uint32_t>(difference);
                        decoder.predictor[c] = sum;
                        const int coefficient = static_cast<int16_t>(sum & 0xFFFF);
                        const int32_t descaled = (coefficient * quantiser + 4) >> 3;
                        decoder.blocks[c][by][mx * component.across + bx] = decoder.limit[descaled & 1023];
                    }
            }
            if (pastTheData(bits))
                return EighthOutcome::markerInData;
        }
        giveEighthRows(decoder, my * decoder.maxDown, row, context);
    }
    return readToTheEnd(decoder);
}
