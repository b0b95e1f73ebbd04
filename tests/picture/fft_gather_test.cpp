// The gathering inverse FFT routines against a naive DFT X[m] = sum x[j] e^(+2 pi i jm / n),
// with records and twiddles built here from the routines' documented layout.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/fft_gather.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// 16-byte aligned float storage.
struct alignas(16) Vec4 {
    float v[4];
};
struct AlignedFloats {
    std::vector<Vec4> storage;
    explicit AlignedFloats(std::size_t count) : storage((count + 3) / 4 + 1) {}
    float* data() { return storage[0].v; }
};

int log2Of(int32_t n) {
    int k = 0;
    while ((1 << k) < n) {
        ++k;
    }
    return k;
}

uint32_t bitReverse(uint32_t x, int bits) {
    uint32_t r = 0;
    for (int i = 0; i < bits; ++i) {
        r = (r << 1) | ((x >> i) & 1);
    }
    return r;
}

// Records in bit-reversed order, then a terminator with first offset 0. Record p gathers the
// base group (8 or 16 values) that ends up at position p: the DFT of x[n0 + (n / group) t] with
// n0 the bit reversal of p. Its offsets (in floats into a quarter) are those of the subsequences
// that the record step combines: n0 and n0 + n/8 for 8 values; n0, n0 + n/8, n0 + n/16 and
// n0 + 3n/16 for 16 (the radix-4 step takes its middle quarters in bit-reversed order).
std::vector<int32_t> makeRecords(int32_t n) {
    const bool oddOrder = log2Of(n) % 2 == 1;
    const int32_t group = oddOrder ? 8 : 16;
    const int32_t count = n / group;
    const int bits = log2Of(count);
    std::vector<int32_t> r;
    for (int32_t p = 0; p < count; ++p) {
        const int32_t n0 = int32_t(bitReverse(uint32_t(p), bits));
        if (oddOrder) {
            r.insert(r.end(), {2 * n0, 2 * (n0 + n / 8)});
        } else {
            r.insert(r.end(), {2 * n0, 2 * (n0 + n / 8), 2 * (n0 + n / 16), 2 * (n0 + 3 * n / 16)});
        }
    }
    r.insert(r.end(), oddOrder ? 2 : 4, 0);
    return r;
}

// Per radix-4 step of group length L (16 for the record step, then 64, 256, 1024; or 32, 128,
// 512), per 4 consecutive k: the real then imaginary parts of the conjugates of w^k, w^2k, w^3k.
AlignedFloats makeTwiddles(int32_t n) {
    std::vector<float> t;
    for (int32_t length = log2Of(n) % 2 == 1 ? 32 : 16; length <= n; length *= 4) {
        for (int32_t k0 = 0; k0 < length / 4; k0 += 4) {
            for (int power = 1; power <= 3; ++power) {
                for (int part = 0; part < 2; ++part) {
                    for (int32_t k = k0; k < k0 + 4; ++k) {
                        const double a = 2.0 * kPi * power * k / length;
                        t.push_back(float(part == 0 ? std::cos(a) : -std::sin(a)));
                    }
                }
            }
        }
    }
    AlignedFloats out(t.size() + 4);
    std::copy(t.begin(), t.end(), out.data());
    return out;
}

std::vector<std::complex<double>> naiveDft(const float* x, int32_t n) {
    std::vector<std::complex<double>> out(n);
    for (int32_t m = 0; m < n; ++m) {
        std::complex<double> s = 0;
        for (int32_t j = 0; j < n; ++j) {
            const double a = 2.0 * kPi * double((int64_t(j) * m) % n) / n;
            s += std::complex<double>(x[2 * j], x[2 * j + 1]) * std::polar(1.0, a);
        }
        out[m] = s;
    }
    return out;
}

// Fills 2n floats in [-1, 1) from a fixed generator.
void fillInput(float* x, int32_t n, uint32_t seed) {
    for (int32_t i = 0; i < 2 * n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        x[i] = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23);
    }
}

void expectNearDft(const float* got, const std::vector<std::complex<double>>& want) {
    double peak = 0;
    for (const auto& z : want) {
        peak = std::max(peak, std::abs(z));
    }
    const double tolerance = 1e-5 * peak;
    int failures = 0;
    for (std::size_t m = 0; m < want.size() && failures < 5; ++m) {
        const double err = std::abs(std::complex<double>(got[2 * m], got[2 * m + 1]) - want[m]);
        if (err > tolerance) {
            ++failures;
            ADD_FAILURE() << "X[" << m << "] off by " << err << " (tolerance " << tolerance << ")";
        }
    }
}

TEST(FftGather, InverseTransformMatchesTheNaiveDftForEverySize) {
    enum Where { kAlignedDestination, kUnalignedDestination, kInPlace };
    const char* const names[] = {"aligned destination", "unaligned destination", "in place"};
    for (int32_t n = 8; n <= 1024; n *= 2) {
        const std::vector<int32_t> records = makeRecords(n);
        AlignedFloats twiddles = makeTwiddles(n);
        for (Where where : {kAlignedDestination, kUnalignedDestination, kInPlace}) {
            SCOPED_TRACE("n " + std::to_string(n) + ", " + names[where]);
            // The source needs no alignment: start it one float past a boundary, except in
            // place, where it is the (aligned) destination.
            AlignedFloats srcBuf(2 * n + 1), dstBuf(2 * n + 1), work(2 * n);
            float* src = where == kInPlace ? dstBuf.data() : srcBuf.data() + 1;
            fillInput(src, n, uint32_t(n));
            const auto want = naiveDft(src, n);
            float* dst = where == kUnalignedDestination ? dstBuf.data() + 1 : dstBuf.data();
            primFftInvGather32fc_Sse(src, dst, n, twiddles.data(), records.data(), work.data());
            expectNearDft(dst, want);
        }
    }
}

TEST(FftGather, SixteenPointRoutineCompletesASixteenPointTransform) {
    const std::vector<int32_t> records = makeRecords(16);
    AlignedFloats twiddles = makeTwiddles(16);
    AlignedFloats srcBuf(33), dst(32);
    float* src = srcBuf.data() + 1;
    fillInput(src, 16, 99);
    const auto want = naiveDft(src, 16);
    primFftInv16Gather32fc_Sse(src, dst.data(), 16, twiddles.data(), records.data());
    expectNearDft(dst.data(), want);
}

} // namespace
