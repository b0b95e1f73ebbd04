// Split-double FFT, SSE build: scalar, its single pass on the column-pass plan,
// prefetch hints in the radix-2 combination.
#include <xmmintrin.h>

#include "fft/fft_split64f_body.h"

namespace {
// Non-temporal prefetch hints for the radix-2 combination.
struct SplitSsePasses {
    static void prefetch(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_NTA); }
};
} // namespace

ZOLVANE_FFT_SPLIT64F_DEFINE(_Sse, PRIM_LEVEL_SSE, SplitSsePasses)

void primFftBitRevCopySplit64f_Sse(const void* src, void* dst, int32_t n, const int32_t* swaps) {
    bitRevCopy(src, dst, n, swaps);
}
void primFftBitRevInPlaceSplit64f_Sse(double* data, int32_t n, const int32_t* swaps) {
    Build_Sse::bitRevInPlace(data, n, swaps);
}
void primFftRadix4PassSplit64f_Sse(double* re, double* im, int32_t n, const double* table) {
    Build_Sse::pass(re, im, n, table, nullptr);
}
