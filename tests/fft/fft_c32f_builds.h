// The single-precision builds as the tests walk them, and helpers to run one.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "fft/fft_c32f.h"
#include "tests/fft/fft_reference.h"
#include "tests/kernels/harness.h"

namespace fft_test {

// The tests check needs before running inv, but call init and free even for builds the processor
// cannot run.
struct C32BuildEntry {
    const char* name;
    PrimCpuLevel level;
    harness::Isa needs;
    PrimFftInit32fcFn* init;
    PrimFftInv32fcFn* inv;
    PrimFftFree32fcFn* free;
    const PrimFftKernelTable* kernels;
};
// Rows must stay in level order with generic first: the harness checks pick their row as level() -
// 1, and other tests use fixed indices.
inline const C32BuildEntry kC32Builds[] = {
    {"generic", PRIM_LEVEL_GENERIC, harness::Isa::None, primFftInit32fc_Generic,
     primFftInv32fc_Generic, primFftFree32fc_Generic, &primFftKernelTable32f_Generic},
    {"sse", PRIM_LEVEL_SSE, harness::Isa::Sse, primFftInit32fc_Sse, primFftInv32fc_Sse,
     primFftFree32fc_Sse, &primFftKernelTable32f_Sse},
    {"sse2", PRIM_LEVEL_SSE2, harness::Isa::Sse2, primFftInit32fc_Sse2, primFftInv32fc_Sse2,
     primFftFree32fc_Sse2, &primFftKernelTable32f_Sse2},
    {"sse3", PRIM_LEVEL_SSE3, harness::Isa::Sse3, primFftInit32fc_Sse3, primFftInv32fc_Sse3,
     primFftFree32fc_Sse3, &primFftKernelTable32f_Sse3},
};

// Frees through the generic build whichever build made the spec, and drops the status. A test that
// alters the id must restore it first, or the free refuses the record.
struct C32SpecFree {
    void operator()(PrimFftSpec* s) const { primFftFree32fc_Generic(s); }
};
using C32SpecPtr = std::unique_ptr<PrimFftSpec, C32SpecFree>;

// A failed init is reported without ending the test, so the caller may get a null pointer back.
inline C32SpecPtr makeSpec32(const C32BuildEntry& b, int order, int32_t flag) {
    PrimFftSpec* s = nullptr;
    const PrimStatus st = b.init(&s, order, flag, 0);
    EXPECT_EQ(st, PRIM_STS_OK) << b.name << " order " << order;
    return C32SpecPtr(s);
}

// Random values in [-1, 1), rounded to float (the reference sees them so).
inline std::vector<float> randomSignal32(harness::Rng& rng, int64_t n) {
    std::vector<float> x(2 * n);
    for (auto& v : x) {
        v = float(2 * rng.unit() - 1);
    }
    return x;
}
inline std::vector<LCx> asLong32(const std::vector<float>& x) {
    std::vector<LCx> y(x.size() / 2);
    for (std::size_t i = 0; i < y.size(); ++i) {
        y[i] = {x[2 * i], x[2 * i + 1]};
    }
    return y;
}

// The length comes from the spec, so x must hold 2 << order floats. With no work buffer given, the
// transform takes its own block where it needs one.
inline std::vector<float> run32(const C32BuildEntry& b, const PrimFftSpec* spec,
                                const std::vector<float>& x) {
    std::vector<float> y(x.size());
    EXPECT_EQ(b.inv(x.data(), y.data(), spec, nullptr), PRIM_STS_OK);
    return y;
}

// Comparing bytes tells -0 from +0 and lets identical NaNs match, unlike a float comparison.
inline bool sameBits32(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * 4) == 0;
}

// Relative RMS error of interleaved output against a reference times scale.
inline double relativeRms32(const std::vector<float>& got, const std::vector<LCx>& ref,
                            long double scale) {
    // ref sets the length, so got must hold at least two floats per reference point.
    std::vector<float> re(ref.size()), im(ref.size());
    for (std::size_t k = 0; k < ref.size(); ++k) {
        re[k] = got[2 * k], im[k] = got[2 * k + 1];
    }
    return relativeRms(re.data(), im.data(), ref, scale);
}

// The bound of the single-precision transforms: 4 units of 2^-24 per stage
// plus one.
inline double singleTolerance(int order) {
    // Order 10 gives 4 * 11 / 2^24, about 2.6e-6; the extra one keeps the bound above zero at
    // order 0.
    return 4.0 * std::ldexp(1.0, -24) * (order + 1);
}

} // namespace fft_test
