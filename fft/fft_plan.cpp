// The recursive large-order plan: its pure description per build and order,
// and the builders that fill a spec's slots from it.
#include <algorithm>
#include <climits>

#include "fft/fft_table_alloc.h"
#include "fft/fft_tables.h"

namespace {

using Rules = PrimFftPlanRules;

// Decides how a large FFT order is broken into row and column transforms, and builds the twiddle
// tables for it. primFftPlanRulesOf() gives the constants of a family and build, and
// primFftPlanOf() derives from them, without allocating, the levels, slots and largest block.
// Builder::entry() consults that plan first and then fills the spec, through level() for orders
// that split and bottomQuarter() for those that do not. Both sides walk the same split table and
// must take the same branches. The exported functions at the end bind a family and a build to
// these templates.
int64_t pointsOf(int32_t order) {
    return int64_t(1) << order;
}
// Gives 0 for orders 0 and 1, which is why some callers raise the count to 1.
int64_t quarterOf(int32_t order) {
    return pointsOf(order) / 4;
}

// Byte counts of the blocks the builders take, as they compute them.
int64_t passBytes(const Rules& r, int32_t order) {
    // Stage twiddles take one element per point, or a single one up to 8 points. Triples take
    // three elements for each of n / 4 + 1 rows. At order 10 with 8-byte elements that is 8192
    // against 257 * 3 * 8 = 6168 bytes.
    if (r.pass == Rules::Pass::StageTwiddles) {
        int64_t n = pointsOf(order);
        return (n > 8 ? n : 1) * r.elementBytes;
    }
    return (quarterOf(order) + 1) * 3 * r.elementBytes;
}
int64_t quarterBytes(const Rules& r, int32_t order) {
    // The SSE chain holds the tables of successive halvings, with n floats reserved for all of
    // them: 16384 bytes at order 12, where a single quarter table of 8-byte elements takes 8192.
    if (r.quarter == Rules::Quarter::SseChain) {
        return pointsOf(order) * int64_t(sizeof(float));
    }
    return std::max<int64_t>(quarterOf(order), 1) * r.elementBytes;
}
int64_t listBytes(int32_t order) {
    return std::max<int64_t>(quarterOf(order) + 1, 1) * int64_t(sizeof(int32_t));
}
// Four lanes of 2^b elements, one per column of a group. b = 6 with 8-byte elements gives 2048
// bytes.
int64_t scratchBytes(const Rules& r, int32_t b) {
    return 4 * pointsOf(b) * r.elementBytes;
}

} // namespace

// In every row planThreshold and leafLimit are equal: orders below them run as one pass, without a
// plan. The pass form, layout and bit reversal of a row belong together with the transform code of
// that build, which reads the tables in exactly this form. A build that no case names gets the
// generic row.
PrimFftPlanRules primFftPlanRulesOf(PrimFftFamily family, PrimCpuLevel build) {
    using P = Rules::Pass;
    using Q = Rules::Quarter;
    using L = Rules::Layout;
    if (family == PrimFftFamily::Split64f) {
        switch (build) {
        case PRIM_LEVEL_SSE3:
            return {&primFftSplitTableA,         14, 14, P::StageTwiddles, Q::None, L::Pairs, 16,
                    primFftBitRevInPlace128_Sse3};
        case PRIM_LEVEL_SSE2:
            return {&primFftSplitTableA,         14, 14, P::StageTwiddles, Q::None, L::Pairs, 16,
                    primFftBitRevInPlace128_Sse2};
        // Differs from the generic row in the bit reversal function alone.
        case PRIM_LEVEL_SSE:
            return {&primFftSplitTableB,
                    10,
                    10,
                    P::TwiddleTriples,
                    Q::Single,
                    L::Interleaved,
                    16,
                    primFftBitRevInPlace128_Sse};
        default:
            return {&primFftSplitTableB,
                    10,
                    10,
                    P::TwiddleTriples,
                    Q::Single,
                    L::Interleaved,
                    16,
                    primFftBitRevInPlace128_Generic};
        }
    }
    // Reached for every family other than Split64f. Elements are 8 bytes here, a pair of floats,
    // against 16 for a pair of doubles.
    switch (build) {
    case PRIM_LEVEL_SSE3:
        return {&primFftSplitTableC,        15, 15, P::StageTwiddles, Q::None, L::Quads, 8,
                primFftBitRevInPlace64_Sse3};
    case PRIM_LEVEL_SSE2:
        return {&primFftSplitTableC,        15, 15, P::StageTwiddles, Q::None, L::Quads, 8,
                primFftBitRevInPlace64_Sse2};
    case PRIM_LEVEL_SSE:
        // Shares split table and limits with the generic build, but needs stage twiddles, quad
        // blocks and the chained quarter table for its recursive halving.
        return {&primFftSplitTableD, 11,       11, P::StageTwiddles,
                Q::SseChain,         L::Quads, 8,  primFftBitRevInPlace64_Sse};
    default:
        return {
            &primFftSplitTableD,           11, 11, P::TwiddleTriples, Q::Single, L::Interleaved, 8,
            primFftBitRevInPlace64_Generic};
    }
}

// Pure calculation: it takes no memory and touches no spec. For an order below the threshold or
// above kPrimFftMaxOrder the plan comes back without planned set.
PrimFftPlan primFftPlanOf(PrimFftFamily family, PrimCpuLevel build, int32_t order) {
    PrimFftPlan p;
    const Rules r = primFftPlanRulesOf(family, build);
    if (order < r.planThreshold || order > kPrimFftMaxOrder) {
        return p;
    }
    p.planned = true;
    auto track = [&p](int64_t bytes) { p.largestBlock = std::max(p.largestBlock, bytes); };
    // What the FFT spec builder takes besides the plan: the sine table and slot 0.
    track((quarterOf(order) + 1) * r.elementBytes / 2);
    track(listBytes(order));
    // Describes a bottom part done by radix-2 stages: slot 2 gets the quarter table of order d,
    // slot 1 the pass of the longest leaf, leafLimit - 1. Must stay in step with
    // Builder::bottomQuarter().
    auto bottomQuarter = [&](int32_t d) {
        p.bottomOrder = d;
        p.bottomQuarter = true;
        p.slot1Order = r.leafLimit - 1;
        p.slotMask |= (1u << 1) | (1u << 2);
        track(quarterBytes(r, d));
        track(passBytes(r, r.leafLimit - 1));
    };
    const PrimFftSplitTable& split = *r.split;
    if (split[order] == 0) {
        bottomQuarter(order);
    } else {
        int32_t index = order;
        // At most three levels, as the depths use slots 6 to 8 and 9 to 11.
        for (int depth = 0; depth < 3; ++depth) {
            const int32_t b = split[index];
            const int32_t d = index - b;
            p.levels[depth] = {index, b, d};
            p.levelCount = depth + 1;
            // One bit per slot in use: depth 1 sets bits 7 and 10, adding 0x480.
            p.slotMask |= (1u << (6 + depth)) | (1u << (9 + depth));
            track(passBytes(r, b));
            track(pointsOf(index) * r.elementBytes);
            track(scratchBytes(r, b));
            track(listBytes(b));
            // Same maximum that level() collects in workSize while building.
            p.largestScratch = std::max<int32_t>(p.largestScratch, int32_t(scratchBytes(r, b)));
            // The rows fit in one pass, so the walk ends with slot 1 made for order d itself, not
            // for the longest leaf.
            if (d < r.leafLimit) {
                p.bottomOrder = d;
                p.slot1Order = d;
                p.slotMask |= 1u << 1;
                track(passBytes(r, d));
                break;
            }
            if (split[d] == 0) {
                bottomQuarter(d);
                break;
            }
            // The rows are split again: the next round treats each row of 2^d points as a
            // transform of its own.
            index = d;
        }
    }
    // Table sizes are handled as 32-bit byte counts. A block table of 8-byte elements at order 27
    // is 2^30 bytes and fits; at order 28 it is 2^31, one more than INT_MAX.
    p.fits = p.largestBlock <= INT_MAX;
    return p;
}

namespace {

// Holds a reference to the rules and a borrowed sine table, so both have to outlive it. sineOrder
// must be at least as large as any order that is looked up.
template <typename T> struct Builder {
    const Rules& r;
    const T* sine;
    int32_t sineOrder;

    T* pass(int32_t order) const {
        // Chosen at compile time because the two branches return different pointer types; 8 bytes
        // means double.
        if constexpr (sizeof(T) == 8) {
            return r.pass == Rules::Pass::StageTwiddles
                       ? primFftBuildStageTwiddles64fc(order, sine, sineOrder)
                       : primFftBuildTwiddleTriples64fc(order, sine, sineOrder);
        } else {
            return r.pass == Rules::Pass::StageTwiddles
                       ? primFftBuildStageTwiddles32fc(order, sine, sineOrder)
                       : primFftBuildTwiddleTriples32fc(order, sine, sineOrder);
        }
    }
    T* quarter(int32_t order) const {
        if (r.quarter == Rules::Quarter::None) {
            // bottomQuarter() turns this null into PRIM_STS_NO_MEMORY.
            return nullptr; // the split tables of these builds never ask for one
        }
        if constexpr (sizeof(T) == 8) {
            return primFftBuildQuarterTwiddles64fc(order, sine, sineOrder);
        } else {
            return r.quarter == Rules::Quarter::SseChain
                       ? primFftBuildQuarterTwiddles32fc_Sse(order, sine, sineOrder)
                       : primFftBuildQuarterTwiddles32fc(order, sine, sineOrder);
        }
    }

    // T_c(e) = W_c^e for 0 <= e < c, from the quadrant of e.
    void lookup(int32_t index, int64_t e, T* re, T* im) const {
        // The sine table covers a quarter turn at 2^sineOrder points per circle; stride thins it
        // to 2^index points. With sineOrder 16 and index 12, it is 16. A sineOrder below index
        // would make the shift negative.
        const int64_t stride = int64_t(1) << (sineOrder - index);
        const int64_t n = quarterOf(index);
        auto S = [&](int64_t k) { return sine[k * stride]; };
        // Every case reads S between 0 and n, both ends included, so the table needs a quarter
        // plus one entries. For index 4, n = 4 and e = 6, the second case gives -S(2) and -S(2),
        // which is the sixteenth root at 135 degrees, cosine and negated sine.
        if (e < n) {
            *re = S(n - e), *im = -S(e);
        } else if (e < 2 * n) {
            *re = -S(e - n), *im = -S(2 * n - e);
        } else if (e < 3 * n) {
            *re = -S(3 * n - e), *im = S(e - 2 * n);
        } else {
            *re = S(e - 3 * n), *im = S(4 * n - e);
        }
    }

    // Stores complex element `at` of a level block table in the build's layout.
    void store(T* table, int64_t at, T re, T im) const {
        // Pairs and Quads group the real parts ahead of the imaginary parts of 2 or 4 elements.
        // Element 6 in Quads goes to 10 and 14, element 5 in Pairs to 9 and 11.
        switch (r.layout) {
        case Rules::Layout::Interleaved:
            table[2 * at] = re;
            table[2 * at + 1] = im;
            break;
        case Rules::Layout::Pairs:
            table[4 * (at / 2) + at % 2] = re;
            table[4 * (at / 2) + 2 + at % 2] = im;
            break;
        case Rules::Layout::Quads:
            table[8 * (at / 4) + at % 4] = re;
            table[8 * (at / 4) + 4 + at % 4] = im;
            break;
        }
    }

    // Level (index, b, d): block table element g*4*2^b + 4p + t holds
    // T_c(rev_b(p) (4g + t)), c = 2^index. Each lane is filled in natural
    // order and then bit-reversed with the build's own permutation.
    bool fillBlockTable(T* table, int32_t index, int32_t b, int32_t d, T* scratch,
                        const int32_t* swaps) const {
        const int64_t rows = pointsOf(b);
        for (int64_t g = 0; 4 * g < pointsOf(d); ++g) {
            for (int t = 0; t < 4; ++t) {
                // Each lane has 2^b complex values, so the four lanes fill scratchBytes() exactly.
                T* lane = scratch + 2 * rows * t;
                for (int64_t j = 0; j < rows; ++j) {
                    // The exponent stays below c, as lookup() requires: j is below 2^b and 4g + t
                    // below 2^d.
                    lookup(index, j * (4 * g + t), &lane[2 * j], &lane[2 * j + 1]);
                }
                // Reordering moves the value computed for j = rev_b(p) to place p, matching the
                // rows, which the transform meets in bit-reversed order.
                r.bitRev(lane, int32_t(rows), swaps);
            }
            // Weaves the lanes together so that one row's four columns are adjacent. With b = 4, g
            // = 1, p = 2, t = 3 the target is element 64 + 8 + 3 = 75, holding the root for
            // rev_4(2) * 7 = 28.
            for (int64_t p = 0; p < rows; ++p) {
                for (int t = 0; t < 4; ++t) {
                    const T* lane = scratch + 2 * rows * t;
                    store(table, g * 4 * rows + 4 * p + t, lane[2 * p], lane[2 * p + 1]);
                }
            }
        }
        return true;
    }

    // For an order d with no split. The leaf table is always made for order leafLimit - 1,
    // whatever d is, since the halving stops at that block size. A table already stored stays in
    // the spec after a failure, for the owner of the spec to release.
    template <typename Spec> PrimStatus bottomQuarter(Spec* spec, int32_t d) const {
        spec->tables[2] = quarter(d);
        if (!spec->tables[2]) {
            return PRIM_STS_NO_MEMORY;
        }
        spec->tables[1] = pass(r.leafLimit - 1);
        return spec->tables[1] ? PRIM_STS_OK : PRIM_STS_NO_MEMORY;
    }

    // Fills the tables for one split of index into b column bits and d row bits, deeper levels
    // first. index needs a nonzero split entry, and depth must not exceed 2: at depth 3 the column
    // pass would land in slot 9, the block table of depth 0.
    template <typename Spec> PrimStatus level(Spec* spec, int32_t index, int32_t depth) const {
        const PrimFftSplitTable& split = *r.split;
        const int32_t b = split[index];
        const int32_t d = index - b;
        // The same three-way choice that fourStep() makes for its rows, so slots 1 and 2 always
        // suit the path taken there.
        if (d < r.leafLimit) {
            spec->tables[1] = pass(d);
            if (!spec->tables[1]) {
                return PRIM_STS_NO_MEMORY;
            }
        } else if (split[d] != 0) {
            PrimStatus s = level(spec, d, depth + 1);
            if (s != PRIM_STS_OK) {
                return s;
            }
        } else {
            PrimStatus s = bottomQuarter(spec, d);
            if (s != PRIM_STS_OK) {
                return s;
            }
        }
        spec->tables[6 + depth] = pass(b);
        if (!spec->tables[6 + depth]) {
            return PRIM_STS_NO_MEMORY;
        }
        // One element for each of the 2^index points. It is stored in the spec before anything
        // else can fail, so the early returns below do not lose it.
        T* table = static_cast<T*>(primFftAllocTable(pointsOf(index) * r.elementBytes));
        spec->tables[9 + depth] = table;
        if (!table) {
            return PRIM_STS_NO_MEMORY;
        }
        const int64_t scratchSize = scratchBytes(r, b);
        T* scratch = static_cast<T*>(primFftAllocTable(scratchSize));
        if (!scratch) {
            return PRIM_STS_NO_MEMORY;
        }
        // Temporary list for the column order b, needed only while the lanes are reordered; slot 0
        // with the full order's list is separate.
        int32_t* swaps = primFftBuildBitRevPairs(b);
        if (!swaps) {
            primFree(scratch);
            return PRIM_STS_NO_MEMORY;
        }
        fillBlockTable(table, index, b, d, scratch, swaps);
        // Keeps the maximum over all levels, because the levels use the work buffer one after
        // another. The transform needs the same four columns of 2^b points that the scratch holds
        // here. workSize must be zero or a valid size on entry.
        if (uint32_t(scratchSize) > uint32_t(spec->workSize)) {
            spec->workSize = int32_t(scratchSize);
        }
        primFree(scratch);
        primFree(swaps);
        return PRIM_STS_OK;
    }

    // Start of a full plan. An order that needs no plan gives PRIM_STS_FFT_ORDER, and one whose
    // largest block is too big is turned down while the spec is still untouched.
    template <typename Spec>
    PrimStatus entry(PrimFftFamily family, PrimCpuLevel build, Spec* spec, int32_t order) const {
        const PrimFftPlan plan = primFftPlanOf(family, build, order);
        if (!plan.planned) {
            return PRIM_STS_FFT_ORDER;
        }
        if (!plan.fits) {
            return PRIM_STS_NO_MEMORY; // refused before any table is taken
        }
        // The same test that invLarge() makes at run time to choose between fourStep() and
        // radix2Large().
        if ((*r.split)[order] != 0) {
            return level(spec, order, 0);
        }
        return bottomQuarter(spec, order);
    }
};

template <PrimCpuLevel Build>
PrimStatus planSplit(PrimFftSpecSplit64f* spec, int32_t order, const double* sine, int32_t s) {
    // A named local, because Builder keeps a reference to it for the length of the call.
    const Rules r = primFftPlanRulesOf(PrimFftFamily::Split64f, Build);
    return Builder<double>{r, sine, s}.entry(PrimFftFamily::Split64f, Build, spec, order);
}
// Enters at one level directly, so the order and size checks of entry() are not made; index and
// depth are the caller's responsibility.
template <PrimCpuLevel Build>
PrimStatus levelSplit(PrimFftSpecSplit64f* spec, int32_t index, const double* sine, int32_t s,
                      int32_t depth) {
    const Rules r = primFftPlanRulesOf(PrimFftFamily::Split64f, Build);
    return Builder<double>{r, sine, s}.level(spec, index, depth);
}
// sine must have been made for an order s no smaller than order, since the first level looks up
// roots of the full size.
template <PrimCpuLevel Build>
PrimStatus plan32(PrimFftSpec* spec, int32_t order, const float* sine, int32_t s) {
    const Rules r = primFftPlanRulesOf(PrimFftFamily::C32f, Build);
    return Builder<float>{r, sine, s}.entry(PrimFftFamily::C32f, Build, spec, order);
}
// Float counterpart of levelSplit(), with the same preconditions on index and depth.
template <PrimCpuLevel Build>
PrimStatus level32(PrimFftSpec* spec, int32_t index, const float* sine, int32_t s, int32_t depth) {
    const Rules r = primFftPlanRulesOf(PrimFftFamily::C32f, Build);
    return Builder<float>{r, sine, s}.level(spec, index, depth);
}

} // namespace

// The wrappers fix the build at compile time. Their bodies differ in that argument alone, yet the
// tables they leave are specific to the build and must be used by its own transform.
PrimStatus primFftBuildPlanSplit64f_Generic(PrimFftSpecSplit64f* spec, int32_t order,
                                            const double* sine, int32_t s) {
    return planSplit<PRIM_LEVEL_GENERIC>(spec, order, sine, s);
}
PrimStatus primFftBuildPlanSplit64f_Sse(PrimFftSpecSplit64f* spec, int32_t order,
                                        const double* sine, int32_t s) {
    return planSplit<PRIM_LEVEL_SSE>(spec, order, sine, s);
}
PrimStatus primFftBuildPlanSplit64f_Sse2(PrimFftSpecSplit64f* spec, int32_t order,
                                         const double* sine, int32_t s) {
    return planSplit<PRIM_LEVEL_SSE2>(spec, order, sine, s);
}
PrimStatus primFftBuildPlanSplit64f_Sse3(PrimFftSpecSplit64f* spec, int32_t order,
                                         const double* sine, int32_t s) {
    return planSplit<PRIM_LEVEL_SSE3>(spec, order, sine, s);
}

// Builds the tables from one level downwards, into slots counted from depth.
PrimStatus primFftBuildPlanLevelSplit64f_Generic(PrimFftSpecSplit64f* spec, int32_t index,
                                                 const double* sine, int32_t s, int32_t depth) {
    return levelSplit<PRIM_LEVEL_GENERIC>(spec, index, sine, s, depth);
}
PrimStatus primFftBuildPlanLevelSplit64f_Sse(PrimFftSpecSplit64f* spec, int32_t index,
                                             const double* sine, int32_t s, int32_t depth) {
    return levelSplit<PRIM_LEVEL_SSE>(spec, index, sine, s, depth);
}
PrimStatus primFftBuildPlanLevelSplit64f_Sse2(PrimFftSpecSplit64f* spec, int32_t index,
                                              const double* sine, int32_t s, int32_t depth) {
    return levelSplit<PRIM_LEVEL_SSE2>(spec, index, sine, s, depth);
}
PrimStatus primFftBuildPlanLevelSplit64f_Sse3(PrimFftSpecSplit64f* spec, int32_t index,
                                              const double* sine, int32_t s, int32_t depth) {
    return levelSplit<PRIM_LEVEL_SSE3>(spec, index, sine, s, depth);
}

// C32Build::build() calls this family of functions for orders above kLeafMax. They leave the bare
// column scratch in workSize, and build() adds kPlanSlack afterwards.
PrimStatus primFftBuildPlan32fc_Generic(PrimFftSpec* spec, int32_t order, const float* sine,
                                        int32_t s) {
    return plan32<PRIM_LEVEL_GENERIC>(spec, order, sine, s);
}
PrimStatus primFftBuildPlan32fc_Sse(PrimFftSpec* spec, int32_t order, const float* sine,
                                    int32_t s) {
    return plan32<PRIM_LEVEL_SSE>(spec, order, sine, s);
}
PrimStatus primFftBuildPlan32fc_Sse2(PrimFftSpec* spec, int32_t order, const float* sine,
                                     int32_t s) {
    return plan32<PRIM_LEVEL_SSE2>(spec, order, sine, s);
}
PrimStatus primFftBuildPlan32fc_Sse3(PrimFftSpec* spec, int32_t order, const float* sine,
                                     int32_t s) {
    return plan32<PRIM_LEVEL_SSE3>(spec, order, sine, s);
}

// Single-level form for the float spec. It raises workSize but adds no slack for the leaf passes.
PrimStatus primFftBuildPlanLevel32fc_Generic(PrimFftSpec* spec, int32_t index, const float* sine,
                                             int32_t s, int32_t depth) {
    return level32<PRIM_LEVEL_GENERIC>(spec, index, sine, s, depth);
}
PrimStatus primFftBuildPlanLevel32fc_Sse(PrimFftSpec* spec, int32_t index, const float* sine,
                                         int32_t s, int32_t depth) {
    return level32<PRIM_LEVEL_SSE>(spec, index, sine, s, depth);
}
PrimStatus primFftBuildPlanLevel32fc_Sse2(PrimFftSpec* spec, int32_t index, const float* sine,
                                          int32_t s, int32_t depth) {
    return level32<PRIM_LEVEL_SSE2>(spec, index, sine, s, depth);
}
PrimStatus primFftBuildPlanLevel32fc_Sse3(PrimFftSpec* spec, int32_t index, const float* sine,
                                          int32_t s, int32_t depth) {
    return level32<PRIM_LEVEL_SSE3>(spec, index, sine, s, depth);
}
