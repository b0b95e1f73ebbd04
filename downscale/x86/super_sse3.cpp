// SSE3 build of the area-average downscale: the column-sum row loops, the kernels and the entry.
// The code is the SSE2 build's under this build's names, loading unaligned rows with lddqu and
// adding neighbouring lanes with the horizontal add; every result is the SSE2 build's bit for bit
// (the lane sums it forms are the SSE2 build's single-precision sums of two cells). The
// fractional-mode work row comes from this build's own allocator.
#include <pmmintrin.h>

#include "downscale/x86/super_colsum.h"
#include "kernels/prim_alloc.h"

namespace {

struct Sse3 {
    static __m128i loadu(const void* p) { return _mm_lddqu_si128(static_cast<const __m128i*>(p)); }
    static __m128 pairSums(__m128 a, __m128 b) { return _mm_hadd_ps(a, b); }
};

} // namespace

PRIM_SUPER_DEFINE_COLSUM_BUILD(_Sse3, primMalloc32_Sse3, Sse3)
