// Accuracy and contract tests of the 8x8 transforms: IEEE 1180-1990 for the inverse, a
// double-precision DCT for the forward builds, and the exact properties the encoder relies on.
#include "kernels/dct.h"
#include "tests/kernels/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using Block = std::array<int16_t, 64>;

// ---- Double-precision reference ----

// c[u][x] = C(u)/2 cos((2x+1) u pi/16): the 1-D basis whose separable product is the 2-D DCT
// with the 1/4 C(u) C(v) normalisation.
struct ReferenceDct {
    double c[8][8];

    ReferenceDct() {
        for (int u = 0; u < 8; ++u) {
            // The smaller factor for u = 0 makes the basis orthonormal, so the inverse can use the
            // same matrix transposed. A constant block of value a then has F(0,0) = 64a / 8 = 8a.
            const double cu = u == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
            for (int x = 0; x < 8; ++x) {
                c[u][x] = 0.5 * cu * std::cos((2 * x + 1) * u * std::numbers::pi / 16.0);
            }
        }
    }

    // out[8v+u] = sum_{y,x} c[v][y] c[u][x] in[8y+x]
    void forward(const double* in, double* out) const {
        // Rows are transformed into tmp and columns from tmp, which takes two passes of 512
        // products instead of 4096 for the direct double sum. Since out is written only after in
        // has been read completely, both may be the same array.
        double tmp[64];
        for (int y = 0; y < 8; ++y) {
            for (int u = 0; u < 8; ++u) {
                double s = 0;
                for (int x = 0; x < 8; ++x) {
                    s += c[u][x] * in[8 * y + x];
                }
                tmp[8 * y + u] = s;
            }
        }
        for (int v = 0; v < 8; ++v) {
            for (int u = 0; u < 8; ++u) {
                double s = 0;
                for (int y = 0; y < 8; ++y) {
                    s += c[v][y] * tmp[8 * y + u];
                }
                out[8 * v + u] = s;
            }
        }
    }

    // out[8y+x] = sum_{v,u} c[v][y] c[u][x] in[8v+u]
    void inverse(const double* in, double* out) const {
        // The same two passes as in forward(), but summing over the frequency index of c instead
        // of the sample index.
        double tmp[64];
        for (int v = 0; v < 8; ++v) {
            for (int x = 0; x < 8; ++x) {
                double s = 0;
                for (int u = 0; u < 8; ++u) {
                    s += c[u][x] * in[8 * v + u];
                }
                tmp[8 * v + x] = s;
            }
        }
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                double s = 0;
                for (int v = 0; v < 8; ++v) {
                    s += c[v][y] * tmp[8 * v + x];
                }
                out[8 * y + x] = s;
            }
        }
    }
};

// The matrix is built on the first call and shared by all tests afterwards.
const ReferenceDct& reference() {
    static const ReferenceDct r;
    return r;
}

// Halves go up, not away from zero: 2.5 gives 3 and -2.5 gives -2.
int roundNearest(double v) {
    return static_cast<int>(std::floor(v + 0.5));
}

// Rounded double-precision forward transform of a block.
std::array<int, 64> referenceForward(const Block& in) {
    double d[64], f[64];
    for (int i = 0; i < 64; ++i) {
        d[i] = in[i];
    }
    reference().forward(d, f);
    std::array<int, 64> out;
    for (int i = 0; i < 64; ++i) {
        out[i] = roundNearest(f[i]);
    }
    return out;
}

// ---- Builds under test, by their stubs at each level ----

using InPlace = std::function<PrimStatus(int16_t*)>;

// The level is pinned inside the returned function, for one call at a time, so builds at different
// levels can take turns within one loop.
InPlace atLevel(KernFdct8x8Fn* stub, KernCpuLevel level) {
    return [stub, level](int16_t* b) {
        KernLevelGuard guard(level);
        return stub(b);
    };
}

struct NamedInPlace {
    const char* name;
    InPlace run;
};

// Keep the order in step with inverseBuilds(): the round-trip test pairs the two lists by index.
const std::vector<NamedInPlace>& forwardBuilds() {
    static const std::vector<NamedInPlace> builds = {
        {"kernFdct8x8 level 1", atLevel(kernFdct8x8, KERN_LEVEL_SSE2)},
        {"kernFdct8x8 level 3", atLevel(kernFdct8x8, KERN_LEVEL_MMX)},
    };
    return builds;
}

// The forward table's further words: same scaling, other rounding.
const std::vector<NamedInPlace>& furtherForwardBuilds() {
    static const std::vector<NamedInPlace> builds = {
        {"kernFdct8x8 word 5", kernFdct8x8Table.slot[5]},
        {"kernFdct8x8 word 6", kernFdct8x8Table.slot[6]},
    };
    return builds;
}

// The running forward builds and the further ones.
std::vector<NamedInPlace> everyForwardBuild() {
    // The static list is copied before the further builds are appended, so forwardBuilds() keeps
    // only the running ones.
    std::vector<NamedInPlace> all = forwardBuilds();
    all.insert(all.end(), furtherForwardBuilds().begin(), furtherForwardBuilds().end());
    return all;
}

const std::vector<NamedInPlace>& inverseBuilds() {
    static const std::vector<NamedInPlace> builds = {
        {"kernIdct8x8 level 1", atLevel(kernIdct8x8, KERN_LEVEL_SSE2)},
        {"kernIdct8x8 level 3", atLevel(kernIdct8x8, KERN_LEVEL_MMX)},
    };
    return builds;
}

// Both bounds are included. Callers pass a generator with a fixed seed, so a failing block number
// can be reproduced with the same standard library.
Block randomBlock(std::mt19937& rng, int lo, int hi) {
    std::uniform_int_distribution<int> dist(lo, hi);
    Block b;
    for (auto& v : b) {
        v = static_cast<int16_t>(dist(rng));
    }
    return b;
}

// ---- IEEE 1180-1990 ----

// The standard's generator: a 32-bit linear congruential sequence scaled to -L..H.
class Ieee1180Random {
  public:
    explicit Ieee1180Random(uint32_t seed) : x_(seed) {}
    // Returns a value from -l to h. With l = 256 and h = 255, z lies in 0 to just under 512,
    // truncation gives 0 to 511, and subtracting l gives -256 to 255.
    int next(int l, int h) {
        // The product is meant to wrap modulo 2^32, which is well defined because x_ is unsigned.
        x_ = x_ * 1103515245u + 12345u;
        // The mask drops the top and lowest bits, so the quotient below stays under 1 and h + 1 is
        // never returned.
        const double i = static_cast<double>(x_ & 0x7ffffffeu);
        const double z = i / static_cast<double>(0x7fffffff) * (l + h + 1);
        return static_cast<int>(z) - l;
    }

  private:
    uint32_t x_;
};

using BlockTransform = std::function<void(const Block& in, Block& out)>;

// Brings builds with separate source and destination and the in-place stubs to one signature, so
// runIeee1180 can treat them alike.
struct NamedTransform {
    const char* name;
    BlockTransform run;
};

const std::vector<NamedTransform>& ieeeBuilds() {
    static const std::vector<NamedTransform> builds = {
        {"primIdctBlock16s_Sse2",
         [](const Block& in, Block& out) { primIdctBlock16s_Sse2(in.data(), out.data()); }},
        {"primIdctBlock16s_Mmx",
         [](const Block& in, Block& out) { primIdctBlock16s_Mmx(in.data(), out.data()); }},
        {"kernIdct8x8 level 1",
         [](const Block& in, Block& out) {
             // The stub works in place, so the input is copied first and stays intact for the next
             // build.
             out = in;
             KernLevelGuard guard(KERN_LEVEL_SSE2);
             ASSERT_EQ(kernIdct8x8(out.data()), PRIM_STS_OK);
         }},
        {"kernIdct8x8 level 3",
         [](const Block& in, Block& out) {
             out = in;
             KernLevelGuard guard(KERN_LEVEL_MMX);
             ASSERT_EQ(kernIdct8x8(out.data()), PRIM_STS_OK);
         }},
        {"kernIdct8x8 word 5",
         [](const Block& in, Block& out) {
             out = in;
             ASSERT_EQ(kernIdct8x8Table.slot[5](out.data()), PRIM_STS_OK);
         }},
    };
    return builds;
}

// Errors of one build, kept for each of the 64 positions: the signed sum exposes a bias in one
// direction, and the sum of squares shows how often and how far the output is off.
struct ErrorStats {
    int peak = 0;
    long sum[64] = {};
    long sumSq[64] = {};
};

constexpr int kIeeeBlocks = 10000;

// Runs the procedure for one range and sign over every inverse build, prints the figures and
// checks them against the standard's limits.
void runIeee1180(int l, int h, int sign) {
    // Each build gets its own statistics, but all of them see the same blocks, since the generator
    // advances only once per block.
    const size_t nBuilds = ieeeBuilds().size();
    std::vector<ErrorStats> stats(nBuilds);
    Ieee1180Random rng(1);
    for (int n = 0; n < kIeeeBlocks; ++n) {
        double pixels[64], coefs[64], recon[64];
        for (double& p : pixels) {
            // The sign is applied after drawing, so -1 turns the range -256..255 into -255..256.
            p = static_cast<double>(rng.next(l, h) * sign);
        }
        reference().forward(pixels, coefs);
        Block in;
        for (int i = 0; i < 64; ++i) {
            // Coefficients are rounded and limited to 12 signed bits before any inverse sees them.
            in[i] = static_cast<int16_t>(std::clamp(roundNearest(coefs[i]), -2048, 2047));
            // The rounded value goes back into coefs so that the reference inverse starts from
            // exactly the integers the builds get; otherwise the forward rounding would count as
            // their error.
            coefs[i] = in[i];
        }
        reference().inverse(coefs, recon);
        for (size_t b = 0; b < nBuilds; ++b) {
            Block out;
            ieeeBuilds()[b].run(in, out);
            ErrorStats& s = stats[b];
            for (int i = 0; i < 64; ++i) {
                // Reference and output are both clamped to -256..255, so a build that leaves its
                // outputs unclamped is not charged for values beyond that range.
                const int want = std::clamp(roundNearest(recon[i]), -256, 255);
                const int got = std::clamp(int{out[i]}, -256, 255);
                const int err = got - want;
                s.peak = std::max(s.peak, std::abs(err));
                s.sum[i] += err;
                s.sumSq[i] += err * err;
            }
        }
    }
    for (size_t b = 0; b < nBuilds; ++b) {
        const ErrorStats& s = stats[b];
        double worstMse = 0, worstMean = 0, totalSq = 0, total = 0;
        for (int i = 0; i < 64; ++i) {
            // The worst figures are taken over positions, so one bad element cannot hide in the
            // average of the other 63.
            worstMse = std::max(worstMse, static_cast<double>(s.sumSq[i]) / kIeeeBlocks);
            worstMean = std::max(worstMean, std::abs(static_cast<double>(s.sum[i]) / kIeeeBlocks));
            totalSq += static_cast<double>(s.sumSq[i]);
            total += static_cast<double>(s.sum[i]);
        }
        // The overall figures divide by all 640000 outputs: 64 positions in 10000 blocks.
        const double overallMse = totalSq / (64.0 * kIeeeBlocks);
        const double overallMean = total / (64.0 * kIeeeBlocks);
        std::printf("IEEE 1180 %-22s L=%3d H=%3d sign=%+d: peak %d, worst MSE %.5f, overall MSE "
                    "%.6f, worst |mean| %.5f, overall mean %+.6f\n",
                    ieeeBuilds()[b].name, l, h, sign, s.peak, worstMse, overallMse, worstMean,
                    overallMean);
        SCOPED_TRACE(std::string(ieeeBuilds()[b].name) + " sign " + std::to_string(sign));
        // With a peak of 1, every squared error is 0 or 1, so the limits can be read as counts. A
        // mean square of 0.06 allows 600 wrong values in 10000 at one position, and a mean of
        // 0.015 allows a surplus of 150 in one direction. Over all 640000 outputs, 0.02 allows
        // 12800 errors and 0.0015 a surplus of 960.
        EXPECT_LE(s.peak, 1);
        EXPECT_LE(worstMse, 0.06);
        EXPECT_LE(overallMse, 0.02);
        EXPECT_LE(worstMean, 0.015);
        EXPECT_LE(std::abs(overallMean), 0.0015);
    }
}

TEST(Ieee1180, Range256To255) {
    runIeee1180(256, 255, +1);
    runIeee1180(256, 255, -1);
}

TEST(Ieee1180, Range5To5) {
    runIeee1180(5, 5, +1);
    runIeee1180(5, 5, -1);
}

TEST(Ieee1180, Range300To300) {
    runIeee1180(300, 300, +1);
    runIeee1180(300, 300, -1);
}

TEST(Ieee1180, ZeroInGivesZeroOut) {
    const Block zero{};
    for (const auto& build : ieeeBuilds()) {
        Block out;
        // The nonzero fill exposes a separate-output build that returns without writing.
        out.fill(0x5555);
        build.run(zero, out);
        EXPECT_EQ(out, zero) << build.name;
    }
}

// ---- Forward builds ----

struct Range {
    int lo, hi;
};
constexpr Range kForwardRanges[] = {{-256, 255}, {-32, 31}, {-5, 5}, {0, 1}};

TEST(Dct, ForwardWithinOneOfDoubleDct) {
    for (const Range range : kForwardRanges) {
        // Reseeding for each range makes its blocks independent of the ranges before it.
        std::mt19937 rng(1180);
        for (int n = 0; n < 2000; ++n) {
            const Block in = randomBlock(rng, range.lo, range.hi);
            const std::array<int, 64> want = referenceForward(in);
            for (const auto& build : everyForwardBuild()) {
                Block out = in;
                ASSERT_EQ(build.run(out.data()), PRIM_STS_OK);
                for (int i = 0; i < 64; ++i) {
                    ASSERT_LE(std::abs(out[i] - want[i]), 1)
                        << build.name << ", range " << range.lo << ".." << range.hi << ", block "
                        << n << ", element " << i;
                }
            }
        }
    }
}

// The two forward builds differ in y1's "| 1" (all of row 1) and in three row rounders (the
// even-even corners and F(1,0)); everywhere else they must agree exactly.
TEST(Dct, ForwardSlotsDifferOnlyWhereTheirRoundingDiffers) {
    // Indices are 8v + u, so 0, 4, 32 and 36 are F(0,0), F(0,4), F(4,0) and F(4,4), and 8 to 15
    // are the whole of row 1.
    std::array<bool, 64> mayDiffer{};
    for (int i : {0, 4, 32, 36}) {
        mayDiffer[i] = true;
    }
    for (int i = 8; i < 16; ++i) {
        mayDiffer[i] = true;
    }
    std::array<bool, 64> seen{};
    for (const Range range : kForwardRanges) {
        std::mt19937 rng(13818);
        for (int n = 0; n < 4000; ++n) {
            Block a = randomBlock(rng, range.lo, range.hi);
            Block b = a;
            // Both levels get the same input in separate copies, as each call overwrites its
            // block.
            atLevel(kernFdct8x8, KERN_LEVEL_SSE2)(a.data());
            atLevel(kernFdct8x8, KERN_LEVEL_MMX)(b.data());
            for (int i = 0; i < 64; ++i) {
                const int diff = a[i] - b[i];
                ASSERT_LE(std::abs(diff), 1) << "element " << i;
                ASSERT_TRUE(diff == 0 || mayDiffer[i]) << "element " << i << " differs by " << diff;
                seen[i] = seen[i] || diff != 0;
            }
        }
    }
    // Each difference must really be there, or one build has lost its rounding step.
    for (int i : {0, 4, 32, 36, 8, 9}) {
        // Of row 1, only elements 8 and 9 must have differed at least once; 10 to 15 are allowed
        // to differ but need not.
        EXPECT_TRUE(seen[i]) << "slots never differ at element " << i;
    }
}

// Each basis row except the first sums to zero, so a flat block must leave 63 exact zeros and 8a
// in front; a = -256 gives -2048.
TEST(Dct, ConstantBlockGivesOnlyDc) {
    for (int a = -256; a <= 255; ++a) {
        for (const auto& build : everyForwardBuild()) {
            Block b;
            b.fill(static_cast<int16_t>(a));
            ASSERT_EQ(build.run(b.data()), PRIM_STS_OK);
            Block want{};
            want[0] = static_cast<int16_t>(8 * a);
            ASSERT_EQ(b, want) << build.name << ", a = " << a;
        }
    }
}

// ---- Inverse builds ----

// d = 8m gives m everywhere; d = 8m + 4 lies halfway, and the outputs take both m and m + 1.
TEST(Dct, InverseOfDcOnlyIsTheMean) {
    for (int d = -2048; d <= 2047; ++d) {
        // The mask makes this a true floor for negative d too: -101 & 7 is 3, so m = -104 / 8 =
        // -13, where plain division would give -12.
        const int m = (d - (d & 7)) / 8; // floor(d / 8)
        for (const auto& build : inverseBuilds()) {
            Block b{};
            b[0] = static_cast<int16_t>(d);
            ASSERT_EQ(build.run(b.data()), PRIM_STS_OK);
            const auto [lo, hi] = std::minmax_element(b.begin(), b.end());
            // Multiples of 8 must come out flat and exact, halfway values must show both
            // neighbours, and for the other remainders only the status is checked.
            if ((d & 7) == 0) {
                ASSERT_TRUE(*lo == m && *hi == m) << build.name << ", d = " << d;
            } else if ((d & 7) == 4) {
                ASSERT_TRUE(*lo == m && *hi == m + 1)
                    << build.name << ", d = " << d << ": outputs " << *lo << ".." << *hi;
            }
        }
    }
}

// The largest basis product for F(7,7) is about 0.49 * 0.49 = 0.24, so a coefficient of 1 or -1
// stays below one half everywhere and must round to 0.
TEST(Dct, InverseOfLoneHighestCoefficientIsZero) {
    for (int v : {1, -1}) {
        for (const auto& build : inverseBuilds()) {
            Block b{};
            b[63] = static_cast<int16_t>(v);
            ASSERT_EQ(build.run(b.data()), PRIM_STS_OK);
            EXPECT_EQ(b, Block{}) << build.name << ", F(7,7) = " << v;
        }
    }
}

// Word 5 of the inverse table rounds in double precision and clamps its outputs, where the
// running builds do neither.
TEST(Dct, InverseWordFiveRoundsToNearestAndClamps) {
    KernIdct8x8Fn* word5 = kernIdct8x8Table.slot[5];
    struct Row {
        const char* what;
        int index;
        int16_t value;
        int16_t out; // every output
    };
    // A lone DC value gives value / 8 in all 64 outputs: 2047 / 8 = 255.875 rounds to 256 and is
    // clamped to 255, while -101 / 8 = -12.625 rounds to -13.
    const Row rows[] = {
        {"mean 255.875", 0, 2047, 255},
        {"mean -256", 0, -2048, -256},
        {"mean 12.375", 0, 99, 12},
        {"mean -12.625", 0, -101, -13},
        {"lone F(7,7) = 1", 63, 1, 0},
    };
    for (const Row& r : rows) {
        Block b{};
        b[r.index] = r.value;
        Block want;
        want.fill(r.out);
        ASSERT_EQ(word5(b.data()), PRIM_STS_OK);
        EXPECT_EQ(b, want) << r.what;
    }
    // The same input of 2047 must give 256 here, which pins the difference: callers of the running
    // builds have to clamp for themselves.
    for (const auto& build : inverseBuilds()) {
        Block b{};
        b[0] = 2047;
        build.run(b.data());
        EXPECT_EQ(b[0], 256) << build.name << " does not clamp";
    }
}

TEST(Dct, ForwardThenInverseWithinOne) {
    for (const Range range : kForwardRanges) {
        std::mt19937 rng(601);
        for (int n = 0; n < 2000; ++n) {
            const Block in = randomBlock(rng, range.lo, range.hi);
            // Index k picks the forward and inverse build of the same level, so the two levels are
            // never mixed.
            for (size_t k = 0; k < forwardBuilds().size(); ++k) {
                Block b = in;
                forwardBuilds()[k].run(b.data());
                inverseBuilds()[k].run(b.data());
                for (int i = 0; i < 64; ++i) {
                    ASSERT_LE(std::abs(b[i] - in[i]), 1)
                        << forwardBuilds()[k].name << ", range " << range.lo << ".." << range.hi
                        << ", block " << n << ", element " << i;
                }
            }
        }
    }
}

// ---- Harness: every processor build against its model ----

// Kernel-form references: the stubs' contract (null refused, in place) around the models.
PrimStatus fdctSlot1Reference(int16_t* block) {
    if (block == nullptr) {
        return PRIM_STS_NULL_PTR;
    }
    // The model takes a source and a destination; passing the block twice gives the in-place form
    // of the stubs.
    primFdctBlock16s_Generic(block, block);
    return PRIM_STS_OK;
}

// Differs from the slot 1 reference only in its model, which carries the other rounding; sharing
// one model would fail on the elements where the two builds differ.
PrimStatus fdctSlot3Reference(int16_t* block) {
    if (block == nullptr) {
        return PRIM_STS_NULL_PTR;
    }
    kernFdct8x8Mmx_Generic(block, block);
    return PRIM_STS_OK;
}

// One reference is enough for the inverse, because the running slots must all agree with the same
// model bit for bit.
PrimStatus idctReference(int16_t* block) {
    if (block == nullptr) {
        return PRIM_STS_NULL_PTR;
    }
    primIdctBlock16s_Generic(block, block);
    return PRIM_STS_OK;
}

// Inputs: the whole 16-bit range (saturating adds and wrapping row sums at their limits) and the
// range callers rely on, each in every fill pattern; random patterns get many blocks.
struct InputRange {
    const char* name;
    int16_t lo, hi;
};

// Calls body with each block and a label made of range and pattern name. The prefix "full"
// matters: checkFurtherTransform looks for it to tell unrestricted inputs from those in the
// contract range.
template <typename Body> void forEachInput(harness::Rng& rng, InputRange contract, Body body) {
    const InputRange ranges[] = {{"full", INT16_MIN, INT16_MAX}, contract};
    for (const InputRange& range : ranges) {
        for (harness::Pattern p : harness::kPatterns) {
            const bool random = p == harness::Pattern::Random || p == harness::Pattern::Extremes;
            // Random and Extremes draw new values each time and get 300 blocks; for the other
            // patterns one block is enough.
            for (int n = 0; n < (random ? 300 : 1); ++n) {
                Block in;
                harness::fill(rng, in.data(), 64, range.lo, range.hi, p);
                body(in, std::string(range.name) + "_" + harness::patternName(p));
            }
        }
    }
}

// Block transforms (src, dst) at source and destination offsets of 0, 2 and 8 bytes past a
// 16-byte boundary, out of place and in place, with guard bands.
void checkBlockTransform(harness::Check<PrimDctBlock16sFn>& c, InputRange contract) {
    constexpr std::size_t kMisaligns[] = {0, 2, 8};
    forEachInput(c.rng(), contract, [&](const Block& in, const std::string& what) {
        for (std::size_t so : kMisaligns) {
            harness::Guarded<int16_t> src(64, so), srcCopy(64, so);
            std::copy(in.begin(), in.end(), src.data());
            // The copy is compared after each call to catch a build that writes to its source.
            srcCopy.copyFrom(src);
            for (std::size_t dso : kMisaligns) {
                const std::string size =
                    "8x8_" + what + "_s" + std::to_string(so) + "d" + std::to_string(dso);
                harness::Guarded<int16_t> want(64, dso), got(64, dso);
                c.ref()(src.data(), want.data());
                c.build()(src.data(), got.data());
                c.expectSame(size, want, got);
                c.expectSame(size + "_src", srcCopy, src);
            }
            // In place there is just one address, so this runs once for each source offset,
            // outside the destination loop.
            harness::Guarded<int16_t> want(64, so), got(64, so);
            want.copyFrom(src);
            got.copyFrom(src);
            c.ref()(want.data(), want.data());
            c.build()(got.data(), got.data());
            c.expectSame("8x8_" + what + "_inplace" + std::to_string(so), want, got);
        }
    });
}

// The contract range is that of the forward inputs, -256 to 255; the inverse below takes 12-bit
// coefficients instead.
void checkFdctBlock(harness::Check<PrimDctBlock16sFn>& c) {
    checkBlockTransform(c, {"fdct", -256, 255});
}
void checkIdctBlock(harness::Check<PrimDctBlock16sFn>& c) {
    checkBlockTransform(c, {"idct", -2048, 2047});
}

// The generic function is the model, and each listed build must match it bit for bit, guard bands
// included.
harness::Slot<PrimDctBlock16sFn>
    fdctBlockSlot("primFdctBlock16s", primFdctBlock16s_Generic,
                  {{"sse2", harness::Isa::Sse2, -1, primFdctBlock16s_Mmx}}, checkFdctBlock);
harness::Slot<PrimDctBlock16sFn>
    idctBlockSlot("primIdctBlock16s", primIdctBlock16s_Generic,
                  {{"mmx", harness::Isa::Sse, -1, primIdctBlock16s_Mmx},
                   {"sse2", harness::Isa::Sse2, -1, primIdctBlock16s_Sse2}},
                  checkIdctBlock);

// Stub tables: in place, on the encoder's 16-byte aligned blocks and off them, plus the null
// block. The forward slots are meant to differ: slot 1 has the slot-1 rounding, every other
// slot the slot-3 rounding, each compared bit for bit with its own model.
void checkKernelTransform(harness::Check<KernFdct8x8Fn>& c, KernFdct8x8Fn* reference,
                          InputRange contract) {
    // Null is tried first and on its own, since the loop below always passes a real block.
    c.expectEqual("null", reference(nullptr), c.build()(nullptr));
    forEachInput(c.rng(), contract, [&](const Block& in, const std::string& what) {
        // Offset 0 is the aligned case and 8 the unaligned one; the same build must handle both.
        for (std::size_t misalign : {0, 8}) {
            harness::Guarded<int16_t> want(64, misalign), got(64, misalign);
            std::copy(in.begin(), in.end(), want.data());
            got.copyFrom(want);
            const std::string size = "8x8_" + what + "_a" + std::to_string(misalign);
            // This call also runs both transforms, each on its own buffer, so the comparison of
            // the blocks has to come after it.
            c.expectEqual(size, reference(want.data()), c.build()(got.data()));
            c.expectSame(size, want, got);
        }
    });
}

// The further words round otherwise: within 1 of the rounded double-precision transform on the
// inputs callers pass; outside them, only the null block, the status and the guard bands.
void checkFurtherTransform(harness::Check<KernFdct8x8Fn>& c, bool forward) {
    // The inverse range is narrower here than the -2048..2047 used for the running slots, as these
    // outputs are held against the double-precision result and not against a bit-exact model.
    const InputRange contract =
        forward ? InputRange{"fdct", -256, 255} : InputRange{"idct", -255, 255};
    c.expectEqual("null", PRIM_STS_NULL_PTR, c.build()(nullptr));
    forEachInput(c.rng(), contract, [&](const Block& in, const std::string& what) {
        harness::Guarded<int16_t> got(64), untouched(64);
        std::copy(in.begin(), in.end(), got.data());
        untouched.copyFrom(got);
        const std::string size = "8x8_" + what;
        c.expectEqual(size, PRIM_STS_OK, c.build()(got.data()));
        c.expect(got.guardsIntact(), size, "guard band overwritten");
        // Full-range input can exceed what the outputs can represent, so closeness to the
        // double-precision result is not asked of it.
        if (what.rfind("full", 0) == 0) {
            return;
        }
        double d[64], want[64];
        for (int i = 0; i < 64; ++i) {
            d[i] = in[i];
        }
        if (forward) {
            reference().forward(d, want);
        } else {
            reference().inverse(d, want);
        }
        for (int i = 0; i < 64; ++i) {
            // The inverse target is clamped because word 5 clamps its outputs to -256..255;
            // forward coefficients are compared as they are.
            const int w =
                forward ? roundNearest(want[i]) : std::clamp(roundNearest(want[i]), -256, 255);
            c.expect(std::abs(got[i] - w) <= 1, size, "element " + std::to_string(i));
        }
    });
}

void checkFdctKernel(harness::Check<KernFdct8x8Fn>& c) {
    // Word numbers from kKernLevels up are not selectable levels but the further builds, which
    // round differently and would fail a bit-exact comparison.
    if (c.level() >= kKernLevels) {
        checkFurtherTransform(c, true);
        return;
    }
    // The reference is chosen by slot here and not taken from c.ref(), because slot 1 rounds
    // unlike the other running slots.
    checkKernelTransform(c, c.level() == KERN_LEVEL_SSE2 ? fdctSlot1Reference : fdctSlot3Reference,
                         {"fdct", -256, 255});
}
void checkIdctKernel(harness::Check<KernIdct8x8Fn>& c) {
    if (c.level() >= kKernLevels) {
        checkFurtherTransform(c, false);
        return;
    }
    checkKernelTransform(c, c.ref(), {"idct", -2048, 2047});
}

// Failures are named by the build each word holds.
constexpr harness::SlotIsa kMmxBuild = {"mmx", harness::Isa::Sse};
constexpr harness::SlotIsa kSse2Build = {"sse2", harness::Isa::Sse2};
constexpr harness::SlotIsa kScalar = {"scalar", harness::Isa::None};
// Marks words that hold a null pointer: word 7 of the forward table and words 6 and 7 of the
// inverse one.
constexpr harness::SlotIsa kEmpty = {"empty", harness::Isa::Sse2};
// Listed in word order; when a table word gets another build, change its entry here and the
// pointer expected in StubTablesNameTheRunningBuilds.
constexpr std::array<harness::SlotIsa, kKernTableWords> kFdctSlots = {
    {kMmxBuild, kSse2Build, kMmxBuild, kMmxBuild, kMmxBuild, kScalar, kScalar, kEmpty}};
constexpr std::array<harness::SlotIsa, kKernTableWords> kIdctSlots = {
    {kSse2Build, kSse2Build, kMmxBuild, kMmxBuild, kMmxBuild, kScalar, kEmpty, kEmpty}};

harness::KernSlot<KernFdct8x8Fn> fdctKernelSlot("kernFdct8x8", kernFdct8x8Table, fdctSlot1Reference,
                                                checkFdctKernel, kFdctSlots);
harness::KernSlot<KernIdct8x8Fn> idctKernelSlot("kernIdct8x8", kernIdct8x8Table, idctReference,
                                                checkIdctKernel, kIdctSlots);

// ---- Entries ----

TEST(Dct, NullBlockIsRefused) {
    // The builds are called directly first, then through the stubs, so the null check is proved in
    // each build as well as on the dispatched path.
    const std::pair<const char*, KernFdct8x8Fn*> entries[] = {
        {"kernFdct8x8_Sse2", kernFdct8x8_Sse2},
        {"kernFdct8x8_Mmx", kernFdct8x8_Mmx},
        {"kernIdct8x8_Sse2", kernIdct8x8_Sse2},
        {"kernIdct8x8_Mmx", kernIdct8x8_Mmx},
    };
    for (const auto& [name, fn] : entries) {
        EXPECT_EQ(fn(nullptr), PRIM_STS_NULL_PTR) << name;
    }
    for (KernCpuLevel level : {KERN_LEVEL_SSE2, KERN_LEVEL_MMX}) {
        KernLevelGuard guard(level);
        EXPECT_EQ(kernFdct8x8(nullptr), PRIM_STS_NULL_PTR) << "level " << level;
        EXPECT_EQ(kernIdct8x8(nullptr), PRIM_STS_NULL_PTR) << "level " << level;
    }
}

// Slots 1 and 3 run; the others repeat a running build of the same results, and the further
// words hold the builds of other rounding.
TEST(Dct, StubTablesNameTheRunningBuilds) {
    const KernFdct8x8Fn* fdct[8] = {
        kernFdct8x8_Mmx, kernFdct8x8_Sse2,       kernFdct8x8_Mmx,          kernFdct8x8_Mmx,
        kernFdct8x8_Mmx, kernFdct8x8Aan_Generic, kernFdct8x8Llm13_Generic, nullptr};
    const KernIdct8x8Fn* idct[8] = {kernIdct8x8_Sse2, kernIdct8x8_Sse2, kernIdct8x8_Mmx,
                                    kernIdct8x8_Mmx,  kernIdct8x8_Mmx,  kernIdct8x8Double_Generic,
                                    nullptr,          nullptr};
    // Comparing addresses catches a swapped table entry even where two builds give equal results.
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(kernFdct8x8Table.slot[s], fdct[s]) << "forward slot " << s;
        EXPECT_EQ(kernIdct8x8Table.slot[s], idct[s]) << "inverse slot " << s;
    }
}

// The row matrices are data typed in by hand: check each against its cosine formula.
TEST(Dct, ConstantsFollowTheirFormulas) {
    const double pi = std::numbers::pi;
    // The scale of matrix c is 1 for c = 0 and sqrt(2) * cos(c * pi / 16) for 1 to 3.
    const double a[4] = {1.0, std::sqrt(2.0) * std::cos(pi / 16),
                         std::sqrt(2.0) * std::cos(2 * pi / 16),
                         std::sqrt(2.0) * std::cos(3 * pi / 16)};
    for (int c = 0; c < 4; ++c) {
        for (int k = 0; k < 8; ++k) {
            const double b = k == 0 ? 1.0 : std::sqrt(2.0);
            // Four columns are enough, because the cosine row is symmetric for even k and
            // antisymmetric for odd k: column 7 - j equals column j up to sign.
            for (int j = 0; j < 4; ++j) {
                // Entries are fixed point with 14 fraction bits: M0[0][j] is 16384, and M0[1][0]
                // is 16384 * 1.41421 * 0.98079, which rounds to 22725.
                const double want = 16384 * a[c] * b * std::cos((2 * j + 1) * k * pi / 16);
                EXPECT_EQ((*kDctMatrices[c])[k][j], std::lround(want))
                    << "M" << c << "[" << k << "][" << j << "]";
            }
        }
    }
    EXPECT_EQ(kDctTan1, std::lround(std::tan(pi / 16) * 65536));
    EXPECT_EQ(kDctTan2, std::lround(std::tan(2 * pi / 16) * 65536));
    // tan(3 * pi / 16) * 65536 is about 43790, too large for a signed 16-bit word, so the constant
    // stores the tangent minus 1, which is -21746.
    EXPECT_EQ(kDctTan3m1, std::lround((std::tan(3 * pi / 16) - 1) * 65536));
    EXPECT_EQ(kDctCos4, std::lround(std::cos(pi / 4) * 32768));
    // The same step brings cos(pi / 4) into signed 16 bits at the finer scale: 46341 - 65536 =
    // -19195, while at 32768 the plain value 23170 fits.
    EXPECT_EQ(kDctCos4m1, std::lround(std::cos(pi / 4) * 65536) - 65536);
}

} // namespace
