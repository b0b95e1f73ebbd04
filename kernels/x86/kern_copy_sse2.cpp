// SSE2 block copy: 64-byte blocks of aligned 16-byte moves.
#include "kernels/kern_copy.h"

#include <emmintrin.h>

#include <cstring>

namespace {

constexpr int32_t kBlockBytes = 64;

// Byte-wise moves with no alignment demand: 23 bytes go as five words and three bytes. A zero or
// negative count copies nothing.
void copyWordsThenBytes(unsigned char* d, const unsigned char* s, int32_t count) {
    int32_t words = count / 4;
    for (int32_t i = 0; i < words; ++i, d += 4, s += 4) {
        std::memcpy(d, s, 4);
    }
    for (int32_t i = 0; i < count % 4; ++i) {
        *d++ = *s++;
    }
}

} // namespace

int32_t kernCopyAligned_Sse2(void* dst, const void* src, int32_t count) {
    auto* d = static_cast<unsigned char*>(dst);
    const auto* s = static_cast<const unsigned char*>(src);
    // A count of exactly 64 also ends here, so the pointers need 16-byte alignment only from 65
    // bytes up.
    if (count <= kBlockBytes) {
        copyWordsThenBytes(d, s, count);
        return count;
    }
    // The aligned loads and stores fault on a pointer that is not a multiple of 16, so both dst
    // and src must be aligned.
    for (int32_t n = count / kBlockBytes; n > 0; --n, d += kBlockBytes, s += kBlockBytes) {
        __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(s));
        __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(s + 16));
        __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(s + 32));
        __m128i e = _mm_load_si128(reinterpret_cast<const __m128i*>(s + 48));
        _mm_store_si128(reinterpret_cast<__m128i*>(d), a);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + 16), b);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + 32), c);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + 48), e);
    }
    // Both pointers already stand past the whole blocks: for 200 bytes, three blocks leave 8 to
    // copy here.
    for (int32_t i = 0; i < count % kBlockBytes; ++i) {
        *d++ = *s++;
    }
    return count;
}
