// Harness entries of the RGB to YUV 4:2:0 family: every intrinsic pair kernel, both drivers and
// the checked entry against their plain models, bit for bit. Source rows are allocated to end at
// their last pixel, so an AddressSanitizer build catches any read past it.
#include <cstring>
#include <vector>

#include "picture/rgb_yuv.h"
#include "tests/kernels/harness.h"

namespace {

using harness::Guarded;
using harness::Isa;
using harness::Pattern;

// Block counts around every step of the kernels (8, 4, single) and a 720-pixel row.
std::vector<int32_t> blockCounts() {
    std::vector<int32_t> b;
    for (int32_t i = 0; i <= 32; ++i) {
        b.push_back(i);
    }
    b.push_back(360);
    return b;
}

void checkPair(harness::Check<PrimRgbToYuv420PairFn>& c) {
    for (int32_t blocks : blockCounts()) {
        for (Pattern p : harness::kPatterns) {
            const std::size_t bytes = 6 * std::size_t(blocks);
            // Two heap blocks of exactly one row each: nothing past them is readable.
            std::vector<uint8_t> row0(bytes), row1(bytes);
            harness::fill(c.rng(), row0.data(), bytes, uint8_t(0), uint8_t(255), p);
            harness::fill(c.rng(), row1.data(), bytes, uint8_t(0), uint8_t(255),
                          p == Pattern::Alternate ? Pattern::Extremes : p);
            const std::size_t n = 2 * std::size_t(blocks);
            Guarded<uint8_t> wy0(n), wy1(n), wu(blocks), wv(blocks);
            Guarded<uint8_t> gy0(n), gy1(n), gu(blocks), gv(blocks);
            c.ref()(row0.data(), row1.data(), wy0.data(), wy1.data(), wu.data(), wv.data(), blocks);
            c.build()(row0.data(), row1.data(), gy0.data(), gy1.data(), gu.data(), gv.data(),
                      blocks);
            const std::string size = harness::dims(2 * blocks, 2);
            c.expectSame(size + "_y0", wy0, gy0);
            c.expectSame(size + "_y1", wy1, gy1);
            c.expectSame(size + "_u", wu, gu);
            c.expectSame(size + "_v", wv, gv);
        }
    }
}

harness::Slot<PrimRgbToYuv420PairFn>
    pairSlot("primRgbToYuv420Pair", primRgbToYuv420Pair_Model,
             {{"mmx", Isa::Sse, -1, primRgbToYuv420Pair_Mmx},
              {"rgb24mmx", Isa::Sse, -1, primRgb24ToYuv420Pair_Mmx},
              {"sse2", Isa::Sse2, -1, primRgbToYuv420Pair_Sse2}},
             checkPair);

// A picture's source and planes: source rows srcPad bytes apart beyond 3 x width, the buffer
// ending at the last pixel of the last row in memory; planes in guarded buffers with padded
// steps, so writes past a row or a plane show.
struct Frame {
    int32_t w, h, srcStride, yStep, cStep, ch;
    std::vector<uint8_t> src;
    Frame(harness::Rng& rng, int32_t width, int32_t height, Pattern p)
        : w(width), h(height), srcStride(3 * width + int32_t(rng.range(0, 5))),
          yStep(width + int32_t(rng.range(0, 3))),
          cStep((width + 1) / 2 + int32_t(rng.range(0, 3))), ch((height + 1) / 2),
          src(std::size_t(height - 1) * srcStride + 3 * std::size_t(width)) {
        harness::fill(rng, src.data(), src.size(), uint8_t(0), uint8_t(255), p);
    }
    std::size_t ySize() const { return std::size_t(yStep) * h; }
    std::size_t cSize() const { return std::size_t(cStep) * ch; }
};

struct Planes {
    Guarded<uint8_t> y, u, v;
    explicit Planes(const Frame& f) : y(f.ySize()), u(f.cSize()), v(f.cSize()) {}
};

void expectPlanesSame(harness::CheckBase& c, const Frame& f, const Planes& want, const Planes& got,
                      const char* tag) {
    const std::string size = harness::dims(f.w, f.h) + tag;
    c.expectSame(size + "_y", want.y, got.y);
    c.expectSame(size + "_u", want.u, got.u);
    c.expectSame(size + "_v", want.v, got.v);
}

std::vector<int32_t> widths() {
    std::vector<int32_t> w;
    for (int32_t i = 1; i <= 64; ++i) {
        w.push_back(i);
    }
    w.push_back(720);
    return w;
}
constexpr int32_t kHeights[] = {1, 2, 3, 4, 5};

// Both step signs: a negative step starts at the last row in memory.
void checkRows(harness::Check<PrimRgbToYuv420RowsFn>& c) {
    for (int32_t w : widths()) {
        for (int32_t h : kHeights) {
            for (Pattern p : harness::kPatterns) {
                Frame f(c.rng(), w, h, p);
                for (int sign : {1, -1}) {
                    const uint8_t* start =
                        sign > 0 ? f.src.data() : f.src.data() + std::size_t(h - 1) * f.srcStride;
                    Planes want(f), got(f);
                    c.ref()(start, want.y.data(), want.u.data(), want.v.data(), w, h,
                            sign * f.srcStride, f.yStep, f.cStep, f.cStep);
                    c.build()(start, got.y.data(), got.u.data(), got.v.data(), w, h,
                              sign * f.srcStride, f.yStep, f.cStep, f.cStep);
                    expectPlanesSame(c, f, want, got, sign > 0 ? "" : "_negstep");
                }
            }
        }
    }
}

harness::Slot<PrimRgbToYuv420RowsFn> rowsSlot("primRgbToYuv420Rows", primRgbToYuv420Rows_Model,
                                              {{"mmx", Isa::Sse2, -1, primRgbToYuv420Rows_Mmx},
                                               {"rgb24", Isa::Sse2, -1, primRgb24ToYuv420}},
                                              checkRows);

void checkEntry(harness::Check<PrimRgbToYuv420Fn>& c) {
    for (int32_t w : widths()) {
        for (int32_t h : kHeights) {
            for (Pattern p : harness::kPatterns) {
                Frame f(c.rng(), w, h, p);
                Planes want(f), got(f);
                const PrimYuvSteps steps{f.yStep, f.cStep, f.cStep};
                const PrimYuvPlanes wp{want.y.data(), want.u.data(), want.v.data()};
                const PrimYuvPlanes gp{got.y.data(), got.u.data(), got.v.data()};
                const PrimStatus sw = c.ref()(f.src.data(), f.srcStride, &wp, &steps, w, h);
                const PrimStatus sg = c.build()(f.src.data(), f.srcStride, &gp, &steps, w, h);
                c.expectEqual(harness::dims(w, h), sw, sg);
                expectPlanesSame(c, f, want, got, "");
            }
        }
    }
}

harness::Slot<PrimRgbToYuv420Fn> entrySlot("primRgbToYuv420", primRgbToYuv420_Model,
                                           {{"mmx", Isa::Sse2, -1, primRgbToYuv420}}, checkEntry);

} // namespace
