// The large-order plan: its description for every build and order, the
// tables the builders fill from it, and every way the builders fail.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <set>

#include "tests/fft/fft_test_util.h"

namespace {

using namespace fft_test;

// Holds the plan description and the table builders to one another. The first two tests look only
// at the description: one compares it with chains written out by hand, the other walks each chain
// again from the split table in the rules. The other three go through runPlan, which builds into a
// fresh record, copies out what the build left and destroys the record before it returns. The last
// two also put a PrimHeapRecorder around runPlan, so the record is heap request 0 and the plan's
// own requests start at 1.
struct FreeBlock {
    void operator()(void* p) const { primFree(p); }
};

// Both builder lists are indexed by level - 1 in runPlan, so their entries must stay in level
// order with the generic build first.
PrimFftBuildPlanSplit64fFn* const kSplitPlans[] = {
    primFftBuildPlanSplit64f_Generic, primFftBuildPlanSplit64f_Sse, primFftBuildPlanSplit64f_Sse2,
    primFftBuildPlanSplit64f_Sse3};
PrimFftBuildPlan32fcFn* const kSinglePlans[] = {primFftBuildPlan32fc_Generic,
                                                primFftBuildPlan32fc_Sse, primFftBuildPlan32fc_Sse2,
                                                primFftBuildPlan32fc_Sse3};

// One expected plan, shared by every build in builds. A level {index, b, d} splits index into b +
// d, and d is the index of the next level. Scalar order 30, for example, goes 30 = 9 + 21, 21 = 8
// + 13, 13 = 5 + 8 and leaves 8 for the bottom.
struct Chain {
    PrimFftFamily family;
    std::vector<PrimCpuLevel> builds;
    int32_t order;
    std::vector<PrimFftPlanLevel> levels;
    int32_t slot1Order;
    // When set, slot1Order is smaller than the order left over: scalar order 19 splits off 9 and
    // leaves 10, yet slot 1 has order 9.
    bool bottomQuarter;
};

TEST(FftPlan, ReproducesTheWorkedChains) {
    using F = PrimFftFamily;
    const std::vector<PrimCpuLevel> simd = {PRIM_LEVEL_SSE2, PRIM_LEVEL_SSE3};
    const std::vector<PrimCpuLevel> scalar = {PRIM_LEVEL_GENERIC, PRIM_LEVEL_SSE};
    const Chain chains[] = {
        {F::Split64f, simd, 14, {{14, 4, 10}}, 10, false},
        {F::Split64f, simd, 24, {{24, 10, 14}, {14, 4, 10}}, 10, false},
        {F::Split64f, simd, 30, {{30, 10, 20}, {20, 10, 10}}, 10, false},
        {F::Split64f, scalar, 10, {}, 9, true},
        {F::Split64f, scalar, 19, {{19, 9, 10}}, 9, true},
        {F::Split64f, scalar, 30, {{30, 9, 21}, {21, 8, 13}, {13, 5, 8}}, 8, false},
        {F::C32f, simd, 17, {{17, 3, 14}}, 14, false},
        {F::C32f, simd, 29, {{29, 10, 19}, {19, 11, 8}}, 8, false},
        {F::C32f, {PRIM_LEVEL_GENERIC}, 12, {}, 10, true},
        {F::C32f, {PRIM_LEVEL_GENERIC}, 23, {{23, 8, 15}, {15, 7, 8}}, 8, false},
    };
    for (const Chain& c : chains) {
        for (PrimCpuLevel build : c.builds) {
            const PrimFftPlan p = primFftPlanOf(c.family, build, c.order);
            SCOPED_TRACE("order " + std::to_string(c.order) + " level " + std::to_string(build));
            ASSERT_TRUE(p.planned);
            // Fatal on a mismatch, because the loop below indexes p.levels by the expected count.
            ASSERT_EQ(p.levelCount, int(c.levels.size()));
            for (std::size_t l = 0; l < c.levels.size(); ++l) {
                EXPECT_EQ(p.levels[l].index, c.levels[l].index);
                EXPECT_EQ(p.levels[l].b, c.levels[l].b);
                EXPECT_EQ(p.levels[l].d, c.levels[l].d);
            }
            EXPECT_EQ(p.slot1Order, c.slot1Order);
            EXPECT_EQ(p.bottomQuarter, c.bottomQuarter);
        }
    }
    // The scalar order-30 plan fills all six level slots; its largest scratch
    // is that of the 2^9-row level.
    const PrimFftPlan p30 = primFftPlanOf(PrimFftFamily::Split64f, PRIM_LEVEL_GENERIC, 30);
    // Bit 1 belongs to every plan; three levels add bits 6 to 8 and 9 to 11, which together are
    // 0x3f << 6.
    EXPECT_EQ(p30.slotMask, (1u << 1) | (0x3fu << 6));
    // Scratch is 4 * 2^b elements of 16 bytes, so b = 9 gives 4 * 512 * 16 = 32768 bytes, the same
    // as 64 << 9.
    EXPECT_EQ(p30.largestScratch, 64 << 9);
}

TEST(FftPlan, EveryOrderOfEveryBuildFollowsItsSplitTable) {
    const std::set<int32_t> splitQuarter = {10, 11, 19, 20, 28, 29};
    const std::set<int32_t> singleQuarter = {11, 12, 21, 22};
    for (const Build& b : kBuilds) {
        const PrimFftPlanRules r = primFftPlanRulesOf(b.family, b.level);
        // Goes one past 30, the last order a plan may have, so that the upper refusal is checked
        // as well.
        for (int32_t order = 0; order <= 31; ++order) {
            SCOPED_TRACE(std::string(b.name) + " order " + std::to_string(order));
            const PrimFftPlan p = primFftPlanOf(b.family, b.level, order);
            ASSERT_EQ(p.planned, order >= r.planThreshold && order <= 30);
            if (!p.planned) {
                continue;
            }
            uint32_t mask = 1u << 1;
            // The part of the order not yet split; each level takes b off it, and what remains
            // after the last level must be the bottom order.
            int32_t index = order;
            int64_t scratch = 0;
            for (int l = 0; l < p.levelCount; ++l) {
                EXPECT_EQ(p.levels[l].index, index);
                EXPECT_EQ(p.levels[l].b, (*r.split)[index]);
                EXPECT_NE(p.levels[l].b, 0);
                EXPECT_EQ(p.levels[l].d, index - p.levels[l].b);
                // Level l fills slots 6 + l and 9 + l. The two groups stay apart only up to three
                // levels; a fourth would put 6 + 3 on slot 9.
                mask |= (1u << (6 + l)) | (1u << (9 + l));
                scratch =
                    std::max<int64_t>(scratch, 4 * (int64_t(1) << p.levels[l].b) * r.elementBytes);
                index = p.levels[l].d;
            }
            EXPECT_EQ(p.bottomOrder, index);
            if (p.bottomQuarter) {
                mask |= 1u << 2;
                // A quarter-vector bottom has reached the leaf limit but has no further split,
                // which the table marks with 0. Slot 1 then holds the largest order below the
                // limit.
                EXPECT_EQ((*r.split)[index], 0);
                EXPECT_GE(index, r.leafLimit);
                EXPECT_EQ(p.slot1Order, r.leafLimit - 1);
            } else {
                EXPECT_LT(index, r.leafLimit);
                EXPECT_EQ(p.slot1Order, index);
            }
            EXPECT_EQ(p.slotMask, mask);
            EXPECT_EQ(p.largestScratch, scratch);
            // SIMD split tables never reach a quarter-vector bottom; the
            // scalar ones do exactly at these orders.
            const bool quarter = b.family == PrimFftFamily::Split64f ? splitQuarter.count(order)
                                                                     : singleQuarter.count(order);
            if (b.level >= PRIM_LEVEL_SSE2) {
                EXPECT_FALSE(p.bottomQuarter);
            } else {
                EXPECT_EQ(p.bottomQuarter, quarter);
            }
            // 32-bit byte counts: the whole-order block table decides.
            if (p.levelCount > 0) {
                EXPECT_EQ(p.largestBlock, (int64_t(1) << order) * r.elementBytes);
            }
            // With 16 bytes an element, split order 26 needs 2^30 bytes, while order 27 needs
            // 2^31, one more than a signed 32-bit count can hold.
            EXPECT_EQ(p.fits, order <= (b.family == PrimFftFamily::Split64f ? 26 : 27));
        }
    }
}

// A zeroed record of the family, as an init hands it to its table build.
template <typename Spec> Spec* newRecord() {
    // The result is written to at once, so no caller may make this request fail. The failure sweep
    // respects that by starting at request 1.
    Spec* spec = static_cast<Spec*>(primMalloc(sizeof(Spec)));
    std::memset(spec, 0, sizeof(Spec));
    return spec;
}

// What a build left in its record. The tables are released with the record before runPlan returns,
// so these pointers may be compared with null but not followed.
struct Built {
    PrimStatus status;
    void* tables[kPrimFftTableSlots];
    int32_t workSize;
};

// Runs the plan of one build into a fresh record, reports what it left, and
// destroys the record.
Built runPlan(const Build& b, int32_t order, const void* sine) {
    Built out{};
    if (b.family == PrimFftFamily::Split64f) {
        auto* spec = newRecord<PrimFftSpecSplit64f>();
        out.status = kSplitPlans[b.level - 1](spec, order, static_cast<const double*>(sine), order);
        // Copied whatever the status, and before the destroy call, since the record is gone after
        // it. The record started zeroed, so a slot the build did not fill reads as null.
        std::memcpy(out.tables, spec->tables, sizeof(out.tables));
        out.workSize = spec->workSize;
        primFftDestroySplit64f(spec);
    } else {
        auto* spec = newRecord<PrimFftSpec>();
        out.status = kSinglePlans[b.level - 1](spec, order, static_cast<const float*>(sine), order);
        std::memcpy(out.tables, spec->tables, sizeof(out.tables));
        out.workSize = spec->workSize;
        primFftDestroy32f(spec);
    }
    return out;
}

TEST(FftPlan, BuiltPlansFillExactlyTheSlotsItNames) {
    for (int32_t order = 10; order <= 20; ++order) {
        std::unique_ptr<double, FreeBlock> sine(primFftBuildSineTable64f(order));
        std::unique_ptr<float, FreeBlock> sinef(primFftBuildSineTable32f(order));
        for (const Build& b : kBuilds) {
            const PrimFftPlan p = primFftPlanOf(b.family, b.level, order);
            if (!p.planned) {
                continue;
            }
            SCOPED_TRACE(std::string(b.name) + " order " + std::to_string(order));
            const void* s = b.family == PrimFftFamily::Split64f
                                ? static_cast<const void*>(sine.get())
                                : sinef.get();
            const Built built = runPlan(b, order, s);
            ASSERT_EQ(built.status, PRIM_STS_OK);
            for (int slot = 0; slot < kPrimFftTableSlots; ++slot) {
                // Checked in both directions: a slot named but left empty fails, and so does a
                // slot filled without being named.
                EXPECT_EQ(built.tables[slot] != nullptr, ((p.slotMask >> slot) & 1u) != 0)
                    << "slot " << slot;
            }
            EXPECT_EQ(built.workSize, p.largestScratch);
        }
    }
}

TEST(FftPlan, OrdersAboveTheSizeRuleAreRefusedBeforeAnyAllocation) {
    for (const Build& b : kBuilds) {
        // The first order in each family for which the description's fits is false.
        const int32_t order = b.family == PrimFftFamily::Split64f ? 27 : 28;
        PrimHeapRecorder heap;
        // The plan refuses before it reads a table, so no sine table of that
        // size is needed.
        const Built built = runPlan(b, order, nullptr);
        EXPECT_EQ(built.status, PRIM_STS_NO_MEMORY) << b.name;
        for (const auto& r : heap.requests) {
            EXPECT_LE(r.bytes, std::size_t(INT_MAX)) << b.name;
        }
        // Only the record itself came and went.
        EXPECT_EQ(heap.requests.size(), 1u) << b.name;
        // Taken after runPlan has destroyed the record, so anything still live would be a block
        // the refused build had left behind.
        EXPECT_EQ(liveBlocks(heap), 0u) << b.name;
    }
}

TEST(FftPlan, EveryFailedAllocationGivesNoMemoryAndLeavesNothingLive) {
    // Per build, orders that reach every branch the build can take: one
    // level, a level over a quarter-vector bottom, a bare quarter-vector
    // plan, and two levels where affordable.
    const std::pair<PrimFftFamily, std::vector<int32_t>> orders[] = {
        {PrimFftFamily::Split64f, {10, 13, 19, 21}},
        {PrimFftFamily::C32f, {11, 12, 13, 15, 17, 21, 23}},
    };
    for (const Build& b : kBuilds) {
        for (const auto& [family, list] : orders) {
            if (family != b.family) {
                continue;
            }
            for (int32_t order : list) {
                // The lists serve all builds of a family, and a build that does not plan a listed
                // order has no plan requests to fail.
                if (!primFftPlanOf(b.family, b.level, order).planned) {
                    continue;
                }
                // Allocated before the recorder exists, so the table is neither counted as a
                // request nor reported as a live block.
                std::unique_ptr<void, FreeBlock> sine(
                    family == PrimFftFamily::Split64f
                        ? static_cast<void*>(primFftBuildSineTable64f(order))
                        : static_cast<void*>(primFftBuildSineTable32f(order)));
                bool completed = false;
                // Fails one later request on each pass until a run finishes without reaching the
                // chosen one. A plan with three requests of its own fails at k = 0, 1 and 2 and
                // completes at k = 3.
                for (long k = 0; !completed; ++k) {
                    SCOPED_TRACE(std::string(b.name) + " order " + std::to_string(order) +
                                 " failing request " + std::to_string(k));
                    PrimHeapRecorder heap;
                    // Request 0 is the record; the sweep starts at the plan's first.
                    heap.failRequest(k + 1);
                    const Built built = runPlan(b, order, sine.get());
                    // Requests count from 0, so request k + 1 was reached only if at least k + 2
                    // were recorded; the refused request has to be among them. With k + 1 or
                    // fewer, nothing was refused and the build must have succeeded.
                    completed = long(heap.requests.size()) <= k + 1;
                    EXPECT_EQ(built.status, completed ? PRIM_STS_OK : PRIM_STS_NO_MEMORY);
                    EXPECT_EQ(liveBlocks(heap), 0u);
                    // Ends the sweep if a build never completes; without it the loop would have no
                    // bound.
                    ASSERT_LT(k, 64);
                }
            }
        }
    }
}

} // namespace
