// Block distortion kernels against brute-force references that spell out the three ways of
// forming the diagonal prediction (exact, vertical-first and horizontal-first byte averages),
// through the stubs at the two kernel levels the encoder selects; plus the harness slots of
// every SIMD build against its plain model.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "kernels/distortion.h"
#include "tests/kernels/harness.h"

namespace {

// The tests that go through the stubs loop over these levels and hold a KernLevelGuard for one
// iteration at a time. The expected values are the same at both levels, so a kernel that differs
// between them fails at one of the two.
constexpr KernCpuLevel kSelectedLevels[] = {KERN_LEVEL_SSE2, KERN_LEVEL_MMX};
// Odd and even counts are both here, because kernSadBound16xN tests its bound after every second
// row and an odd count ends in a half pass. Kernels marked only16 run with the last entry alone.
constexpr int32_t kRowCounts[] = {1, 2, 3, 8, 16};

// ---- Brute-force references ----

enum class Diag { Exact, VerticalFirst, HorizontalFirst };

// A half rounds up, so avg(0, 1) is 1 and avg(10, 11) is 11. The sum is formed in int, where 255 +
// 255 + 1 can't wrap as it would in a byte.
int avg(int u, int w) {
    return (u + w + 1) >> 1;
}

// The prediction of r(x, y) for one of the four modes, the diagonal in the given form.
int predict(const uint8_t* r, int32_t step, PrimHalfPelMode mode, Diag form) {
    // Each mode reads only the samples it needs: full-pel reads r[0], vertical adds the row below,
    // horizontal the column to the right, and the diagonal all four. The tightly sized planes of
    // OddRowCountsSumExactlyThoseRows depend on this, since an extra read here would run past
    // their end.
    const int a = r[0];
    switch (mode) {
    case PRIM_HP_FULL:
        return a;
    case PRIM_HP_VERT:
        return avg(a, r[step]);
    case PRIM_HP_HORZ:
        return avg(a, r[1]);
    case PRIM_HP_BOTH: {
        // b is the right neighbour, c the one below and d the one below and to the right.
        const int b = r[1], c = r[step], d = r[step + 1];
        // The forms differ because each byte average rounds up separately. With a, b, c, d = 0, 0,
        // 1, 3 the exact form gives (4 + 2) >> 2 = 1, vertical-first avg(1, 2) = 2 and
        // horizontal-first avg(0, 2) = 1. Swapping b and c exchanges the last two results. With 0,
        // 0, 0, 1 the exact form gives 0 and both others 1.
        switch (form) {
        case Diag::Exact:
            return (a + b + c + d + 2) >> 2;
        case Diag::VerticalFirst:
            return avg(avg(a, c), avg(b, d));
        case Diag::HorizontalFirst:
            return avg(avg(a, b), avg(c, d));
        }
    }
    }
    // Reached for a mode outside the four. The failure is non-fatal, so the caller still gets a
    // value and its sum runs on. Callers therefore pass the prediction a kernel is expected to
    // select, not the odd mode number handed to the kernel.
    ADD_FAILURE() << "reference asked for mode " << mode;
    return 0;
}

// Sums absolute differences over 16 columns and the given rows, with one step shared by both
// planes. Zero or negative rows skip the loop and give 0. The largest sum for 16 rows is 256 * 255
// = 65280. The form matters only for the diagonal mode.
int32_t sadRef(const uint8_t* ref, const uint8_t* cur, int32_t step, int32_t rows,
               PrimHalfPelMode mode, Diag form = Diag::Exact) {
    int32_t sum = 0;
    for (int32_t y = 0; y < rows; ++y) {
        for (int x = 0; x < 16; ++x) {
            const std::ptrdiff_t o = std::ptrdiff_t(y) * step + x;
            sum += std::abs(predict(ref + o, step, mode, form) - cur[o]);
        }
    }
    return sum;
}

// Always uses the exact diagonal, which is what separates kernSse16x16 from the bidirectional
// kernels below. The worst case, 256 * 255 * 255 = 16646400, fits in int32_t.
int32_t sseRef(const uint8_t* ref, const uint8_t* cur, int32_t step, PrimHalfPelMode mode) {
    int32_t sum = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const std::ptrdiff_t o = std::ptrdiff_t(y) * step + x;
            const int d = predict(ref + o, step, mode, Diag::Exact) - cur[o];
            sum += d * d;
        }
    }
    return sum;
}

// Each reference is first reduced to its own rounded prediction, then the two are averaged with
// another round up, and only that result is compared with cur. The order matters: a diagonal
// passes through three rounding steps before the difference is squared, and merging them would
// change the odd sums.
int32_t sseBidirRef(const uint8_t* ref1, const uint8_t* ref2, const uint8_t* cur, int32_t step,
                    PrimHalfPelMode mode1, PrimHalfPelMode mode2) {
    int32_t sum = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const std::ptrdiff_t o = std::ptrdiff_t(y) * step + x;
            const int p = avg(predict(ref1 + o, step, mode1, Diag::HorizontalFirst),
                              predict(ref2 + o, step, mode2, Diag::HorizontalFirst));
            const int d = p - cur[o];
            sum += d * d;
        }
    }
    return sum;
}

// Both predictions exact, each mode counted by its bits 2 and 3.
int32_t sseBidirExactRef(const uint8_t* ref1, const uint8_t* ref2, const uint8_t* cur,
                         int32_t step, PrimHalfPelMode mode1, PrimHalfPelMode mode2) {
    int32_t sum = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const std::ptrdiff_t o = std::ptrdiff_t(y) * step + x;
            // The mask maps any integer onto one of the four modes, so predict never reports a
            // failure here: 13 counts as 12, 2 and 16 as 0, and -4 as 12. Modes outside the four
            // are thus read differently than in SseBidirMatchesItsModePair, where 2 as a first
            // mode means diagonal.
            const int p = avg(predict(ref1 + o, step, mode1 & 12, Diag::Exact),
                              predict(ref2 + o, step, mode2 & 12, Diag::Exact));
            const int d = p - cur[o];
            sum += d * d;
        }
    }
    return sum;
}

// ---- Blocks ----

// Two references and a current block of rows x 16 samples (references with the half-pel
// margin), at a random row step and offset within one plane each.
struct Blocks {
    // Narrowing lo and hi limits the sample values of all three planes. The step starts at 17 so
    // that a row holds its 16 samples and the right-hand margin without running into the next row.
    Blocks(harness::Rng& rng, int32_t rows, uint8_t lo = 0, uint8_t hi = 255)
        : step(int32_t(rng.range(17, 64))), offset(std::size_t(rng.range(0, 15))), ref1(size(rows)),
          ref2(size(rows)), cur(size(rows)) {
        // Whole vectors are filled, including the bytes before the offset and between rows, so a
        // kernel that reads from a wrong position picks up random data rather than zeros.
        for (std::vector<uint8_t>* v : {&ref1, &ref2, &cur}) {
            harness::fill(rng, v->data(), v->size(), lo, hi);
        }
    }
    std::size_t size(int32_t rows) const {
        // One row more than the block leaves room for the row below. With 16 rows, step 17 and
        // offset 0 this is 17 * 17 + 1 = 290 bytes, and the last diagonal sample read is at 16 *
        // 17 + 16 = 288.
        return offset + std::size_t(rows + 1) * std::size_t(step) + 1;
    }
    const uint8_t* r1() const { return ref1.data() + offset; }
    const uint8_t* r2() const { return ref2.data() + offset; }
    const uint8_t* c() const { return cur.data() + offset; }

    // step and offset must stay declared ahead of the vectors: members are initialised in
    // declaration order, and size() reads both to size them.
    int32_t step;
    std::size_t offset;
    std::vector<uint8_t> ref1, ref2, cur;
};

// A 17 x 17 reference (block plus margin) from a rule, with step 17.
constexpr int32_t kFixtureStep = 17;
// The rule is called row by row with x running fastest, which fixes the order in which a random
// rule draws its values. Results are cut to a byte, so a rule has to stay within 0 to 255. Row 16
// and column 16 serve only as margin for the half-pel predictions.
std::vector<uint8_t> plane17(const std::function<int(int x, int y)>& rule) {
    std::vector<uint8_t> p(std::size_t(kFixtureStep) * kFixtureStep);
    for (int y = 0; y < kFixtureStep; ++y) {
        for (int x = 0; x < kFixtureStep; ++x) {
            p[std::size_t(y * kFixtureStep + x)] = uint8_t(rule(x, y));
        }
    }
    return p;
}

// ---- SAD ----

using SadCall =
    std::function<int32_t(const uint8_t* ref, const uint8_t* cur, int32_t step, int32_t n)>;
// Pairs a kernel call with the prediction its result must match. A wrapper gives every kernel the
// same four arguments, dropping n for the 16x16 kernels and fixing the bound or mode for the
// others.
struct SadCase {
    const char* name;
    SadCall call;
    PrimHalfPelMode refMode; // the mode of the reference's prediction
    Diag form;
    bool only16; // a 16x16 kernel: n is always 16
};

// The two diagonal kinds expect different forms: kernSadHalfHV16x16 averages vertically first,
// while mode 12 of the kernSadHalfPel16xN kernels is exact. For modes outside the four, refMode
// holds the prediction actually measured, which is why mode 2 appears with PRIM_HP_FULL for the
// stub and PRIM_HP_BOTH for the generic build.
const std::vector<SadCase>& sadCases() {
    static const std::vector<SadCase> cases = {
        {"kernSad16x16", [](auto r, auto c, auto s, auto) { return kernSad16x16(r, c, s); },
         PRIM_HP_FULL, Diag::Exact, true},
        {"kernSad16xN", kernSad16xN, PRIM_HP_FULL, Diag::Exact, false},
        {"kernSadHalfH16xN", kernSadHalfH16xN, PRIM_HP_HORZ, Diag::Exact, false},
        {"kernSadHalfV16xN", kernSadHalfV16xN, PRIM_HP_VERT, Diag::Exact, false},
        {"kernSadHalfHV16x16",
         [](auto r, auto c, auto s, auto) { return kernSadHalfHV16x16(r, c, s); }, PRIM_HP_BOTH,
         Diag::VerticalFirst, true},
        {"kernSadBound16xN unbounded",
         [](auto r, auto c, auto s, auto n) { return kernSadBound16xN(r, c, s, n, INT32_MAX); },
         PRIM_HP_FULL, Diag::Exact, false},
        {"kernSadHalfPel16xN 0",
         [](auto r, auto c, auto s, auto n) { return kernSadHalfPel16xN(r, c, s, n, 0); },
         PRIM_HP_FULL, Diag::Exact, false},
        {"kernSadHalfPel16xN 4",
         [](auto r, auto c, auto s, auto n) { return kernSadHalfPel16xN(r, c, s, n, 4); },
         PRIM_HP_VERT, Diag::Exact, false},
        {"kernSadHalfPel16xN 8",
         [](auto r, auto c, auto s, auto n) { return kernSadHalfPel16xN(r, c, s, n, 8); },
         PRIM_HP_HORZ, Diag::Exact, false},
        {"kernSadHalfPel16xN 12",
         [](auto r, auto c, auto s, auto n) { return kernSadHalfPel16xN(r, c, s, n, 12); },
         PRIM_HP_BOTH, Diag::Exact, false},
        // The running build measures every other value full-pel.
        {"kernSadHalfPel16xN 2",
         [](auto r, auto c, auto s, auto n) { return kernSadHalfPel16xN(r, c, s, n, 2); },
         PRIM_HP_FULL, Diag::Exact, false},
        {"kernSadHalfPel16xN -4",
         [](auto r, auto c, auto s, auto n) { return kernSadHalfPel16xN(r, c, s, n, -4); },
         PRIM_HP_FULL, Diag::Exact, false},
        // The generic build of slot 0 measures every other non-zero value diagonally.
        {"kernSadHalfPel16xN_Generic 8",
         [](auto r, auto c, auto s, auto n) { return kernSadHalfPel16xN_Generic(r, c, s, n, 8); },
         PRIM_HP_HORZ, Diag::Exact, false},
        {"kernSadHalfPel16xN_Generic 4",
         [](auto r, auto c, auto s, auto n) { return kernSadHalfPel16xN_Generic(r, c, s, n, 4); },
         PRIM_HP_VERT, Diag::Exact, false},
        {"kernSadHalfPel16xN_Generic 12",
         [](auto r, auto c, auto s, auto n) { return kernSadHalfPel16xN_Generic(r, c, s, n, 12); },
         PRIM_HP_BOTH, Diag::Exact, false},
        {"kernSadHalfPel16xN_Generic 2",
         [](auto r, auto c, auto s, auto n) { return kernSadHalfPel16xN_Generic(r, c, s, n, 2); },
         PRIM_HP_BOTH, Diag::Exact, false},
    };
    return cases;
}

TEST(Distortion, SadKernelsMatchBruteForceOnRandomBlocks) {
    harness::Rng rng(0x5ad);
    for (KernCpuLevel lv : kSelectedLevels) {
        KernLevelGuard level(lv);
        for (const SadCase& k : sadCases()) {
            // Starts afresh for each kernel and level, then collects over all row counts and
            // trials. A single small block may give equal sums for two forms by chance, so the
            // check waits until the kernel's last trial.
            int formsDiffer = 0;
            for (int32_t n : kRowCounts) {
                if (k.only16 && n != 16) {
                    continue;
                }
                for (int trial = 0; trial < 12; ++trial) {
                    // Small values make many odd sums, where the roundings part.
                    Blocks b(rng, n, 0, trial % 3 == 0 ? 3 : 255);
                    const int32_t want = sadRef(b.r1(), b.c(), b.step, n, k.refMode, k.form);
                    EXPECT_EQ(k.call(b.r1(), b.c(), b.step, n), want)
                        << k.name << " level " << lv << " n " << n << " step " << b.step;
                    if (k.refMode == PRIM_HP_BOTH) {
                        for (Diag other :
                             {Diag::Exact, Diag::VerticalFirst, Diag::HorizontalFirst}) {
                            // Adds 1 when another form would have produced a different sum for
                            // this same block.
                            formsDiffer += other != k.form && sadRef(b.r1(), b.c(), b.step, n,
                                                                     k.refMode, other) != want;
                        }
                    }
                }
            }
            // The data tells the diagonal forms apart, so a kernel of the wrong form fails.
            if (k.refMode == PRIM_HP_BOTH) {
                EXPECT_GT(formsDiffer, 0) << k.name;
            }
        }
    }
}

TEST(Distortion, SadBoundStopsAtTheFirstPassReachingTheBound) {
    // Row y of the reference is y + 1 against a current block of 0, so row y adds 16 (y + 1):
    // passes end at 48, 160, 336, ... and 16 rows sum to 2176.
    std::vector<uint8_t> ref(16 * 16), cur(16 * 16, 0);
    // Two rows make a pass, and k rows sum to 8 k (k + 1): 2 rows give 48 and 4 rows give 160.
    // Distinct row values make the returned sum show exactly how many rows were read.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            ref[std::size_t(y * 16 + x)] = uint8_t(y + 1);
        }
    }
    struct Case {
        int32_t n, bound, want;
    };
    // The comparison is sum >= bound, made after each pass. Bound 48 stops at 48, while 49 goes on
    // to 160. Bound 2177 is never reached, so the full 2176 comes back. A bound of 0 or below
    // still costs one pass. With n = 3 and bound 49 the first pass gives 48 and the single last
    // row adds 48, making 96. Counts below one return 0 whatever the bound.
    const Case cases[] = {
        {16, 0, 48},      {16, INT32_MIN, 48}, {16, 48, 48},          {16, 49, 160}, {16, 160, 160},
        {16, 2176, 2176}, {16, 2177, 2176},    {16, INT32_MAX, 2176}, {3, 0, 48},    {3, 49, 96},
        {1, 0, 16},       {1, INT32_MAX, 16},  {0, INT32_MIN, 0},     {-2, -1, 0},
    };
    for (KernCpuLevel lv : kSelectedLevels) {
        KernLevelGuard level(lv);
        for (const Case& k : cases) {
            EXPECT_EQ(kernSadBound16xN(ref.data(), cur.data(), 16, k.n, k.bound), k.want)
                << "level " << lv << " n " << k.n << " bound " << k.bound;
        }
    }
}

// Each plane ends right after the last sample the kernel may read, so under the address
// sanitizer a read past row n - 1 of cur, or past the half-pel margin of ref, fails.
TEST(Distortion, OddRowCountsSumExactlyThoseRows) {
    harness::Rng rng(0x0dd);
    struct Case {
        const char* name;
        SadCall call;
        PrimHalfPelMode mode;
    };
    const Case cases[] = {
        {"kernSad16xN", kernSad16xN, PRIM_HP_FULL},
        {"kernSadHalfH16xN", kernSadHalfH16xN, PRIM_HP_HORZ},
        {"kernSadHalfV16xN", kernSadHalfV16xN, PRIM_HP_VERT},
        {"kernSadBound16xN",
         [](auto r, auto c, auto s, auto n) { return kernSadBound16xN(r, c, s, n, INT32_MAX); },
         PRIM_HP_FULL},
        {"kernSadHalfPel16xN 12",
         [](auto r, auto c, auto s, auto n) { return kernSadHalfPel16xN(r, c, s, n, 12); },
         PRIM_HP_BOTH},
        {"kernSadHalfPel16xN_Generic 12",
         [](auto r, auto c, auto s, auto n) { return kernSadHalfPel16xN_Generic(r, c, s, n, 12); },
         PRIM_HP_BOTH},
    };
    for (KernCpuLevel lv : kSelectedLevels) {
        KernLevelGuard level(lv);
        for (const Case& k : cases) {
            for (int32_t n : {1, 3, 5, 15}) {
                // The mode's bits say which margins the kernel may touch: a column on the right
                // for horizontal, a row below for vertical, both for the diagonal.
                const bool right = k.mode & PRIM_HP_HORZ, below = k.mode & PRIM_HP_VERT;
                // The step is the exact width read from ref, so its last row has no spare bytes at
                // the end that could hide an overread.
                const int32_t step = right ? 17 : 16;
                // The last row of cur counts only its 16 samples, even when the step is 17. For n
                // = 3 and step 17 that is 2 * 17 + 16 = 50 bytes.
                const std::size_t curBytes = std::size_t(n - 1) * step + 16;
                // The row below is included only if the mode uses it. For n = 3 the sizes are 48
                // bytes full-pel, 51 horizontal, 64 vertical and 68 diagonal.
                const std::size_t refBytes = std::size_t(below ? n : n - 1) * step + step;
                std::vector<uint8_t> ref(refBytes), cur(curBytes);
                harness::fill(rng, ref.data(), ref.size(), uint8_t(0), uint8_t(255));
                harness::fill(rng, cur.data(), cur.size(), uint8_t(0), uint8_t(255));
                // The default exact form is right for every case here, as the list holds no kernel
                // with a byte-average diagonal.
                EXPECT_EQ(k.call(ref.data(), cur.data(), step, n),
                          sadRef(ref.data(), cur.data(), step, n, k.mode))
                    << k.name << " level " << lv << " n " << n;
            }
        }
    }
}

TEST(Distortion, RowCountsBelowOneGiveZero) {
    // Samples of 200 against 0 make any row that is summed by mistake show up as a non-zero
    // result. The 64 bytes hold one row and its margins at step 17, as the last diagonal sample of
    // row 0 is at 17 + 16 = 33.
    const std::vector<uint8_t> ref(64, 200), cur(64, 0);
    for (KernCpuLevel lv : kSelectedLevels) {
        KernLevelGuard level(lv);
        // INT32_MIN is the count for which even subtracting 1 or negating overflows, so a kernel
        // has to reject it before doing such arithmetic.
        for (int32_t n : {0, -1, -2, INT32_MIN}) {
            EXPECT_EQ(kernSad16xN(ref.data(), cur.data(), 17, n), 0) << n;
            EXPECT_EQ(kernSadHalfH16xN(ref.data(), cur.data(), 17, n), 0) << n;
            EXPECT_EQ(kernSadHalfV16xN(ref.data(), cur.data(), 17, n), 0) << n;
            // With a bound of 0 the empty sum already meets the bound, and the result must still
            // be 0 without a first pass.
            EXPECT_EQ(kernSadBound16xN(ref.data(), cur.data(), 17, n, 0), 0) << n;
            for (PrimHalfPelMode m : {0, 4, 8, 12, 2}) {
                EXPECT_EQ(kernSadHalfPel16xN(ref.data(), cur.data(), 17, n, m), 0) << n;
                EXPECT_EQ(kernSadHalfPel16xN_Generic(ref.data(), cur.data(), 17, n, m), 0) << n;
            }
        }
    }
}

// ---- Squared errors ----

TEST(Distortion, SseMatchesTheExactPredictionOfItsModeTest) {
    harness::Rng rng(0x55e);
    struct Case {
        // mode is what the kernel receives and measures is the prediction it should use. Only
        // measures goes to sseRef, since predict reports a failure for values such as 2 or -1.
        PrimHalfPelMode mode, measures;
    };
    // Only 0, 4 and 12 are named; everything else is horizontal.
    const Case cases[] = {{0, 0}, {4, 4}, {8, 8}, {12, 12}, {2, 8}, {1, 8}, {-1, 8}, {16, 8}};
    for (KernCpuLevel lv : kSelectedLevels) {
        KernLevelGuard level(lv);
        for (const Case& k : cases) {
            for (int trial = 0; trial < 20; ++trial) {
                // Odd trials keep the samples within 0 to 3, where a rounding difference of 1 is
                // large beside the errors themselves; even trials cover the full byte range.
                Blocks b(rng, 16, 0, trial % 2 ? 3 : 255);
                EXPECT_EQ(kernSse16x16(b.r1(), b.c(), b.step, k.mode),
                          sseRef(b.r1(), b.c(), b.step, k.measures))
                    << "level " << lv << " mode " << k.mode << " step " << b.step;
            }
        }
    }
}

TEST(Distortion, SseBidirMatchesItsModePair) {
    harness::Rng rng(0xb1d);
    struct Case {
        PrimHalfPelMode mode1, mode2; // arguments
        PrimHalfPelMode p1, p2;       // the predictions they select
    };
    // The rule is not symmetric. An unnamed first mode affects only its own prediction, so 2, 0
    // becomes 12, 0. An unnamed second mode also overrides the first, so 4, 2 becomes 12, 12
    // rather than 4, 12.
    const Case cases[] = {
        // The sixteen kernels.
        {0, 0, 0, 0},
        {0, 4, 0, 4},
        {0, 8, 0, 8},
        {0, 12, 0, 12},
        {4, 0, 4, 0},
        {4, 4, 4, 4},
        {4, 8, 4, 8},
        {4, 12, 4, 12},
        {8, 0, 8, 0},
        {8, 4, 8, 4},
        {8, 8, 8, 8},
        {8, 12, 8, 12},
        {12, 0, 12, 0},
        {12, 4, 12, 4},
        {12, 8, 12, 8},
        {12, 12, 12, 12},
        // A first mode outside the four is diagonal...
        {2, 0, 12, 0},
        {-1, 8, 12, 8},
        {13, 4, 12, 4},
        // ...and a second one outside them makes both diagonal.
        {4, 2, 12, 12},
        {0, -1, 12, 12},
        {8, 16, 12, 12},
        {12, 1, 12, 12},
        {3, 5, 12, 12},
    };
    for (KernCpuLevel lv : kSelectedLevels) {
        KernLevelGuard level(lv);
        for (const Case& k : cases) {
            for (int trial = 0; trial < 8; ++trial) {
                Blocks b(rng, 16, 0, trial % 2 ? 3 : 255);
                // Computed from p1 and p2, the selected predictions, because the raw arguments may
                // lie outside the modes predict accepts.
                const int32_t want = sseBidirRef(b.r1(), b.r2(), b.c(), b.step, k.p1, k.p2);
                EXPECT_EQ(kernSseBidir16x16(b.r1(), b.r2(), b.c(), b.step, k.mode1, k.mode2), want)
                    << "level " << lv << " modes " << k.mode1 << ", " << k.mode2;
                // Picks out the case 4, 2. The plain pair 4, 12 is excluded by the last condition,
                // because there the vertical first mode with a diagonal second is the correct
                // reading.
                if (k.mode1 == PRIM_HP_VERT && k.p2 == PRIM_HP_BOTH && k.mode2 != k.p2) {
                    // Not read as the vertical first mode with a diagonal second.
                    EXPECT_NE(want, sseBidirRef(b.r1(), b.r2(), b.c(), b.step, 4, 12));
                }
            }
        }
    }
}

// ---- Fixed cases ----

TEST(Distortion, FixedBlocksGiveTheirKnownMeasures) {
    const std::vector<uint8_t> zero = plane17([](int, int) { return 0; });
    const std::vector<uint8_t> full = plane17([](int, int) { return 255; });
    // 1 at every odd column of every odd row: each exact diagonal is (1 + 2) >> 2 = 0, each
    // byte-average diagonal 1.
    const std::vector<uint8_t> oddOdd = plane17([](int x, int y) { return x & y & 1; });
    // Neighbouring columns are 0 and 1, so every horizontal average is avg(0, 1) = 1 and matches
    // the plane of ones exactly.
    const std::vector<uint8_t> alternating = plane17([](int x, int) { return x & 1; });
    const std::vector<uint8_t> one = plane17([](int, int) { return 1; });
    // These two planes test the rounding between references: avg(10, 11) is 11, giving no error
    // against 11. Rounding down would give 10 and a total of 256.
    const std::vector<uint8_t> tens = plane17([](int, int) { return 10; });
    const std::vector<uint8_t> elevens = plane17([](int, int) { return 11; });
    // Columns 0, 2, 0, 2: horizontal averages 1, vertical ones and samples 0 or 2.
    const std::vector<uint8_t> zeroTwo = plane17([](int x, int) { return 2 * (x & 1); });
    // The fixed seed makes the plane the same on every run. The identical cases hold for whatever
    // it contains, because full-pel prediction compares the samples with themselves.
    const std::vector<uint8_t> random = [] {
        harness::Rng rng(17);
        return plane17([&](int, int) { return int(rng.range(0, 255)); });
    }();
    const uint8_t* z = zero.data();
    const uint8_t* r = random.data();
    constexpr int32_t s = kFixtureStep;

    // measure is a closure rather than a stored number so that each kernel call runs anew under
    // the level guard of the loop below.
    struct Case {
        const char* what;
        std::function<int32_t()> measure;
        int32_t want;
    };
    // A total of 256 means an error of exactly 1 at each of the 256 samples. For the odd/odd plane
    // the byte-average diagonal is 1, and averaging it with 0 still rounds up to 1, hence 256; the
    // exact diagonal is 0 and so is the total. The slot[5] and slot[2] cases call the table
    // entries directly, past the stubs. The zeroTwo cases show which prediction an unnamed mode
    // gets: mode 2 is horizontal for kernSse16x16 but full-pel for kernSadHalfPel16xN.
    const Case cases[] = {
        {"identical: kernSad16x16", [&] { return kernSad16x16(r, r, s); }, 0},
        {"identical: kernSad16xN", [&] { return kernSad16xN(r, r, s, 16); }, 0},
        {"identical: kernSadBound16xN", [&] { return kernSadBound16xN(r, r, s, 16, 1); }, 0},
        {"identical: kernSadHalfPel16xN", [&] { return kernSadHalfPel16xN(r, r, s, 16, 0); }, 0},
        {"identical: kernSse16x16", [&] { return kernSse16x16(r, r, s, 0); }, 0},
        {"identical: kernSseBidir16x16", [&] { return kernSseBidir16x16(r, r, r, s, 0, 0); }, 0},
        {"flat identical: kernSadHalfHV16x16",
         [&] { return kernSadHalfHV16x16(full.data(), full.data(), s); }, 0},
        {"flat identical: kernSseBidir16x16 12, 12",
         [&] { return kernSseBidir16x16(full.data(), full.data(), full.data(), s, 12, 12); }, 0},
        {"255 against 0: kernSad16x16", [&] { return kernSad16x16(full.data(), z, s); }, 65280},
        {"255 against 0: kernSse16x16", [&] { return kernSse16x16(full.data(), z, s, 0); },
         16646400},
        {"odd/odd: kernSse16x16 12", [&] { return kernSse16x16(oddOdd.data(), z, s, 12); }, 0},
        {"odd/odd: kernSadHalfPel16xN 12",
         [&] { return kernSadHalfPel16xN(oddOdd.data(), z, s, 16, 12); }, 0},
        {"odd/odd: kernSadHalfHV16x16", [&] { return kernSadHalfHV16x16(oddOdd.data(), z, s); },
         256},
        {"odd/odd: kernSseBidir16x16 12 against 0",
         [&] { return kernSseBidir16x16(oddOdd.data(), z, z, s, 12, 0); }, 256},
        {"alternating row against 1: kernSadHalfH16xN",
         [&] { return kernSadHalfH16xN(alternating.data(), one.data(), s, 16); }, 0},
        {"odd/odd: exact kernSseBidir16x16 word 5, 12 against 0",
         [&] { return kernSseBidir16x16Table.slot[5](oddOdd.data(), z, z, s, 12, 0); }, 0},
        {"odd/odd: exact kernSseBidir16x16 slot 2, mode 13 counts as 12",
         [&] { return kernSseBidir16x16Table.slot[2](oddOdd.data(), z, z, s, 13, 0); }, 0},
        {"10 and 11 against 11: kernSseBidir16x16 0, 0",
         [&] { return kernSseBidir16x16(tens.data(), elevens.data(), elevens.data(), s, 0, 0); },
         0},
        {"mode 2: kernSse16x16 measures horizontally",
         [&] { return kernSse16x16(zeroTwo.data(), one.data(), s, 2); }, 0},
        {"mode 0: kernSse16x16 measures the samples",
         [&] { return kernSse16x16(zeroTwo.data(), one.data(), s, 0); }, 256},
        {"mode 2: kernSadHalfPel16xN measures the samples",
         [&] { return kernSadHalfPel16xN(zeroTwo.data(), zeroTwo.data(), s, 16, 2); }, 0},
        {"mode 8: kernSadHalfPel16xN measures horizontally",
         [&] { return kernSadHalfPel16xN(zeroTwo.data(), zeroTwo.data(), s, 16, 8); }, 256},
    };
    for (KernCpuLevel lv : kSelectedLevels) {
        KernLevelGuard level(lv);
        for (const Case& k : cases) {
            EXPECT_EQ(k.measure(), k.want) << k.what << ", level " << lv;
        }
    }
}

// ---- Harness slots: each SIMD build against its plain model ----

using harness::Check;
using harness::Pattern;

// Value ranges of the harness inputs: every pattern over the whole byte range, and runs of
// small or near-full values, where the byte average rounds up on most pairs.
struct Input {
    Pattern pattern;
    uint8_t lo, hi;
};
constexpr Input kInputs[] = {
    {Pattern::Random, 0, 255},    {Pattern::Min, 0, 255},      {Pattern::Max, 0, 255},
    {Pattern::Alternate, 0, 255}, {Pattern::Extremes, 0, 255}, {Pattern::Random, 0, 3},
    {Pattern::Random, 252, 255},  {Pattern::Alternate, 0, 1},
};
constexpr int kRepeats = 3; // random steps and offsets per input
// Covers counts below one, single rows, and values on and beside 4, 8 and 16, so that whole groups
// of rows and leftovers both occur.
constexpr int32_t kNs[] = {-1, 0, 1, 2, 3, 4, 7, 8, 15, 16, 17};
// The first four are the named modes and the rest are not. Of the unnamed ones, -4 has bits 2 and
// 3 set while 2, 1 and 16 have neither, so the exact bidirectional model reads them as 12 and 0.
constexpr PrimHalfPelMode kModes[] = {0, 4, 8, 12, 2, 1, -4, 16};

// Guarded reference and current blocks of rows rows (references with the half-pel margin),
// at a random step and random, independent misalignments.
struct GuardedBlocks {
    // Each buffer draws its own misalignment, unlike Blocks, where one offset serves all three.
    // That reaches kernels whose handling depends on how ref and cur are aligned to each other.
    // The size leaves room for the row below and the column to the right: one row at step 17 takes
    // 35 bytes.
    GuardedBlocks(harness::Rng& rng, int32_t rows, const Input& in)
        : step(int32_t(rng.range(17, 64))), bytes(std::size_t(rows + 1) * step + 1),
          ref1(bytes, std::size_t(rng.range(0, 15))), ref2(bytes, std::size_t(rng.range(0, 15))),
          cur(bytes, std::size_t(rng.range(0, 15))) {
        // Both references share the value range and pattern of the input, so their averages stay
        // within the narrow ranges too.
        harness::fill(rng, ref1.data(), bytes, in.lo, in.hi, in.pattern);
        harness::fill(rng, ref2.data(), bytes, in.lo, in.hi, in.pattern);
        // The current block draws from the whole range, so differences of both signs occur.
        harness::fill(rng, cur.data(), bytes, uint8_t(0), uint8_t(255),
                      rng.coin() ? in.pattern : Pattern::Random);
    }
    // The order of these members matters: bytes is computed from step, and the three buffers are
    // sized from bytes.
    int32_t step;
    std::size_t bytes;
    harness::Guarded<uint8_t> ref1, ref2, cur;
};

// Runs the body on 24 blocks, three for each of the eight inputs, and passes a label with the
// size, pattern and value range so that a mismatch can be traced to its input.
template <typename Fn, typename Body> void forInputs(Check<Fn>& c, int32_t rows, const Body& body) {
    for (const Input& in : kInputs) {
        for (int i = 0; i < kRepeats; ++i) {
            // Counts below one still get buffers for one row, since -1 would otherwise leave a
            // single byte. The label keeps the count as it was asked for.
            GuardedBlocks b(c.rng(), rows < 1 ? 1 : rows, in);
            body(b, harness::dims(16, rows) + "_" + harness::patternName(in.pattern) + "_" +
                        std::to_string(in.lo) + "-" + std::to_string(in.hi));
        }
    }
}

// Serves kernSad16x16 and kernSadHalfHV16x16, which have the same signature. The diagonal kernel
// is held to its own model, so its form of averaging comes from there and not from this check.
void check16x16(Check<KernSad16x16Fn>& c) {
    forInputs(c, 16, [&](GuardedBlocks& b, const std::string& size) {
        c.expectEqual(size, c.ref()(b.ref1.data(), b.cur.data(), b.step),
                      c.build()(b.ref1.data(), b.cur.data(), b.step));
    });
}

// Shared by the full-pel, horizontal and vertical kernels. The blocks carry both margins, so one
// check fits all three whichever neighbours they read.
void check16xN(Check<KernSad16xNFn>& c) {
    for (int32_t n : kNs) {
        forInputs(c, n, [&](GuardedBlocks& b, const std::string& size) {
            c.expectEqual(size, c.ref()(b.ref1.data(), b.cur.data(), b.step, n),
                          c.build()(b.ref1.data(), b.cur.data(), b.step, n));
        });
    }
}

void checkBound(Check<KernSadBound16xNFn>& c) {
    for (int32_t n : kNs) {
        forInputs(c, n, [&](GuardedBlocks& b, const std::string& size) {
            // The full sum places the bounds where behaviour changes: 0 and INT32_MIN stop after
            // the first pass, the random one somewhere on the way, total no later than the last
            // row, and total + 1 not at all. For counts below one the total is 0.
            const int32_t total = kernSad16xN_Generic(b.ref1.data(), b.cur.data(), b.step, n);
            for (int32_t bound :
                 {INT32_MIN, 0, int32_t(c.rng().range(0, total)), total, total + 1, INT32_MAX}) {
                const std::string label = size + "_b" + std::to_string(bound);
                // An early stop returns the partial sum, so equal results also require the build
                // to test the bound at the same rows as the model.
                c.expectEqual(label, c.ref()(b.ref1.data(), b.cur.data(), b.step, n, bound),
                              c.build()(b.ref1.data(), b.cur.data(), b.step, n, bound));
            }
        });
    }
}

// The reference is the generic build of slot 0; the SIMD build measures the modes it does not
// name full-pel, where the generic build measures them diagonally.
void checkHalfPel(Check<KernSadHalfPel16xNFn>& c) {
    for (int32_t n : kNs) {
        forInputs(c, n, [&](GuardedBlocks& b, const std::string& size) {
            for (PrimHalfPelMode m : kModes) {
                const bool named = m == 0 || m == 4 || m == 8 || m == 12;
                // Slot 0 is the generic build itself and gets the mode unchanged. For another
                // build and mode 2, the model is asked for PRIM_HP_FULL while the build still
                // receives 2.
                const PrimHalfPelMode asRef = named || c.level() == 0 ? m : PRIM_HP_FULL;
                c.expectEqual(size + "_m" + std::to_string(m),
                              c.ref()(b.ref1.data(), b.cur.data(), b.step, n, asRef),
                              c.build()(b.ref1.data(), b.cur.data(), b.step, n, m));
            }
        });
    }
}

void checkSse(Check<KernSse16x16Fn>& c) {
    forInputs(c, 16, [&](GuardedBlocks& b, const std::string& size) {
        // Model and build get the same mode with no translation, unlike in checkHalfPel, so they
        // must agree on the unnamed modes as well.
        for (PrimHalfPelMode m : kModes) {
            c.expectEqual(size + "_m" + std::to_string(m),
                          c.ref()(b.ref1.data(), b.cur.data(), b.step, m),
                          c.build()(b.ref1.data(), b.cur.data(), b.step, m));
        }
    });
}

// Slot 2 and word 5 form the predictions exactly and are held to the exact model; the others to
// the model of the byte-average build.
void checkSseBidir(Check<KernSseBidir16x16Fn>& c) {
    const bool exact = c.level() == 2 || c.level() == 5;
    // The two models can't stand in for each other. Where one sample of four is 1 and the rest are
    // 0, the exact diagonal is 0 and the byte-average one is 1, so a build held to the wrong model
    // would fail on small values.
    KernSseBidir16x16Fn* reference = exact ? sseBidirExactRef : c.ref();
    forInputs(c, 16, [&](GuardedBlocks& b, const std::string& size) {
        // All 64 ordered pairs are tried on each block, because the second mode can change how the
        // first is read and the two arguments are not interchangeable.
        for (PrimHalfPelMode m1 : kModes) {
            for (PrimHalfPelMode m2 : kModes) {
                c.expectEqual(
                    size + "_m" + std::to_string(m1) + "," + std::to_string(m2),
                    reference(b.ref1.data(), b.ref2.data(), b.cur.data(), b.step, m1, m2),
                    c.build()(b.ref1.data(), b.ref2.data(), b.cur.data(), b.step, m1, m2));
            }
        }
    });
}

using harness::KernSlot;

// Each of these objects ties a kernel's name and table to its plain model and to the check that
// compares them. Nothing else here refers to them, so constructing them is their whole effect. The
// model and the check must share the table's function type.
KernSlot<KernSad16x16Fn> sad16x16("kernSad16x16", kernSad16x16Table, kernSad16x16_Generic,
                                  check16x16);
KernSlot<KernSad16xNFn> sad16xN("kernSad16xN", kernSad16xNTable, kernSad16xN_Generic, check16xN);
KernSlot<KernSad16xNFn> sadHalfH("kernSadHalfH16xN", kernSadHalfH16xNTable,
                                 kernSadHalfH16xN_Generic, check16xN);
KernSlot<KernSad16xNFn> sadHalfV("kernSadHalfV16xN", kernSadHalfV16xNTable,
                                 kernSadHalfV16xN_Generic, check16xN);
KernSlot<KernSad16x16Fn> sadHalfHV("kernSadHalfHV16x16", kernSadHalfHV16x16Table,
                                   kernSadHalfHV16x16_Generic, check16x16);
KernSlot<KernSadBound16xNFn> sadBound("kernSadBound16xN", kernSadBound16xNTable,
                                      kernSadBound16xN_Generic, checkBound);
// The model is the generic build, whose reading of unnamed modes differs from that of the SIMD
// builds; checkHalfPel makes up for this, so a plain comparison would not do here.
KernSlot<KernSadHalfPel16xNFn> sadHalfPel("kernSadHalfPel16xN", kernSadHalfPel16xNTable,
                                          kernSadHalfPel16xN_Generic, checkHalfPel);
KernSlot<KernSse16x16Fn> sse16x16("kernSse16x16", kernSse16x16Table, kernSse16x16Mmx_Generic,
                                  checkSse);
// The model given here is used for every slot but 2 and 5, for which checkSseBidir puts
// sseBidirExactRef in its place.
KernSlot<KernSseBidir16x16Fn> sseBidir("kernSseBidir16x16", kernSseBidir16x16Table,
                                       kernSseBidir16x16Mmx_Generic, checkSseBidir);

} // namespace
