// Harness entries of the cubic row kernels: the SSE2 builds are the reference of their slots,
// and the flat vertical kernels, whose four-at-a-time part uses intrinsics, are held to their
// plain models bit for bit. The SSE build's kernels that agree bit for bit join
// their slots; the rest are held to their stated differences through the mains.
#include <algorithm>
#include <vector>

#include "picture/resize.h"
#include "tests/kernels/harness.h"

namespace {

using harness::Guarded;
using harness::Pattern;

std::vector<int32_t> counts() {
    std::vector<int32_t> c;
    for (int32_t i = 1; i <= 70; ++i) {
        c.push_back(i);
    }
    return c;
}

// Source samples, and buffered values a little beyond what the samples give (the cubic
// overshoots), so the vertical stores saturate at both ends.
template <typename Sample> struct Range;
template <> struct Range<uint8_t> {
    static constexpr uint8_t lo = 0, hi = 255;
    static constexpr float bufLo = -64.0f, bufHi = 320.0f;
};
template <> struct Range<uint16_t> {
    static constexpr uint16_t lo = 0, hi = 65535;
    static constexpr float bufLo = -16384.0f, bufHi = 81920.0f;
};
template <> struct Range<float> {
    static constexpr float lo = -1000.0f, hi = 1000.0f;
    static constexpr float bufLo = -1000.0f, bufHi = 1000.0f;
};

// Fractions in [-1, 2]: the four integral ones, which put the value on a tap, and random ones.
float fractionOf(harness::Rng& rng) {
    const uint32_t pick = rng.u32() % 6;
    return pick < 4 ? float(int(pick) - 1) : float(-1.0 + 3.0 * rng.unit());
}

// Horizontal kernels. Channels 1: one value per pixel; 3: three channels at pixel stride 3 and
// 4; 4: four-element pixels. Column offsets never decrease and keep every tap inside the row.
template <typename Sample, int Channels, typename Fn> void checkH(harness::Check<Fn>& c) {
    const std::vector<int32_t> strides =
        Channels == 3 ? std::vector<int32_t>{3, 4} : std::vector<int32_t>{Channels};
    for (int32_t stride : strides) {
        for (int32_t width : counts()) {
            for (Pattern p : harness::kPatterns) {
                const int32_t pixels = 3 * width + 4;
                std::vector<Sample> src(size_t(pixels) * stride);
                harness::fill(c.rng(), src.data(), src.size(), Range<Sample>::lo, Range<Sample>::hi,
                              p);
                std::vector<int32_t> offsets(width);
                std::vector<float> fractions(width);
                int32_t at = 1;
                for (int32_t j = 0; j < width; ++j) {
                    offsets[j] = std::min(at, pixels - 3) * stride;
                    at += int32_t(c.rng().range(0, 3));
                    fractions[j] = fractionOf(c.rng());
                }
                const size_t values = size_t(width) * Channels;
                Guarded<float> want(values), got(values);
                if constexpr (Channels == 3) {
                    c.ref()(src.data(), width, stride, offsets.data(), fractions.data(),
                            want.data());
                    c.build()(src.data(), width, stride, offsets.data(), fractions.data(),
                              got.data());
                } else {
                    c.ref()(src.data(), width, offsets.data(), fractions.data(), want.data());
                    c.build()(src.data(), width, offsets.data(), fractions.data(), got.data());
                }
                c.expectSame(harness::dims(width, stride), want, got);
            }
        }
    }
}

// Vertical kernels: flat rows of count values, or (AC4) count pixels of three values written
// into four-element pixels whose fourth element must survive.
template <typename Sample, bool AC4, typename Fn> void checkV(harness::Check<Fn>& c) {
    for (int32_t count : counts()) {
        for (Pattern p : harness::kPatterns) {
            const size_t values = AC4 ? 3 * size_t(count) : size_t(count);
            std::vector<float> rows[4];
            for (int k = 0; k < 4; ++k) {
                rows[k].resize(values);
                // Opposite extremes in neighbouring rows give the largest differences.
                const Pattern q = (p == Pattern::Alternate && (k & 1)) ? Pattern::Random : p;
                harness::fill(c.rng(), rows[k].data(), values, Range<Sample>::bufLo,
                              Range<Sample>::bufHi, q);
            }
            for (int n = 0; n < 6; ++n) {
                const float t = fractionOf(c.rng());
                const size_t out = AC4 ? 4 * size_t(count) : size_t(count);
                Guarded<Sample> want(out), got(out);
                harness::fill(c.rng(), want.data(), out, Range<Sample>::lo, Range<Sample>::hi);
                got.copyFrom(want);
                c.ref()(want.data(), count, t, rows[0].data(), rows[1].data(), rows[2].data(),
                        rows[3].data());
                c.build()(got.data(), count, t, rows[0].data(), rows[1].data(), rows[2].data(),
                          rows[3].data());
                c.expectSame(harness::dims(count, 1), want, got);
            }
        }
    }
}

harness::Slot<PrimResizeCubicRowH8uFn>
    h8u("primResizeCubicRowH8u", primResizeCubicRowH8u_Sse2,
        {{"sse", harness::Isa::Sse, -1, primResizeCubicRowH8u_Sse}},
        checkH<uint8_t, 1, PrimResizeCubicRowH8uFn>);
harness::Slot<PrimResizeCubicRowH8uFn> h8uC4("primResizeCubicRowH8uC4",
                                             primResizeCubicRowH8uC4_Sse2, {},
                                             checkH<uint8_t, 4, PrimResizeCubicRowH8uFn>);
harness::Slot<PrimResizeCubicRowH8uC3Fn>
    h8uC3("primResizeCubicRowH8uC3", primResizeCubicRowH8uC3_Sse2,
          {{"sse", harness::Isa::Sse, -1, primResizeCubicRowH8uC3_Sse}},
          checkH<uint8_t, 3, PrimResizeCubicRowH8uC3Fn>);
harness::Slot<PrimResizeCubicRowV8uFn>
    v8u("primResizeCubicRowV8u", primResizeCubicRowV8u_Model,
        {{"sse2", harness::Isa::Sse2, -1, primResizeCubicRowV8u_Sse2},
         {"sse", harness::Isa::Sse, -1, primResizeCubicRowV8u_Sse}},
        checkV<uint8_t, false, PrimResizeCubicRowV8uFn>);
harness::Slot<PrimResizeCubicRowV8uFn>
    v8uAC4("primResizeCubicRowV8uAC4", primResizeCubicRowV8uAC4_Sse2,
           {{"sse", harness::Isa::Sse, -1, primResizeCubicRowV8uAC4_Sse}},
           checkV<uint8_t, true, PrimResizeCubicRowV8uFn>);

harness::Slot<PrimResizeCubicRowH16uFn>
    h16u("primResizeCubicRowH16u", primResizeCubicRowH16u_Sse2,
         {{"sse", harness::Isa::Sse, -1, primResizeCubicRowH16u_Sse}},
         checkH<uint16_t, 1, PrimResizeCubicRowH16uFn>);
harness::Slot<PrimResizeCubicRowH16uFn> h16uC4("primResizeCubicRowH16uC4",
                                               primResizeCubicRowH16uC4_Sse2, {},
                                               checkH<uint16_t, 4, PrimResizeCubicRowH16uFn>);
harness::Slot<PrimResizeCubicRowH16uC3Fn>
    h16uC3("primResizeCubicRowH16uC3", primResizeCubicRowH16uC3_Sse2,
           {{"sse", harness::Isa::Sse, -1, primResizeCubicRowH16uC3_Sse}},
           checkH<uint16_t, 3, PrimResizeCubicRowH16uC3Fn>);
harness::Slot<PrimResizeCubicRowV16uFn>
    v16u("primResizeCubicRowV16u", primResizeCubicRowV16u_Model,
         {{"sse2", harness::Isa::Sse2, -1, primResizeCubicRowV16u_Sse2},
          {"sse", harness::Isa::Sse, -1, primResizeCubicRowV16u_Sse}},
         checkV<uint16_t, false, PrimResizeCubicRowV16uFn>);
harness::Slot<PrimResizeCubicRowV16uFn>
    v16uAC4("primResizeCubicRowV16uAC4", primResizeCubicRowV16uAC4_Sse2,
            {{"sse", harness::Isa::Sse, -1, primResizeCubicRowV16uAC4_Sse}},
            checkV<uint16_t, true, PrimResizeCubicRowV16uFn>);

harness::Slot<PrimResizeCubicRowH32fFn>
    h32f("primResizeCubicRowH32f", primResizeCubicRowH32f_Sse2,
         {{"sse", harness::Isa::Sse, -1, primResizeCubicRowH32f_Sse}},
         checkH<float, 1, PrimResizeCubicRowH32fFn>);
harness::Slot<PrimResizeCubicRowH32fFn>
    h32fC4("primResizeCubicRowH32fC4", primResizeCubicRowH32fC4_Sse2,
           {{"sse", harness::Isa::Sse, -1, primResizeCubicRowH32fC4_Sse}},
           checkH<float, 4, PrimResizeCubicRowH32fFn>);
harness::Slot<PrimResizeCubicRowH32fC3Fn>
    h32fC3("primResizeCubicRowH32fC3", primResizeCubicRowH32fC3_Sse2,
           {{"sse", harness::Isa::Sse, -1, primResizeCubicRowH32fC3_Sse}},
           checkH<float, 3, PrimResizeCubicRowH32fC3Fn>);
harness::Slot<PrimResizeCubicRowV32fFn>
    v32f("primResizeCubicRowV32f", primResizeCubicRowV32f_Model,
         {{"sse2", harness::Isa::Sse2, -1, primResizeCubicRowV32f_Sse2},
          {"sse", harness::Isa::Sse, -1, primResizeCubicRowV32f_Sse}},
         checkV<float, false, PrimResizeCubicRowV32fFn>);
harness::Slot<PrimResizeCubicRowV32fFn>
    v32fAC4("primResizeCubicRowV32fAC4", primResizeCubicRowV32fAC4_Sse2,
            {{"sse", harness::Isa::Sse, -1, primResizeCubicRowV32fAC4_Sse}},
            checkV<float, true, PrimResizeCubicRowV32fFn>);

} // namespace
