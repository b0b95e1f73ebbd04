// Harness entries of the resize family: the linear row kernels with vector bodies against their
// plain models, and the three-channel entry's dispatch table.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "picture/resize.h"
#include "tests/kernels/harness.h"

namespace {

using harness::Guarded;
using harness::Pattern;

// Widths around every step of the kernels (8, 4, then one at a time) and one picture row.
std::vector<int32_t> widths() {
    std::vector<int32_t> w;
    for (int32_t i = 1; i <= 70; ++i) {
        w.push_back(i);
    }
    w.push_back(720);
    return w;
}

// A Q14 pair per column: random, all-left (16384, 0), all-right (0, 16384), or alternating.
void fillWeights(harness::Rng& rng, uint16_t* w, int32_t width, Pattern p) {
    for (int32_t j = 0; j < width; ++j) {
        uint16_t right = 0;
        switch (p) {
        case Pattern::Min:
            right = 0;
            break;
        case Pattern::Max:
            right = 16384;
            break;
        case Pattern::Alternate:
            right = (j & 1) ? 16384 : 0;
            break;
        default:
            right = uint16_t(rng.range(0, 16384));
            break;
        }
        w[2 * j] = uint16_t(16384 - right);
        w[2 * j + 1] = right;
    }
}

// Sample ranges and buffered row values of the 8-bit and 16-bit linear kernels.
template <typename Sample> struct Linear;
template <> struct Linear<uint8_t> {
    using Buffer = int16_t;
    static constexpr uint8_t top = 255;
    static constexpr int16_t bufferTop = 16320; // sample x 64
};
template <> struct Linear<uint16_t> {
    using Buffer = uint16_t;
    static constexpr uint16_t top = 65535;
    static constexpr uint16_t bufferTop = 65535;
};

template <typename Sample, typename Fn> void checkRowH(harness::Check<Fn>& c) {
    for (int32_t width : widths()) {
        for (Pattern p : harness::kPatterns) {
            // Source long enough for a downscale by 3; offsets non-decreasing, as the main
            // builds them, with repeats (upscale) and jumps (downscale).
            const int32_t srcLen = 3 * width + 2;
            std::vector<Sample> src(srcLen);
            harness::fill(c.rng(), src.data(), src.size(), Sample(0), Linear<Sample>::top, p);
            std::vector<int32_t> offsets(width);
            int32_t at = 0;
            for (int32_t j = 0; j < width; ++j) {
                offsets[j] = std::min(at, srcLen - 2);
                at += int32_t(c.rng().range(0, 3));
            }
            Guarded<uint16_t> weights(2 * width);
            fillWeights(c.rng(), weights.data(), width, p);
            Guarded<typename Linear<Sample>::Buffer> want(width), got(width);
            c.ref()(src.data(), width, offsets.data(), weights.data(), want.data());
            c.build()(src.data(), width, offsets.data(), weights.data(), got.data());
            c.expectSame(harness::dims(width, 1), want, got);
        }
    }
}

void checkRowV8u(harness::Check<PrimResizeLinearRowV8uFn>& c) {
    const uint16_t fixedWeights[] = {0, 16384, 8192, 1, 16383};
    for (int32_t count : widths()) {
        for (Pattern p : harness::kPatterns) {
            // Buffered rows hold sample x 64: 0..16320.
            Guarded<int16_t> upper(count), lower(count);
            harness::fill(c.rng(), upper.data(), count, int16_t(0), int16_t(16320), p);
            harness::fill(c.rng(), lower.data(), count, int16_t(0), int16_t(16320),
                          p == Pattern::Alternate ? Pattern::Random : p);
            std::vector<uint16_t> weights(std::begin(fixedWeights), std::end(fixedWeights));
            weights.push_back(uint16_t(c.rng().range(0, 16384)));
            for (uint16_t w : weights) {
                // The destination row needs no alignment.
                const std::size_t misalign = std::size_t(c.rng().range(0, 15));
                Guarded<uint8_t> want(count, misalign), got(count, misalign);
                c.ref()(want.data(), count, w, upper.data(), lower.data());
                c.build()(got.data(), count, w, upper.data(), lower.data());
                c.expectSame(harness::dims(count, 1), want, got);
            }
        }
    }
}

harness::Slot<PrimResizeLinearRowH8uFn>
    rowH8u("primResizeLinearRowH8u", primResizeLinearRowH8u_Model,
           {{"sse2", harness::Isa::Sse2, -1, primResizeLinearRowH8u_Sse2},
            {"sse", harness::Isa::Sse, -1, primResizeLinearRowH8u_Sse},
            {"sse3", harness::Isa::Sse3, -1, primResizeLinearRowH8u_Sse3}},
           (checkRowH<uint8_t, PrimResizeLinearRowH8uFn>));
harness::Slot<PrimResizeLinearRowV8uFn>
    rowV8u("primResizeLinearRowV8u", primResizeLinearRowV8u_Model,
           {{"sse2", harness::Isa::Sse2, -1, primResizeLinearRowV8u_Sse2},
            {"sse", harness::Isa::Sse, -1, primResizeLinearRowV8u_Sse},
            {"sse3", harness::Isa::Sse3, -1, primResizeLinearRowV8u_Sse3}},
           checkRowV8u);

// Three- and four-channel H kernels: pixels of `stride` elements (3 or 4 for C3, 4 for C4),
// taps at the column offset and one pixel on, three or four values out per pixel.
template <typename Sample, int Channels, typename Fn> void checkRowHPixels(harness::Check<Fn>& c) {
    const std::vector<int32_t> strides =
        Channels == 3 ? std::vector<int32_t>{3, 4} : std::vector<int32_t>{4};
    for (int32_t stride : strides) {
        for (int32_t width : widths()) {
            for (Pattern p : harness::kPatterns) {
                const int32_t pixels = 3 * width + 2;
                // The source ends with the last pixel's last channel: nothing past it is read.
                std::vector<Sample> src(std::size_t(pixels - 1) * stride + Channels);
                harness::fill(c.rng(), src.data(), src.size(), Sample(0), Linear<Sample>::top, p);
                std::vector<int32_t> offsets(width);
                int32_t at = 0;
                for (int32_t j = 0; j < width; ++j) {
                    offsets[j] = std::min(at, pixels - 2) * stride;
                    at += int32_t(c.rng().range(0, 3));
                }
                Guarded<uint16_t> weights(2 * width);
                fillWeights(c.rng(), weights.data(), width, p);
                using Buffer = typename Linear<Sample>::Buffer;
                Guarded<Buffer> want(std::size_t(width) * Channels),
                    got(std::size_t(width) * Channels);
                if constexpr (Channels == 3) {
                    c.ref()(src.data(), width, stride, offsets.data(), weights.data(), want.data());
                    c.build()(src.data(), width, stride, offsets.data(), weights.data(),
                              got.data());
                } else {
                    c.ref()(src.data(), width, offsets.data(), weights.data(), want.data());
                    c.build()(src.data(), width, offsets.data(), weights.data(), got.data());
                }
                c.expectSame(harness::dims(width, stride), want, got);
            }
        }
    }
}

// Vertical kernels: flat rows of count values, or (AC4) count pixels of three values written into
// four-element pixels whose fourth element must survive.
template <typename Sample, bool AC4, typename Fn> void checkRowV(harness::Check<Fn>& c) {
    using Buffer = typename Linear<Sample>::Buffer;
    for (int32_t count : widths()) {
        for (Pattern p : harness::kPatterns) {
            const std::size_t values = AC4 ? 3 * std::size_t(count) : std::size_t(count);
            Guarded<Buffer> upper(values), lower(values);
            harness::fill(c.rng(), upper.data(), values, Buffer(0), Linear<Sample>::bufferTop, p);
            harness::fill(c.rng(), lower.data(), values, Buffer(0), Linear<Sample>::bufferTop,
                          p == Pattern::Alternate ? Pattern::Random : p);
            const uint16_t w = uint16_t(c.rng().range(0, 16384));
            const std::size_t out = AC4 ? 4 * std::size_t(count) : std::size_t(count);
            Guarded<Sample> want(out), got(out);
            harness::fill(c.rng(), want.data(), want.size(), Sample(0), Linear<Sample>::top);
            got.copyFrom(want);
            c.ref()(want.data(), count, w, upper.data(), lower.data());
            c.build()(got.data(), count, w, upper.data(), lower.data());
            c.expectSame(harness::dims(count, 1), want, got);
        }
    }
}

// One-channel float kernels: H with fractions in [0, 1), V with row weights.
void checkRowH32f(harness::Check<PrimResizeLinearRowH32fFn>& c) {
    for (int32_t width : widths()) {
        for (Pattern p : harness::kPatterns) {
            const int32_t srcLen = 3 * width + 2;
            std::vector<float> src(srcLen);
            harness::fill(c.rng(), src.data(), src.size(), -1000.0f, 1000.0f, p);
            std::vector<int32_t> offsets(width);
            std::vector<float> fractions(width);
            int32_t at = 0;
            for (int32_t j = 0; j < width; ++j) {
                offsets[j] = std::min(at, srcLen - 2);
                at += int32_t(c.rng().range(0, 3));
                fractions[j] = float(c.rng().unit());
            }
            Guarded<float> want(width), got(width);
            c.ref()(src.data(), width, offsets.data(), fractions.data(), want.data());
            c.build()(src.data(), width, offsets.data(), fractions.data(), got.data());
            c.expectSame(harness::dims(width, 1), want, got);
        }
    }
}

void checkRowV32f(harness::Check<PrimResizeLinearRowV32fFn>& c) {
    for (int32_t count : widths()) {
        for (Pattern p : harness::kPatterns) {
            Guarded<float> upper(count), lower(count);
            harness::fill(c.rng(), upper.data(), count, -1000.0f, 1000.0f, p);
            harness::fill(c.rng(), lower.data(), count, -1000.0f, 1000.0f,
                          p == Pattern::Alternate ? Pattern::Random : p);
            for (float w : {0.0f, 1.0f, float(c.rng().unit())}) {
                Guarded<float> want(count), got(count);
                c.ref()(want.data(), count, w, upper.data(), lower.data());
                c.build()(got.data(), count, w, upper.data(), lower.data());
                c.expectSame(harness::dims(count, 1), want, got);
            }
        }
    }
}

// The vector bodies of the other linear kernels against the plain models; the SSE3 kernels have
// the SSE2 arithmetic.
#define LINEAR_SLOT(var, name, Fn, check)                                                          \
    harness::Slot<Fn> var(#name, name##_Model,                                                     \
                          {{"sse2", harness::Isa::Sse2, -1, name##_Sse2},                          \
                           {"sse", harness::Isa::Sse, -1, name##_Sse},                             \
                           {"sse3", harness::Isa::Sse3, -1, name##_Sse3}},                         \
                          check)

LINEAR_SLOT(rowH8uC3, primResizeLinearRowH8uC3, PrimResizeLinearRowH8uC3Fn,
            (checkRowHPixels<uint8_t, 3, PrimResizeLinearRowH8uC3Fn>));
LINEAR_SLOT(rowH8uC4, primResizeLinearRowH8uC4, PrimResizeLinearRowH8uFn,
            (checkRowHPixels<uint8_t, 4, PrimResizeLinearRowH8uFn>));
LINEAR_SLOT(rowV8uAC4, primResizeLinearRowV8uAC4, PrimResizeLinearRowV8uFn,
            (checkRowV<uint8_t, true, PrimResizeLinearRowV8uFn>));
LINEAR_SLOT(rowH16u, primResizeLinearRowH16u, PrimResizeLinearRowH16uFn,
            (checkRowH<uint16_t, PrimResizeLinearRowH16uFn>));
LINEAR_SLOT(rowH16uC3, primResizeLinearRowH16uC3, PrimResizeLinearRowH16uC3Fn,
            (checkRowHPixels<uint16_t, 3, PrimResizeLinearRowH16uC3Fn>));
LINEAR_SLOT(rowH16uC4, primResizeLinearRowH16uC4, PrimResizeLinearRowH16uFn,
            (checkRowHPixels<uint16_t, 4, PrimResizeLinearRowH16uFn>));
LINEAR_SLOT(rowV16u, primResizeLinearRowV16u, PrimResizeLinearRowV16uFn,
            (checkRowV<uint16_t, false, PrimResizeLinearRowV16uFn>));
LINEAR_SLOT(rowV16uAC4, primResizeLinearRowV16uAC4, PrimResizeLinearRowV16uFn,
            (checkRowV<uint16_t, true, PrimResizeLinearRowV16uFn>));
LINEAR_SLOT(rowH32f, primResizeLinearRowH32f, PrimResizeLinearRowH32fFn, checkRowH32f);
LINEAR_SLOT(rowV32f, primResizeLinearRowV32f, PrimResizeLinearRowV32fFn, checkRowV32f);

// Every build of the three-channel entry against the generic slot, on random pictures up and
// down with a region inside the image.
void checkResize8uC3(harness::Check<PrimResize8uC3Fn>& c) {
    const int32_t sizes[][4] = {{16, 9, 37, 20}, {45, 31, 12, 8}, {2, 2, 5, 5}};
    for (const auto& s : sizes) {
        const int32_t step = 3 * s[0] + 1, dstStep = 3 * s[2] + 2;
        std::vector<uint8_t> src(std::size_t(step) * s[1]);
        harness::fill(c.rng(), src.data(), src.size(), uint8_t(0), uint8_t(255));
        Guarded<uint8_t> want(std::size_t(dstStep) * s[3]), got(std::size_t(dstStep) * s[3]);
        const double fx = double(s[2]) / s[0], fy = double(s[3]) / s[1];
        PrimStatus r0 = c.ref()(src.data(), s[0], s[1], step, 0, 0, s[0], s[1], want.data(),
                                dstStep, s[2], s[3], fx, fy, PRIM_INTER_LINEAR);
        PrimStatus r1 = c.build()(src.data(), s[0], s[1], step, 0, 0, s[0], s[1], got.data(),
                                  dstStep, s[2], s[3], fx, fy, PRIM_INTER_LINEAR);
        c.expectEqual(harness::dims(s[0], s[1]), r0, r1);
        if (c.level() == PRIM_LEVEL_SSE) {
            c.expectSame(harness::dims(s[0], s[1]), want, got);
            continue;
        }
        // The generic build rounds where the reference truncates (a byte up to one higher);
        // the SSE3 build's quotients can move a Q14 weight by one (a byte off by at most one).
        for (std::size_t i = 0; i < want.size(); ++i) {
            const int d = int(got[i]) - int(want[i]);
            const bool ok = c.level() == PRIM_LEVEL_GENERIC ? (d == 0 || d == 1) : std::abs(d) <= 1;
            if (!c.expect(ok, harness::dims(s[0], s[1]), "byte beyond the stated difference")) {
                break;
            }
        }
        c.expect(want.guardsIntact() && got.guardsIntact(), harness::dims(s[0], s[1]),
                 "guard band overwritten");
    }
}

// The SSE2 build is the reference of every other level.
harness::PrimSlot<PrimResize8uC3Fn> resize8uC3("primResize8uC3", primResize8uC3Table,
                                               primResize8uC3_Sse2, checkResize8uC3);

} // namespace
