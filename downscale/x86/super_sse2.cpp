// SSE2 build of the area-average downscale: the column-sum row loops, the vector kernels and the
// entry; and the plain kernels of the same arithmetic as a build of their own, the model the
// vector kernels are held to.
#include <emmintrin.h>

#include "downscale/x86/super_colsum.h"
#include "kernels/prim_alloc.h"

namespace {

struct Sse2 {
    static __m128i loadu(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    // (a0 + a1, a2 + a3, b0 + b1, b2 + b3): the even lanes and the odd lanes, added.
    static __m128 pairSums(__m128 a, __m128 b) {
        return _mm_add_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)),
                          _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    }
};

} // namespace

PRIM_SUPER_DEFINE_COLSUM_BUILD(_Sse2, primMalloc32, Sse2)
PRIM_SUPER_DEFINE_BUILD(ColSumPolicy, _Sse2Model, spanOfWidth, primMalloc32)
