// What the FFT tests share: the builds, the heap watchers, and references
// for the tables computed independently of the builders.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "fft/fft_tables.h"
#include "kernels/prim_alloc.h"
#include "kernels/prim_heap.h"

namespace fft_test {

struct Build {
    const char* name;
    PrimFftFamily family;
    PrimCpuLevel level;
};
inline const Build kBuilds[] = {
    {"split_generic", PrimFftFamily::Split64f, PRIM_LEVEL_GENERIC},
    {"split_sse", PrimFftFamily::Split64f, PRIM_LEVEL_SSE},
    {"split_sse2", PrimFftFamily::Split64f, PRIM_LEVEL_SSE2},
    {"split_sse3", PrimFftFamily::Split64f, PRIM_LEVEL_SSE3},
    {"single_generic", PrimFftFamily::C32f, PRIM_LEVEL_GENERIC},
    {"single_sse", PrimFftFamily::C32f, PRIM_LEVEL_SSE},
    {"single_sse2", PrimFftFamily::C32f, PRIM_LEVEL_SSE2},
    {"single_sse3", PrimFftFamily::C32f, PRIM_LEVEL_SSE3},
};

inline uint32_t rev(uint32_t v, int bits) {
    uint32_t r = 0;
    for (int i = 0; i < bits; ++i) {
        r |= ((v >> i) & 1u) << (bits - 1 - i);
    }
    return r;
}

template <typename T> uint64_t bitsOf(T v) {
    if constexpr (sizeof(T) == 8) {
        uint64_t b;
        std::memcpy(&b, &v, 8);
        return b;
    } else {
        uint32_t b;
        std::memcpy(&b, &v, 4);
        return b;
    }
}

// FNV-1a over the bytes of a range, continuing from h: the digests that pin
// each build's output bits.
inline constexpr uint64_t kFnvStart = 0xcbf29ce484222325ull;
inline uint64_t fnv(uint64_t h, const void* p, std::size_t bytes) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < bytes; ++i) {
        h = (h ^ b[i]) * 0x100000001b3ull;
    }
    return h;
}

// Heap blocks still held among those the recorder saw handed out.
inline std::size_t liveBlocks(const PrimHeapRecorder& heap) {
    std::multiset<void*> live;
    for (const auto& r : heap.requests) {
        if (r.result) {
            live.insert(r.result);
        }
    }
    for (const auto& r : heap.releases) {
        auto it = live.find(r.block);
        if (it != live.end()) {
            live.erase(it);
        }
    }
    return live.size();
}

// Every failed allocation of an init of build b gives PRIM_STS_NO_MEMORY,
// leaves nothing allocated and out untouched; orders above maxOrder take the
// record only. make(b, order, flag) is the successful init whose requests are
// failed one by one.
template <typename Spec, typename Entry, typename Make>
void expectFailedInitsLeaveNothing(const Entry& b, std::initializer_list<int> orders, int maxOrder,
                                   Make make) {
    for (int order : orders) {
        std::size_t requests = 0;
        {
            PrimHeapRecorder heap;
            auto ok = make(b, order, PRIM_FFT_SCALE_INV);
            requests = heap.requests.size();
        }
        for (std::size_t k = 0; k < requests; ++k) {
            PrimHeapRecorder heap;
            heap.failRequest(long(k));
            Spec* out = reinterpret_cast<Spec*>(&heap);
            EXPECT_EQ(b.init(&out, order, PRIM_FFT_SCALE_INV, 0), PRIM_STS_NO_MEMORY)
                << b.name << " order " << order << " request " << k;
            EXPECT_EQ(out, reinterpret_cast<Spec*>(&heap));
            EXPECT_EQ(liveBlocks(heap), 0u);
        }
    }
    for (int order = maxOrder + 1; order <= 30; ++order) {
        PrimHeapRecorder heap;
        Spec* out = nullptr;
        EXPECT_EQ(b.init(&out, order, PRIM_FFT_SCALE_NONE, 0), PRIM_STS_NO_MEMORY);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(heap.requests.size(), 1u) << "only the record";
        EXPECT_EQ(liveBlocks(heap), 0u);
    }
}

// Fills every block it hands out with a byte pattern, so a test can see
// which bytes a builder left unwritten.
class PatternHeap final : public PrimHeapHook {
  public:
    static constexpr unsigned char kByte = 0xa7;
    PatternHeap() : previous_(primSetHeapHook(this)) {}
    ~PatternHeap() { primSetHeapHook(previous_); }
    void* allocate(std::size_t bytes, PrimHeapSource) override {
        void* p = std::malloc(bytes);
        if (p) {
            std::memset(p, kByte, bytes);
        }
        return p;
    }
    void release(void* block, PrimHeapSource) override { std::free(block); }

  private:
    PrimHeapHook* previous_;
};

inline bool untouched(const void* p, std::size_t bytes) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < bytes; ++i) {
        if (b[i] != PatternHeap::kByte) {
            return false;
        }
    }
    return true;
}

inline constexpr long double kTwoPiL = 6.283185307179586476925286766559005768L;

// sin(2 pi k / c) for c divisible by 4, with the angle folded into
// [-pi/2, pi/2] in integers first, so the long-double evaluation never
// subtracts nearly equal values (exact 0 and +-1 at the quarter points).
inline long double refSin(int64_t k, int64_t c) {
    k %= c;
    if (k > c / 2) {
        k -= c;
    }
    if (k > c / 4) {
        k = c / 2 - k;
    } else if (k < -c / 4) {
        k = -c / 2 - k;
    }
    if (k == 0) {
        return 0;
    }
    if (4 * k == c || 4 * k == -c) {
        return k > 0 ? 1 : -1;
    }
    return sinl(kTwoPiL * static_cast<long double>(k) / static_cast<long double>(c));
}
inline long double refCos(int64_t e, int64_t c) {
    return refSin(c / 4 - e % c + c, c);
}

// True when got is within ulps units in the last place of T around ref.
template <typename T> bool withinUlps(T got, long double ref, int ulps) {
    if (ref == 0) {
        return got == 0;
    }
    const T r = static_cast<T>(ref);
    const T spacing = std::nextafter(std::fabs(r), T(INFINITY)) - std::fabs(r);
    return fabsl(static_cast<long double>(got) - ref) <= static_cast<long double>(ulps) * spacing;
}

// One complex twiddle as the tables hold it.
template <typename T> struct Cx {
    T re;
    T im;
};

// Reader of a sine table at the stride for size 2^i, and the signed copies
// each table kind is defined by.
template <typename T> struct Sine {
    const T* table;
    int32_t order;
    T at(int32_t i, int64_t k) const { return table[k << (order - i)]; }
};

// W_c^e by the general quadrant rule (level block tables).
template <typename T> Cx<T> quadrantRule(const Sine<T>& S, int32_t i, int64_t e) {
    const int64_t n = (int64_t(1) << i) / 4;
    if (e < n) {
        return {S.at(i, n - e), -S.at(i, e)};
    }
    if (e < 2 * n) {
        return {-S.at(i, e - n), -S.at(i, 2 * n - e)};
    }
    if (e < 3 * n) {
        return {-S.at(i, 3 * n - e), S.at(i, e - 2 * n)};
    }
    return {S.at(i, e - 3 * n), S.at(i, 4 * n - e)};
}

// W_c^(pj) of a radix-4 stage (stage and triple tables).
template <typename T> Cx<T> stageRule(const Sine<T>& S, int32_t i, int64_t j, int p) {
    const int64_t n = (int64_t(1) << i) / 4;
    const int64_t e = p * j;
    if (e <= n) {
        return {S.at(i, n - e), -S.at(i, e)};
    }
    if (e <= 2 * n) {
        return {-S.at(i, e - n), -S.at(i, 2 * n - e)};
    }
    return {-S.at(i, 3 * n - e), S.at(i, e - 2 * n)};
}

} // namespace fft_test
