// Sine tables, bit-reversal lists and twiddle tables against their defining
// values and against the exponential they approximate.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "tests/fft/fft_test_util.h"

namespace {

using namespace fft_test;

// Builds FFT tables through the public builders and compares them entry by entry with values
// worked out from a sine table and from long-double sines. Small orders are pinned to literal
// values first. The check functions then walk each twiddle layout in storage order and pass the
// decoded pairs to a TwiddleCheck, which demands both exact bits and closeness to the exponential.
// The last test builds whole plans, decodes their level tables and compares the remaining slots
// with freshly built tables. Sine tables must outlive the Sine readers made from them, since those
// hold only a borrowed pointer.
struct FreeBlock {
    void operator()(void* p) const { primFree(p); }
};
// Owns a table returned by a builder and hands it to primFree on scope exit, where the default
// deleter would call delete on it.
template <typename T> using Block = std::unique_ptr<T, FreeBlock>;

// Copies N/4 + 1 entries into a vector, so gtest can compare and print them, and frees the list on
// return. Order 5 gives q = 8 and so nine entries, order 2 gives two.
std::vector<int32_t> listOf(int32_t* (*build)(int32_t), int32_t order) {
    Block<int32_t> list(build(order));
    int64_t q = (int64_t(1) << order) / 4;
    return std::vector<int32_t>(list.get(), list.get() + q + 1);
}

TEST(FftTables, ListedValues) {
    EXPECT_EQ(listOf(primFftBuildBitRevPairs, 2), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(listOf(primFftBuildBitRevPairs, 3), (std::vector<int32_t>{0, 4, 0}));
    EXPECT_EQ(listOf(primFftBuildBitRevPairs, 5),
              (std::vector<int32_t>{4, 16, 12, 24, 0, 28, 20, 8, 0}));
    EXPECT_EQ(listOf(primFftBuildBitRevIndex, 5),
              (std::vector<int32_t>{0, 8, 4, 12, 2, 10, 6, 14, 0}));

    Block<double> s2(primFftBuildSineTable64f(2)), s3(primFftBuildSineTable64f(3));
    // Compared as bits because == would also accept -0.0, and the sign of this zero decides the
    // signs of the zeros in the twiddles copied from it.
    EXPECT_EQ(bitsOf(s2.get()[0]), bitsOf(0.0));
    EXPECT_EQ(s2.get()[1], 1.0);
    EXPECT_EQ(bitsOf(s3.get()[0]), bitsOf(0.0));
    // N/8 is a sine (of the stored constant's angle), N/8 + 1 the cosine of 0.
    const long double eighth = sinl(static_cast<long double>(6.283185307179586) / 8);
    EXPECT_EQ(bitsOf(s3.get()[1]), bitsOf(double(eighth)));
    EXPECT_TRUE(withinUlps(s3.get()[1], sqrtl(0.5L), 1));
    EXPECT_EQ(s3.get()[2], 1.0);
    Block<float> f3(primFftBuildSineTable32f(3));
    EXPECT_EQ(bitsOf(f3.get()[1]), bitsOf(float(eighth)));

    // W^0 is (1, -0.0) and the triple table ends with W^Q, W^2Q, W^3Q, bitwise.
    Block<double> s6(primFftBuildSineTable64f(6));
    // The arguments are the table's order, the sine table and that sine table's order. Equal
    // orders mean a stride of one.
    Block<double> triples(primFftBuildTwiddleTriples64fc(6, s6.get(), 6));
    const double* t = triples.get();
    EXPECT_EQ(bitsOf(t[0]), bitsOf(1.0));
    EXPECT_EQ(bitsOf(t[1]), bitsOf(-0.0));
    // With Q = 16 these are -j, -1 and +j as signed copies of S[0] = 0 and S[16] = 1. The negated
    // copies of S[0] give the -0.0 entries, so the zeros differ in sign. Row 16 starts at element
    // 6 * 16 = 96.
    const double last[6] = {0.0, -1.0, -1.0, -0.0, -0.0, 1.0};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(bitsOf(t[6 * 16 + k]), bitsOf(last[k])) << k;
    }
    Block<double> quarter(primFftBuildQuarterTwiddles64fc(6, s6.get(), 6));
    EXPECT_EQ(bitsOf(quarter.get()[1]), bitsOf(-0.0));

    // Stage tables: order 4 holds 12 values in room for 16, order 5 holds 24
    // in room for 32, order 3 writes nothing into its one element.
    PatternHeap pattern;
    // Counts are in complex values. A stage of size c holds three powers for c/4 indices, so order
    // 4 writes 3 * 4 = 12 and order 5 writes 3 * 8 = 24. Stages of odd orders start at 5, which
    // leaves order 3 with none.
    struct StageCase {
        int32_t order;
        std::size_t written;
        std::size_t room;
    };
    for (StageCase c : {StageCase{3, 0, 1}, StageCase{4, 12, 16}, StageCase{5, 24, 32}}) {
        Block<double> sine(primFftBuildSineTable64f(c.order));
        Block<float> sinef(primFftBuildSineTable32f(c.order));
        Block<double> st(primFftBuildStageTwiddles64fc(c.order, sine.get(), c.order));
        Block<float> stf(primFftBuildStageTwiddles32fc(c.order, sinef.get(), c.order));
        // Slot v is simply the v-th 16 or 8 bytes. In the lane layout it may hold two real parts
        // rather than one complex value, but the number of written slots is the same.
        for (std::size_t v = 0; v < c.room; ++v) {
            EXPECT_EQ(untouched(st.get() + 2 * v, 16), v >= c.written) << c.order << " " << v;
            EXPECT_EQ(untouched(stf.get() + 2 * v, 8), v >= c.written) << c.order << " " << v;
        }
    }
}

// Covers orders 0 to 20, including the two too small for a quarter wave. The ASSERT leaves this
// helper at the first bad entry, so the other precision is still checked.
template <typename T> void checkSine(T* (*build)(int32_t), const char* what) {
    for (int32_t m = 0; m <= 20; ++m) {
        Block<T> s(build(m));
        const int64_t n = int64_t(1) << m;
        for (int64_t k = 0; k <= n / 4; ++k) {
            // refSin needs a size divisible by 4. Orders 0 and 1 have n / 4 = 0, so only entry 0
            // is read and it must be zero.
            const long double ref = n < 4 ? 0.0L : refSin(k, n);
            ASSERT_TRUE(withinUlps(s.get()[k], ref, 1)) << what << " order " << m << " k " << k;
        }
    }
}

TEST(FftTables, SineEntriesWithinOneUlp) {
    checkSine(primFftBuildSineTable64f, "double");
    checkSine(primFftBuildSineTable32f, "float");
}

// Checks one twiddle: bitwise the signed sine copy its rule names, and within
// 2 ulp of exp(-j 2 pi e / c).
template <typename T> struct TwiddleCheck {
    std::string where;
    // Counts over the life of the object, so one bad table reports at most five entries instead of
    // thousands. Callers make a new check per table to give each its own allowance.
    int failures = 0;
    void operator()(T re, T im, Cx<T> want, int64_t e, int64_t c) {
        // The bit comparison is what fixes the sign of a zero. The tolerance check below accepts
        // 0.0 and -0.0 alike when the reference is zero.
        bool same = bitsOf(re) == bitsOf(want.re) && bitsOf(im) == bitsOf(want.im);
        bool close = withinUlps(re, refCos(e, c), 2) && withinUlps(im, -refSin(e, c), 2);
        if ((!same || !close) && ++failures <= 5) {
            ADD_FAILURE() << where << ": W_" << c << "^" << e << " = (" << re << ", " << im << ")"
                          << (same ? "" : " is not its sine copy")
                          << (close ? "" : " is not within 2 ulp");
        }
    }
};

// Every table kind the builds use, decoded from its layout.
template <typename T, int Lanes>
void checkStage(const T* table, int32_t m, const Sine<T>& S, TwiddleCheck<T>& check) {
    // The pointer runs on through all stages, which lie back to back from size 16 or 32 up to 2^m.
    // Each group of Lanes indices stores powers 1, 2 and 3 in turn, each as Lanes real parts
    // followed by Lanes imaginary parts. With two lanes and c = 16, j = 3 and p = 3 sit at
    // elements 21 and 23 and hold W_16^9. Orders 2 and 3 have no stage, so nothing is read.
    const T* at = table;
    for (int32_t i = 4 + m % 2; i <= m; i += 2) {
        const int64_t c = int64_t(1) << i;
        for (int64_t j0 = 0; j0 < c / 4; j0 += Lanes) {
            for (int p = 1; p <= 3; ++p) {
                for (int t = 0; t < Lanes; ++t) {
                    check(at[t], at[Lanes + t], stageRule(S, i, j0 + t, p), p * (j0 + t), c);
                }
                at += 2 * Lanes;
            }
        }
    }
}

template <typename T>
void checkTriples(const T* table, int32_t m, const Sine<T>& S, TwiddleCheck<T>& check) {
    const int64_t c = int64_t(1) << m;
    // The bound is inclusive: the table has c/4 + 1 rows of three interleaved pairs, the last one
    // reaching exponent 3c/4.
    for (int64_t i = 0; i <= c / 4; ++i) {
        for (int p = 1; p <= 3; ++p) {
            const T* v = table + 6 * i + 2 * (p - 1);
            check(v[0], v[1], stageRule(S, m, i, p), p * i, c);
        }
    }
}

// Checks W^0 to W^(c/4 - 1) and returns the position just past them, c/2 scalars on, so that
// chained tables can be walked without computing offsets. One lane means interleaved pairs. Four
// lanes mean four real parts, then four imaginary parts: i = 5 is read from elements 9 and 13.
template <typename T, int Lanes>
const T* checkQuarter(const T* table, int32_t m, const Sine<T>& S, TwiddleCheck<T>& check) {
    const int64_t c = int64_t(1) << m;
    for (int64_t i = 0; i < c / 4; ++i) {
        T re = Lanes == 1 ? table[2 * i] : table[8 * (i / 4) + i % 4];
        T im = Lanes == 1 ? table[2 * i + 1] : table[8 * (i / 4) + 4 + i % 4];
        check(re, im, Cx<T>{S.at(m, c / 4 - i), -S.at(m, i)}, i, c);
    }
    return table + 2 * (c / 4);
}

TEST(FftTables, TwiddlesAreSignedSineCopiesCloseToTheExponential) {
    // Must be at least the largest m below, because the reader shifts an index left by the sine
    // order minus the table order, and a negative shift is undefined. Order 10 read from this
    // table uses a stride of 2^6 = 64.
    constexpr int32_t kBigSine = 16;
    Block<double> big(primFftBuildSineTable64f(kBigSine));
    Block<float> bigf(primFftBuildSineTable32f(kBigSine));
    for (int32_t m = 2; m <= 16; ++m) {
        Block<double> own(primFftBuildSineTable64f(m));
        Block<float> ownf(primFftBuildSineTable32f(m));
        // Each table from a sine table of its own order and, at a stride, from
        // a larger one.
        for (int32_t s : {m, kBigSine}) {
            const Sine<double> S{s == m ? own.get() : big.get(), s};
            const Sine<float> Sf{s == m ? ownf.get() : bigf.get(), s};
            const std::string at = " order " + std::to_string(m) + " sine " + std::to_string(s);
            TwiddleCheck<double> c64{"stage 2-lane" + at};
            Block<double> stage(primFftBuildStageTwiddles64fc(m, S.table, s));
            checkStage<double, 2>(stage.get(), m, S, c64);
            TwiddleCheck<float> c32{"stage 4-lane" + at};
            Block<float> stagef(primFftBuildStageTwiddles32fc(m, Sf.table, s));
            checkStage<float, 4>(stagef.get(), m, Sf, c32);
            TwiddleCheck<double> t64{"triples double" + at};
            Block<double> triples(primFftBuildTwiddleTriples64fc(m, S.table, s));
            checkTriples(triples.get(), m, S, t64);
            TwiddleCheck<float> t32{"triples float" + at};
            Block<float> triplesf(primFftBuildTwiddleTriples32fc(m, Sf.table, s));
            checkTriples(triplesf.get(), m, Sf, t32);
            TwiddleCheck<double> q64{"quarter double" + at};
            Block<double> quarter(primFftBuildQuarterTwiddles64fc(m, S.table, s));
            checkQuarter<double, 1>(quarter.get(), m, S, q64);
            TwiddleCheck<float> q32{"quarter float" + at};
            Block<float> quarterf(primFftBuildQuarterTwiddles32fc(m, Sf.table, s));
            checkQuarter<float, 1>(quarterf.get(), m, Sf, q32);
            if (m >= 11) {
                // One 4-lane vector per order m down to 11, back to back.
                TwiddleCheck<float> chain{"quarter chain" + at};
                Block<float> sse(primFftBuildQuarterTwiddles32fc_Sse(m, Sf.table, s));
                const float* v = sse.get();
                // Each call picks up where the previous one ended. For m = 12 the order 12 part
                // takes 2048 floats and the order 11 part follows with 1024.
                for (int32_t k = m; k >= 11; --k) {
                    v = checkQuarter<float, 4>(v, k, Sf, chain);
                }
            }
        }
    }
}

// The level block tables of built plans: element g*4*2^b + 4p + t holds
// W_c^(rev_b(p) (4g + t)) in the build's layout; the other slots hold exactly
// what their builders make.
template <typename T, typename Spec>
void checkBuiltPlan(const Build& b, int32_t order, const T* sine,
                    PrimStatus (*plan)(Spec*, int32_t, const T*, int32_t)) {
    // The rules give the storage layout and table kinds of a build, while the plan gives the
    // levels and orders for this size. Together they say which slots to expect and how to decode
    // them.
    const PrimFftPlanRules rules = primFftPlanRulesOf(b.family, b.level);
    const PrimFftPlan want = primFftPlanOf(b.family, b.level, order);
    Spec* spec = static_cast<Spec*>(primMalloc(sizeof(Spec)));
    // Zeroed so that a slot the plan never fills stays null and is caught by the null check
    // further down, instead of holding a stray pointer.
    std::memset(spec, 0, sizeof(Spec));
    ASSERT_EQ(plan(spec, order, sine, order), PRIM_STS_OK) << b.name << " " << order;
    const Sine<T> S{sine, order};
    for (int l = 0; l < want.levelCount; ++l) {
        const PrimFftPlanLevel lv = want.levels[l];
        // Level tables sit in slots 9 and up, the pass tables of the same levels in slots 6 and
        // up. Slot 1 holds one more pass table and slot 2 the optional quarter table.
        const T* table = static_cast<const T*>(spec->tables[9 + l]);
        const int64_t rows = int64_t(1) << lv.b;
        const int64_t cols = int64_t(1) << lv.d;
        int failures = 0;
        // Columns are taken four at a time, with all rows of one group stored before the next
        // group. The loop stops after a group in which five mismatches have been reached.
        for (int64_t g = 0; 4 * g < cols && failures < 5; ++g) {
            for (int64_t p = 0; p < rows; ++p) {
                for (int t = 0; t < 4; ++t) {
                    const int64_t at = g * 4 * rows + 4 * p + t;
                    T re, im;
                    // Three ways to store the same sequence. Element 46 has its real and imaginary
                    // parts at 92 and 93 when interleaved, at 92 and 94 in pairs, and at 90 and 94
                    // in vectors of four.
                    switch (rules.layout) {
                    case PrimFftPlanRules::Layout::Interleaved:
                        re = table[2 * at], im = table[2 * at + 1];
                        break;
                    case PrimFftPlanRules::Layout::Pairs:
                        re = table[4 * (at / 2) + at % 2], im = table[4 * (at / 2) + 2 + at % 2];
                        break;
                    default:
                        re = table[8 * (at / 4) + at % 4], im = table[8 * (at / 4) + 4 + at % 4];
                        break;
                    }
                    // Rows are in bit-reversed order. With b = 3, row 3 reverses to 6, so g = 1
                    // and t = 2 give exponent 6 * 6 = 36.
                    const int64_t e = int64_t(rev(uint32_t(p), lv.b)) * (4 * g + t);
                    // stageRule would not do here. It stops at three quarters of the circle, and
                    // the two rules differ in the sign of zero at quadrant borders: at e = c/4
                    // this one gives (-0.0, -1) and stageRule gives (0.0, -1).
                    const Cx<T> w = quadrantRule(S, lv.index, e);
                    if ((bitsOf(re) != bitsOf(w.re) || bitsOf(im) != bitsOf(w.im)) &&
                        ++failures <= 5) {
                        ADD_FAILURE()
                            << b.name << " order " << order << " level " << l << " element " << at;
                    }
                }
            }
        }
    }
    // Pass and quarter slots equal a fresh build of the same order.
    auto expectSameBlock = [&](int slot, const void* fresh, int64_t bytes) {
        // Keeps memcmp from reading a null slot. The ASSERT returns from the lambda only, so the
        // slots after it are still compared.
        ASSERT_NE(spec->tables[slot], nullptr);
        // A byte count of zero, as for stage tables below order 4, makes this pass without
        // reading, leaving the null check as the whole test.
        EXPECT_EQ(std::memcmp(spec->tables[slot], fresh, std::size_t(bytes)), 0)
            << b.name << " order " << order << " slot " << slot;
        primFree(const_cast<void*>(fresh));
    };
    // Builds the pass table for order o from the plan's own sine table, at a stride when o is
    // smaller, and returns it with the number of bytes to compare. The caller takes over the block
    // and expectSameBlock frees it.
    auto passOf = [&](int32_t o) -> std::pair<void*, int64_t> {
        const int64_t n = int64_t(1) << o;
        // The stage sizes sum to a short form. Order 6 writes 12 + 48 = 60 = 64 - 4 values and
        // order 7 writes 24 + 96 = 120 = 128 - 8. Memory past that count is not set by the
        // builder, so comparing it would give random failures.
        if (rules.pass == PrimFftPlanRules::Pass::StageTwiddles) {
            // Only the values written (orders 4 and up) are compared.
            int64_t values = o < 4 ? 0 : (o % 2 ? n - 8 : n - 4);
            if constexpr (sizeof(T) == 8) {
                return {primFftBuildStageTwiddles64fc(o, sine, order), values * 16};
            } else {
                return {primFftBuildStageTwiddles32fc(o, sine, order), values * 8};
            }
        }
        // Triple tables are filled completely: n/4 + 1 rows of three complex values, 48 bytes a
        // row in double and 24 in float.
        if constexpr (sizeof(T) == 8) {
            return {primFftBuildTwiddleTriples64fc(o, sine, order), (n / 4 + 1) * 48};
        } else {
            return {primFftBuildTwiddleTriples32fc(o, sine, order), (n / 4 + 1) * 24};
        }
    };
    for (int l = 0; l < want.levelCount; ++l) {
        auto [fresh, bytes] = passOf(want.levels[l].b);
        expectSameBlock(6 + l, fresh, bytes);
    }
    auto [fresh1, bytes1] = passOf(want.slot1Order);
    expectSameBlock(1, fresh1, bytes1);
    // Slot 2 is examined only when the plan calls for a quarter table.
    if (want.bottomQuarter) {
        const int64_t q = (int64_t(1) << want.bottomOrder) / 4;
        if constexpr (sizeof(T) == 8) {
            expectSameBlock(2, primFftBuildQuarterTwiddles64fc(want.bottomOrder, sine, order),
                            q * 16);
        } else if (rules.quarter == PrimFftPlanRules::Quarter::SseChain) {
            // Sums the chain's parts, 2^k / 2 floats for each order from the bottom order down to
            // 11, matching the steps checkQuarter takes through the same table.
            int64_t floats = 0;
            for (int32_t k = want.bottomOrder; k >= 11; --k) {
                floats += (int64_t(1) << k) / 2;
            }
            expectSameBlock(2, primFftBuildQuarterTwiddles32fc_Sse(want.bottomOrder, sine, order),
                            floats * 4);
        } else {
            expectSameBlock(2, primFftBuildQuarterTwiddles32fc(want.bottomOrder, sine, order),
                            q * 8);
        }
    }
    Spec* s = spec;
    // The choice has to be made at compile time: each destroy function takes its own spec type,
    // and a plain if would have to compile both calls for one Spec.
    if constexpr (sizeof(T) == 8) {
        primFftDestroySplit64f(s);
    } else {
        primFftDestroy32f(s);
    }
}

TEST(FftTables, PlanTablesHoldTheirTwiddlesInEachLayout) {
    // Indexed by level - 1, so the entries must stay in the order of the level constants, starting
    // with generic.
    PrimFftBuildPlanSplit64fFn* split[] = {
        primFftBuildPlanSplit64f_Generic, primFftBuildPlanSplit64f_Sse,
        primFftBuildPlanSplit64f_Sse2, primFftBuildPlanSplit64f_Sse3};
    PrimFftBuildPlan32fcFn* single[] = {primFftBuildPlan32fc_Generic, primFftBuildPlan32fc_Sse,
                                        primFftBuildPlan32fc_Sse2, primFftBuildPlan32fc_Sse3};
    // Orders with one level, a level over a quarter-vector bottom, and two
    // levels (scalar split double 21).
    for (int32_t order : {10, 11, 12, 13, 14, 15, 16, 17, 19, 21}) {
        Block<double> sine(primFftBuildSineTable64f(order));
        Block<float> sinef(primFftBuildSineTable32f(order));
        for (const Build& b : kBuilds) {
            // Not every build plans every order, and those without a plan have no tables to check.
            const PrimFftPlan want = primFftPlanOf(b.family, b.level, order);
            if (!want.planned) {
                continue;
            }
            if (b.family == PrimFftFamily::Split64f) {
                // T and Spec are both deduced from the arguments, and T then selects the double or
                // float builders inside the check.
                checkBuiltPlan(b, order, sine.get(), split[b.level - 1]);
            } else {
                checkBuiltPlan(b, order, sinef.get(), single[b.level - 1]);
            }
        }
    }
}

} // namespace
