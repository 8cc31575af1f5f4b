// The wide vector bodies of the picture modes' float loops, chosen as the
// program runs: a loop's body is written once, inlined into a plain function
// and into one compiled for AVX2 (eight floats a step), and a caller takes
// the AVX2 one where the processor has it. Fused multiply-add stays off in
// both (AVX2 does not bring it), so each lane rounds as the plain body does
// and both give the same bits.
#ifndef RASTIK_PERCEPTION_WIDE_VECTORS_H
#define RASTIK_PERCEPTION_WIDE_VECTORS_H

#include <cstdint>

#define RASTIK_BODY __attribute__((always_inline)) inline

// Which bodies a call runs: the plain ones, or the AVX2 ones (only where the
// processor has AVX2).
enum class VectorBody : uint8_t { plain, avx2 };

#if defined(__x86_64__) || defined(__i386__)
#define RASTIK_WIDE __attribute__((target("avx2")))

// The fastest bodies the processor runs.
inline VectorBody fastestVectorBody()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? VectorBody::avx2 : VectorBody::plain;
}
#else
#define RASTIK_WIDE

inline VectorBody fastestVectorBody()
{
    return VectorBody::plain;
}
#endif

// True where the AVX2 bodies may run.
inline bool wideVectors()
{
    return fastestVectorBody() == VectorBody::avx2;
}

#endif
