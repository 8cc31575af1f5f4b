// The wide vector bodies of the picture modes' float loops, chosen as the
// program runs: a loop's body is written once, inlined into a plain function
// and into one compiled for AVX2 (eight floats a step), and a caller takes
// the AVX2 one where the processor has it. Fused multiply-add stays off in
// both (AVX2 does not bring it), so each lane rounds as the plain body does
// and both give the same bits.
#ifndef RASTIK_PERCEPTION_WIDE_VECTORS_H
#define RASTIK_PERCEPTION_WIDE_VECTORS_H

#define RASTIK_BODY __attribute__((always_inline)) inline

#if defined(__x86_64__) || defined(__i386__)
#define RASTIK_WIDE __attribute__((target("avx2")))

// True where the AVX2 bodies may run.
inline bool wideVectors()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#else
#define RASTIK_WIDE

inline bool wideVectors()
{
    return false;
}
#endif

#endif
