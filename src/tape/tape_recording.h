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
// samples (272 us; the ROM reads 250 to 290 us). Half a second of silence
// stands before and after the recording.
#ifndef RASTIK_TAPE_TAPE_RECORDING_H
#define RASTIK_TAPE_TAPE_RECORDING_H

#include "vz/vz_block.h"

#include <cstdint>

constexpr uint32_t kTapeSampleRate = 44100;
constexpr uint32_t kTapeShortHalf = 12;                     // samples
constexpr uint32_t kTapeBitSamples = 6 * kTapeShortHalf;    // 1 and 0 alike
constexpr uint32_t kTapeByteSamples = 8 * kTapeBitSamples;
constexpr uint32_t kTapePauseSamples = 132;                 // 3 ms
constexpr uint32_t kTapeSilenceSamples = kTapeSampleRate / 2;
constexpr int16_t kTapeLevel = 24576;                       // three quarters of full scale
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

// The number of samples of the whole recording, silence included.
uint32_t tapeSampleCount(const TapeBytes &tape);

// The recording's sample at index (below tapeSampleCount): 0 in the
// silence, else plus or minus kTapeLevel; inverted swaps the two.
int16_t tapeSample(const TapeBytes &tape, uint32_t index, bool inverted);

// The 44-byte header of a WAV file (PCM, mono, 16 bits, kTapeSampleRate) of
// sampleCount samples.
void makeWavHeader(uint8_t header[kWavHeaderSize], uint32_t sampleCount);

#endif
