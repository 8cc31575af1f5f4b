// Which vector bodies a run's loops take. Every loop that has a vector form
// has a plain one beside it that gives the same bytes, and a run chooses
// once, at its start, which of them it takes: the fastest the processor
// has, or the plain ones everywhere (the programs take RASTIK_VECTORS=plain
// for that). The choice is carried down in the records the run owns (the
// row stream, the BMP decoder, the picture modes' workspace); nothing below
// the programs asks the processor again.
//
// A loop with a body of some level runs it when the choice is at that
// level or above: the SSE2 sums of the row stream from sse2 up, the SSSE3
// shuffles of the BMP decoder from ssse3 up, the AVX2 float loops of the
// picture modes at avx2 only.
#ifndef RASTIK_BASE_VECTOR_BODY_H
#define RASTIK_BASE_VECTOR_BODY_H

#include <cstdint>

enum class VectorBody : uint8_t { plain, sse2, ssse3, avx2 };

// True when a run that chose chosen takes the bodies of level.
inline bool takesBody(VectorBody chosen, VectorBody level)
{
    return chosen >= level;
}

// The fastest bodies the processor runs.
VectorBody fastestVectorBody();

// The bodies a run takes when asked for wish (the value of RASTIK_VECTORS,
// or nullptr when it is not set): "plain" gives the plain bodies, anything
// else the fastest.
VectorBody chosenVectorBody(const char *wish);

// A loop's body written once is inlined into the plain function and into
// one compiled for AVX2 (RASTIK_WIDE). Fused multiply-add stays off in both
// (AVX2 does not bring it), so each lane rounds as the plain body does and
// both give the same bits.
#define RASTIK_BODY __attribute__((always_inline)) inline
#if defined(__x86_64__) || defined(__i386__)
#define RASTIK_WIDE __attribute__((target("avx2")))
#else
#define RASTIK_WIDE
#endif

#endif
