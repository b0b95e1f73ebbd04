// In-place bit reversal in every build: element j lands at rev_m(j), bit for
// bit, at every alignment the builds choose a path by; and every build agrees
// with the generic one in the kernel harness.
#include <gtest/gtest.h>

#include <memory>

#include "tests/fft/fft_test_util.h"
#include "tests/kernels/harness.h"

namespace {

using namespace fft_test;

struct Permutation {
    const char* name;
    std::size_t bytes; // element size
    harness::Isa needs;
    PrimFftBitRevInPlaceFn* fn;
};
const Permutation kPermutations[] = {
    {"64_generic", 8, harness::Isa::None, primFftBitRevInPlace64_Generic},
    {"64_sse", 8, harness::Isa::Sse, primFftBitRevInPlace64_Sse},
    {"64_sse2", 8, harness::Isa::Sse2, primFftBitRevInPlace64_Sse2},
    {"64_sse3", 8, harness::Isa::Sse3, primFftBitRevInPlace64_Sse3},
    {"128_generic", 16, harness::Isa::None, primFftBitRevInPlace128_Generic},
    {"128_sse", 16, harness::Isa::Sse, primFftBitRevInPlace128_Sse},
    {"128_sse2", 16, harness::Isa::Sse2, primFftBitRevInPlace128_Sse2},
    {"128_sse3", 16, harness::Isa::Sse3, primFftBitRevInPlace128_Sse3},
};

struct FreeBlock {
    void operator()(void* p) const { primFree(p); }
};

// Element j as 32-bit words that are all signalling NaNs with payload j + 1,
// so any move through a floating-point register that quiets them shows.
void tag(uint32_t* word, uint32_t j, std::size_t words) {
    for (std::size_t w = 0; w < words; ++w) {
        word[w] = (w % 2 ? 0xff800000u : 0x7f800000u) | ((j + 1) & 0x3fffffu) |
                  (uint32_t(w) << 20 & 0x300000u);
    }
}

TEST(FftPermute, EveryBuildMovesElementJToItsBitReversal) {
    for (const Permutation& perm : kPermutations) {
        if (!harness::processorHas(perm.needs)) {
            continue;
        }
        const std::size_t words = perm.bytes / 4;
        // 16-byte aligned, 8 past it, and (8-byte elements) 4 past it: every
        // path the builds choose by alignment.
        for (std::size_t misalign : {0u, 8u, 4u}) {
            if (misalign == 4 && perm.bytes == 16) {
                continue;
            }
            for (int m = 0; m <= 20; ++m) {
                const uint32_t n = 1u << m;
                std::unique_ptr<int32_t, FreeBlock> swaps(primFftBuildBitRevPairs(m < 2 ? 2 : m));
                std::vector<uint32_t> storage(n * words + 8);
                uint32_t* data = storage.data();
                while (reinterpret_cast<uintptr_t>(data) % 16 != misalign % 16) {
                    ++data;
                }
                for (uint32_t j = 0; j < n; ++j) {
                    tag(data + j * words, j, words);
                }
                perm.fn(data, int32_t(n), swaps.get());
                int failures = 0;
                for (uint32_t j = 0; j < n && failures < 5; ++j) {
                    std::vector<uint32_t> want(words);
                    // rev_m(j) = j below 4 elements: nothing moves.
                    tag(want.data(), rev(j, m), words);
                    if (std::memcmp(data + j * words, want.data(), perm.bytes) != 0) {
                        ++failures;
                        ADD_FAILURE() << perm.name << " m " << m << " misalign " << misalign
                                      << " position " << j;
                    }
                }
                // A second application restores the input.
                perm.fn(data, int32_t(n), swaps.get());
                for (uint32_t j = 0; j < n && failures < 5; ++j) {
                    std::vector<uint32_t> want(words);
                    tag(want.data(), j, words);
                    if (std::memcmp(data + j * words, want.data(), perm.bytes) != 0) {
                        ++failures;
                        ADD_FAILURE() << perm.name << " twice, m " << m << " position " << j;
                    }
                }
            }
        }
    }
}

// The harness check: random and extreme words, several sizes and alignments,
// the whole buffer and its guard bands compared with the generic build.
template <std::size_t Bytes> void checkPermutation(harness::Check<PrimFftBitRevInPlaceFn>& c) {
    constexpr std::size_t words = Bytes / 4;
    for (harness::Pattern p : harness::kPatterns) {
        for (int m : {0, 1, 2, 3, 4, 5, 8, 11}) {
            for (std::size_t misalign : {0u, 4u, 8u}) {
                if (misalign == 4 && Bytes == 16) {
                    continue;
                }
                const std::size_t n = std::size_t(1) << m;
                std::unique_ptr<int32_t, FreeBlock> swaps(primFftBuildBitRevPairs(m < 2 ? 2 : m));
                harness::Guarded<uint32_t> want(n * words, misalign), got(n * words, misalign);
                harness::fill(c.rng(), want.data(), n * words, 0u, 0xffffffffu, p);
                got.copyFrom(want);
                c.ref()(want.data(), int32_t(n), swaps.get());
                c.build()(got.data(), int32_t(n), swaps.get());
                c.expectSame("n" + std::to_string(n) + "_a" + std::to_string(misalign), want, got);
            }
        }
    }
}

harness::Slot<PrimFftBitRevInPlaceFn>
    bitRev64("primFftBitRevInPlace64", primFftBitRevInPlace64_Generic,
             {{"sse", harness::Isa::Sse, PRIM_LEVEL_SSE, primFftBitRevInPlace64_Sse},
              {"sse2", harness::Isa::Sse2, PRIM_LEVEL_SSE2, primFftBitRevInPlace64_Sse2},
              {"sse3", harness::Isa::Sse3, PRIM_LEVEL_SSE3, primFftBitRevInPlace64_Sse3}},
             checkPermutation<8>);
harness::Slot<PrimFftBitRevInPlaceFn>
    bitRev128("primFftBitRevInPlace128", primFftBitRevInPlace128_Generic,
              {{"sse", harness::Isa::Sse, PRIM_LEVEL_SSE, primFftBitRevInPlace128_Sse},
               {"sse2", harness::Isa::Sse2, PRIM_LEVEL_SSE2, primFftBitRevInPlace128_Sse2},
               {"sse3", harness::Isa::Sse3, PRIM_LEVEL_SSE3, primFftBitRevInPlace128_Sse3}},
              checkPermutation<16>);

} // namespace
