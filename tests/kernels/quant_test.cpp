// Quantisers and inverse quantisers: the inverse quantisers against the
// reconstruction formulas of ISO/IEC 13818-2 and 11172-2, the quantisers
// against worked values and the division forms they approximate, the shared
// reciprocal tables, and the float intra quantiser at every library level.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernels/families/quant_block.h"
#include "kernels/quant.h"
#include "tests/kernels/harness.h"

namespace {

using Block = std::array<int16_t, 64>;

int sign(int64_t v) {
    return (v > 0) - (v < 0);
}

// The bounds are not symmetric: -2048 can be reached, +2048 cannot.
int64_t saturate(int64_t v) {
    return std::clamp<int64_t>(v, -2048, 2047);
}

// ISO/IEC 13818-2 7.4: reconstruction, saturation, then mismatch control on
// F[7][7] when the sum of the block is even. q is quantiser_scale (linear).
Block mpeg2Reference(const Block& qf, int q, const int16_t* w, bool intra) {
    Block f{};
    int64_t sum = 0;
    for (int i = 0; i < 64; ++i) {
        int64_t v;
        // The intra DC value skips weighting and saturation but still counts in the parity sum
        // below.
        if (intra && i == 0)
            v = qf[0]; // already intra_dc_mult * QF[0][0]
        else {
            // Non-intra levels are moved half a step away from zero. With weight 16 and q 2, level
            // 1 gives (2 + 1) * 16 * 2 / 32 = 3, where the intra form gives 2.
            const int k = intra ? 0 : sign(qf[i]);
            // The division truncates toward zero, so v and -v reconstruct to mirrored values until
            // saturation. The first factor is 64 bits wide, which keeps the whole product from
            // overflowing.
            v = saturate((2 * int64_t(qf[i]) + k) * w[i] * q / 32);
        }
        f[i] = int16_t(v);
        sum += v;
    }
    // Flipping the parity of the last coefficient makes the sum odd. An all-zero block has sum 0
    // and so ends with f[63] = 1; 2047 goes to 2046 and -2048 to -2047, so the step cannot leave
    // the saturated range.
    if (sum % 2 == 0)
        f[63] = int16_t(f[63] % 2 != 0 ? f[63] - 1 : f[63] + 1);
    return f;
}

// ISO/IEC 11172-2 2.4.4: quantizer_scale is q / 2; even results are made odd
// toward zero, zero levels stay zero, then the clip. The intra DC step is
// 8 >> p (8 in MPEG-1 itself).
Block mpeg1Reference(const Block& zz, int q, const int16_t* w, bool intra, int p) {
    // The halving is exact for the even q values the dequantiser tests pass in.
    const int scale = q / 2;
    Block recon{};
    for (int i = 0; i < 64; ++i) {
        if (intra && i == 0) {
            // DC is a plain multiply by 8, 4, 2 or 1 for p 0 to 3, with neither the odd rule nor
            // the clip. A level of -2048 at p 0 gives -16384, which still fits 16 bits.
            recon[0] = int16_t(zz[0] * (8 >> p));
            continue;
        }
        // With weight 16 and q 2 the scale is 1, so intra level 3 gives 6 and non-intra level 2
        // gives 5.
        int64_t v = intra ? (2 * int64_t(zz[i]) * scale * w[i]) / 16
                          : ((2 * int64_t(zz[i]) + sign(zz[i])) * scale * w[i]) / 16;
        // The step goes toward zero for both signs: 6 becomes 5 and -6 becomes -5. A zero has sign
        // 0 and stays as it is.
        if ((v & 1) == 0)
            v -= sign(v);
        if (zz[i] == 0)
            v = 0;
        // The clip has to follow the odd step. A value of -2050 first becomes -2049 and then
        // -2048, so an even result is possible at the lower bound.
        recon[i] = int16_t(saturate(v));
    }
    return recon;
}

// Serves both as a matrix passed to the library entry and as the weights expected when the
// non-intra entry gets a null matrix.
constexpr int16_t kFlat16[64] = {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
                                 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};

// Pairs a kernel with its reference under one signature, so a single loop can sweep them all. The
// lambdas capture nothing and therefore convert to these plain function pointers. run works in
// place, while reference leaves its input alone and returns a new block.
struct DequantCase {
    const char* name;
    int pCount;                                        // DC precisions to sweep
    void (*run)(int16_t* block, int q, int p);         // the code under test
    Block (*reference)(const Block& in, int q, int p); // the standard's result
};

// Just the first kernel takes a DC precision, so it is swept over p 0 to 3 and the rest run once
// with p ignored.
const DequantCase kDequantCases[] = {
    {"kernDequantIntraDc", 4,
     [](int16_t* b, int q, int p) { kernDequantIntraDc(b, p, kernIntraMatrix, q); },
     [](const Block& in, int q, int p) { return mpeg1Reference(in, q, kernIntraMatrix, true, p); }},
    {"kernDequantInterMpeg1", 1, [](int16_t* b, int q, int) { kernDequantInterMpeg1(b, q); },
     [](const Block& in, int q, int) {
         // With intra false the DC branch is not entered, so the p of 0 has no effect.
         return mpeg1Reference(in, q, kernNonIntraMatrix, false, 0);
     }},
    {"kernDequantIntraMpeg2", 1, [](int16_t* b, int q, int) { kernDequantIntraMpeg2(b, q); },
     [](const Block& in, int q, int) { return mpeg2Reference(in, q, kernIntraMatrix, true); }},
    {"kernDequantInterMpeg2", 1, [](int16_t* b, int q, int) { kernDequantInterMpeg2(b, q); },
     [](const Block& in, int q, int) { return mpeg2Reference(in, q, kernNonIntraMatrix, false); }},
    {"primDequantInterMpeg2 null matrix", 1,
     [](int16_t* b, int q, int) { EXPECT_EQ(primDequantInterMpeg2(b, q, nullptr), PRIM_STS_OK); },
     [](const Block& in, int q, int) { return mpeg2Reference(in, q, kFlat16, false); }},
    {"primDequantIntraMpeg2 flat matrix", 1,
     [](int16_t* b, int q, int) { EXPECT_EQ(primDequantIntraMpeg2(b, q, kFlat16), PRIM_STS_OK); },
     [](const Block& in, int q, int) { return mpeg2Reference(in, q, kFlat16, true); }},
};

// Saves the process-wide reciprocal tables and restores them, so a test that
// passes a matrix cannot leak into the next.
class Quant : public ::testing::Test {
  protected:
    // The tables are copied by value before each test body, so the copies do not follow later
    // reloads.
    void SetUp() override {
        savedIntra_ = kernQuantRecipIntra;
        savedNonIntra_ = kernQuantRecipNonIntra;
    }
    // GoogleTest runs this even after a fatal assertion in the body, so a failing test still puts
    // the tables back.
    void TearDown() override {
        kernQuantRecipIntra = savedIntra_;
        kernQuantRecipNonIntra = savedNonIntra_;
    }

  private:
    std::array<uint16_t, 64> savedIntra_{}, savedNonIntra_{};
};

// Every level -2048..2047 reaches every position for every even q and p:
// position i holds level L + 37 i (wrapped), so the sums, and with them the
// mismatch control, vary from block to block. Random blocks add mixed sums.
TEST_F(Quant, DequantisersEqualTheStandardsExhaustively) {
    std::mt19937 rng(6);
    std::uniform_int_distribution<int> level(-2048, 2047);
    for (const DequantCase& dc : kDequantCases) {
        SCOPED_TRACE(dc.name);
        int failures = 0;
        for (int p = 0; p < dc.pCount; ++p) {
            // q is the doubled scale, so steps of 2 visit the 31 scales that the halving in the
            // MPEG-1 reference represents exactly.
            for (int q = 2; q <= 62 && failures < 5; q += 2) {
                // The first 4096 bases give the wrapped patterns and the last 200 give random
                // blocks. Both loops stop after five bad blocks, which keeps a broken kernel from
                // flooding the log.
                for (int base = -2048; base < 2048 + 200 && failures < 5; ++base) {
                    Block in;
                    // Adding 2048 before the remainder keeps the operand non-negative. For base
                    // 2047 and i = 1 it is (4095 + 37) % 4096 - 2048 = -2012, so the level wraps
                    // instead of leaving the range.
                    for (int i = 0; i < 64; ++i)
                        in[i] = int16_t(base < 2048 ? (base + 2048 + 37 * i) % 4096 - 2048
                                                    : level(rng));
                    // The kernel overwrites its block, so the input is kept for the reference and
                    // for the failure message.
                    Block out = in;
                    dc.run(out.data(), q, p);
                    const Block want = dc.reference(in, q, p);
                    // Whole blocks are compared first; the 64 separate expectations run just for a
                    // block that differs, which keeps the long sweep cheap.
                    if (out != want) {
                        ++failures;
                        for (int i = 0; i < 64; ++i)
                            EXPECT_EQ(out[i], want[i])
                                << "q " << q << " p " << p << " pos " << i << " level " << in[i];
                    }
                }
            }
        }
        EXPECT_EQ(failures, 0);
    }
}

TEST_F(Quant, DequantiserWorkedValues) {
    struct Case {
        const char* name;
        int pos, level, q, p;
        int16_t dc; // coefficient 0 input where pos != 0
        int want, want63;
    };
    // The weight is 16 at the positions used here. MPEG-1 inter level 1 at q 4 has scale 2, so 3 *
    // 2 * 16 / 16 = 6 becomes 5. In the last row DC 8 plus the reconstructed 2 sum to 10, which is
    // even, so coefficient 63 turns from 0 to 1.
    const Case cases[] = {
        {"mpeg1 intra 1 -> 2 made odd", 1, 1, 2, 0, 0, 1, 0},
        {"mpeg1 intra 3 -> 6 made odd", 1, 3, 2, 0, 0, 5, 0},
        {"mpeg1 intra dc p0", 0, 10, 2, 0, 0, 80, 0},
        {"mpeg1 intra dc p2 not made odd", 0, 10, 2, 2, 0, 20, 0},
        {"mpeg1 inter 1", 0, 1, 2, 0, 0, 3, 0},
        {"mpeg1 inter 2", 0, 2, 2, 0, 0, 5, 0},
        {"mpeg1 inter -1", 0, -1, 2, 0, 0, -3, 0},
        {"mpeg1 inter q4 6 made odd", 0, 1, 4, 0, 0, 5, 0},
        {"mpeg2 inter zero block", 0, 0, 2, 0, 0, 0, 1},
        {"mpeg2 inter odd sum", 0, 1, 2, 0, 0, 3, 0},
        {"mpeg2 intra even sum", 1, 1, 2, 0, 8, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block b{};
        // DC goes in first, so that a case with pos 0 replaces it with its own level.
        b[0] = c.dc;
        b[c.pos] = int16_t(c.level);
        const std::string name = c.name;
        // rfind with start position 0 is a prefix test. The case name therefore selects the
        // kernel, and a name matching none of the three prefixes runs the MPEG-2 intra one.
        if (name.rfind("mpeg1 intra", 0) == 0)
            kernDequantIntraDc(b.data(), c.p, kernIntraMatrix, c.q);
        else if (name.rfind("mpeg1 inter", 0) == 0)
            kernDequantInterMpeg1(b.data(), c.q);
        else if (name.rfind("mpeg2 inter", 0) == 0)
            kernDequantInterMpeg2(b.data(), c.q);
        else
            kernDequantIntraMpeg2(b.data(), c.q);
        EXPECT_EQ(b[c.pos], c.want);
        if (c.pos != 63) {
            EXPECT_EQ(b[63], c.want63);
        }
    }
}

TEST_F(Quant, DequantLibraryEntriesRejectNullPointers) {
    Block b;
    // A non-zero fill makes any stray write visible in the final comparison.
    b.fill(5);
    const Block before = b;
    EXPECT_EQ(primDequantIntraMpeg2(nullptr, 2, kernIntraMatrix), PRIM_STS_NULL_PTR);
    // A null matrix is an error for the intra entry, whereas the non-intra entry accepts it and
    // uses flat weights of 16, as the case table above expects.
    EXPECT_EQ(primDequantIntraMpeg2(b.data(), 2, nullptr), PRIM_STS_NULL_PTR);
    EXPECT_EQ(primDequantIntraMpeg2(nullptr, 2, nullptr), PRIM_STS_NULL_PTR);
    EXPECT_EQ(primDequantInterMpeg2(nullptr, 2, kernNonIntraMatrix), PRIM_STS_NULL_PTR);
    EXPECT_EQ(b, before);
}

// ---------------------------------------------------------------------------
// Quantisers.

enum class Form { IntraMpeg1, IntraMpeg2, InterMpeg1, InterMpeg2 };

// Exactly one of the two function pointers is set in each row, matching the form; quantise() picks
// the call by testing intra.
struct QuantBuild {
    const char* name;
    Form form;
    KernQuantIntraFn* intra;
    KernQuantInterFn* inter;
};

// The stubs run the processor builds; the models are the readable reference.
const QuantBuild kQuantBuilds[] = {
    {"kernQuantIntraMpeg1", Form::IntraMpeg1, kernQuantIntraMpeg1, nullptr},
    {"kernQuantIntraMpeg2", Form::IntraMpeg2, kernQuantIntraMpeg2, nullptr},
    {"kernQuantInterMpeg1", Form::InterMpeg1, nullptr, kernQuantInterMpeg1},
    {"kernQuantInterMpeg2", Form::InterMpeg2, nullptr, kernQuantInterMpeg2},
    {"kernQuantIntraMpeg1_Generic", Form::IntraMpeg1, kernQuantIntraMpeg1_Generic, nullptr},
    {"kernQuantIntraMpeg2_Generic", Form::IntraMpeg2, kernQuantIntraMpeg2_Generic, nullptr},
    {"kernQuantInterMpeg1_Generic", Form::InterMpeg1, nullptr, kernQuantInterMpeg1_Generic},
    {"kernQuantInterMpeg2_Generic", Form::InterMpeg2, nullptr, kernQuantInterMpeg2_Generic},
};

bool isIntra(Form f) {
    return f == Form::IntraMpeg1 || f == Form::IntraMpeg2;
}
// Levels are clipped symmetrically to this magnitude, so -2048 is not a valid quantiser output
// although the dequantisers accept it.
int limitOf(Form f) {
    return (f == Form::IntraMpeg1 || f == Form::InterMpeg1) ? 255 : 2047;
}

int32_t quantise(const QuantBuild& b, int16_t* block, int q, int p = 0,
                 const int16_t* matrix = nullptr) {
    // The count starts at -1, which no recount can give, so a kernel that leaves it unwritten
    // fails. A null matrix means the shared reciprocal tables are used as they stand, and p is
    // dropped for the non-intra forms.
    int32_t count = -1;
    if (b.intra)
        b.intra(block, p, matrix, q, &count);
    else
        b.inter(block, q, matrix, &count);
    return count;
}

// The division forms the reciprocal arithmetic stands for.
int divisionForm(Form f, int a, int w, int q) {
    // Takes a magnitude; callers deal with the sign. Intra a = 100, w = 16, q = 8 gives 200, plus
    // a rounding term of 26 / 4 = 6, over 16, which is 12. The non-intra form has no rounding
    // term: a = 7, w = 16, q = 2 gives 112 / 32 = 3.
    const int v = isIntra(f) ? (32 * a / w + (3 * q + 2) / 4) / (2 * q) : 16 * a / (w * q);
    return std::min(v, limitOf(f));
}

// The intra count leaves out position 0, since DC is not part of what the intra kernels report.
int recount(const int16_t* block, bool intra) {
    return int(
        std::count_if(block + (intra ? 1 : 0), block + 64, [](int16_t v) { return v != 0; }));
}

TEST_F(Quant, QuantiserWorkedValues) {
    struct Case {
        const char* name;
        Form form;
        int p, q;
        std::vector<std::pair<int, int>> in;   // position, coefficient
        std::vector<std::pair<int, int>> want; // position, level
        int count;
    };
    // DC is divided by 8 >> p and rounded with halves away from zero: at p 0, 4 gives 1, 3 gives 0
    // and -12 gives -2. Its count stays 0 even when the level is not. The AC value 1000 at q 2
    // works out as (2000 + 2) / 4 = 500, which the MPEG-1 form cuts to 255.
    const Case cases[] = {
        {"dc p0 4", Form::IntraMpeg1, 0, 2, {{0, 4}}, {{0, 1}}, 0},
        {"dc p0 -4", Form::IntraMpeg2, 0, 2, {{0, -4}}, {{0, -1}}, 0},
        {"dc p0 3", Form::IntraMpeg1, 0, 2, {{0, 3}}, {{0, 0}}, 0},
        {"dc p0 -12", Form::IntraMpeg1, 0, 2, {{0, -12}}, {{0, -2}}, 0},
        {"dc p2 -12", Form::IntraMpeg2, 2, 2, {{0, -12}}, {{0, -6}}, 0},
        {"dc p3 not clamped", Form::IntraMpeg1, 3, 2, {{0, 2000}}, {{0, 2000}}, 0},
        {"intra 100 q8", Form::IntraMpeg1, 0, 8, {{1, 100}}, {{1, 12}}, 1},
        {"intra 1000 mpeg1", Form::IntraMpeg1, 0, 2, {{9, 1000}}, {{9, 255}}, 1},
        {"intra 1000 mpeg2", Form::IntraMpeg2, 0, 2, {{9, 1000}}, {{9, 500}}, 1},
        {"inter 5 and -7", Form::InterMpeg1, 0, 2, {{0, 5}, {1, -7}}, {{0, 2}, {1, -3}}, 2},
        {"inter 2000 mpeg1", Form::InterMpeg1, 0, 2, {{0, 2000}}, {{0, 255}}, 1},
        {"inter 2000 mpeg2", Form::InterMpeg2, 0, 2, {{0, 2000}}, {{0, 1000}}, 1},
    };
    for (const QuantBuild& build : kQuantBuilds) {
        for (const Case& c : cases) {
            // Each case is written for one form, and both the stub and the generic build of that
            // form run it.
            if (c.form != build.form)
                continue;
            SCOPED_TRACE(std::string(build.name) + ": " + c.name);
            Block b{};
            for (auto [pos, v] : c.in)
                b[pos] = int16_t(v);
            EXPECT_EQ(quantise(build, b.data(), c.q, c.p), c.count);
            for (auto [pos, v] : c.want)
                EXPECT_EQ(b[pos], v) << "pos " << pos;
        }
    }
}

// Over the contract domain (|c| <= 1023 intra AC, <= 2047 non-intra) and
// every q 1..62: within one of the division form at every position, odd in
// the sign, non-decreasing in |c|, and the count equals a recount.
TEST_F(Quant, QuantisersTrackTheDivisionForm) {
    for (const QuantBuild& build : kQuantBuilds) {
        SCOPED_TRACE(build.name);
        const bool intra = isIntra(build.form);
        const int16_t* w = intra ? kernIntraMatrix : kernNonIntraMatrix;
        const int maxA = intra ? 1023 : 2047;
        int failures = 0;
        for (int q = 1; q <= 62 && failures < 5; ++q) {
            // Reset for every q, since levels are compared for growth in the coefficient at a
            // fixed scale and they shrink as q rises.
            Block previous{};
            for (int a = 0; a <= maxA && failures < 5; ++a) {
                Block pos, neg;
                // One magnitude fills the block, so a single call tests it against all the matrix
                // weights at once.
                pos.fill(int16_t(a));
                neg.fill(int16_t(-a));
                const int32_t countPos = quantise(build, pos.data(), q);
                const int32_t countNeg = quantise(build, neg.data(), q);
                EXPECT_EQ(countPos, recount(pos.data(), intra));
                EXPECT_EQ(countNeg, countPos);
                // Intra DC is skipped because it is divided by the DC step and not by a matrix
                // weight, so the division form does not describe it.
                for (int i = intra ? 1 : 0; i < 64; ++i) {
                    const int want = divisionForm(build.form, a, w[i], q);
                    // A difference of one is allowed because a rounded reciprocal can land on the
                    // other side of an integer. Sign symmetry, growth and the limit get no such
                    // slack.
                    const bool ok = std::abs(pos[i] - want) <= 1 && neg[i] == -pos[i] &&
                                    pos[i] >= previous[i] && pos[i] <= limitOf(build.form);
                    if (!ok) {
                        ++failures;
                        ADD_FAILURE()
                            << "q " << q << " a " << a << " pos " << i << ": " << pos[i] << " / "
                            << neg[i] << ", division form " << want << ", previous " << previous[i];
                        // One bad position is enough for this magnitude; going on would use up the
                        // failure limit on a single cause.
                        break;
                    }
                }
                // The whole block is kept, DC included, but the intra loop does not look at
                // position 0.
                previous = pos;
            }
        }
    }
}

TEST_F(Quant, QuantisersHitTheirClamps) {
    for (const QuantBuild& build : kQuantBuilds) {
        SCOPED_TRACE(build.name);
        // These inputs lie far outside the contract domain, and q 1 makes the levels as large as
        // possible. -32768 is the awkward one, since its magnitude does not fit a signed 16-bit
        // value; it must still come out as the negative limit.
        Block b{};
        b[1] = 32767;
        b[2] = -32768;
        b[3] = -32767;
        quantise(build, b.data(), 1);
        const int16_t limit = int16_t(limitOf(build.form));
        EXPECT_EQ(b[1], limit);
        EXPECT_EQ(b[2], -limit);
        EXPECT_EQ(b[3], -limit);
    }
}

// A matrix passed to one form reloads the table every later call of either
// form (MPEG-1 or MPEG-2) uses; intra and non-intra tables stay apart.
TEST_F(Quant, PassedMatrixReplacesSharedReciprocals) {
    int16_t flat32[64];
    std::fill(std::begin(flat32), std::end(flat32), int16_t(32));
    Block b{};
    b[0] = 8;
    b[1] = 256;
    int32_t count = 0;
    kernQuantIntraMpeg2(b.data(), 0, flat32, 2, &count);
    // The result is (256 + 2) / 4 = 64; weights of 16 would have given 514 / 4 = 128, so the value
    // shows which table was used.
    EXPECT_EQ(b[1], (32 * 256 / 32 + 2) / 4); // W = 32 in place of 16
    // Each of the 64 entries is 16384 / 32 = 512, the DC position included.
    EXPECT_TRUE(std::all_of(kernQuantRecipIntra.begin(), kernQuantRecipIntra.end(),
                            [](uint16_t r) { return r == 512; }));

    b = {};
    b[1] = 256;
    // The null matrix leaves the table alone, so this call depends on the one before it and the
    // order must be kept.
    kernQuantIntraMpeg1(b.data(), 0, nullptr, 2, &count); // the MPEG-1 form sees W = 32 too
    EXPECT_EQ(b[1], 64);

    b = {};
    b[0] = 256;
    kernQuantInterMpeg1(b.data(), 2, nullptr, &count); // non-intra table untouched
    // 4096 / 32 = 128 is the result for the default weight 16; had the intra reload reached this
    // table, it would be 64.
    EXPECT_EQ(b[0], 16 * 256 / (16 * 2));

    // This call is made just to load the matrix; the levels it leaves in the block are thrown away
    // on the next line.
    kernQuantInterMpeg1(b.data(), 2, flat32, &count);
    b = {};
    b[0] = 256;
    kernQuantInterMpeg2(b.data(), 2, nullptr, &count);
    EXPECT_EQ(b[0], 16 * 256 / (32 * 2));
    EXPECT_EQ(kernQuantRecipNonIntra[7], 512);
}

// ---------------------------------------------------------------------------
// Float intra quantiser.

const PrimCpuLevel kFloatLevels[] = {PRIM_LEVEL_GENERIC, PRIM_LEVEL_SSE, PRIM_LEVEL_SSE2,
                                     PRIM_LEVEL_SSE3};

// Relies on the level constants rising with capability. From SSE2 up, a null reciprocal pointer
// selects the default-matrix kernel instead of being an error.
bool hasDefaultPath(PrimCpuLevel level) {
    return level >= PRIM_LEVEL_SSE2;
}

TEST_F(Quant, FloatQuantiserChecksInOrderAndTouchesNothingOnFailure) {
    struct Case {
        bool coef, recip, count;
        int q;
        PrimStatus want, wantDefaultPath; // the second at the levels with a default path
    };
    // The rows with two faults pin the order of checks: a null block wins over a zero scale at
    // every level. With null reciprocals, the levels that have a default path go on to check the
    // scale and reject 0, 64 and -1, while the others have already reported the null pointer.
    const Case cases[] = {
        {false, true, true, 2, PRIM_STS_NULL_PTR, PRIM_STS_NULL_PTR},
        {true, false, true, 2, PRIM_STS_NULL_PTR, PRIM_STS_OK},
        {true, true, false, 2, PRIM_STS_NULL_PTR, PRIM_STS_NULL_PTR},
        {true, true, true, 0, PRIM_STS_ZERO_SCALE, PRIM_STS_ZERO_SCALE},
        {false, true, true, 0, PRIM_STS_NULL_PTR, PRIM_STS_NULL_PTR},
        {true, false, true, 0, PRIM_STS_NULL_PTR, PRIM_STS_ZERO_SCALE},
        {true, false, false, 2, PRIM_STS_NULL_PTR, PRIM_STS_NULL_PTR},
        {true, false, true, 64, PRIM_STS_NULL_PTR, PRIM_STS_ZERO_SCALE},
        {true, false, true, -1, PRIM_STS_NULL_PTR, PRIM_STS_ZERO_SCALE},
    };
    for (PrimCpuLevel level : kFloatLevels) {
        PrimLevelGuard guard(level);
        for (const Case& c : cases) {
            SCOPED_TRACE("level " + std::to_string(level) + " q " + std::to_string(c.q));
            Block b;
            // A ramp from -1000 to 1520 gives every position its own value, so any write is likely
            // to show.
            for (int i = 0; i < 64; ++i)
                b[i] = int16_t(40 * i - 1000);
            const Block before = b;
            int32_t count = 12345;
            const PrimStatus want = hasDefaultPath(level) ? c.wantDefaultPath : c.want;
            EXPECT_EQ(primQuantIntraFloat(c.coef ? b.data() : nullptr, c.q,
                                          c.recip ? kernQuantFloatRecip.data() : nullptr,
                                          c.count ? &count : nullptr),
                      want);
            // On failure the count must keep its marker value as well, so the status has to be
            // settled before any output is written.
            if (want != PRIM_STS_OK) {
                EXPECT_EQ(b, before);
                EXPECT_EQ(count, 12345);
            }
        }
    }
}

// trunc(16 c r / q) from exact integers: r = m 2^e is the float's own value.
struct Exact {
    int64_t level;
    long double distanceToInteger; // of 16 c r / q, relative to its size
};

Exact exactLevel(int c, float r, int q) {
    // A float has at most 24 significant bits, so scaling its fraction by 2^53 gives an exact
    // integer. For r = 0.5, c = 100 and q = 8 that is m = 2^52, and num / den becomes 1600 * 2^52
    // / (8 * 2^53) = 100.
    int e = 0;
    const double frac = std::frexp(double(r), &e); // r = frac 2^e, 0.5 <= |frac| < 1
    const __int128 m = __int128(std::ldexp(frac, 53));
    e -= 53;
    // 128 bits are needed: 16 * c * m alone can reach 2^72 for a 16-bit coefficient. The power of
    // two then goes to the numerator or the denominator, so nothing is rounded.
    __int128 num = __int128(16) * c * m;
    __int128 den = q;
    if (e >= 0)
        num <<= e;
    else
        den <<= -e;
    // A negative q moves its sign to the numerator, because the remainder steps below need a
    // positive denominator.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const __int128 t = num / den; // truncates toward zero
    __int128 rem = num - t * den;
    if (rem < 0)
        rem = -rem;
    // The nearest integer may lie on either side, so the smaller of the remainder and its
    // complement is taken.
    const __int128 toNext = den - rem;
    const __int128 near = rem < toNext ? rem : toNext;
    const long double value = (long double)num / (long double)den;
    const long double dist = (long double)near / (long double)den;
    // The distance is made relative because rounding error grows with the value. An exact zero
    // reports 1.0, far above the tolerances in use, so it is given no leeway.
    return {std::clamp<int64_t>(int64_t(t), -2047, 2047),
            value == 0 ? 1.0L : dist / std::fabs(value)};
}

// Against the exact rational result except within a few ulps of an integer,
// where the rounding of 1 / q and of the products decides.
TEST_F(Quant, FloatQuantiserMatchesExactArithmetic) {
    std::mt19937 rng(16);
    std::uniform_int_distribution<int> coef(-2048, 2047);
    std::uniform_real_distribution<float> recipDist(1.0f / 255.0f, 1.0f);
    std::uniform_int_distribution<int> extreme(0, 7);
    for (PrimCpuLevel level : kFloatLevels) {
        PrimLevelGuard guard(level);
        // Four units of 2^-52 for the generic build, which works in double, and of 2^-23 for the
        // float builds, about 4.8e-7 of the value.
        const long double tolerance = (level == PRIM_LEVEL_GENERIC ? 0x1p-52L : 0x1p-23L) * 4;
        for (int round = 0; round < 3000; ++round) {
            std::array<float, 64> recip;
            // Even rounds use the shared float table, odd ones random factors between 1/255 and 1.
            if (round % 2 == 0)
                recip = kernQuantFloatRecip;
            else
                for (float& r : recip)
                    r = recipDist(rng);
            // The first 62 rounds step through every scale once; later ones pick a scale at
            // random.
            const int q = round < 62 ? round + 1 : 1 + int(rng() % 62);
            Block b;
            for (int16_t& v : b) {
                // About a quarter of the coefficients are 16-bit extremes, which drive many
                // results into the clamp at 2047.
                const int pick = extreme(rng);
                v = int16_t(pick == 0 ? 32767 : pick == 1 ? -32768 : coef(rng));
            }
            const Block in = b;
            int32_t count = -1;
            ASSERT_EQ(primQuantIntraFloat(b.data(), q, recip.data(), &count), PRIM_STS_OK);
            // The float quantiser leaves DC as it was, and the count covers the other 63
            // positions.
            EXPECT_EQ(b[0], in[0]);
            EXPECT_EQ(count, recount(b.data(), true));
            for (int i = 1; i < 64; ++i) {
                const Exact want = exactLevel(in[i], recip[i], q);
                if (b[i] != want.level) {
                    // Being off by one is accepted just where the exact quotient lies next to an
                    // integer; anywhere else the level must match.
                    EXPECT_TRUE(std::abs(b[i] - want.level) == 1 &&
                                want.distanceToInteger <= tolerance)
                        << "level " << level << " q " << q << " c " << in[i] << " r " << recip[i]
                        << ": " << b[i] << " against " << want.level;
                }
            }
        }
    }
}

// The default-matrix path, from the listed reciprocal tables.
constexpr uint16_t kListedScaleRecip[64] = {
    65535, 65535, 32768, 21848, 16384, 13108, 10924, 9364, 8192, 7282, 6554, 5960, 5462,
    5042,  4682,  4370,  4096,  3856,  3641,  3450,  3277, 3121, 2979, 2850, 2731, 2621,
    2521,  2428,  2341,  2259,  2185,  2114,  2048,  1986, 1928, 1873, 1821, 1772, 1725,
    1681,  1639,  1598,  1561,  1524,  1490,  1457,  1425, 1394, 1366, 1337, 1310, 1286,
    1261,  1237,  1214,  1191,  1171,  1150,  1129,  1111, 1093, 1074, 1057, 1041};

// The lane is the column within a row of eight. Most scales use one factor for all lanes, but at q
// 36 it rises from 1821 to 1828, and at q 37 lanes 5, 6 and 7 get 1773, 1774 and 1775.
uint32_t listedScale(int q, int lane) {
    if (q == 36)
        return 1821 + lane;
    if (q == 37)
        return lane < 5 ? 1772 : 1772 + lane - 4;
    return kListedScaleRecip[q];
}

uint32_t listedIntraRecip(int i) {
    // Rounds 65536 / weight up, so weight 16 gives 4096. Position 47 has a fixed entry that must
    // be kept for a bit-exact match.
    return i == 47 ? 1129 : (65536 + kernIntraMatrix[i] - 1) / kernIntraMatrix[i];
}

// The default-matrix kernel's formula, evaluated directly.
int32_t quantIntraDefaultModel(int16_t* block, int32_t q, int32_t* count) {
    int zeros = 0;
    for (int i = 0; i < 64; ++i) {
        // The mask models 16-bit lanes. Magnitudes up to 2047 give at most 65504 and survive, but
        // 2048 * 32 wraps to 0, which is why the tests of this path stay within 2047.
        const uint32_t x = (uint32_t(std::abs(int(block[i]))) * 32) & 0xFFFF;
        // Each product fits 32 unsigned bits, and each shift drops the fraction. For coefficient
        // 100, q 8 and weight 16: 3200 * 8192 >> 16 = 400, then 400 * 4096 >> 16 = 25, and the
        // last shift gives 12.
        const uint32_t v = ((((x * listedScale(q, i % 8)) >> 16) * listedIntraRecip(i)) >> 16) >> 1;
        // Position 0 is tallied too, although its coefficient is not replaced. The count therefore
        // depends on whether DC would quantise to zero: an all-zero block has 64 zeros and reports
        // -1.
        zeros += v == 0;
        if (i != 0)
            block[i] = int16_t(block[i] < 0 ? -int(v) : int(v));
    }
    *count = 63 - zeros;
    return 0;
}

TEST_F(Quant, FloatQuantiserDefaultMatrixPathEqualsItsFormula) {
    std::mt19937 rng(47);
    std::uniform_int_distribution<int> coef(-2047, 2047);
    for (PrimCpuLevel level : {PRIM_LEVEL_SSE2, PRIM_LEVEL_SSE3}) {
        PrimLevelGuard guard(level);
        for (int q = 1; q <= 63; ++q) {
            for (int round = 0; round < 40; ++round) {
                Block b;
                // Round 0 alternates the largest magnitudes, round 1 is an all-zero block, and the
                // rest are random.
                for (int i = 0; i < 64; ++i)
                    b[i] = int16_t(round == 0   ? (i % 2 ? 2047 : -2047)
                                   : round == 1 ? 0
                                                : coef(rng));
                Block want = b;
                int32_t count = -1, wantCount = -2;
                quantIntraDefaultModel(want.data(), q, &wantCount);
                ASSERT_EQ(primQuantIntraFloat(b.data(), q, nullptr, &count), PRIM_STS_OK);
                ASSERT_EQ(b, want) << "level " << level << " q " << q;
                EXPECT_EQ(count, wantCount);
            }
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Harness registration: every build of the family against its model.

namespace {

// Contract inputs: intra AC within +-1023 beside a DC within +-2047, non-intra
// within +-2047; then the whole 16-bit range, where the builds still agree.
struct QuantDomain {
    const char* size;
    int16_t dcLo, dcHi, acLo, acHi;
};

// Restores the shared reciprocals after a check passed matrices.
struct RecipRestore {
    // The members copy both tables on construction and the destructor writes them back, so the
    // restore happens on every way out of the scope.
    std::array<uint16_t, 64> intra = kernQuantRecipIntra, nonIntra = kernQuantRecipNonIntra;
    ~RecipRestore() {
        kernQuantRecipIntra = intra;
        kernQuantRecipNonIntra = nonIntra;
    }
};

template <typename Fn, typename Call>
void checkQuantiser(harness::Check<Fn>& c, const QuantDomain (&domains)[2], Call call) {
    // Declared ahead of the loops, so the tables are put back once, after the last matrix has been
    // loaded.
    RecipRestore restore;
    int16_t matrix[64];
    for (const QuantDomain& d : domains) {
        for (int q = 1; q <= 62; ++q) {
            for (harness::Pattern pattern : harness::kPatterns) {
                for (std::size_t misalign : {0, 2}) {
                    harness::Guarded<int16_t> want(64, misalign), got(64, misalign);
                    harness::fill(c.rng(), want.data(), 64, d.acLo, d.acHi, pattern);
                    // DC is drawn again because its contract range is wider than the AC range used
                    // for the fill.
                    want[0] = harness::randomIn(c.rng(), d.dcLo, d.dcHi);
                    got.copyFrom(want);
                    // One round in five passes a matrix, which reloads the shared table.
                    const bool withMatrix = c.rng().u32() % 5 == 0;
                    // Weights start at 1, since a zero weight has no reciprocal.
                    if (withMatrix)
                        harness::fill(c.rng(), matrix, 64, int16_t(1), int16_t(255));
                    const int p = int(c.rng().u32() % 4);
                    // Different start values make the comparison fail if neither build writes its
                    // count.
                    int32_t countWant = -1, countGot = -2;
                    const std::string size = std::string(d.size) + "_q" + std::to_string(q);
                    // Both builds work from the same shared tables. With a matrix each call loads
                    // it again; without one both use whatever an earlier round left there, so the
                    // two calls must get the same matrix argument.
                    call(c.ref(), want.data(), p, withMatrix ? matrix : nullptr, q, &countWant);
                    call(c.build(), got.data(), p, withMatrix ? matrix : nullptr, q, &countGot);
                    c.expectSame(size, want, got);
                    c.expectEqual(size, countWant, countGot);
                }
            }
        }
    }
}

const QuantDomain kIntraDomains[2] = {{"8x8", -2047, 2047, -1023, 1023},
                                      {"8x8full", -32768, 32767, -32768, 32767}};
const QuantDomain kInterDomains[2] = {{"8x8", -2047, 2047, -2047, 2047},
                                      {"8x8full", -32768, 32767, -32768, 32767}};

// The lambda fixes the argument order of the intra signature; the shared check hands over p,
// matrix and scale in one order for both families.
void checkIntra(harness::Check<KernQuantIntraFn>& c) {
    checkQuantiser(c, kIntraDomains,
                   [](KernQuantIntraFn* fn, int16_t* b, int p, const int16_t* m, int q,
                      int32_t* n) { fn(b, p, m, q, n); });
}
void checkInter(harness::Check<KernQuantInterFn>& c) {
    checkQuantiser(c, kInterDomains,
                   [](KernQuantInterFn* fn, int16_t* b, int, const int16_t* m, int q, int32_t* n) {
                       // The non-intra signature has no DC precision, so the p drawn by the check
                       // is dropped here.
                       fn(b, q, m, n);
                   });
}

// The slots are namespace-scope objects, so they are constructed during static initialisation.
// Each ties a kernel's build table to its generic model and the check that compares them.
harness::KernSlot<KernQuantIntraFn> quantIntraMpeg1("kernQuantIntraMpeg1", kernQuantIntraMpeg1Table,
                                                    kernQuantIntraMpeg1_Generic, checkIntra);
harness::KernSlot<KernQuantIntraFn> quantIntraMpeg2("kernQuantIntraMpeg2", kernQuantIntraMpeg2Table,
                                                    kernQuantIntraMpeg2_Generic, checkIntra);
harness::KernSlot<KernQuantInterFn> quantInterMpeg1("kernQuantInterMpeg1", kernQuantInterMpeg1Table,
                                                    kernQuantInterMpeg1_Generic, checkInter);
harness::KernSlot<KernQuantInterFn> quantInterMpeg2("kernQuantInterMpeg2", kernQuantInterMpeg2Table,
                                                    kernQuantInterMpeg2_Generic, checkInter);

// The inverse quantisers' vector builds against the 64-bit models: the levels quantisation
// gives and every 16-bit level, the rate control's scales and scales whose products leave 16
// bits (where the builds take the models' path), and for the MPEG-1 intra form, which takes its
// matrix, random weights besides the default ones.
template <typename Fn, typename Call> void checkDequantiser(harness::Check<Fn>& c, Call call) {
    const int kLargeScales[] = {63, 124, 257, 258, 789, 790, 1985, 1986, 32767, 32768, 1 << 20};
    std::vector<int> scales;
    for (int q = 1; q <= 62; ++q)
        scales.push_back(q);
    scales.insert(scales.end(), std::begin(kLargeScales), std::end(kLargeScales));
    int16_t matrix[64];
    for (int q : scales) {
        // The lower bound is -limit - 1, so the two passes cover -2048 to 2047 and the full 16-bit
        // range.
        for (int16_t limit : {int16_t(2047), int16_t(32767)}) {
            for (harness::Pattern pattern : harness::kPatterns) {
                harness::Guarded<int16_t> want(64), got(64);
                harness::fill(c.rng(), want.data(), 64, int16_t(-limit - 1), limit, pattern);
                got.copyFrom(want);
                const int p = int(c.rng().u32() % 4);
                // Default weights, random ones within 1..255, or any non-zero 16-bit weights.
                const uint32_t kind = c.rng().u32() % 3;
                // The default weights are copied in every round because an earlier round may have
                // overwritten the array.
                std::copy(std::begin(kernIntraMatrix), std::end(kernIntraMatrix), matrix);
                if (kind > 0)
                    harness::fill(c.rng(), matrix, 64, int16_t(kind == 1 ? 1 : -32768),
                                  int16_t(kind == 1 ? 255 : 32767));
                // Runs after the fill, since the full-range weights can include 0, which becomes 1
                // here.
                for (int16_t& w : matrix)
                    w = w == 0 ? 1 : w;
                call(c.ref(), want.data(), p, matrix, q);
                call(c.build(), got.data(), p, matrix, q);
                c.expectSame("8x8_q" + std::to_string(q) + (limit > 2047 ? "full" : ""), want, got);
            }
        }
    }
}

harness::KernSlot<KernDequantIntraDcFn>
    dequantIntraDc("kernDequantIntraDc", kernDequantIntraDcTable, kernDequantIntraDc_Generic,
                   [](harness::Check<KernDequantIntraDcFn>& c) {
                       checkDequantiser(c, [](KernDequantIntraDcFn* fn, int16_t* b, int p,
                                              const int16_t* m, int q) { fn(b, p, m, q); });
                   });
// This form and the two MPEG-2 ones take just a block and a scale, so the matrix and p prepared by
// the check are dropped.
harness::KernSlot<KernDequantFn>
    dequantInterMpeg1("kernDequantInterMpeg1", kernDequantInterMpeg1Table,
                      kernDequantInterMpeg1_Generic, [](harness::Check<KernDequantFn>& c) {
                          checkDequantiser(c, [](KernDequantFn* fn, int16_t* b, int, const int16_t*,
                                                 int q) { fn(b, q); });
                      });
harness::KernSlot<KernDequantMpeg2Fn>
    dequantIntraMpeg2("kernDequantIntraMpeg2", kernDequantIntraMpeg2Table,
                      kernDequantIntraMpeg2_Generic, [](harness::Check<KernDequantMpeg2Fn>& c) {
                          checkDequantiser(c, [](KernDequantMpeg2Fn* fn, int16_t* b, int,
                                                 const int16_t*, int q) { fn(b, q); });
                      });
harness::KernSlot<KernDequantMpeg2Fn>
    dequantInterMpeg2("kernDequantInterMpeg2", kernDequantInterMpeg2Table,
                      kernDequantInterMpeg2_Generic, [](harness::Check<KernDequantMpeg2Fn>& c) {
                          checkDequantiser(c, [](KernDequantMpeg2Fn* fn, int16_t* b, int,
                                                 const int16_t*, int q) { fn(b, q); });
                      });

// Float intra quantiser: the generic build works in double, the others in
// float, so a build may differ from it by one level (where the value lies
// within rounding of an integer) and must equal the single-precision SSE
// build exactly; with no reciprocals the generic build fails and the SSE2 and
// SSE3 builds run the default-matrix kernel.
void checkQuantFloat(harness::Check<PrimQuantIntraFloatFn>& c) {
    std::array<float, 64> recip;
    // Negative scales are valid when reciprocals are given. Zero is left out because it is
    // rejected with its own status, and this loop expects success.
    for (int q = -3; q <= 62; ++q) {
        if (q == 0)
            continue;
        for (harness::Pattern pattern : harness::kPatterns) {
            harness::Guarded<int16_t> want(64), got(64), single(64);
            harness::fill(c.rng(), want.data(), 64, int16_t(-32768), int16_t(32767), pattern);
            got.copyFrom(want);
            single.copyFrom(want);
            if (c.rng().coin())
                recip = kernQuantFloatRecip;
            else
                harness::fill(c.rng(), recip.data(), 64, 0.0f, 1.0f);
            const std::string size = "8x8_q" + std::to_string(q);
            int32_t countWant = -1, countGot = -2, countSingle = -3;
            c.expectEqual(size, PRIM_STS_OK, c.ref()(want.data(), q, recip.data(), &countWant));
            c.expectEqual(size, PRIM_STS_OK, c.build()(got.data(), q, recip.data(), &countGot));
            // The SSE build is called directly on a third copy of the input, so the build under
            // test has an exact partner beside the double-precision reference.
            primQuantIntraFloat_Sse(single.data(), q, recip.data(), &countSingle);
            c.expectSame(size, single, got);
            c.expectEqual(size, countSingle, countGot);
            // Guards of both blocks are included, so an overrun is reported through the same flag
            // as a level that is too far off.
            bool close = want.guardsIntact() && got.guardsIntact();
            for (int i = 0; i < 64; ++i)
                close = close && std::abs(want[i] - got[i]) <= 1;
            c.expect(close, size, "more than one level from the double-precision build");
        }
    }
    harness::Guarded<int16_t> want(64), got(64);
    harness::fill(c.rng(), want.data(), 64, int16_t(-2047), int16_t(2047));
    got.copyFrom(want);
    int32_t count = 0;
    // The reference must fail without touching the block, because want is used below as the
    // original input for the model and for the unchanged-block comparison.
    c.expectEqual("8x8_default", PRIM_STS_NULL_PTR, c.ref()(want.data(), 8, nullptr, &count));
    const PrimStatus status = c.build()(got.data(), 8, nullptr, &count);
    // Below SSE2 there is no default-matrix path, so the build must report the null pointer and
    // leave the block alone.
    if (c.level() >= PRIM_LEVEL_SSE2) {
        c.expectEqual("8x8_default", PRIM_STS_OK, status);
        harness::Guarded<int16_t> model(64);
        model.copyFrom(want);
        int32_t modelCount = 0;
        quantIntraDefaultModel(model.data(), 8, &modelCount);
        c.expectSame("8x8_default", model, got);
        c.expectEqual("8x8_default", modelCount, count);
    } else {
        c.expectEqual("8x8_default", PRIM_STS_NULL_PTR, status);
        c.expectSame("8x8_default", want, got);
    }
}

harness::PrimSlot<PrimQuantIntraFloatFn> quantIntraFloat("primQuantIntraFloat",
                                                         primQuantIntraFloatTable, checkQuantFloat);

void checkQuantDefault(harness::Check<PrimQuantIntraDefaultFn>& c) {
    // Scale 0 is included, so the status is compared with the generic build's own and not with a
    // fixed success code.
    for (int q = 0; q <= 63; ++q) {
        for (harness::Pattern pattern : harness::kPatterns) {
            harness::Guarded<int16_t> want(64), got(64);
            harness::fill(c.rng(), want.data(), 64, int16_t(-2047), int16_t(2047), pattern);
            got.copyFrom(want);
            // The start values differ, so the final comparison passes just when the counts were
            // really written, at scale 0 too.
            int32_t countWant = -100, countGot = -200;
            const std::string size = "8x8_q" + std::to_string(q);
            c.expectEqual(size, c.ref()(want.data(), q, &countWant),
                          c.build()(got.data(), q, &countGot));
            c.expectSame(size, want, got);
            c.expectEqual(size, countWant, countGot);
        }
    }
}

harness::Slot<PrimQuantIntraDefaultFn>
    quantIntraDefault("primQuantIntraDefaultMatrix", primQuantIntraDefaultMatrix_Generic,
                      {{"sse2", harness::Isa::Sse2, -1, primQuantIntraDefaultMatrix_Sse2}},
                      checkQuantDefault);

} // namespace
