// A snapshot's block as a recording that the VZ's ROM loads from tape (CRUN,
// CLOAD): the byte stream, then its samples, 44,100 a second, 16-bit mono.
//
// The byte stream:
//   255 x 80  leader
//     5 x FE  sync (the ROM checks four of them and drops the fifth)
//   type      F1 machine code, F0 BASIC
//   name      the name field up to its first 00, at most 16 characters
//   00        end of the name
//             a pause of 3 ms with the output low
//   start     low byte, high byte
//   end       one past the last data byte, low byte, high byte
//   data
//   sum       16 bits: the four address bytes and every data byte added up,
//             low byte, high byte
//  20 x 00    trailer
//
// Every bit, most significant first, begins with one short cycle (a
// positive half, then a negative half); a 1 adds two more short cycles, a 0
// one long cycle, whose halves are twice as long. A short half is 12
// samples (272 us; the ROM reads 252 to 289 us). Half a second of silence
// stands before and after the recording; a leading tone of short cycles,
// when asked for, before that.
//
// The level: the peak at -6 dBFS by default. A high-pass (a phone's or a
// sound card's output) turns each edge of a square wave into a step that
// decays: after a steady half the next edge swings up to twice the level,
// so a full-scale square clips there and the VZ misreads it. At half of
// full scale, with each edge taken in three steps (-1, -1/3, 1/3, 1: the
// first and last sample of every half at a third of the level), it stays
// below full scale (sox's highpass at 100 to 1000 Hz: peaks up to 0.97).
// The pause after the name carries on the long low half before it: 156
// samples that read low. In the emulated VZ a pulse of 6 samples breaks the
// load in the stretch's first 14 samples (the ROM still reads the bit) and,
// at most places, from 76 samples on, its last 1.8 ms (the ROM reads the
// tape again), but not in between. So a high-pass must not swing
// the stretch up: a silent pause swings up after the step into it, and one
// held at the level makes sox's two-pole highpass (100, 150 Hz) ring back
// up across the VZ's threshold there. It falls instead, from a third of the
// level to the full level at its end, slowly at first (a parabola), and the
// filtered signal stays low (sox's highpass at 50 to 500 Hz, two-pole and
// one-pole).
//
// The VZ reads the tape by level, above a threshold that in the emulated
// VZ lies between -28 and -27 dBFS: a recording whose peak is lower does
// not load, whatever its shape. The default's peak stands 21 dB above it.
//
// The timing: a short half of 12 samples, 272 us. In the emulated VZ the
// ROM reads a recording whose short halves are from about 252 to 289 us
// (sped up or slowed down: 1.08 to 0.94 times as fast): 272 us is near the
// middle, so a deck may run 6 % fast or slow. The ROM's own CSAVE writes
// about 289 us, at the slow end. 11 or 13 samples (249, 295 us) would be
// outside.
#ifndef RASTIK_TAPE_TAPE_RECORDING_H
#define RASTIK_TAPE_TAPE_RECORDING_H

#include "vz/vz_block.h"

#include <cstdint>

constexpr uint32_t kTapeSampleRate = 44100;
constexpr uint32_t kTapeShortHalf = 12;                     // samples
constexpr uint32_t kTapeBitSamples = 6 * kTapeShortHalf;    // 1 and 0 alike
constexpr uint32_t kTapeByteSamples = 8 * kTapeBitSamples;
constexpr uint32_t kTapeLongHalf = 2 * kTapeShortHalf;
constexpr uint32_t kTapePauseSamples = 132;                 // 3 ms
constexpr uint32_t kTapePauseStretch = kTapeLongHalf + kTapePauseSamples; // low, the pause and the half before it
constexpr uint32_t kTapeSilenceSamples = kTapeSampleRate / 2;
constexpr int16_t kTapeDefaultLevel = 16384;                // half of full scale, -6 dBFS
constexpr int kTapeDefaultDecibels = -6;
constexpr int kTapeLowestDecibels = -40;                    // -g's range: -40 to 0 dBFS
constexpr uint32_t kTapeLongestTone = 60;                   // seconds
constexpr uint32_t kTapeLeaderBytes = 255;
constexpr uint8_t kTapeLeaderByte = 0x80;
constexpr uint32_t kTapeSyncBytes = 5;
constexpr uint8_t kTapeSyncByte = 0xFE;
constexpr uint32_t kTapeTrailerBytes = 20;
constexpr uint32_t kTapeMaxBytes = kTapeLeaderBytes + kTapeSyncBytes + 1 + kVzNameSize + 1 + 4 +
                                   kVzAddressSpace + 2 + kTapeTrailerBytes;
constexpr uint32_t kWavHeaderSize = 44;

struct TapeBytes {
    uint8_t bytes[kTapeMaxBytes];
    uint32_t count;
    uint32_t beforePause; // the bytes up to the name's 00; the pause follows them
    uint16_t sum;
};

// The byte stream of block.
void makeTapeBytes(const VzBlock &block, TapeBytes &tape);

// How the recording sounds.
struct TapeSignal {
    int16_t level;          // the peak, 1 to 32767
    bool inverted;          // the polarity swapped
    uint32_t toneSamples;   // the leading tone's, 0 for none
};

// The peak of a level in dBFS (-40 to 0): 32767 times 10 to the power of
// decibels / 20, rounded; -6 gives kTapeDefaultLevel.
int16_t tapeLevel(int decibels);

// The default signal: -6 dBFS, not inverted, no tone.
constexpr TapeSignal kTapeDefaultSignal = {kTapeDefaultLevel, false, 0};

// The number of samples of the whole recording, tone and silence included.
uint32_t tapeSampleCount(const TapeBytes &tape, const TapeSignal &signal);

// The recording's sample at index (below tapeSampleCount): 0 in the
// silence, else plus or minus signal.level, or a third of it at a half's
// first and last sample (the other way round inverted); the pause and the
// half before it one low half, falling from a third to the full level.
int16_t tapeSample(const TapeBytes &tape, uint32_t index, const TapeSignal &signal);

// The 44-byte header of a WAV file (PCM, mono, 16 bits, kTapeSampleRate) of
// sampleCount samples.
void makeWavHeader(uint8_t header[kWavHeaderSize], uint32_t sampleCount);

#endif
