// The byte stream of a block on tape, and its samples.
#include "tape/tape_recording.h"

#include <cmath>

namespace {

void putByte(TapeBytes &tape, uint8_t value) { tape.bytes[tape.count++] = value; }

// Puts an address's two bytes and adds them to the sum.
void putSummedAddress(TapeBytes &tape, uint32_t address)
{
    const uint8_t low = static_cast<uint8_t>(address);
    const uint8_t high = static_cast<uint8_t>(address >> 8);
    putByte(tape, low);
    putByte(tape, high);
    tape.sum = static_cast<uint16_t>(tape.sum + low + high);
}

// The shape of a half of length samples at position (below length): full
// but for its first and last samples, a third. An edge thus goes from -1
// to 1 in three steps, through -1/3 and 1/3, about its crossing of zero:
// the crossing stays where the square's is, and a high-pass swings less
// far after it than after a square's step.
double halfShape(uint32_t position, uint32_t length)
{
    return position == 0 || position + 1 == length ? 1.0 / 3 : 1.0;
}

// The shape of the low stretch at position (below kTapePauseStretch): from a
// third of the level it falls to the full level at its second-to-last sample,
// slowly at first, and its last sample is a third as a half's. Held at the full
// level, its long run of one level would make a two-pole high-pass (sox's
// highpass at 100 to 300 Hz) ring back up across the VZ's threshold near the
// pause's end, where the ROM reads again; falling, the input keeps pulling the
// filtered signal down as it rings.
double pauseShape(uint32_t position)
{
    if (position + 1 == kTapePauseStretch)
        return 1.0 / 3;
    const double x = static_cast<double>(position) / (kTapePauseStretch - 2);
    return 1.0 / 3 + 2.0 / 3 * x * x;
}

// The sample at offset (below kTapeByteSamples) within the samples of value,
// before inversion and level: from -1 to 1.
double byteSample(uint8_t value, uint32_t offset)
{
    const bool one = (value >> (7 - offset / kTapeBitSamples) & 1) != 0;
    const uint32_t t = offset % kTapeBitSamples;
    uint32_t half = kTapeShortHalf, at = t; // the half's length, the position in it, its sign
    bool positive;
    if (t < 2 * kTapeShortHalf || one) { // the short cycle every bit begins with, and a 1's two more
        positive = t / kTapeShortHalf % 2 == 0;
        at = t % kTapeShortHalf;
    } else { // a 0's long cycle
        half = 2 * kTapeShortHalf;
        const uint32_t rest = t - 2 * kTapeShortHalf;
        positive = rest < half;
        at = rest % half;
    }
    const double shape = halfShape(at, half);
    return positive ? shape : -shape;
}

// The sample of level times shape, rounded.
int16_t scaled(int16_t level, double shape)
{
    return static_cast<int16_t>(std::lround(level * shape));
}

void putLittleEndian(uint8_t *at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

void makeTapeBytes(const VzBlock &block, TapeBytes &tape)
{
    tape.count = 0;
    tape.sum = 0;
    for (uint32_t i = 0; i < kTapeLeaderBytes; i++)
        putByte(tape, kTapeLeaderByte);
    for (uint32_t i = 0; i < kTapeSyncBytes; i++)
        putByte(tape, kTapeSyncByte);
    putByte(tape, block.type);
    for (uint32_t i = 0; i < kVzNameSize && block.name[i] != 0; i++)
        putByte(tape, block.name[i]);
    putByte(tape, 0x00);
    tape.beforePause = tape.count;
    // The size is at most kVzAddressSpace - start, so the end fits in 17
    // bits; at the very top of memory its 16 bits are 0000.
    putSummedAddress(tape, block.start);
    putSummedAddress(tape, block.start + block.size);
    for (uint32_t i = 0; i < block.size && i < kVzAddressSpace; i++) {
        putByte(tape, block.data[i]);
        tape.sum = static_cast<uint16_t>(tape.sum + block.data[i]);
    }
    putByte(tape, static_cast<uint8_t>(tape.sum));
    putByte(tape, static_cast<uint8_t>(tape.sum >> 8));
    for (uint32_t i = 0; i < kTapeTrailerBytes; i++)
        putByte(tape, 0x00);
}

int16_t tapeLevel(int decibels)
{
    if (decibels > 0)
        decibels = 0;
    if (decibels < kTapeLowestDecibels)
        decibels = kTapeLowestDecibels;
    // -6 dB is half of full scale to within a sample value.
    if (decibels == kTapeDefaultDecibels)
        return kTapeDefaultLevel;
    return static_cast<int16_t>(std::lround(32767.0 * std::pow(10.0, decibels / 20.0)));
}

uint32_t tapeSampleCount(const TapeBytes &tape, const TapeSignal &signal)
{
    return signal.toneSamples + 2 * kTapeSilenceSamples + tape.count * kTapeByteSamples + kTapePauseSamples;
}

int16_t tapeSample(const TapeBytes &tape, uint32_t index, const TapeSignal &signal)
{
    const int16_t level = signal.inverted ? static_cast<int16_t>(-signal.level) : signal.level;
    if (index < signal.toneSamples) { // short cycles, positive half first
        const double shape = halfShape(index % kTapeShortHalf, kTapeShortHalf);
        return scaled(level, index / kTapeShortHalf % 2 == 0 ? shape : -shape);
    }
    index -= signal.toneSamples;
    if (index < kTapeSilenceSamples)
        return 0;
    uint32_t at = index - kTapeSilenceSamples;
    // The name's 00 byte ends with a long low half; the pause carries it on.
    const uint32_t stretchStart = tape.beforePause * kTapeByteSamples - kTapeLongHalf;
    if (at < stretchStart)
        return scaled(level, byteSample(tape.bytes[at / kTapeByteSamples], at % kTapeByteSamples));
    if (at < stretchStart + kTapePauseStretch)
        return scaled(level, -pauseShape(at - stretchStart));
    at -= stretchStart + kTapePauseStretch;
    const uint32_t byte = tape.beforePause + at / kTapeByteSamples;
    if (byte >= tape.count)
        return 0;
    return scaled(level, byteSample(tape.bytes[byte], at % kTapeByteSamples));
}

void makeWavHeader(uint8_t header[kWavHeaderSize], uint32_t sampleCount)
{
    const uint32_t dataSize = 2 * sampleCount;
    const uint8_t riff[4] = {'R', 'I', 'F', 'F'}, wave[8] = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    const uint8_t data[4] = {'d', 'a', 't', 'a'};
    for (int i = 0; i < 4; i++)
        header[i] = riff[i];
    putLittleEndian(header + 4, 36 + dataSize, 4);
    for (int i = 0; i < 8; i++)
        header[8 + i] = wave[i];
    putLittleEndian(header + 16, 16, 4);                  // fmt chunk size
    putLittleEndian(header + 20, 1, 2);                   // PCM
    putLittleEndian(header + 22, 1, 2);                   // mono
    putLittleEndian(header + 24, kTapeSampleRate, 4);
    putLittleEndian(header + 28, 2 * kTapeSampleRate, 4); // bytes a second
    putLittleEndian(header + 32, 2, 2);                   // bytes a sample
    putLittleEndian(header + 34, 16, 2);                  // bits a sample
    for (int i = 0; i < 4; i++)
        header[36 + i] = data[i];
    putLittleEndian(header + 40, dataSize, 4);
}
