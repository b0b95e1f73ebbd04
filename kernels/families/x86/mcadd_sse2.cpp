// Motion compensation with residual add, SSE2 level, 16x16: one row per 128-bit register, with
// aligned loads and stores in the variants whose data is aligned.
#include <emmintrin.h>

#include "kernels/families/x86/mcadd_ops_xmm.h"
#include "kernels/families/x86/mcadd_vector.h"

namespace {

struct Loadu {
    static __m128i loadu(const uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
};

} // namespace

constinit const PrimMcAdd16x16Table primMcAdd16x16Table_Sse2 =
    mcaddvec::makeTable16x16<XmmOps<Loadu>, 3, true>();
