// Harness entries of the cubic row kernels: every SSE2, SSE and SSE3 kernel with a four-wide
// body against a plain model of its build's arithmetic, bit for bit; the SSE build's
// four-channel 8-bit and 16-bit H kernels through their quad bodies (and the mains).
#include <algorithm>
#include <vector>

#include "picture/resize.h"
#include "picture/resize_body.h"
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

// The plain models (the SSE2 arithmetic one value at a time) are the reference of every slot:
// the SSE2 and SSE kernels run four-wide bodies (SSE float bodies, SSE2 or MMX integer stores)
// that must give the model's bits; only the SSE build's four-channel 8-bit and 16-bit H kernels
// part from it (their quad bodies, checked below).
#define CUBIC_SLOT(var, name, Fn, check, ...)                                                      \
    harness::Slot<Fn> var(                                                                         \
        #name, name##_Model,                                                                       \
        {{"sse2", harness::Isa::Sse2, -1, name##_Sse2} __VA_OPT__(, ) __VA_ARGS__}, check)
#define WITH_SSE(name)                                                                             \
    { "sse", harness::Isa::Sse, -1, name##_Sse }

CUBIC_SLOT(h8u, primResizeCubicRowH8u, PrimResizeCubicRowH8uFn,
           (checkH<uint8_t, 1, PrimResizeCubicRowH8uFn>), WITH_SSE(primResizeCubicRowH8u));
CUBIC_SLOT(h8uC4, primResizeCubicRowH8uC4, PrimResizeCubicRowH8uFn,
           (checkH<uint8_t, 4, PrimResizeCubicRowH8uFn>));
CUBIC_SLOT(h8uC3, primResizeCubicRowH8uC3, PrimResizeCubicRowH8uC3Fn,
           (checkH<uint8_t, 3, PrimResizeCubicRowH8uC3Fn>), WITH_SSE(primResizeCubicRowH8uC3));
CUBIC_SLOT(v8u, primResizeCubicRowV8u, PrimResizeCubicRowV8uFn,
           (checkV<uint8_t, false, PrimResizeCubicRowV8uFn>), WITH_SSE(primResizeCubicRowV8u));
CUBIC_SLOT(v8uAC4, primResizeCubicRowV8uAC4, PrimResizeCubicRowV8uFn,
           (checkV<uint8_t, true, PrimResizeCubicRowV8uFn>), WITH_SSE(primResizeCubicRowV8uAC4));
CUBIC_SLOT(h16u, primResizeCubicRowH16u, PrimResizeCubicRowH16uFn,
           (checkH<uint16_t, 1, PrimResizeCubicRowH16uFn>), WITH_SSE(primResizeCubicRowH16u));
CUBIC_SLOT(h16uC4, primResizeCubicRowH16uC4, PrimResizeCubicRowH16uFn,
           (checkH<uint16_t, 4, PrimResizeCubicRowH16uFn>));
CUBIC_SLOT(h16uC3, primResizeCubicRowH16uC3, PrimResizeCubicRowH16uC3Fn,
           (checkH<uint16_t, 3, PrimResizeCubicRowH16uC3Fn>), WITH_SSE(primResizeCubicRowH16uC3));
CUBIC_SLOT(v16u, primResizeCubicRowV16u, PrimResizeCubicRowV16uFn,
           (checkV<uint16_t, false, PrimResizeCubicRowV16uFn>), WITH_SSE(primResizeCubicRowV16u));
CUBIC_SLOT(v16uAC4, primResizeCubicRowV16uAC4, PrimResizeCubicRowV16uFn,
           (checkV<uint16_t, true, PrimResizeCubicRowV16uFn>), WITH_SSE(primResizeCubicRowV16uAC4));
CUBIC_SLOT(h32f, primResizeCubicRowH32f, PrimResizeCubicRowH32fFn,
           (checkH<float, 1, PrimResizeCubicRowH32fFn>), WITH_SSE(primResizeCubicRowH32f));
// Every value of the float four-channel kernel goes four at a time, with no remainder, so the
// SSE3 kernel has the model's bits too.
CUBIC_SLOT(h32fC4, primResizeCubicRowH32fC4, PrimResizeCubicRowH32fFn,
           (checkH<float, 4, PrimResizeCubicRowH32fFn>), WITH_SSE(primResizeCubicRowH32fC4),
           {"sse3", harness::Isa::Sse3, -1, primResizeCubicRowH32fC4_Sse3});
CUBIC_SLOT(h32fC3, primResizeCubicRowH32fC3, PrimResizeCubicRowH32fC3Fn,
           (checkH<float, 3, PrimResizeCubicRowH32fC3Fn>), WITH_SSE(primResizeCubicRowH32fC3));
CUBIC_SLOT(v32f, primResizeCubicRowV32f, PrimResizeCubicRowV32fFn,
           (checkV<float, false, PrimResizeCubicRowV32fFn>), WITH_SSE(primResizeCubicRowV32f));
CUBIC_SLOT(v32fAC4, primResizeCubicRowV32fAC4, PrimResizeCubicRowV32fFn,
           (checkV<float, true, PrimResizeCubicRowV32fFn>), WITH_SSE(primResizeCubicRowV32fAC4));

// The four-wide bodies of the four-channel 8-bit and 16-bit H kernels of the SSE3 and SSE builds
// against their plain form, on counts that are multiples of 4.
template <typename Sample, typename Fn> void checkQuad(harness::Check<Fn>& c) {
    for (int32_t n = 4; n <= 68; n += 4) {
        for (Pattern p : harness::kPatterns) {
            const int32_t pixels = 3 * n + 4;
            std::vector<Sample> src(size_t(pixels) * 4);
            harness::fill(c.rng(), src.data(), src.size(), Range<Sample>::lo, Range<Sample>::hi, p);
            std::vector<int32_t> offsets(n);
            std::vector<float> fractions(n);
            int32_t at = 1;
            for (int32_t j = 0; j < n; ++j) {
                offsets[j] = std::min(at, pixels - 3) * 4;
                at += int32_t(c.rng().range(0, 3));
                fractions[j] = fractionOf(c.rng());
            }
            Guarded<float> want(size_t(n) * 4), got(size_t(n) * 4);
            c.ref()(src.data(), n, offsets.data(), fractions.data(), want.data());
            c.build()(src.data(), n, offsets.data(), fractions.data(), got.data());
            c.expectSame(harness::dims(n, 4), want, got);
        }
    }
}

harness::Slot<PrimResizeCubicRowH8uFn>
    quad8u("primResizeCubicRowH8uC4Quad", primResizeCubicRowH8uC4Quad_Model,
           {{"sse", harness::Isa::Sse, -1, primResizeCubicRowH8uC4Quad_Sse},
            {"sse3", harness::Isa::Sse3, -1, primResizeCubicRowH8uC4Quad_Sse3}},
           checkQuad<uint8_t, PrimResizeCubicRowH8uFn>);
harness::Slot<PrimResizeCubicRowH16uFn>
    quad16u("primResizeCubicRowH16uC4Quad", primResizeCubicRowH16uC4Quad_Model,
            {{"sse", harness::Isa::Sse, -1, primResizeCubicRowH16uC4Quad_Sse},
             {"sse3", harness::Isa::Sse3, -1, primResizeCubicRowH16uC4Quad_Sse3}},
            checkQuad<uint16_t, PrimResizeCubicRowH16uFn>);

// The SSE3 kernels against the same body in the SSE3 build's arithmetic without its vector
// bodies: the SSE2 arithmetic, with the division form in the one-at-a-time values and the quad
// bodies in the four-channel 8-bit and 16-bit H kernels.
struct Sse3Plain {
    static constexpr bool kRounding = false;
    static constexpr bool kDivide = true;
    static constexpr bool kQuadC4 = true;
};

#define SSE3_SLOT(var, name, Fn, check, ...)                                                       \
    harness::Slot<Fn> var(#name "_Sse3", __VA_ARGS__,                                              \
                          {{"sse3", harness::Isa::Sse3, -1, name##_Sse3}}, check)

SSE3_SLOT(h8uSse3, primResizeCubicRowH8u, PrimResizeCubicRowH8uFn,
          (checkH<uint8_t, 1, PrimResizeCubicRowH8uFn>),
          [](const uint8_t* s, int32_t w, const int32_t* o, const float* f, float* out) {
              body::cubicH<Sse3Plain>(s, w, o, f, out);
          });
SSE3_SLOT(h8uC4Sse3, primResizeCubicRowH8uC4, PrimResizeCubicRowH8uFn,
          (checkH<uint8_t, 4, PrimResizeCubicRowH8uFn>),
          [](const uint8_t* s, int32_t w, const int32_t* o, const float* f, float* out) {
              body::cubicHC4Int<Sse3Plain, uint8_t, primResizeCubicRowH8uC4Quad_Model,
                                primResizeCubicRowH16uC4Quad_Model>(s, w, o, f, out);
          });
SSE3_SLOT(h8uC3Sse3, primResizeCubicRowH8uC3, PrimResizeCubicRowH8uC3Fn,
          (checkH<uint8_t, 3, PrimResizeCubicRowH8uC3Fn>),
          [](const uint8_t* s, int32_t w, int32_t ps, const int32_t* o, const float* f,
             float* out) { body::cubicHC3<Sse3Plain>(s, w, ps, o, f, out); });
SSE3_SLOT(v8uSse3, primResizeCubicRowV8u, PrimResizeCubicRowV8uFn,
          (checkV<uint8_t, false, PrimResizeCubicRowV8uFn>),
          [](uint8_t* d, int32_t n, float t, const float* r1, const float* r2, const float* r3,
             const float* r4) { body::cubicV<Sse3Plain>(d, n, t, r1, r2, r3, r4); });
SSE3_SLOT(v8uAC4Sse3, primResizeCubicRowV8uAC4, PrimResizeCubicRowV8uFn,
          (checkV<uint8_t, true, PrimResizeCubicRowV8uFn>),
          [](uint8_t* d, int32_t n, float t, const float* r1, const float* r2, const float* r3,
             const float* r4) {
              body::cubicVAC4<Sse3Plain, uint8_t, true>(d, n, t, r1, r2, r3, r4);
          });
SSE3_SLOT(h16uSse3, primResizeCubicRowH16u, PrimResizeCubicRowH16uFn,
          (checkH<uint16_t, 1, PrimResizeCubicRowH16uFn>),
          [](const uint16_t* s, int32_t w, const int32_t* o, const float* f, float* out) {
              body::cubicH<Sse3Plain>(s, w, o, f, out);
          });
SSE3_SLOT(h16uC4Sse3, primResizeCubicRowH16uC4, PrimResizeCubicRowH16uFn,
          (checkH<uint16_t, 4, PrimResizeCubicRowH16uFn>),
          [](const uint16_t* s, int32_t w, const int32_t* o, const float* f, float* out) {
              body::cubicHC4Int<Sse3Plain, uint16_t, primResizeCubicRowH8uC4Quad_Model,
                                primResizeCubicRowH16uC4Quad_Model>(s, w, o, f, out);
          });
SSE3_SLOT(h16uC3Sse3, primResizeCubicRowH16uC3, PrimResizeCubicRowH16uC3Fn,
          (checkH<uint16_t, 3, PrimResizeCubicRowH16uC3Fn>),
          [](const uint16_t* s, int32_t w, int32_t ps, const int32_t* o, const float* f,
             float* out) { body::cubicHC3<Sse3Plain>(s, w, ps, o, f, out); });
SSE3_SLOT(v16uSse3, primResizeCubicRowV16u, PrimResizeCubicRowV16uFn,
          (checkV<uint16_t, false, PrimResizeCubicRowV16uFn>),
          [](uint16_t* d, int32_t n, float t, const float* r1, const float* r2, const float* r3,
             const float* r4) { body::cubicV<Sse3Plain>(d, n, t, r1, r2, r3, r4); });
SSE3_SLOT(v16uAC4Sse3, primResizeCubicRowV16uAC4, PrimResizeCubicRowV16uFn,
          (checkV<uint16_t, true, PrimResizeCubicRowV16uFn>),
          [](uint16_t* d, int32_t n, float t, const float* r1, const float* r2, const float* r3,
             const float* r4) {
              body::cubicVAC4<Sse3Plain, uint16_t, true>(d, n, t, r1, r2, r3, r4);
          });
SSE3_SLOT(h32fSse3, primResizeCubicRowH32f, PrimResizeCubicRowH32fFn,
          (checkH<float, 1, PrimResizeCubicRowH32fFn>),
          [](const float* s, int32_t w, const int32_t* o, const float* f, float* out) {
              body::cubicH<Sse3Plain>(s, w, o, f, out);
          });
SSE3_SLOT(h32fC3Sse3, primResizeCubicRowH32fC3, PrimResizeCubicRowH32fC3Fn,
          (checkH<float, 3, PrimResizeCubicRowH32fC3Fn>),
          [](const float* s, int32_t w, int32_t ps, const int32_t* o, const float* f, float* out) {
              body::cubicHC3<Sse3Plain>(s, w, ps, o, f, out);
          });
SSE3_SLOT(v32fSse3, primResizeCubicRowV32f, PrimResizeCubicRowV32fFn,
          (checkV<float, false, PrimResizeCubicRowV32fFn>),
          [](float* d, int32_t n, float t, const float* r1, const float* r2, const float* r3,
             const float* r4) { body::cubicV<Sse3Plain>(d, n, t, r1, r2, r3, r4); });

} // namespace
