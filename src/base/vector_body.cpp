// The processor asked which bodies it runs.
#include "base/vector_body.h"

#include <cstring>

// Asks the processor for the widest level first, so the first hit is the fastest; builds for other
// than x86 get plain.
VectorBody fastestVectorBody()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return VectorBody::avx2;
    if (__builtin_cpu_supports("ssse3"))
        return VectorBody::ssse3;
    if (__builtin_cpu_supports("sse2"))
        return VectorBody::sse2;
#endif
    return VectorBody::plain;
}

VectorBody chosenVectorBody(const char *wish)
{
    // The null test comes first because strcmp needs a string; "Plain" does not match.
    if (wish != nullptr && std::strcmp(wish, "plain") == 0)
        return VectorBody::plain;
    return fastestVectorBody();
}
