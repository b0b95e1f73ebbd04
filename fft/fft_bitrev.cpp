// Generic in-place bit reversal: elements moved as whole units with plain
// byte copies, so no value is ever interpreted (NaN payloads stay).
#include <cstring>

#include "fft/fft_bitrev_walk.h"
#include "fft/fft_tables.h"

namespace {

template <std::size_t Bytes> struct UnitSwap {
    unsigned char* x;
    void swap(int32_t i, int32_t j) const {
        unsigned char t[Bytes];
        std::memcpy(t, x + std::size_t(i) * Bytes, Bytes);
        std::memcpy(x + std::size_t(i) * Bytes, x + std::size_t(j) * Bytes, Bytes);
        std::memcpy(x + std::size_t(j) * Bytes, t, Bytes);
    }
    // A list pair a = 2k, b = 2r.
    void quad(int32_t a, int32_t b, int32_t h) const {
        swap(a, b);
        swap(a + 1, h + b);
        swap(h + a, b + 1);
        swap(h + a + 1, h + b + 1);
    }
    // A self-reversed a = 2k (and a = 0).
    void single(int32_t a, int32_t h) const { swap(a + 1, h + a); }
};

} // namespace

void primFftBitRevInPlace64_Generic(void* data, int32_t n, const int32_t* swaps) {
    bitRevWalk(n, swaps, UnitSwap<8>{static_cast<unsigned char*>(data)});
}

void primFftBitRevInPlace128_Generic(void* data, int32_t n, const int32_t* swaps) {
    bitRevWalk(n, swaps, UnitSwap<16>{static_cast<unsigned char*>(data)});
}
