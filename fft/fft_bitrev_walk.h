// The walk of a bit-reversal swap list, shared by the permutation builds. Each
// including file gets its own copy (internal linkage), so no instruction-set
// build shares code with another.
#pragma once

#include <cstdint>

namespace {

// Calls swap(i, j) for every element exchange that reverses the bits of the
// indices of n = 2^m elements, given the swap list of order m. Every list pair
// (2k, 2r after halving) and every self-reversed value exchange disjoint
// elements, four and one at a time; n < 4 needs nothing.
template <typename Swap> inline void bitRevWalk(int32_t n, const int32_t* swaps, Swap swap) {
    if (n < 4) {
        return;
    }
    const int32_t h = n / 2;
    const int32_t* p = swaps;
    for (; *p != 0; p += 2) {
        const int32_t a = p[0] / 2;
        const int32_t b = p[1] / 2;
        swap.quad(a, b, h);
    }
    swap.single(0, h);
    for (++p; *p != 0; ++p) {
        swap.single(*p / 2, h);
    }
}

} // namespace
