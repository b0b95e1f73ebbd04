// Motion compensation with residual add: every level against a brute-force model written
// straight from the prediction formulas and the lowering of each mode pair, the generic level
// against the ISO/IEC 13818-2 prediction, fixed cases for each level difference, argument checks,
// table layout and the harness registration of every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dispatch/prim_dispatch.h"
#include "kernels/families/mcadd.h"
#include "tests/kernels/harness.h"

namespace {

using harness::Guarded;
using harness::Rng;

// ---------------------------------------------------------------------------
// Brute-force model. The lowering is transcribed row by row from the table of mode pairs, in
// its own layout; everything else is the per-sample formula.

// Amounts taken off the upper and lower row averages of the first and second reference.
struct Low {
    int u1, l1, u2, l2;
};
constexpr Low kNoLow{0, 0, 0, 0};

struct Low8Row {
    int g;
    Low sseClear, sseSet, sse2Clear, sse2Set;
};
constexpr Low8Row kLow8[] = {
    {3, {0, 1, 0, 0}, {0, 2, 0, 0}, {0, 1, 0, 0}, {0, 2, 0, 0}},
    {7, {0, 1, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}},
    {11, {0, 1, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}, {1, 1, 0, 0}},
    {12, {0, 0, 1, 0}, {0, 0, 2, 0}, {0, 0, 1, 0}, {0, 0, 1, 1}},
    {13, {0, 0, 1, 0}, {0, 0, 1, 1}, {0, 0, 1, 0}, {0, 0, 1, 1}},
    {14, {0, 0, 1, 0}, {0, 0, 1, 1}, {0, 0, 1, 0}, {0, 0, 1, 1}},
    {15, {0, 1, 1, 0}, {1, 1, 1, 1}, {1, 0, 1, 0}, {1, 1, 1, 1}},
};

struct Low16Row {
    int g;
    Low sseClearLeft, sseClearRight, sseSet, sse2;
};
constexpr Low16Row kLow16[] = {
    {3, {0, 1, 0, 0}, {0, 1, 0, 0}, {0, 2, 0, 0}, {0, 1, 0, 0}},
    {7, {0, 1, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}},
    {11, {0, 1, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}},
    {12, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 2, 0}, {0, 0, 1, 0}},
    {13, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 1}, {0, 0, 1, 0}},
    {14, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 1}, {0, 0, 1, 0}},
    {15, {0, 1, 1, 0}, {1, 0, 1, 0}, {1, 1, 1, 1}, {1, 0, 1, 0}},
};

Low modelLowering(int n, int level, int g, int bit, int x) {
    if (n == 8) {
        for (const Low8Row& r : kLow8) {
            if (r.g == g) {
                return level == 2 ? (bit ? r.sseSet : r.sseClear) : (bit ? r.sse2Set : r.sse2Clear);
            }
        }
    } else {
        for (const Low16Row& r : kLow16) {
            if (r.g == g) {
                if (level >= 3) {
                    return r.sse2;
                }
                return bit ? r.sseSet : (x < 8 ? r.sseClearLeft : r.sseClearRight);
            }
        }
    }
    return kNoLow;
}

struct Ref {
    const uint8_t* p;
    int32_t step;
    int at(int x, int y) const { return p[std::ptrdiff_t(y) * step + x]; }
};

int modeIndex(int32_t mode) {
    return (mode >> 2) & 3;
}

// Generic prediction: "/" truncates toward zero.
int predictGeneric(Ref r, int m, int x, int y, int c) {
    switch (m) {
    case 0:
        return r.at(x, y);
    case 1:
        return (r.at(x, y) + r.at(x, y + 1) + 1 - c) / 2;
    case 2:
        return (r.at(x, y) + r.at(x + 1, y) + 1 - c) / 2;
    default:
        return (r.at(x, y) + r.at(x + 1, y) + r.at(x, y + 1) + r.at(x + 1, y + 1) + 2 - c) / 4;
    }
}

// The SIMD levels' prediction from byte averages.
int predictAveraged(Ref r, int m, int x, int y, int bit, int kU, int kL) {
    auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
    switch (m) {
    case 0:
        return r.at(x, y);
    case 1:
        return bit ? avg(std::max(r.at(x, y) - 1, 0), r.at(x, y + 1))
                   : avg(r.at(x, y), r.at(x, y + 1));
    case 2:
        return bit ? avg(std::max(r.at(x, y) - 1, 0), r.at(x + 1, y))
                   : avg(r.at(x, y), r.at(x + 1, y));
    default: {
        int hU = std::max(avg(r.at(x, y), r.at(x + 1, y)) - kU, 0);
        int hL = std::max(avg(r.at(x, y + 1), r.at(x + 1, y + 1)) - kL, 0);
        return avg(hU, hL);
    }
    }
}

int residualAt(const int16_t* res, int32_t step, int x, int y) {
    int16_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(res) + std::ptrdiff_t(y) * step + 2 * x, 2);
    return v;
}

uint8_t* dstAt(uint8_t* dst, int32_t step, int x, int y) {
    return dst + std::ptrdiff_t(y) * step + x;
}

uint8_t clip(int v) {
    return uint8_t(std::clamp(v, 0, 255));
}

void modelBidir(int n, int level, const uint8_t* ref1, int32_t step1, int32_t mode1,
                const uint8_t* ref2, int32_t step2, int32_t mode2, const int16_t* residual,
                int32_t resStep, uint8_t* dst, int32_t dstStep, int32_t rounding) {
    const int m1 = modeIndex(mode1), m2 = modeIndex(mode2), g = m1 + 4 * m2;
    const int bit = (n == 16 && level >= 3) ? 0 : (rounding & 1);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            int p1, p2;
            if (level == 1) {
                p1 = predictGeneric({ref1, step1}, m1, x, y, rounding);
                p2 = predictGeneric({ref2, step2}, m2, x, y, rounding);
            } else {
                Low k = modelLowering(n, level, g, bit, x);
                p1 = predictAveraged({ref1, step1}, m1, x, y, bit, k.u1, k.l1);
                p2 = predictAveraged({ref2, step2}, m2, x, y, bit, k.u2, k.l2);
            }
            int s = (2 * residualAt(residual, resStep, x, y) + p1 + p2 + 1) >> 1;
            *dstAt(dst, dstStep, x, y) = clip(s);
        }
    }
}

void modelSingle(int n, int level, int m, const uint8_t* ref, int32_t refStep,
                 const int16_t* residual, int32_t resStep, uint8_t* dst, int32_t dstStep,
                 int32_t rounding) {
    const Ref r{ref, refStep};
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            int p;
            if (level <= 2) {
                p = predictGeneric(r, m, x, y, rounding);
            } else if (n == 8 && (rounding & 1)) {
                const int c = int16_t(rounding);
                const int sum2 = m == 1 ? r.at(x, y) + r.at(x, y + 1) : r.at(x, y) + r.at(x + 1, y);
                const int sum4 = r.at(x, y) + r.at(x + 1, y) + r.at(x, y + 1) + r.at(x + 1, y + 1);
                p = m == 0   ? r.at(x, y)
                    : m == 3 ? int16_t(sum4 + 2 - c) >> 2
                             : int16_t(sum2 + 1 - c) >> 1;
            } else {
                p = predictAveraged(r, m, x, y, 0, 1, 0);
            }
            *dstAt(dst, dstStep, x, y) = clip(residualAt(residual, resStep, x, y) + p);
        }
    }
}

// ---------------------------------------------------------------------------
// Inputs.

constexpr harness::Isa kLevelIsa[5] = {harness::Isa::None, harness::Isa::None, harness::Isa::Sse,
                                       harness::Isa::Sse2, harness::Isa::Sse3};

std::vector<int> runnableLevels() {
    std::vector<int> levels;
    for (int level = 1; level <= 4; ++level) {
        if (harness::processorHas(kLevelIsa[level])) {
            levels.push_back(level);
        }
    }
    return levels;
}

const PrimMcAdd8x8Table* const kTables8[5] = {nullptr, &primMcAdd8x8Table_Generic,
                                              &primMcAdd8x8Table_Sse, &primMcAdd8x8Table_Sse2,
                                              &primMcAdd8x8Table_Sse3};
const PrimMcAdd16x16Table* const kTables16[5] = {
    nullptr, &primMcAdd16x16Table_Generic, &primMcAdd16x16Table_Sse, &primMcAdd16x16Table_Sse2,
    &primMcAdd16x16Table_Sse3};

// rows x width bytes a step apart inside a guarded buffer; a negative step starts at the last
// row, so the origin is the block's top-left sample either way.
class Plane {
  public:
    Plane(int rows, int width, int32_t step, std::size_t misalign)
        : rows_(rows), width_(width), step_(step), misalign_(misalign),
          buf_(std::size_t(std::abs(step)) * std::size_t(rows - 1) + std::size_t(width), misalign),
          origin_(buf_.data() + (step < 0 ? std::ptrdiff_t(-step) * (rows - 1) : 0)) {}
    // Same layout and bytes, guard bands included.
    std::unique_ptr<Plane> clone() const {
        auto p = std::make_unique<Plane>(rows_, width_, step_, misalign_);
        p->buf_.copyFrom(buf_);
        return p;
    }
    uint8_t* origin() const { return origin_; }
    const int16_t* words() const { return reinterpret_cast<const int16_t*>(origin_); }
    int32_t step() const { return step_; }
    Guarded<uint8_t>& buffer() { return buf_; }
    const Guarded<uint8_t>& buffer() const { return buf_; }

  private:
    int rows_, width_;
    int32_t step_;
    std::size_t misalign_;
    Guarded<uint8_t> buf_;
    uint8_t* origin_;
};

// Same data and guard bands, and both guard bands intact.
bool samePlane(const Plane& a, const Plane& b) {
    return a.buffer().firstDifference(b.buffer()) == Guarded<uint8_t>::kNoDifference &&
           a.buffer().guardsIntact() && b.buffer().guardsIntact();
}

// Largest sample difference of two blocks of one layout.
int largestDifference(int n, const Plane& a, const Plane& b) {
    int most = 0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            most = std::max(most, std::abs(*dstAt(a.origin(), a.step(), x, y) -
                                           *dstAt(b.origin(), b.step(), x, y)));
        }
    }
    return most;
}

// A step of at least minBytes (a multiple of `multiple`), negative or zero in some draws.
int32_t drawStep(Rng& rng, int minBytes, int multiple) {
    const int32_t s = int32_t((minBytes + rng.range(0, 24) + multiple - 1) / multiple * multiple);
    switch (rng.range(0, 4)) {
    case 0:
        return 0;
    case 1:
    case 2:
        return -s;
    default:
        return s;
    }
}

// The inputs of one call: two references (or one), residual and destination with positive,
// negative and zero steps. Aligned draws make every pointer and step a multiple of 16, so that
// the 16x16 aligned kernels run.
struct Inputs {
    int n;
    int32_t mode1, mode2, rounding;
    std::unique_ptr<Plane> ref1, ref2, res, dst;

    Inputs(Rng& rng, int n_, int g, int32_t rounding_, harness::Pattern pattern) : n(n_) {
        const bool aligned = rng.range(0, 2) == 0;
        const int mult = aligned ? 16 : 1;
        auto misalign = [&](std::size_t even) {
            return aligned ? std::size_t(0) : std::size_t(rng.range(0, 15)) & ~(even - 1);
        };
        // Bits outside 2 and 3 are ignored, so they are drawn at random too.
        auto modeOf = [&](int m) { return int32_t((rng.u32() & ~12u) | uint32_t(m << 2)); };
        mode1 = modeOf(g & 3);
        mode2 = modeOf(g >> 2);
        rounding = rounding_;
        ref1 = std::make_unique<Plane>(n + 1, n + 1, drawStep(rng, n + 1, mult), misalign(1));
        ref2 = std::make_unique<Plane>(n + 1, n + 1, drawStep(rng, n + 1, mult), misalign(1));
        res =
            std::make_unique<Plane>(n, 2 * n, drawStep(rng, 2 * n, aligned ? 16 : 2), misalign(2));
        dst = std::make_unique<Plane>(n, n, drawStep(rng, n, mult), misalign(1));
        // The lowered averages differ only where a lowering meets the floor at 0, so half the
        // draws take samples from 0..3.
        const uint8_t top = rng.coin() ? uint8_t(3) : uint8_t(255);
        for (Plane* r : {ref1.get(), ref2.get()}) {
            harness::fill(rng, r->buffer().data(), r->buffer().size(), uint8_t(0), top, pattern);
        }
        // Small residuals mostly, so that clipping and rounding matter; the full range in some
        // draws and in every worst-case pattern, for the saturating paths.
        const bool full = rng.range(0, 3) == 0 || pattern != harness::Pattern::Random;
        const int16_t lo = full ? int16_t(-32768) : int16_t(-300);
        const int16_t hi = full ? int16_t(32767) : int16_t(300);
        std::vector<int16_t> words(res->buffer().size() / 2);
        harness::fill(rng, words.data(), words.size(), lo, hi, pattern);
        std::memcpy(res->buffer().data(), words.data(), words.size() * 2);
        harness::fill(rng, dst->buffer().data(), dst->buffer().size(), uint8_t(0), uint8_t(255));
    }

    PrimStatus run(PrimMcAddBidir8x8Fn* fn, const Plane& out) const {
        return fn(ref1->origin(), ref1->step(), mode1, ref2->origin(), ref2->step(), mode2,
                  res->words(), res->step(), out.origin(), out.step(), rounding);
    }
    void runKernel(PrimMcAddBidirKernelFn* fn, const Plane& out) const {
        fn(ref1->origin(), ref1->step(), mode1, ref2->origin(), ref2->step(), mode2, res->words(),
           res->step(), out.origin(), out.step(), rounding);
    }
    void model(int level, const Plane& out) const {
        modelBidir(n, level, ref1->origin(), ref1->step(), mode1, ref2->origin(), ref2->step(),
                   mode2, res->words(), res->step(), out.origin(), out.step(), rounding);
    }
    void runSingle(PrimMcAddKernelFn* fn, const Plane& out) const {
        fn(ref1->origin(), ref1->step(), res->words(), res->step(), out.origin(), out.step(),
           rounding);
    }
    void modelSingle(int level, const Plane& out) const {
        ::modelSingle(n, level, modeIndex(mode1), ref1->origin(), ref1->step(), res->words(),
                      res->step(), out.origin(), out.step(), rounding);
    }
    bool allAligned() const {
        return primMcAddBidir16x16Variant(ref1->origin(), ref1->step(), ref2->origin(),
                                          ref2->step(), res->words(), res->step(), dst->origin(),
                                          dst->step()) == 3;
    }
};

std::string caseName(int n, int g, int32_t rounding) {
    return harness::dims(n, n) + "g" + std::to_string(g) + "c" + std::to_string(rounding);
}

PrimMcAddBidir8x8Fn* entryOf(int n) {
    return n == 8 ? primMcAddBidir8x8 : primMcAddBidir16x16;
}

constexpr int kDraws = 6; // random draws per pattern, pair and rounding value

// Every level through the dispatched entry, against the model of that level: all 16 pairs,
// rounding 0 and 1, random and worst-case samples and residuals, every kind of step.
void expectEntryMatchesModel(int n) {
    for (int level : runnableLevels()) {
        PrimLevelGuard guard(level);
        Rng rng(harness::slotSeed(harness::runSeed(), "McAdd" + std::to_string(n)) + level);
        for (harness::Pattern pattern : harness::kPatterns) {
            for (int g = 0; g < 16; ++g) {
                for (int32_t c : {0, 1}) {
                    for (int draw = 0; draw < kDraws; ++draw) {
                        Inputs in(rng, n, g, c, pattern);
                        auto want = in.dst->clone();
                        in.model(level, *want);
                        ASSERT_EQ(in.run(entryOf(n), *in.dst), PRIM_STS_OK);
                        ASSERT_TRUE(samePlane(*want, *in.dst))
                            << caseName(n, g, c) << " level " << level << " pattern "
                            << harness::patternName(pattern) << " steps " << in.ref1->step() << " "
                            << in.ref2->step() << " " << in.res->step() << " " << in.dst->step();
                    }
                }
            }
        }
    }
}

// The single-reference kernels of every level, straight from their tables, against the model.
// The 16x16 aligned kernels get aligned inputs only. Rounding values past 0 and 1 take the
// plain kernel at levels 1 and 2, and the word form with their low 16 bits in the 8x8 kernels
// of levels 3 and 4 when odd.
void expectSingleKernelsMatchModel(int n) {
    for (int level : runnableLevels()) {
        Rng rng(harness::slotSeed(harness::runSeed(), "McAddSingle" + std::to_string(n)) + level);
        for (harness::Pattern pattern : harness::kPatterns) {
            for (int m = 0; m < 4; ++m) {
                for (int32_t c : {0, 1, 2, 3, -1, 0x30005}) {
                    for (int draw = 0; draw < kDraws; ++draw) {
                        Inputs in(rng, n, m, c, pattern);
                        std::vector<PrimMcAddKernelFn*> kernels;
                        if (n == 8) {
                            kernels.push_back(kTables8[level]->single[4 * m]);
                        } else {
                            kernels.push_back(kTables16[level]->single[2 * m]);
                            if (in.allAligned()) {
                                kernels.push_back(kTables16[level]->single[2 * m + 1]);
                            }
                        }
                        auto want = in.dst->clone();
                        in.modelSingle(level, *want);
                        for (PrimMcAddKernelFn* k : kernels) {
                            auto got = in.dst->clone();
                            in.runSingle(k, *got);
                            ASSERT_TRUE(samePlane(*want, *got))
                                << "mode " << m << " rounding " << c << " level " << level;
                        }
                    }
                }
            }
        }
    }
}

// At level 1 with rounding 0 the result is the bidirectional prediction of ISO/IEC 13818-2
// (half-sample averages and the average of both, "//" rounding half away from zero) plus the
// residual, saturated to 0..255. Written without the generic model's shifts.
void expectGenericIsTheStandardPrediction(int n) {
    PrimLevelGuard guard(PRIM_LEVEL_GENERIC);
    Rng rng(harness::slotSeed(harness::runSeed(), "McAddIso" + std::to_string(n)));
    auto divRound = [](int num, int den) { return (2 * num + den) / (2 * den); }; // num >= 0
    auto pel = [&](const Plane& r, int m, int x, int y) {
        const Ref s{r.origin(), r.step()};
        const bool half_h = (m & 2) != 0, half_v = (m & 1) != 0;
        if (half_h && half_v) {
            return divRound(s.at(x, y) + s.at(x + 1, y) + s.at(x, y + 1) + s.at(x + 1, y + 1), 4);
        }
        if (half_h) {
            return divRound(s.at(x, y) + s.at(x + 1, y), 2);
        }
        if (half_v) {
            return divRound(s.at(x, y) + s.at(x, y + 1), 2);
        }
        return s.at(x, y);
    };
    for (int g = 0; g < 16; ++g) {
        for (int draw = 0; draw < 4 * kDraws; ++draw) {
            Inputs in(rng, n, g, 0,
                      draw % 2 ? harness::Pattern::Random : harness::Pattern::Extremes);
            if (in.dst->step() == 0) {
                continue; // every row lands on the first; the other cases cover that
            }
            ASSERT_EQ(in.run(entryOf(n), *in.dst), PRIM_STS_OK);
            for (int y = 0; y < n; ++y) {
                for (int x = 0; x < n; ++x) {
                    const int forward = pel(*in.ref1, g & 3, x, y);
                    const int backward = pel(*in.ref2, g >> 2, x, y);
                    const int f = residualAt(in.res->words(), in.res->step(), x, y);
                    const int d = std::clamp(divRound(forward + backward, 2) + f, 0, 255);
                    ASSERT_EQ(*dstAt(in.dst->origin(), in.dst->step(), x, y), d)
                        << "pair " << g << " at " << x << "," << y;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Fixed cases: a reference tiled with a 2x2 pattern (upper-left, upper-right, lower-left,
// lower-right), so that at every even column and row the samples around a prediction are the
// ones the case names. The expected value at levels 1 to 4; n = 0 runs both sizes.

struct Tile {
    uint8_t ul, ur, ll, lr;
};
constexpr Tile flat(uint8_t v) {
    return {v, v, v, v};
}

struct EdgeCase {
    const char* what;
    int n;       // 8, 16, or 0 for both
    bool single; // the single-reference kernels (8x8 slots 4m, and primMcAdd8x8)
    int32_t mode1, mode2;
    Tile ref1, ref2;
    int16_t residual;
    int32_t rounding;
    int expected[4];
};

// clang-format off
constexpr EdgeCase kEdgeCases[] = {
    {"full-pel 10 and 11", 0, false, PRIM_HP_FULL, PRIM_HP_FULL, flat(10), flat(11), 0, 0, {11, 11, 11, 11}},
    {"full-pel 10 and 11, residual -1", 0, false, PRIM_HP_FULL, PRIM_HP_FULL, flat(10), flat(11), -1, 0, {10, 10, 10, 10}},
    {"residual -32768 over 255s", 0, false, PRIM_HP_FULL, PRIM_HP_FULL, flat(255), flat(255), -32768, 0, {0, 0, 0, 0}},
    {"residual 32767 over 0s", 0, false, PRIM_HP_FULL, PRIM_HP_FULL, flat(0), flat(0), 32767, 0, {255, 255, 255, 255}},
    {"vertical 1 over 2, rounding 0", 0, false, PRIM_HP_VERT, PRIM_HP_FULL, {1, 1, 2, 2}, flat(1), 0, 0, {2, 2, 2, 2}},
    {"vertical 1 over 2, rounding 1", 8, false, PRIM_HP_VERT, PRIM_HP_FULL, {1, 1, 2, 2}, flat(1), 0, 1, {1, 1, 1, 1}},
    {"vertical 1 over 2, rounding 1", 16, false, PRIM_HP_VERT, PRIM_HP_FULL, {1, 1, 2, 2}, flat(1), 0, 1, {1, 1, 2, 2}},
    {"horizontal 0 then 1, rounding 1", 0, false, PRIM_HP_HORZ, PRIM_HP_FULL, {0, 1, 0, 1}, flat(0), 0, 1, {0, 1, 1, 1}},
    {"first diagonal 1,1 over 2,2", 0, false, PRIM_HP_BOTH, PRIM_HP_FULL, {1, 1, 2, 2}, flat(1), 0, 0, {2, 1, 1, 1}},
    {"second diagonal 1,1 over 0,0", 0, false, PRIM_HP_FULL, PRIM_HP_BOTH, flat(0), {1, 1, 0, 0}, 0, 0, {1, 0, 0, 0}},
    {"first diagonal of 2s, rounding 1", 8, false, PRIM_HP_BOTH, PRIM_HP_FULL, flat(2), flat(1), 0, 1, {2, 1, 1, 1}},
    {"first diagonal of 2s, rounding 1", 16, false, PRIM_HP_BOTH, PRIM_HP_FULL, flat(2), flat(1), 0, 1, {2, 1, 2, 2}},
    // Read as full-pel, the second reference (vertical over 0 and 1) would give 1 at level 1.
    {"modes 13 and 20 act as 12 and 4", 0, false, 13, 20, {1, 1, 2, 2}, {0, 0, 1, 1}, 0, 0, {2, 1, 1, 1}},
    {"single diagonal 1,1 over 2,2", 8, true, PRIM_HP_BOTH, 0, {1, 1, 2, 2}, {}, 0, 0, {2, 2, 1, 1}},
};
// clang-format on

// A tiled reference with its margin row and column, step 32.
struct TiledRef {
    static constexpr int32_t kStep = 32;
    alignas(16) uint8_t s[17 * kStep];
    explicit TiledRef(Tile t) {
        for (int y = 0; y < 17; ++y) {
            for (int x = 0; x < kStep; ++x) {
                s[y * kStep + x] = (y & 1) ? ((x & 1) ? t.lr : t.ll) : ((x & 1) ? t.ur : t.ul);
            }
        }
    }
};

struct Residual {
    static constexpr int32_t kStep = 32;
    alignas(16) int16_t v[16 * 16];
    explicit Residual(int16_t value) { std::fill(std::begin(v), std::end(v), value); }
};

// Runs one case at one level into a 16x16 destination of step 16; false when a sample at an
// even position differs.
testing::AssertionResult runEdgeCase(const EdgeCase& e, int n, int level) {
    const TiledRef r1(e.ref1), r2(e.ref2);
    const Residual res(e.residual);
    alignas(16) uint8_t dst[16 * 16];
    std::memset(dst, 0xee, sizeof dst);
    PrimStatus status = PRIM_STS_OK;
    if (e.single) {
        kTables8[level]->single[4 * modeIndex(e.mode1)](r1.s, TiledRef::kStep, res.v,
                                                        Residual::kStep, dst, 16, e.rounding);
    } else {
        PrimLevelGuard guard(level);
        status = entryOf(n)(r1.s, TiledRef::kStep, e.mode1, r2.s, TiledRef::kStep, e.mode2, res.v,
                            Residual::kStep, dst, 16, e.rounding);
    }
    if (status != PRIM_STS_OK) {
        return testing::AssertionFailure() << "status " << status;
    }
    for (int y = 0; y < n; y += 2) {
        for (int x = 0; x < n; x += 2) {
            if (dst[16 * y + x] != e.expected[level - 1]) {
                return testing::AssertionFailure()
                       << "sample " << x << "," << y << " is " << int(dst[16 * y + x])
                       << ", expected " << e.expected[level - 1];
            }
        }
    }
    return testing::AssertionSuccess();
}

void expectEdgeCases(int n) {
    for (const EdgeCase& e : kEdgeCases) {
        if (e.n != 0 && e.n != n) {
            continue;
        }
        for (int level : runnableLevels()) {
            EXPECT_TRUE(runEdgeCase(e, n, level)) << e.what << ", level " << level;
        }
    }
}

// A null ref1, ref2, residual or dst gives -8 at every level and leaves the destination alone.
void expectNullPointersRefused(int n) {
    const TiledRef r(flat(7));
    const Residual res(3);
    for (int level : runnableLevels()) {
        PrimLevelGuard guard(level);
        for (int which = 0; which < 5; ++which) {
            Guarded<uint8_t> dst(256);
            std::memset(dst.data(), 0x5a, 256);
            const PrimStatus status =
                entryOf(n)(which == 0 ? nullptr : r.s, TiledRef::kStep, PRIM_HP_BOTH,
                           which == 1 ? nullptr : r.s, TiledRef::kStep, PRIM_HP_BOTH,
                           which == 2 ? nullptr : res.v, Residual::kStep,
                           which == 3 ? nullptr : dst.data(), 16, 0);
            const bool untouched =
                std::all_of(dst.data(), dst.data() + 256, [](uint8_t b) { return b == 0x5a; });
            if (which < 4) {
                EXPECT_EQ(status, PRIM_STS_NULL_PTR) << "argument " << which << ", level " << level;
                EXPECT_TRUE(untouched && dst.guardsIntact()) << "argument " << which;
            } else {
                EXPECT_EQ(status, PRIM_STS_OK) << "level " << level;
                EXPECT_TRUE(dst.guardsIntact());
            }
        }
    }
}

// A residual step of 0 is valid: every row is written, from the residual's first row.
void expectZeroResidualStepWritesEveryRow(int n) {
    const TiledRef r(flat(0));
    Residual res(0);
    std::fill(res.v, res.v + 16, int16_t(100)); // first row only
    for (int level : runnableLevels()) {
        PrimLevelGuard guard(level);
        alignas(16) uint8_t dst[16 * 16];
        std::memset(dst, 0xee, sizeof dst);
        ASSERT_EQ(
            entryOf(n)(r.s, TiledRef::kStep, 0, r.s, TiledRef::kStep, 0, res.v, 0, dst, 16, 0),
            PRIM_STS_OK);
        for (int y = 0; y < n; ++y) {
            EXPECT_TRUE(
                std::all_of(dst + 16 * y, dst + 16 * y + n, [](uint8_t b) { return b == 100; }))
                << "row " << y << ", level " << level;
        }
    }
}

// ---------------------------------------------------------------------------

TEST(McAdd8x8, EveryLevelMatchesItsModelOnRandomAndWorstCaseInputs) {
    expectEntryMatchesModel(8);
}

TEST(McAdd16x16, EveryLevelMatchesItsModelOnRandomAndWorstCaseInputs) {
    expectEntryMatchesModel(16);
}

TEST(McAdd8x8, SingleReferenceKernelsOfEveryLevelMatchTheirModel) {
    expectSingleKernelsMatchModel(8);
}

TEST(McAdd16x16, SingleReferenceKernelsOfEveryLevelMatchTheirModel) {
    expectSingleKernelsMatchModel(16);
}

TEST(McAdd8x8, GenericLevelIsTheStandardBidirectionalPredictionPlusResidual) {
    expectGenericIsTheStandardPrediction(8);
}

TEST(McAdd16x16, GenericLevelIsTheStandardBidirectionalPredictionPlusResidual) {
    expectGenericIsTheStandardPrediction(16);
}

TEST(McAdd8x8, FixedCasesShowEachLevelsRounding) {
    expectEdgeCases(8);
}

TEST(McAdd16x16, FixedCasesShowEachLevelsRounding) {
    expectEdgeCases(16);
}

TEST(McAdd8x8, NullPointersGiveNullPtrAndWriteNothing) {
    expectNullPointersRefused(8);
}

TEST(McAdd16x16, NullPointersGiveNullPtrAndWriteNothing) {
    expectNullPointersRefused(16);
}

TEST(McAdd8x8, ZeroResidualStepWritesEveryRow) {
    expectZeroResidualStepWritesEveryRow(8);
}

TEST(McAdd16x16, ZeroResidualStepWritesEveryRow) {
    expectZeroResidualStepWritesEveryRow(16);
}

// primMcAdd8x8 is not dispatched: at every level it computes the generic single-reference
// arithmetic, zero residual step included, and refuses a null ref, residual or dst.
TEST(McAdd8x8, SingleReferenceEntryKeepsTheGenericArithmeticAtEveryLevel) {
    Rng rng(harness::slotSeed(harness::runSeed(), "primMcAdd8x8"));
    for (int level : runnableLevels()) {
        PrimLevelGuard guard(level);
        for (int m = 0; m < 4; ++m) {
            for (int32_t c : {0, 1}) {
                for (harness::Pattern pattern : harness::kPatterns) {
                    Inputs in(rng, 8, m, c, pattern);
                    auto want = in.dst->clone();
                    in.modelSingle(1, *want);
                    ASSERT_EQ(primMcAdd8x8(in.ref1->origin(), in.ref1->step(), in.res->words(),
                                           in.res->step(), in.dst->origin(), in.dst->step(),
                                           in.mode1, c),
                              PRIM_STS_OK);
                    ASSERT_TRUE(samePlane(*want, *in.dst)) << "mode " << m << " rounding " << c;
                }
            }
        }
    }
    const TiledRef r(flat(1));
    const Residual res(0);
    uint8_t dst[8 * 8] = {};
    EXPECT_EQ(primMcAdd8x8(nullptr, 32, res.v, 16, dst, 8, 0, 0), PRIM_STS_NULL_PTR);
    EXPECT_EQ(primMcAdd8x8(r.s, 32, nullptr, 16, dst, 8, 0, 0), PRIM_STS_NULL_PTR);
    EXPECT_EQ(primMcAdd8x8(r.s, 32, res.v, 16, nullptr, 8, 0, 0), PRIM_STS_NULL_PTR);
    EXPECT_TRUE(std::all_of(dst, dst + 64, [](uint8_t b) { return b == 0; }));
    // The single-reference diagonal over 1,1 and 2,2: 2 through the entry (level 1 arithmetic).
    const TiledRef d({1, 1, 2, 2});
    EXPECT_EQ(primMcAdd8x8(d.s, TiledRef::kStep, res.v, Residual::kStep, dst, 8, PRIM_HP_BOTH, 0),
              PRIM_STS_OK);
    EXPECT_EQ(dst[0], 2);
}

// At the SSE level a diagonal first reference of pairs 7 and 11 lowers the lower row average in
// columns 0-7 and the upper one in columns 8-15, which shows where the lowered average is 0.
TEST(McAdd16x16, SseLevelSplitsTheLoweringOfPairs7And11ByColumn) {
    const TiledRef r1({0, 0, 1, 1}); // rows 0, 1, 0, 1, ...
    const TiledRef r2(flat(0));
    const Residual res(0);
    PrimLevelGuard guard(PRIM_LEVEL_SSE);
    for (int32_t mode2 : {PRIM_HP_VERT, PRIM_HP_HORZ}) {
        alignas(16) uint8_t dst[16 * 16];
        ASSERT_EQ(primMcAddBidir16x16(r1.s, TiledRef::kStep, PRIM_HP_BOTH, r2.s, TiledRef::kStep,
                                      mode2, res.v, Residual::kStep, dst, 16, 0),
                  PRIM_STS_OK);
        for (int x = 0; x < 16; ++x) {
            // Row 0: upper 0, lower 1; row 1: upper 1, lower 0.
            EXPECT_EQ(dst[x], x < 8 ? 0 : 1) << "row 0, column " << x << ", mode2 " << mode2;
            EXPECT_EQ(dst[16 + x], x < 8 ? 1 : 0) << "row 1, column " << x << ", mode2 " << mode2;
        }
    }
}

// The variant follows the alignment of residual, destination and each reference, and every
// variant writes the same block.
TEST(McAdd16x16, AlignmentVariantFollowsTheDataAndEveryVariantWritesTheSameBlock) {
    Rng rng(harness::slotSeed(harness::runSeed(), "McAddVariant"));
    alignas(16) uint8_t ref1[17 * 32 + 16], ref2[17 * 32 + 16];
    alignas(16) uint8_t resBytes[16 * 32 + 16];
    alignas(16) uint8_t dst[16 * 16];
    harness::fill(rng, ref1, sizeof ref1, uint8_t(0), uint8_t(255));
    harness::fill(rng, ref2, sizeof ref2, uint8_t(0), uint8_t(255));
    harness::fill(rng, resBytes, sizeof resBytes, uint8_t(0), uint8_t(255));
    // The same residual one byte further on, for the misaligned case.
    alignas(16) uint8_t resShifted[16 * 32 + 16];
    std::memcpy(resShifted + 1, resBytes, 16 * 32);
    const auto* res = reinterpret_cast<const int16_t*>(resBytes);
    const auto* resOff = reinterpret_cast<const int16_t*>(resShifted + 1);

    EXPECT_EQ(primMcAddBidir16x16Variant(ref1, 32, ref2, 32, res, 32, dst, 16), 3);
    EXPECT_EQ(primMcAddBidir16x16Variant(ref1 + 1, 32, ref2, 32, res, 32, dst, 16), 1);
    EXPECT_EQ(primMcAddBidir16x16Variant(ref1, 32, ref2 + 1, 32, res, 32, dst, 16), 2);
    EXPECT_EQ(primMcAddBidir16x16Variant(ref1, 32, ref2, 32, resOff, 32, dst, 16), 0);
    EXPECT_EQ(primMcAddBidir16x16Variant(ref1, 24, ref2, 32, res, 32, dst, 16), 1);
    EXPECT_EQ(primMcAddBidir16x16Variant(ref1, 32, ref2, 32, res, 32, dst, 8), 0);

    for (int level : runnableLevels()) {
        PrimLevelGuard guard(level);
        for (int g = 0; g < 16; ++g) {
            const int32_t mode1 = (g & 3) << 2, mode2 = (g >> 2) << 2;
            // The block each variant computes, from the variant's own kernel and through the
            // entry, for a reference shifted by one byte and for a shifted residual.
            alignas(16) uint8_t want[16 * 16];
            primMcAddBidir16x16(ref1 + 1, 32, mode1, ref2, 32, mode2, res, 32, want, 16, g & 1);
            for (int v = 0; v < 4; ++v) {
                // Each variant on data it accepts: the shifted copy of ref1 where it needs
                // ref1 aligned is replaced by an aligned copy of the same samples.
                alignas(16) uint8_t ref1Copy[17 * 32 + 16];
                std::memcpy(ref1Copy, ref1 + 1, 17 * 32);
                const uint8_t* first = (v & 2) ? ref1Copy : ref1 + 1;
                std::memset(dst, 0, sizeof dst);
                kTables16[level]->bidir[4 * g + v](first, 32, mode1, ref2, 32, mode2, res, 32, dst,
                                                   16, g & 1);
                EXPECT_EQ(std::memcmp(dst, want, sizeof dst), 0)
                    << "pair " << g << ", variant " << v << ", level " << level;
            }
            std::memset(dst, 0, sizeof dst);
            ASSERT_EQ(primMcAddBidir16x16(ref1 + 1, 32, mode1, ref2, 32, mode2, resOff, 32, dst, 16,
                                          g & 1),
                      PRIM_STS_OK);
            EXPECT_EQ(std::memcmp(dst, want, sizeof dst), 0) << "pair " << g << ", variant 0";
        }
    }
}

// Table layout: one kernel per mode in its four (8x8) or two (16x16, levels 1 and 2) slots, one
// per pair in its four variant slots at levels 1 and 2; every slot filled.
TEST(McAdd16x16, TablesHoldOneKernelPerModeAndPairWhereAlignmentDoesNotMatter) {
    for (int level = 1; level <= 4; ++level) {
        const PrimMcAdd8x8Table& t8 = *kTables8[level];
        const PrimMcAdd16x16Table& t16 = *kTables16[level];
        for (int m = 0; m < 4; ++m) {
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(t8.single[4 * m + i], t8.single[4 * m]) << "8x8 level " << level;
            }
            ASSERT_NE(t16.single[2 * m], nullptr);
            ASSERT_NE(t16.single[2 * m + 1], nullptr);
            EXPECT_EQ(t16.single[2 * m] == t16.single[2 * m + 1], level <= 2) << level;
        }
        for (int g = 0; g < 16; ++g) {
            ASSERT_NE(t8.bidir[g], nullptr);
            for (int v = 0; v < 4; ++v) {
                ASSERT_NE(t16.bidir[4 * g + v], nullptr);
                if (level <= 2) {
                    EXPECT_EQ(t16.bidir[4 * g + v], t16.bidir[4 * g]) << level;
                }
            }
        }
    }
}

// The registration list carries the family's real tables, with the four builds in order.
TEST(McAdd8x8, RegisteredRecordsHoldTheFamilysTables) {
    bool seen8 = false, seen16 = false;
    for (const PrimDispatchRecord* r = primDispatchList; r != nullptr; r = r->next) {
        seen8 = seen8 || r->table == &primMcAddBidir8x8Table;
        seen16 = seen16 || r->table == &primMcAddBidir16x16Table;
    }
    EXPECT_TRUE(seen8 && seen16);
    const PrimMcAddBidir8x8Fn* builds8[] = {primMcAddBidir8x8_Generic, primMcAddBidir8x8_Sse,
                                            primMcAddBidir8x8_Sse2, primMcAddBidir8x8_Sse3};
    const PrimMcAddBidir16x16Fn* builds16[] = {primMcAddBidir16x16_Generic, primMcAddBidir16x16_Sse,
                                               primMcAddBidir16x16_Sse2, primMcAddBidir16x16_Sse3};
    for (int level = 1; level <= 4; ++level) {
        EXPECT_EQ(primMcAddBidir8x8Table.slot[level], builds8[level - 1]);
        EXPECT_EQ(primMcAddBidir16x16Table.slot[level], builds16[level - 1]);
    }
}

// ---------------------------------------------------------------------------
// Harness: every build against the generic build on identical inputs. Where the levels agree
// (no diagonal reference, and rounding 0 or both references full-pel) the blocks must be equal
// byte for byte; elsewhere the build must give its own level's stated prediction, which differs
// from the generic block by at most one per sample.

bool levelsAgree(int g, int32_t rounding) {
    const bool diagonal = (g & 3) == 3 || (g >> 2) == 3;
    return !diagonal && (rounding == 0 || g == 0);
}

template <int N> void checkBidir(harness::Check<PrimMcAddBidir8x8Fn>& c) {
    for (harness::Pattern pattern : harness::kPatterns) {
        for (int g = 0; g < 16; ++g) {
            for (int32_t rounding : {0, 1}) {
                for (int draw = 0; draw < 2; ++draw) {
                    Inputs in(c.rng(), N, g, rounding, pattern);
                    auto want = in.dst->clone();
                    auto got = in.dst->clone();
                    const std::string size = caseName(N, g, rounding);
                    c.expectEqual(size, in.run(c.ref(), *want), in.run(c.build(), *got));
                    if (levelsAgree(g, rounding)) {
                        c.expectSame(size, want->buffer(), got->buffer());
                    } else {
                        auto stated = in.dst->clone();
                        in.model(c.level(), *stated);
                        c.expectSame(size, stated->buffer(), got->buffer());
                        c.expect(largestDifference(N, *want, *got) <= 1, size,
                                 "differs from the generic block by more than 1");
                    }
                }
            }
        }
    }
    // Null pointers are refused by every build before anything is written.
    Inputs in(c.rng(), N, 15, 0, harness::Pattern::Random);
    auto want = in.dst->clone();
    c.expectEqual("null", PRIM_STS_NULL_PTR,
                  c.build()(in.ref1->origin(), in.ref1->step(), in.mode1, nullptr, in.ref2->step(),
                            in.mode2, in.res->words(), in.res->step(), in.dst->origin(),
                            in.dst->step(), 0));
    c.expectSame("null", want->buffer(), in.dst->buffer());
}

harness::PrimSlot<PrimMcAddBidir8x8Fn> bidir8("primMcAddBidir8x8", primMcAddBidir8x8Table,
                                              checkBidir<8>);
harness::PrimSlot<PrimMcAddBidir16x16Fn> bidir16("primMcAddBidir16x16", primMcAddBidir16x16Table,
                                                 checkBidir<16>);

} // namespace
