// Motion compensation with residual add, SSE3 level, 16x16: the SSE2 level's kernels in copies
// and a table of their own, loading unaligned rows with lddqu.
#include <pmmintrin.h>

#include "kernels/families/x86/mcadd_ops_xmm.h"
#include "kernels/families/x86/mcadd_vector.h"

namespace {

struct Lddqu {
    static __m128i loadu(const uint8_t* p) {
        return _mm_lddqu_si128(reinterpret_cast<const __m128i*>(p));
    }
};

} // namespace

constinit const PrimMcAdd16x16Table primMcAdd16x16Table_Sse3 =
    mcaddvec::makeTable16x16<XmmOps<Lddqu>, 4, true>();
