// The walk of a bit-reversal swap list and its plain element moves, shared by
// the permutation builds. Each including file gets its own copy (internal
// linkage), so no instruction-set build shares code with another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The element exchanges of one list pair a = 2k, b = 2r (quad) and of one
// self-reversed a = 2k or a = 0 (single), made by Move's swap(i, j).
template <typename Move> struct ElementSwaps {
    Move move;
    void quad(int32_t a, int32_t b, int32_t h) const {
        move.swap(a, b);
        move.swap(a + 1, h + b);
        move.swap(h + a, b + 1);
        move.swap(h + a + 1, h + b + 1);
    }
    void single(int32_t a, int32_t h) const { move.swap(a + 1, h + a); }
};

// Moves elements of Bytes bytes as whole units with plain byte copies.
template <std::size_t Bytes> struct UnitMove {
    unsigned char* x;
    void swap(int32_t i, int32_t j) const {
        unsigned char t[Bytes];
        std::memcpy(t, x + std::size_t(i) * Bytes, Bytes);
        std::memcpy(x + std::size_t(i) * Bytes, x + std::size_t(j) * Bytes, Bytes);
        std::memcpy(x + std::size_t(j) * Bytes, t, Bytes);
    }
};

// Moves 8-byte elements as two 4-byte halves, for data not 8-byte aligned.
struct HalvesMove64 {
    unsigned char* x;
    void swap(int32_t i, int32_t j) const {
        for (std::size_t f = 0; f < 8; f += 4) {
            int32_t a, b;
            std::memcpy(&a, x + std::size_t(i) * 8 + f, 4);
            std::memcpy(&b, x + std::size_t(j) * 8 + f, 4);
            std::memcpy(x + std::size_t(i) * 8 + f, &b, 4);
            std::memcpy(x + std::size_t(j) * 8 + f, &a, 4);
        }
    }
};

} // namespace
