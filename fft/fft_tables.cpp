// Sine tables, bit-reversal lists and the twiddle tables built from them.
#include "fft/fft_tables.h"

#include <cmath>

#include "fft/fft_table_alloc.h"

namespace {

// The double constant as stored; the tables divide it by N in long double.
constexpr double kTwoPi = 6.283185307179586;

// Orders 0 and 1 give 0 by integer division (2 / 4), and the builders below test for that with q <
// 1.
int64_t quarterOf(int32_t order) {
    return (int64_t(1) << order) / 4;
}

template <typename T> T* buildSine(int32_t order) {
    const int64_t n = int64_t(1) << order;
    const int64_t q = n / 4;
    T* s = static_cast<T*>(primFftAllocTable((q + 1) * int64_t(sizeof(T))));
    if (!s) {
        return nullptr;
    }
    const long double x = static_cast<long double>(kTwoPi) / static_cast<long double>(n);
    // Order 5 has n = 32 and q = 8: k = 0..4 take the sine, k = 5..8 the cosine of 3x down to 0,
    // so the last entry is exactly 1. At order 0 or 1 only k = 0 runs and stores 0.
    for (int64_t k = 0; k <= q; ++k) {
        // Sines up to N/8, cosines of the complement above, so every entry is
        // evaluated near zero where the functions are most accurate.
        long double v = k <= n / 8 ? sinl(static_cast<long double>(k) * x)
                                   : cosl(static_cast<long double>(q - k) * x);
        s[k] = static_cast<T>(v);
    }
    return s;
}

// Reads S(k) = sin(2 pi k / c) of size c = 2^i from a table of order s.
template <typename T> struct SineReader {
    const T* table;
    int64_t stride;
    // Needs sineOrder >= i, since a negative shift count is undefined. With a table of order 10
    // and i = 4 the stride is 64, and S(4) reads table[256], its last entry.
    SineReader(const T* t, int32_t sineOrder, int32_t i)
        : table(t), stride(int64_t(1) << (sineOrder - i)) {}
    T operator()(int64_t k) const { return table[k * stride]; }
};

template <typename T> struct Cx {
    T re;
    T im;
};

// W_c^(p j) of a radix-4 stage with n = c/4, p = 1, 2, 3; the first form holds
// while p j <= n, so W^(2n) reads (S(0), -S(n)).
template <typename T> Cx<T> stagePower(const SineReader<T>& S, int64_t n, int64_t j, int p) {
    // The exponent runs from 0 to 3n, and each form below folds one quarter turn back into the
    // table range 0..n. For n = 4, j = 3, p = 3, e is 9 and the last form gives (-S(3), S(1)),
    // which is W_16^9.
    const int64_t e = p * j;
    if (e <= n) {
        return {S(n - e), -S(e)};
    }
    if (e <= 2 * n) {
        return {-S(e - n), -S(2 * n - e)};
    }
    return {-S(3 * n - e), S(e - 2 * n)};
}

// Both sets of lists walk k = 1..Q-1 with r = rev_(m-2)(k) kept incrementally.
template <typename Visit> void walkReversed(int64_t q, Visit visit) {
    // Adds one to a bit-reversed counter: the carry starts at the top bit, clears set bits
    // downwards and sets the first clear one. For q = 8, r runs 4, 2, 6, 1, 5, 3, 7. Stopping at k
    // < q matters, because a further step from all ones would bring h to 0 and the inner loop
    // would never end.
    int64_t r = 0;
    for (int64_t k = 1; k < q; ++k) {
        int64_t h = q / 2;
        while (h <= r) {
            r -= h;
            h /= 2;
        }
        r += h;
        visit(k, r);
    }
}

int32_t* allocList(int32_t order) {
    const int64_t q = quarterOf(order);
    return static_cast<int32_t*>(primFftAllocTable((q < 1 ? 1 : q + 1) * int64_t(sizeof(int32_t))));
}

template <typename T, int Lanes> T* buildStage(int32_t order, const T* sine, int32_t sineOrder) {
    const int64_t n = int64_t(1) << order;
    // The stages together need less than n complex values, as each takes 3/4 of its size c: order
    // 6 writes 12 + 48 = 60 of 64. In double, order 27 asks for 2^31 bytes and so yields null.
    T* block = static_cast<T*>(primFftAllocTable((n > 8 ? n : 1) * 2 * int64_t(sizeof(T))));
    if (!block || order < 4) {
        return block;
    }
    T* out = block;
    // Starting at 4 or 5 by parity makes the last stage exactly the full order, for example 5 then
    // 7 for order 7.
    for (int32_t i = 4 + order % 2; i <= order; i += 2) {
        const SineReader<T> S(sine, sineOrder, i);
        const int64_t q = (int64_t(1) << i) / 4;
        // q is at least 4 and a power of two, so groups of 2 or 4 lanes always come out whole.
        for (int64_t j0 = 0; j0 < q; j0 += Lanes) {
            for (int p = 1; p <= 3; ++p) {
                for (int t = 0; t < Lanes; ++t) {
                    Cx<T> w = stagePower(S, q, j0 + t, p);
                    out[t] = w.re;
                    out[Lanes + t] = w.im;
                }
                out += 2 * Lanes;
            }
        }
    }
    return block;
}

template <typename T> T* buildTriples(int32_t order, const T* sine, int32_t sineOrder) {
    const int64_t q = quarterOf(order);
    T* block = static_cast<T*>(primFftAllocTable((q + 1) * 6 * int64_t(sizeof(T))));
    if (!block) {
        return nullptr;
    }
    const SineReader<T> S(sine, sineOrder, order);
    // The entry i = q is included; its third power has e = 3q, the end of the last form in
    // stagePower.
    for (int64_t i = 0; i <= q; ++i) {
        for (int p = 1; p <= 3; ++p) {
            Cx<T> w = stagePower(S, q, i, p);
            block[6 * i + 2 * (p - 1)] = w.re;
            block[6 * i + 2 * (p - 1) + 1] = w.im;
        }
    }
    return block;
}

template <typename T> T* buildQuarter(int32_t order, const T* sine, int32_t sineOrder) {
    const int64_t q = quarterOf(order);
    T* block = static_cast<T*>(primFftAllocTable((q < 1 ? 1 : q) * 2 * int64_t(sizeof(T))));
    if (!block) {
        return nullptr;
    }
    const SineReader<T> S(sine, sineOrder, order);
    // Below order 2 this loop does not run and the single complex slot stays unwritten.
    for (int64_t i = 0; i < q; ++i) {
        block[2 * i] = S(q - i);
        block[2 * i + 1] = -S(i);
    }
    return block;
}

} // namespace

double* primFftBuildSineTable64f(int32_t order) {
    return buildSine<double>(order);
}
float* primFftBuildSineTable32f(int32_t order) {
    return buildSine<float>(order);
}

int32_t* primFftBuildBitRevIndex(int32_t order) {
    int32_t* list = allocList(order);
    const int64_t q = quarterOf(order);
    if (!list || q < 1) {
        return list;
    }
    // The walk visits only 1..q-1, so both end entries are set by hand.
    list[0] = 0;
    walkReversed(q, [list](int64_t k, int64_t r) { list[k] = int32_t(2 * r); });
    list[q] = 0;
    return list;
}

int32_t* primFftBuildBitRevPairs(int32_t order) {
    int32_t* list = allocList(order);
    const int64_t q = quarterOf(order);
    if (!list || q < 1) {
        return list;
    }
    // Pairs fill from the front and self-reversed entries from the back. Every k in 1..q-1 takes
    // one slot in total, so the two ends leave exactly one free. For order 5, four pair entries
    // and three single ones leave entry 4.
    int64_t front = 0;
    int64_t back = q - 1;
    walkReversed(q, [&](int64_t k, int64_t r) {
        // The case k > r is dropped because that pair was already stored when the walk stood at r.
        if (k < r) {
            list[front++] = int32_t(4 * k);
            list[front++] = int32_t(4 * r);
        } else if (k == r) {
            list[back--] = int32_t(4 * k);
        }
    });
    // Zero can mark the end of the pairs, since k starts at 1 and no stored offset is 0.
    list[front] = 0;
    list[q] = 0;
    return list;
}

// Two double lanes here and four float lanes below both make 16-byte groups.
double* primFftBuildStageTwiddles64fc(int32_t order, const double* sine, int32_t sineOrder) {
    return buildStage<double, 2>(order, sine, sineOrder);
}
float* primFftBuildStageTwiddles32fc(int32_t order, const float* sine, int32_t sineOrder) {
    return buildStage<float, 4>(order, sine, sineOrder);
}

double* primFftBuildTwiddleTriples64fc(int32_t order, const double* sine, int32_t sineOrder) {
    return buildTriples(order, sine, sineOrder);
}
float* primFftBuildTwiddleTriples32fc(int32_t order, const float* sine, int32_t sineOrder) {
    return buildTriples(order, sine, sineOrder);
}

double* primFftBuildQuarterTwiddles64fc(int32_t order, const double* sine, int32_t sineOrder) {
    return buildQuarter(order, sine, sineOrder);
}
float* primFftBuildQuarterTwiddles32fc(int32_t order, const float* sine, int32_t sineOrder) {
    return buildQuarter(order, sine, sineOrder);
}

float* primFftBuildQuarterTwiddles32fc_Sse(int32_t order, const float* sine, int32_t sineOrder) {
    float* block =
        static_cast<float*>(primFftAllocTable((int64_t(1) << order) * int64_t(sizeof(float))));
    if (!block) {
        return nullptr;
    }
    float* out = block;
    // Order k writes 2^(k-1) floats, so order 12 uses 2048 + 1024 of its 4096. Below order 11
    // nothing is written.
    for (int32_t k = order; k >= 11; --k) {
        const SineReader<float> S(sine, sineOrder, k);
        const int64_t q = quarterOf(k);
        for (int64_t i0 = 0; i0 < q; i0 += 4) {
            for (int t = 0; t < 4; ++t) {
                out[t] = S(q - i0 - t);
                out[4 + t] = -S(i0 + t);
            }
            out += 8;
        }
    }
    return block;
}
