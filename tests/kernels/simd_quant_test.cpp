// Block inverse quantisers, forward quantisers and the MPEG-2 block decoders:
// formulas evaluated directly, ties to the checked MPEG-2 inverse quantisers,
// decode-encode round trips with the project's own block coders, hostile
// streams, and the harness slots of every build.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernels/families/dequant_block.h"
#include "kernels/families/mpeg2_decode.h"
#include "kernels/families/quant_block.h"
#include "kernels/prim_heap.h"
#include "kernels/quant.h"
#include "kernels/vlc.h"
#include "tests/kernels/harness.h"
#include "tests/support/bit_reference.h"

namespace {

using Block = std::array<int16_t, 64>;
using Matrix = std::array<uint16_t, 64>;

// The decode tables the decoder tests share. A pointer stays null until its builder has succeeded,
// which lets teardown run after a setup that stopped halfway, since freeing a null table is
// accepted.
struct Tables {
    PrimVlcDecodeTable* b14 = nullptr;
    PrimVlcDecodeTable* b15 = nullptr;
    PrimVlcDecodeTable* luma = nullptr;
    PrimVlcDecodeTable* chroma = nullptr;
};

// Builds the tables once for the whole suite and keeps them in a static member, so the tests may
// read them but must not change or free them.
class SimdQuant : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Comes before any test codes a block and is paired with the release at the end of
        // teardown. checkDecoder runs outside this fixture and therefore makes the same pair of
        // calls itself.
        kernAcquireRunLevelTables();
        ASSERT_EQ(primBuildCoefDecodeTable(primDctCoefCodesB14.data(), &t.b14), PRIM_STS_OK);
        ASSERT_EQ(primBuildCoefDecodeTable(primDctCoefCodesB15.data(), &t.b15), PRIM_STS_OK);
        ASSERT_EQ(primBuildDcSizeDecodeTable(kernDcSizeCodesLuma, &t.luma), PRIM_STS_OK);
        ASSERT_EQ(primBuildDcSizeDecodeTable(kernDcSizeCodesChroma, &t.chroma), PRIM_STS_OK);
    }
    static void TearDownTestSuite() {
        primFreeDecodeTable(&t.b14);
        primFreeDecodeTable(&t.b15);
        primFreeDecodeTable(&t.luma);
        primFreeDecodeTable(&t.chroma);
        kernReleaseRunLevelTables();
    }
    static Tables t;
};
Tables SimdQuant::t;

// ---------------------------------------------------------------------------
// Inverse quantisers

enum class Form { Intra, Inter, FlatOdd };

// Describes one inverse quantiser by the traits its formula depends on. inverseFormula reads these
// fields, so a new member needs a row in kInverse and no new test code.
struct InverseMember {
    const char* name;
    PrimDequantBlockFn* generic;
    PrimDequantBlockFn* mmx;
    Form form;
    // The scaled product is divided by two to this power. The flat form does not use it and has 0
    // in the table.
    int shift;
    // Element 0 passes through as it is, without scaling and without the clamp.
    bool keepDc;
    // Only the upper left 4x4 elements are scaled and the rest become 0, apart from a kept element
    // 0 and the later adjustment of element 63.
    bool quarter;
    // Whether element 63 is adjusted when the sum of the block comes out even.
    bool mismatch;
};

// The flags at the end of each row are keepDc, quarter and mismatch, in that order. The two flat
// members differ in keepDc alone.
const InverseMember kInverse[] = {
    {"primDequantBlock", primDequantBlock_Generic, primDequantBlock_Mmx, Form::Intra, 3, true,
     false, true},
    {"primDequantBlockQuarter", primDequantBlockQuarter_Generic, primDequantBlockQuarter_Mmx,
     Form::Intra, 3, true, true, true},
    {"primDequantIntraShift4", primDequantIntraShift4_Generic, primDequantIntraShift4_Mmx,
     Form::Intra, 4, true, false, true},
    {"primDequantIntraShift4Quarter", primDequantIntraShift4Quarter_Generic,
     primDequantIntraShift4Quarter_Mmx, Form::Intra, 4, true, true, true},
    {"primDequantInterShift4", primDequantInterShift4_Generic, primDequantInterShift4_Mmx,
     Form::Inter, 4, false, false, true},
    {"primDequantInterShift4Quarter", primDequantInterShift4Quarter_Generic,
     primDequantInterShift4Quarter_Mmx, Form::Inter, 4, false, true, true},
    {"primDequantInterShift5", primDequantInterShift5_Generic, primDequantInterShift5_Mmx,
     Form::Inter, 5, false, false, true},
    {"primDequantInterShift5Quarter", primDequantInterShift5Quarter_Generic,
     primDequantInterShift5Quarter_Mmx, Form::Inter, 5, false, true, true},
    {"primDequantFlatOdd", primDequantFlatOdd_Generic, primDequantFlatOdd_Mmx, Form::FlatOdd, 0,
     true, false, false},
    {"primDequantFlatOddAll", primDequantFlatOddAll_Generic, primDequantFlatOddAll_Mmx,
     Form::FlatOdd, 0, false, false, false},
};

// Takes a raster index: 27 is row 3, column 3 and lies inside, 28 is row 3, column 4 and lies
// outside.
bool inQuarter(int i) {
    return i / 8 < 4 && i % 8 < 4;
}

// The member's formula in 64 bits, as its table states it.
Block inverseFormula(const InverseMember& m, const Block& in, int64_t q, const uint16_t* matrix) {
    Block out{};
    int64_t sum = 0;
    for (int i = 0; i < 64; ++i) {
        const int64_t c = in[i];
        // A missing matrix means a weight of 16 at every position.
        const int64_t w = matrix ? matrix[i] : 16;
        const int64_t s = c > 0 ? 1 : c < 0 ? -1 : 0;
        int64_t v = 0;
        if (i == 0 && m.keepDc) {
            v = c;
        } else if (!m.quarter || inQuarter(i)) {
            // A right shift rounds negative numbers down. Adding this first makes them round
            // towards zero: -9 >> 3 is -2, but (-9 + 7) >> 3 is -1, as -9 / 8 should give. For
            // level 0 the addition is harmless, since 7 >> 3 is still 0.
            const int64_t round = (int64_t(1) << m.shift) - 1;
            // The inter form widens the level by half a step away from zero through 2c + s. The
            // flat form yields an odd number for every nonzero level before the clamp: q = 2 and c
            // = 3 give 12 + 1 = 13, q = 3 and c = -1 give -6 - 3 = -9.
            if (m.form == Form::Intra)
                v = (c * q * w + (c <= 0 ? round : 0)) >> m.shift;
            else if (m.form == Form::Inter)
                v = ((2 * c + s) * q * w + (c < 0 ? round : 0)) >> m.shift;
            else
                v = c == 0 ? 0 : 2 * q * c + s * (q % 2 ? q : q - 1);
            v = std::clamp<int64_t>(v, -2048, 2047);
        }
        out[i] = int16_t(v);
        // The parity test needs the values after the clamp, and a kept element 0 counts towards
        // the sum too.
        sum += v;
    }
    // An odd element 63 goes down by one and an even one up, so the sum turns odd and the value
    // stays in range: 2047 becomes 2046 and -2048 becomes -2047. An all-zero block has the even
    // sum 0 and ends with a 1 in element 63.
    if (m.mismatch && sum % 2 == 0)
        out[63] = int16_t(out[63] % 2 ? out[63] - 1 : out[63] + 1);
    return out;
}

// Weights run from 1 to 255, so no position is silenced by a zero weight.
Matrix randomMatrix(std::mt19937& rng) {
    Matrix w;
    for (uint16_t& x : w)
        x = uint16_t(1 + rng() % 255);
    return w;
}

// Every level -2048..2047 reaches every position once over the 4096 blocks.
Block sweepBlock(int j) {
    Block b;
    // Neighbours are 67 levels apart modulo 4096, so block 0 begins -2048, -1981, -1914. Each
    // block thus mixes signs and sizes instead of holding one level.
    for (int i = 0; i < 64; ++i)
        b[i] = int16_t((j + 67 * i) % 4096 - 2048);
    return b;
}

// Runs both builds of a member over all sweep blocks for each q from 1 to 62, with a random matrix
// and without one, and demands exact equality.
void expectInverseFormula(const InverseMember& m) {
    std::mt19937 rng(113);
    for (int q = 1; q <= 62; ++q) {
        const Matrix w = randomMatrix(rng);
        for (const uint16_t* matrix : {w.data(), static_cast<const uint16_t*>(nullptr)}) {
            if (m.form == Form::FlatOdd && matrix)
                continue; // the flat forms take no matrix
            for (int j = 0; j < 4096; ++j) {
                const Block in = sweepBlock(j);
                const Block want = inverseFormula(m, in, q, matrix);
                for (PrimDequantBlockFn* fn : {m.generic, m.mmx}) {
                    // The quantisers work in place, so each build needs its own copy of the input.
                    Block got = in;
                    // The formula has no term for the last argument. An odd value here, against 0
                    // in the other tests, exposes a build whose result depends on it.
                    fn(got.data(), q, matrix, 12345);
                    // A failed assertion leaves this helper only, so the calling test still goes
                    // on to the next member.
                    ASSERT_EQ(got, want) << m.name << (fn == m.mmx ? " mmx" : " generic") << " q "
                                         << q << (matrix ? " matrix" : " flat") << " block " << j;
                }
            }
        }
    }
}

// The table is split by form into three tests, so a failure already tells which family of formulas
// is affected.
TEST_F(SimdQuant, InverseIntraMembersEqualTheirFormulaForEveryLevelAndPosition) {
    for (const InverseMember& m : kInverse)
        if (m.form == Form::Intra)
            expectInverseFormula(m);
}

TEST_F(SimdQuant, InverseNonIntraMembersEqualTheirFormulaForEveryLevelAndPosition) {
    for (const InverseMember& m : kInverse)
        if (m.form == Form::Inter)
            expectInverseFormula(m);
}

TEST_F(SimdQuant, InverseFlatMembersEqualTheirFormulaForEveryLevelAndPosition) {
    for (const InverseMember& m : kInverse)
        if (m.form == Form::FlatOdd)
            expectInverseFormula(m);
}

// Intra shift 4 and non-intra shift 5 are the MPEG-2 inverse quantisers.
TEST_F(SimdQuant, InverseMembersAgreeWithTheMpeg2InverseQuantisers) {
    std::mt19937 rng(2);
    std::uniform_int_distribution<int> level(-2048, 2047);
    for (int round = 0; round < 3000; ++round) {
        const int q = 1 + int(rng() % 62);
        Block in;
        // About two thirds of the levels are zero, which brings zero and nonzero neighbours
        // together in one block.
        for (int16_t& c : in)
            c = int16_t(rng() % 3 == 0 ? level(rng) : 0);
        Matrix w = round % 2 ? randomMatrix(rng) : Matrix{};
        std::array<int16_t, 64> signedW{};
        // Even rounds use the standard intra matrix, odd rounds a random one. The checked
        // quantisers take signed weights and the block forms unsigned ones; with weights up to 255
        // from randomMatrix both hold the same numbers.
        for (int i = 0; i < 64; ++i) {
            if (round % 2 == 0)
                w[i] = uint16_t(kernIntraMatrix[i]);
            signedW[i] = int16_t(w[i]);
        }
        // Three expected results come from one input: intra with the matrix, non-intra with it,
        // and non-intra without it.
        Block intra = in, inter = in, flat = in;
        ASSERT_EQ(primDequantIntraMpeg2(intra.data(), q, signedW.data()), PRIM_STS_OK);
        ASSERT_EQ(primDequantInterMpeg2(inter.data(), q, signedW.data()), PRIM_STS_OK);
        ASSERT_EQ(primDequantInterMpeg2(flat.data(), q, nullptr), PRIM_STS_OK);
        // b picks the build, 0 for the generic one and 1 for the MMX one.
        for (int b = 0; b < 2; ++b) {
            Block got = in;
            (b ? primDequantIntraShift4_Mmx : primDequantIntraShift4_Generic)(got.data(), q,
                                                                              w.data(), 0);
            EXPECT_EQ(got, intra) << "intra q " << q << " build " << b;
            got = in;
            (b ? primDequantInterShift5_Mmx : primDequantInterShift5_Generic)(got.data(), q,
                                                                              w.data(), 0);
            EXPECT_EQ(got, inter) << "non-intra q " << q << " build " << b;
            got = in;
            (b ? primDequantInterShift5_Mmx : primDequantInterShift5_Generic)(got.data(), q,
                                                                              nullptr, 0);
            EXPECT_EQ(got, flat) << "non-intra flat q " << q << " build " << b;
        }
    }
}

TEST_F(SimdQuant, QuarterFormsClearTheRestAndZeroBlocksGetCoefficient63One) {
    for (const InverseMember& m : kInverse) {
        for (PrimDequantBlockFn* fn : {m.generic, m.mmx}) {
            // Zero is even, so each member that adjusts the parity must put a 1 in element 63,
            // while the flat ones leave the block at zero.
            Block zeros{};
            fn(zeros.data(), 8, nullptr, 0);
            EXPECT_EQ(zeros[63], m.mismatch ? 1 : 0) << m.name;
            if (!m.quarter)
                continue;
            Block b;
            // Every element starts nonzero, so an element a quarter form fails to clear stays
            // visible.
            b.fill(777);
            fn(b.data(), 2, nullptr, 0);
            for (int i = 0; i < 64; ++i) {
                // Element 63 lies outside the quarter but may hold the 1 of the parity adjustment,
                // so it is left out.
                if (!inQuarter(i) && i != 63) {
                    EXPECT_EQ(b[i], 0) << m.name << " element " << i;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Forward quantisers

int sgn(int c) {
    return (c > 0) - (c < 0);
}

// Blocks of random values mixed with the extremes of the 16-bit range.
Block forwardInput(std::mt19937& rng, int round) {
    Block b;
    for (int i = 0; i < 64; ++i) {
        // Round modulo 4 picks the range: -2047 to 2047, any 16-bit value, the two extremes in
        // turn, or -20 to 20, where results near zero are common. The float test below relies on
        // cases 1 and 2 being the ones that can leave the transform range.
        switch (round % 4) {
        case 0:
            b[i] = int16_t(int(rng() % 4095) - 2047);
            break;
        case 1:
            b[i] = int16_t(rng());
            break;
        case 2:
            b[i] = int16_t(i % 2 ? 32767 : -32768);
            break;
        default:
            b[i] = int16_t(int(rng() % 41) - 20);
        }
    }
    return b;
}

TEST_F(SimdQuant, ReciprocalTableQuantiserEqualsItsFormulaAndCounts) {
    std::mt19937 rng(6);
    // This quantiser looks q up in a table instead of dividing by it, so 0 is a valid index here,
    // unlike in the quantisers below.
    for (int q = 0; q <= 63; ++q) {
        for (int round = 0; round < 40; ++round) {
            const Block in = forwardInput(rng, round);
            Block want;
            int nonZero = 0;
            for (int i = 0; i < 64; ++i) {
                // The magnitude is taken as an int, because that of -32768 does not fit 16 bits.
                // The table holds one factor per column, so i % 8 repeats the same eight for each
                // row. Shifting the product by 16 cuts towards zero, as the sign is applied
                // afterwards.
                const uint32_t v =
                    (uint32_t(std::abs(int(in[i]))) * primQuantScaleRecip[q][i % 8]) >> 16;
                want[i] = int16_t(sgn(in[i]) * int(v));
                nonZero += v != 0;
            }
            for (PrimQuantCountFn* fn : {primQuantRecipCount_Generic, primQuantRecipCount_Sse2}) {
                Block got = in;
                // A count of -1 cannot be right, so a build that never writes it fails the
                // comparison below.
                int32_t count = -1;
                EXPECT_EQ(fn(got.data(), q, &count), 0);
                ASSERT_EQ(got, want) << "q " << q;
                EXPECT_EQ(count, nonZero);
            }
        }
    }
}

TEST_F(SimdQuant, FlatHalfStepQuantisersEqualTheirFormula) {
    std::mt19937 rng(7);
    for (int q = 1; q <= 62; ++q) {
        // The expected value multiplies by the rounded float reciprocal and does not divide by 2q.
        // The two can round differently, and the builds are compared for exact equality.
        const float step = 1.0f / float(2 * q);
        for (int round = 0; round < 40; ++round) {
            const Block in = forwardInput(rng, round);
            for (bool keepDc : {true, false}) {
                Block want;
                for (int i = 0; i < 64; ++i) {
                    const float f = float(in[i]) * step;
                    // Fractions are cut off towards zero before the clamp: q = 2 turns 7 into 7 *
                    // 0.25 = 1.75 and so into 1, while q = 1 turns -32768 into -16384 and so into
                    // -2047.
                    want[i] = int16_t(std::clamp(int(std::trunc(f)), -2047, 2047));
                }
                // The kept element is copied as it is, so it may lie outside the clamp range of
                // the others.
                if (keepDc)
                    want[0] = in[0];
                for (PrimQuantFlatFn* fn :
                     keepDc ? std::array{primQuantFlatAc_Generic, primQuantFlatAc_Sse2}
                            : std::array{primQuantFlat_Generic, primQuantFlat_Sse2}) {
                    Block got = in;
                    fn(got.data(), q);
                    ASSERT_EQ(got, want) << "q " << q << " keepDc " << keepDc;
                }
            }
        }
    }
}

// Describes one quantiser with a matrix of float reciprocals. exactFloatLevel computes the
// expected level from k and halved, and the tests use keepDc and flag to decide which outputs to
// check.
struct FloatMember {
    const char* name;
    PrimQuantFloatFlagFn* generic; // flag members; the others through a wrapper
    PrimQuantFloatFlagFn* sse2;
    // Factor applied to the magnitude before it is divided by q and by the weight.
    float k;
    // The truncated value is halved afterwards, with halves rounded up.
    bool halved;
    bool keepDc;
    // Whether the function returns 1 when it leaves a nonzero level in the block. The other
    // members have to give 0.
    bool flag;
};

// Gives a quantiser without a result the signature of the flag members. The function is a template
// argument and not a captured value, so each instance is an ordinary function whose address fits
// in the table.
template <PrimQuantFloatFn* F> int32_t noFlag(int16_t* block, int32_t q, const float* recip) {
    F(block, q, recip);
    return 0;
}

const FloatMember kFloat[] = {
    {"primQuantBlock", noFlag<primQuantBlock_Generic>, noFlag<primQuantBlock_Sse2>, 32, true, true,
     false},
    {"primQuantFloatX16Halved", noFlag<primQuantFloatX16Halved_Generic>,
     noFlag<primQuantFloatX16Halved_Sse2>, 16, true, true, false},
    {"primQuantFloatX16Flag", primQuantFloatX16Flag_Generic, primQuantFloatX16Flag_Sse2, 16, false,
     false, true},
    {"primQuantFloatX8", noFlag<primQuantFloatX8_Generic>, noFlag<primQuantFloatX8_Sse2>, 8, false,
     false, false},
};

// The member's value with the exact reciprocal of q, in double precision.
int exactFloatLevel(const FloatMember& m, int c, int q, float recip) {
    const double f = std::abs(double(c)) * m.k / q * double(recip);
    // The cap is far above the largest level and does not alter the result: even halved, 8192
    // gives 4096, which the limit of 2047 below cuts anyway.
    const int v = int(std::min(f, 8192.0));
    // For k = 32, c = 10, q = 4 and a weight of 16, f is 10 * 32 / 4 / 16 = 5, and halving gives
    // (5 + 1) >> 1 = 3.
    const int level = m.halved ? (v + 1) >> 1 : v;
    return sgn(c) * std::min(level, 2047);
}

std::array<float, 64> reciprocalMatrix(std::mt19937& rng) {
    // Reciprocals of whole weights from 1 to 255, as a quantiser matrix would supply them.
    std::array<float, 64> r;
    for (float& x : r)
        x = 1.0f / float(1 + rng() % 255);
    return r;
}

TEST_F(SimdQuant, FloatMatrixQuantisersAreWithinOneOfTheExactReciprocal) {
    std::mt19937 rng(8);
    for (const FloatMember& m : kFloat) {
        for (int q = 1; q <= 62; ++q) {
            for (int round = 0; round < 24; ++round) {
                const std::array<float, 64> recip = reciprocalMatrix(rng);
                Block in = forwardInput(rng, round);
                // Only these two kinds of input can exceed the transform range. The tolerance of
                // one is checked within that range.
                if (round % 4 == 1 || round % 4 == 2)
                    for (int16_t& c : in)
                        c = int16_t(std::clamp(int(c), -2048, 2047)); // transform range
                for (PrimQuantFloatFlagFn* fn : {m.generic, m.sse2}) {
                    alignas(16) Block got = in;
                    const int32_t flag = fn(got.data(), q, recip.data());
                    bool any = false;
                    for (int i = 0; i < 64; ++i) {
                        if (i == 0 && m.keepDc) {
                            EXPECT_EQ(got[0], in[0]) << m.name;
                            // The kept element takes no part in the flag, which makes no
                            // difference, since no member in the table has both keepDc and flag.
                            continue;
                        }
                        const int want = exactFloatLevel(m, in[i], q, recip[i]);
                        // A tiny error in the reciprocal can push a product across a whole number,
                        // and truncation then gives the neighbouring level. A larger distance
                        // cannot be explained that way.
                        ASSERT_LE(std::abs(got[i] - want), 1)
                            << m.name << " q " << q << " c " << in[i] << " element " << i;
                        any = any || got[i] != 0;
                    }
                    // The flag is held against the levels this build itself produced and not
                    // against the exact ones, since a level allowed to be off by one may be 0 in
                    // one and 1 in the other.
                    EXPECT_EQ(flag, m.flag && any ? 1 : 0) << m.name;
                }
            }
        }
    }
}

// The processor build's aligned and unaligned paths, and positive and
// negative values mirrored.
TEST_F(SimdQuant, FloatMatrixQuantisersGiveTheSameLevelsOnBothPathsAndBothSigns) {
    std::mt19937 rng(9);
    for (const FloatMember& m : kFloat) {
        for (int round = 0; round < 200; ++round) {
            const int q = 1 + int(rng() % 62);
            const std::array<float, 64> r = reciprocalMatrix(rng);
            // The inputs keep their full 16-bit range here, because the builds are compared with
            // themselves and not with an exact value.
            const Block in = forwardInput(rng, round);
            alignas(16) Block aligned = in;
            alignas(16) std::array<float, 64> alignedRecip = r;
            // Starting 2 bytes into a 16-byte aligned buffer, and 4 bytes in for the floats,
            // breaks the vector alignment but keeps that of a single element.
            alignas(16) unsigned char blockBytes[2 + sizeof(Block)];
            alignas(16) unsigned char recipBytes[4 + sizeof(r)];
            std::memcpy(blockBytes + 2, in.data(), sizeof(Block));
            std::memcpy(recipBytes + 4, r.data(), sizeof(r));
            const int32_t f0 = m.sse2(aligned.data(), q, alignedRecip.data());
            const int32_t f1 = m.sse2(reinterpret_cast<int16_t*>(blockBytes + 2), q,
                                      reinterpret_cast<const float*>(recipBytes + 4));
            Block unaligned;
            std::memcpy(unaligned.data(), blockBytes + 2, sizeof(Block));
            // No tolerance applies between the two paths: both have to round in the same way.
            ASSERT_EQ(aligned, unaligned) << m.name;
            EXPECT_EQ(f0, f1);
            alignas(16) Block negated;
            // Negating -32768 gives 32768, which does not fit, so it is capped at 32767. The
            // comparison below skips those elements.
            for (int i = 0; i < 64; ++i)
                negated[i] = int16_t(std::min(-int(in[i]), 32767));
            m.sse2(negated.data(), q, alignedRecip.data());
            // A kept element 0 is not quantised, so mirroring starts after it.
            for (int i = m.keepDc ? 1 : 0; i < 64; ++i) {
                if (in[i] != -32768) { // its magnitude has no positive twin
                    ASSERT_EQ(negated[i], -aligned[i]) << m.name << " c " << in[i];
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Block decoders

struct DecoderBuilds {
    const char* name;
    PrimDecodeBlockMpeg2Fn* inter;
    PrimDecodeIntraBlockMpeg2Fn* intra;
};
// The test with random words picks the two builds by index, so both entries have to stay.
const DecoderBuilds kDecoders[] = {
    {"generic", primDecodeBlockMpeg2_Generic, primDecodeIntraBlockMpeg2_Generic},
    {"sse2", primDecodeBlockMpeg2_Sse2, primDecodeIntraBlockMpeg2_Sse2},
};

// A coded stream: the words written and the cursor after the block.
struct Coded {
    std::vector<uint32_t> words;
    int32_t startUnread = 32; // reading position of the block in word 0
    size_t endWord = 0;       // cursor after the block
    int32_t endUnread = 32;
    // A cursor with 32 unread bits has not touched its word yet. An endWord of 2 thus means 2
    // words with 32 bits unread, but 3 words with 10 unread.
    size_t usedWords() const { return endWord + (endUnread < 32 ? 1 : 0); }
};

// Writes `leading` random bits, then whatever write() puts through the cursor.
template <typename Write> Coded code(int leading, std::mt19937& rng, Write write) {
    // 2048 bits are ample: 64 escapes of 24 bits take 1536, and at most 31 leading bits, a DC code
    // and the end of block come on top.
    std::vector<uint32_t> buf(64, 0);
    uint32_t* word = buf.data();
    int32_t freeBits = 32;
    if (leading > 0)
        primPutBits(&word, &freeBits, uint32_t(rng()), leading);
    Coded c;
    // The position after the leading bits is where a decoder has to start, so it is taken before
    // write() moves the cursor.
    c.startUnread = freeBits;
    write(&word, &freeBits);
    c.endWord = size_t(word - buf.data());
    c.endUnread = freeBits;
    // Trimming to the words in use puts the end given to the decoders right behind the block, so
    // that reading a further word would cross it.
    buf.resize(c.usedWords());
    c.words = buf;
    return c;
}

// Levels: sparse, with runs up to 63, escapes to +-2047 and table codes.
Block randomLevels(std::mt19937& rng, bool intra) {
    Block b{};
    // Between one and eight eighths of the positions are filled, which gives long runs in some
    // blocks and none in others.
    const int density = 1 + int(rng() % 8);
    // For intra blocks element 0 stays 0 here, because the callers choose the DC value themselves.
    for (int i = intra ? 1 : 0; i < 64; ++i) {
        if (rng() % 8 >= unsigned(density))
            continue;
        // Six in ten levels are at most 3, three in ten at most 45, and the rest go up to 2047, so
        // short codes, rarer codes and escapes can all turn up in one block.
        const unsigned kind = rng() % 10;
        int v = kind < 6   ? 1 + int(rng() % 3)
                : kind < 9 ? 1 + int(rng() % 45)
                           : 1 + int(rng() % 2047);
        b[i] = int16_t(rng() % 2 ? -v : v);
    }
    if (rng() % 4 == 0) {
        b.fill(0);
        b[63] = int16_t(rng() % 2 ? 2047 : -2047); // run to the last position
    }
    // A non-intra block cannot be coded empty: as the first code, the bits 10 mean a level of +1
    // and not the end of the block. One level is set so that there is something to code.
    if (!intra && std::all_of(b.begin(), b.end(), [](int16_t v) { return v == 0; }))
        b[int(rng() % 64)] = 1;
    return b;
}

// The block coders want the number of nonzero levels: counted from 0 for non-intra blocks and from
// 1 for intra ones, where the DC value is coded separately.
int nonZeroFrom(const Block& b, int from) {
    return int(std::count_if(b.begin() + from, b.end(), [](int16_t v) { return v != 0; }));
}

// Gives a position in scan order, not a raster index. A block without levels gives 0, the same as
// one with only its first position set.
int lastScanPosition(const Block& b, const int32_t* scan) {
    int last = 0;
    for (int k = 0; k < 64; ++k)
        if (b[scan[k]] != 0)
            last = k;
    return last;
}

TEST_F(SimdQuant, NonIntraBlocksDecodeToTheDequantisedLevels) {
    std::mt19937 rng(14);
    for (int round = 0; round < 3000; ++round) {
        const int32_t* scan = round % 2 ? kernAlternateScan : kernZigzagScan;
        const Block levels = randomLevels(rng, false);
        // Gives even steps from 2 to 62.
        const int q = 2 * (1 + int(rng() % 31));
        const bool withMatrix = round % 3 != 0;
        const Matrix w = randomMatrix(rng);
        std::array<int16_t, 64> signedW;
        std::copy(w.begin(), w.end(), signedW.begin());
        // The expected block comes from the separately tested checked quantiser, so this test
        // covers both the parsing and the arithmetic of the decoders.
        Block want = levels;
        primDequantInterMpeg2(want.data(), q, withMatrix ? signedW.data() : nullptr);
        const Coded c = code(int(rng() % 32), rng, [&](uint32_t** word, int32_t* freeBits) {
            ASSERT_EQ(kernPutInterBlockMpeg2(word, freeBits, levels.data(), scan, kKernEobLengthB14,
                                             kKernEobCodeB14, nonZeroFrom(levels, 0)),
                      PRIM_STS_OK);
        });
        for (const DecoderBuilds& d : kDecoders) {
            const uint32_t* word = c.words.data();
            int32_t unread = c.startUnread;
            Block got;
            // A block filled with -1 shows whether the decoder also writes the zeros between the
            // coded levels.
            got.fill(-1);
            int32_t last = -1;
            ASSERT_EQ(d.inter(&word, &unread, c.words.data() + c.words.size(), t.b14, t.b14, scan,
                              q, withMatrix ? w.data() : nullptr, got.data(), &last),
                      PRIM_STS_OK)
                << d.name << " round " << round;
            ASSERT_EQ(got, want) << d.name << " round " << round;
            // The non-intra decoders report at least 1, even if just the first position is coded.
            // The first hand-made case below shows the same.
            EXPECT_EQ(last, std::max(lastScanPosition(levels, scan), 1));
            // The cursor must stop exactly where the coder stopped, or the next block in a stream
            // would be read from the wrong bit.
            EXPECT_EQ(word, c.words.data() + c.endWord);
            EXPECT_EQ(unread, c.endUnread);
        }
    }
}

TEST_F(SimdQuant, IntraBlocksDecodeToTheDequantisedLevelsWithBothTables) {
    std::mt19937 rng(15);
    for (int round = 0; round < 3000; ++round) {
        // The low three bits of the round choose code table, DC table and scan independently, so
        // any eight rounds in a row cover all combinations.
        const bool b15 = round % 2;
        const bool chroma = round % 4 >= 2;
        const int32_t* scan = round % 8 >= 4 ? kernAlternateScan : kernZigzagScan;
        const int dcShift = int(rng() % 4);
        // The largest DC value that still fits 11 bits after the shift: 2047 for a shift of 0, and
        // 255 for a shift of 3, which comes back as 2040.
        const int dcMax = (2048 >> dcShift) - 1;
        Block levels = randomLevels(rng, true);
        levels[0] = int16_t(rng() % (dcMax + 1));
        int32_t codePredictor = int32_t(rng() % (dcMax + 1));
        // The coder gets a pointer to codePredictor and may update it, so the decoders start from
        // this copy of the value before coding.
        const int16_t startPredictor = int16_t(codePredictor);
        const int q = 2 * (1 + int(rng() % 31));
        const Matrix w = round % 3 ? randomMatrix(rng) : Matrix{};
        std::array<int16_t, 64> signedW;
        for (int i = 0; i < 64; ++i)
            signedW[i] = round % 3 ? int16_t(w[i]) : kernIntraMatrix[i];
        // The decoders take unsigned weights. Copying them from signedW guarantees that the
        // expected block and the decoded one use the same matrix.
        Matrix usedW;
        std::copy(signedW.begin(), signedW.end(), usedW.begin());
        Block want = levels;
        // The DC value is scaled before the quantiser runs. The quantiser leaves it alone but
        // counts it in the parity sum, so scaling it afterwards could give a wrong element 63.
        want[0] = int16_t(levels[0] << dcShift);
        primDequantIntraMpeg2(want.data(), q, signedW.data());
        const Coded c = code(int(rng() % 32), rng, [&](uint32_t** word, int32_t* freeBits) {
            ASSERT_EQ(kernPutIntraBlockMpeg2(
                          word, freeBits, levels.data(), &codePredictor,
                          chroma ? kernDcSizeCodesChroma : kernDcSizeCodesLuma, uint8_t(b15), scan,
                          b15 ? kKernEobLengthB15 : kKernEobLengthB14,
                          b15 ? kKernEobCodeB15 : kKernEobCodeB14, nonZeroFrom(levels, 1)),
                      PRIM_STS_OK);
        });
        for (const DecoderBuilds& d : kDecoders) {
            const uint32_t* word = c.words.data();
            int32_t unread = c.startUnread;
            int16_t predictor = startPredictor;
            Block got;
            int32_t last = -1;
            ASSERT_EQ(d.intra(&word, &unread, c.words.data() + c.words.size(),
                              chroma ? t.chroma : t.luma, b15 ? t.b15 : t.b14, scan, q,
                              usedW.data(), &predictor, dcShift, got.data(), &last),
                      PRIM_STS_OK)
                << d.name << " round " << round;
            ASSERT_EQ(got, want) << d.name << " round " << round;
            // The predictor becomes the DC value before the shift, because the next difference is
            // formed on that scale.
            EXPECT_EQ(predictor, levels[0]);
            // Here a block with nothing but its DC value reports 0, without the minimum of 1 of
            // the non-intra decoders.
            EXPECT_EQ(last, lastScanPosition(levels, scan));
            EXPECT_EQ(word, c.words.data() + c.endWord);
            EXPECT_EQ(unread, c.endUnread);
        }
    }
}

// Every pair of both lists, as the first coefficient and after one.
TEST_F(SimdQuant, EveryListedCodeDecodes) {
    std::mt19937 rng(16);
    for (bool b15 : {false, true}) {
        const PrimVlcCodeList* list = (b15 ? primDctCoefCodesB15 : primDctCoefCodesB14).data();
        // Skips the first two entries and as many more as the second one says. What follows are
        // groups: a count, then that many triples, whose second and third entries are run and
        // level. A negative count ends the list.
        const PrimVlcCodeList* p = list + 2 + list[1];
        int pairs = 0;
        for (int count = *p++; count >= 0; count = *p++) {
            for (int i = 0; i < count; ++i, p += 3) {
                const int run = p[1], level = p[2];
                // A run this long cannot occur in a block of 64, so such entries are not pairs to
                // test.
                if (run >= 254)
                    continue;
                ++pairs;
                Block levels{};
                // The DC value fills scan position 0, so a run of r zeros puts the level at
                // position 1 + r.
                levels[kernZigzagScan[0]] = 5;
                levels[kernZigzagScan[1 + run]] = int16_t(level);
                int32_t pred = 0;
                const Coded c = code(0, rng, [&](uint32_t** word, int32_t* freeBits) {
                    kernPutIntraBlockMpeg2(word, freeBits, levels.data(), &pred,
                                           kernDcSizeCodesLuma, uint8_t(b15), kernZigzagScan,
                                           b15 ? kKernEobLengthB15 : kKernEobLengthB14,
                                           b15 ? kKernEobCodeB15 : kKernEobCodeB14, 1);
                });
                for (const DecoderBuilds& d : kDecoders) {
                    const uint32_t* word = c.words.data();
                    int32_t unread = 32, last = 0;
                    int16_t predictor = 0;
                    Block got;
                    ASSERT_EQ(d.intra(&word, &unread, c.words.data() + c.words.size(), t.luma,
                                      b15 ? t.b15 : t.b14, kernZigzagScan, 2, nullptr, &predictor,
                                      0, got.data(), &last),
                              PRIM_STS_OK)
                        << d.name << " run " << run << " level " << level;
                    EXPECT_EQ(last, 1 + run);
                    // With step 2 and the flat weight of 16 the level is simply doubled: level 3
                    // gives 3 * 2 * 2 * 16 / 32 = 6.
                    EXPECT_EQ(got[kernZigzagScan[1 + run]], level * 2 * 2 * 16 / 32);
                }
            }
        }
        // A fixed number of pairs per list keeps the loop from passing because it ended too early
        // or skipped too much.
        EXPECT_EQ(pairs, 222);
    }
}

// Hand-written bits for the edge cases.
Coded bits(const std::string& pattern) {
    // code() draws from the generator only for leading bits, and there are none here, so the
    // pattern starts at the top bit of word 0.
    std::mt19937 rng(0);
    return code(0, rng, [&](uint32_t** word, int32_t* freeBits) {
        for (bool b : testsupport::BitsOf(pattern))
            primPutBits(word, freeBits, b ? 1 : 0, 1);
    });
}

// One bit pattern and what both decoders must make of it. For a refused pattern just the status
// counts, and the last three fields are not read.
struct HandCase {
    const char* name;
    const char* bits;
    int status;
    int last;
    int position; // raster position of the checked value
    int value;    // non-intra, q 2, no matrix
};

TEST_F(SimdQuant, HandMadeNonIntraBlocks) {
    // An escape is 000001, then 6 bits of run and 12 of level. With step 2 and weight 16 the value
    // is 2c + s: level -1 gives -3, level 1 gives 3, and 2047 gives 4095, which is clamped to
    // 2047.
    const HandCase cases[] = {
        {"1s then end of block", "11 10", PRIM_STS_OK, 1, 0, -3},
        {"escape -2048 sign-extends", "000001 000000 100000000000 10", PRIM_STS_OK, 1, 0, -2048},
        {"escape +2047 saturates", "000001 000000 011111111111 10", PRIM_STS_OK, 1, 0, 2047},
        {"escape run 63 is the last position", "000001 111111 000000000001 10", PRIM_STS_OK, 63, 63,
         3},
        {"run past 63", "000001 111111 000000000001 110", PRIM_STS_BAD_CODE, 0, 0, 0},
        {"first code run past 63", "000001 111111 000000000001 000001 000000 000000000001 10",
         PRIM_STS_BAD_CODE, 0, 0, 0},
        {"invalid first code", "00000000 00000000 00000000", PRIM_STS_BAD_CODE, 0, 0, 0},
        {"invalid code after the first", "10 0000000000000000 0000", PRIM_STS_BAD_CODE, 0, 0, 0},
    };
    for (const HandCase& hc : cases) {
        const Coded c = bits(hc.bits);
        for (const DecoderBuilds& d : kDecoders) {
            const uint32_t* word = c.words.data();
            int32_t unread = 32, last = -7;
            Block got;
            // The 99s and the -7 are marks that a refused stream has to leave untouched.
            got.fill(99);
            const Block before = got;
            EXPECT_EQ(d.inter(&word, &unread, c.words.data() + c.words.size(), t.b14, t.b14,
                              kernZigzagScan, 2, nullptr, got.data(), &last),
                      hc.status)
                << hc.name << " " << d.name;
            // A failure must look as if the call had not happened: the cursor, the block and last
            // keep their old values, even if some codes were read before the bad one.
            if (hc.status != PRIM_STS_OK) {
                EXPECT_EQ(word, c.words.data()) << hc.name;
                EXPECT_EQ(unread, 32);
                EXPECT_EQ(got, before);
                EXPECT_EQ(last, -7);
                continue;
            }
            EXPECT_EQ(last, hc.last) << hc.name;
            EXPECT_EQ(word, c.words.data() + c.endWord) << hc.name;
            EXPECT_EQ(unread, c.endUnread) << hc.name;
            EXPECT_EQ(got[hc.position], hc.value) << hc.name << " " << d.name;
        }
    }
}

// A random non-intra or intra block coded after `leading` random bits.
Coded randomCodedBlock(std::mt19937& rng, bool intra, int leading, int32_t* predictor) {
    const Block levels = randomLevels(rng, intra);
    return code(leading, rng, [&](uint32_t** word, int32_t* freeBits) {
        if (intra) {
            Block b = levels;
            // 0 to 255 is the DC range that belongs to a shift of 3, which the callers use when
            // they decode these blocks.
            b[0] = int16_t(rng() % 256);
            // The coder works on a copy, so the caller's predictor still holds the starting value
            // the decoder needs.
            int32_t pred = *predictor;
            kernPutIntraBlockMpeg2(word, freeBits, b.data(), &pred, kernDcSizeCodesLuma, 1,
                                   kernZigzagScan, kKernEobLengthB15, kKernEobCodeB15,
                                   nonZeroFrom(b, 1));
        } else {
            kernPutInterBlockMpeg2(word, freeBits, levels.data(), kernZigzagScan, kKernEobLengthB14,
                                   kKernEobCodeB14, nonZeroFrom(levels, 0));
        }
    });
}

// Everything a decoder call can change, gathered so that the default comparison covers two builds
// at once.
struct DecodeResult {
    PrimStatus status;
    const uint32_t* word;
    int32_t unread;
    int32_t last;
    int16_t predictor;
    Block block;
    bool operator==(const DecodeResult&) const = default;
};

// Decodes from a heap copy of exactly `words` words, so a read past the end is
// an AddressSanitizer error. word and end are reported relative to the copy.
DecodeResult decodeCopy(const DecoderBuilds& d, const Tables& t, bool intra, const Coded& c,
                        size_t words) {
    std::unique_ptr<uint32_t[]> buf(new uint32_t[words]);
    std::copy(c.words.begin(), c.words.begin() + long(words), buf.get());
    DecodeResult r{};
    r.word = buf.get();
    // The starting values of last, predictor and block are marks the truncation test looks for
    // after a failure.
    r.unread = c.startUnread;
    r.last = -5;
    r.predictor = 100;
    r.block.fill(-9);
    const uint32_t* word = r.word;
    r.status = intra ? d.intra(&word, &r.unread, buf.get() + words, t.luma, t.b15, kernZigzagScan,
                               8, nullptr, &r.predictor, 3, r.block.data(), &r.last)
                     : d.inter(&word, &r.unread, buf.get() + words, t.b14, t.b14, kernZigzagScan, 8,
                               nullptr, r.block.data(), &r.last);
    // Each call has its own buffer, so addresses could not be compared between two results. The
    // pointer field carries a number of words instead and must not be dereferenced.
    r.word = reinterpret_cast<const uint32_t*>(word - buf.get()); // offset in words
    return r;
}

TEST_F(SimdQuant, EveryTruncationFailsWithNothingWrittenAndWholeStreamsReadNoFurther) {
    std::mt19937 rng(17);
    for (int round = 0; round < 300; ++round) {
        const bool intra = round % 2;
        int32_t predictor = 100;
        const Coded c = randomCodedBlock(rng, intra, round % 32, &predictor);
        for (const DecoderBuilds& d : kDecoders) {
            // Tries every shorter length, down to no words at all. The block needs its last word,
            // so each of them has to be refused.
            for (size_t words = 0; words < c.usedWords(); ++words) {
                const DecodeResult r = decodeCopy(d, t, intra, c, words);
                ASSERT_EQ(r.status, PRIM_STS_BAD_CODE) << d.name << " round " << round;
                EXPECT_EQ(r.word, nullptr); // offset 0: the position is unchanged
                EXPECT_EQ(r.unread, c.startUnread);
                EXPECT_EQ(r.last, -5);
                EXPECT_EQ(r.predictor, 100);
                EXPECT_TRUE(
                    std::all_of(r.block.begin(), r.block.end(), [](int16_t v) { return v == -9; }));
            }
            // With exactly the words in use the block must decode, so a decoder may not insist on
            // a spare word after the end.
            const DecodeResult whole = decodeCopy(d, t, intra, c, c.usedWords());
            ASSERT_EQ(whole.status, PRIM_STS_OK) << d.name << " round " << round;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(whole.word), c.endWord);
            EXPECT_EQ(whole.unread, c.endUnread);
        }
    }
}

TEST_F(SimdQuant, RandomWordsNeverReadPastTheEndAndBothBuildsAgree) {
    std::mt19937 rng(18);
    int decoded = 0;
    for (int round = 0; round < 20000; ++round) {
        Coded c;
        c.words.resize(1 + rng() % 12);
        for (uint32_t& w : c.words)
            w = rng() & (rng() | rng()); // leaning to zero bits, so some streams decode
        // Any cursor position from 1 to 32 unread bits may occur, so codes start at different
        // places in a word.
        c.startUnread = 1 + int32_t(rng() % 32);
        const bool intra = round % 2;
        const DecodeResult g = decodeCopy(kDecoders[0], t, intra, c, c.words.size());
        const DecodeResult s = decodeCopy(kDecoders[1], t, intra, c, c.words.size());
        ASSERT_EQ(g, s) << "round " << round;
        if (g.status == PRIM_STS_OK) {
            ++decoded;
            const uintptr_t endWord = reinterpret_cast<uintptr_t>(g.word);
            // After a success the cursor is inside the words, or directly behind them with no bit
            // of a further word consumed.
            EXPECT_TRUE(endWord < c.words.size() || (endWord == c.words.size() && g.unread == 32));
        } else {
            EXPECT_EQ(g.status, PRIM_STS_BAD_CODE);
        }
    }
    // Without a single success the loop would have compared refusals only.
    EXPECT_GT(decoded, 0);
}

TEST_F(SimdQuant, DecodeTableBuildersReportNullPointersAndRefusedMemory) {
    PrimVlcDecodeTable* table = nullptr;
    EXPECT_EQ(primBuildCoefDecodeTable(nullptr, &table), PRIM_STS_NULL_PTR);
    EXPECT_EQ(primBuildCoefDecodeTable(primDctCoefCodesB14.data(), nullptr), PRIM_STS_NULL_PTR);
    EXPECT_EQ(primBuildDcSizeDecodeTable(nullptr, &table), PRIM_STS_NULL_PTR);
    EXPECT_EQ(primBuildDcSizeDecodeTable(kernDcSizeCodesLuma, nullptr), PRIM_STS_NULL_PTR);
    EXPECT_EQ(primFreeDecodeTable(nullptr), PRIM_STS_NULL_PTR);
    EXPECT_EQ(primFreeDecodeTable(&table), PRIM_STS_OK);
    // The coefficient builder allocates twice (codes, then the table).
    for (int refused = 0; refused < 2; ++refused) {
        // Request 0 is the first allocation and 1 the second. When the second is refused, the
        // first block must have been released, hence the count of releases equals the index.
        PrimHeapRecorder heap;
        heap.failRequest(refused);
        EXPECT_EQ(primBuildCoefDecodeTable(primDctCoefCodesB14.data(), &table), PRIM_STS_NO_MEMORY);
        EXPECT_EQ(table, nullptr);
        EXPECT_EQ(heap.releases.size(), size_t(refused)); // nothing leaks
    }
    PrimHeapRecorder heap;
    heap.failAll(true);
    EXPECT_EQ(primBuildDcSizeDecodeTable(kernDcSizeCodesChroma, &table), PRIM_STS_NO_MEMORY);
    EXPECT_EQ(table, nullptr);
}

// ---------------------------------------------------------------------------
// Harness slots: every processor build against its generic build.

void checkInverse(harness::Check<PrimDequantBlockFn>& c) {
    for (int q : {1, 2, 3, 31, 62, 127}) {
        for (harness::Pattern pattern : harness::kPatterns) {
            for (bool withMatrix : {true, false}) {
                harness::Guarded<uint16_t> w(64);
                // The upper limit keeps q times the weight within 15 bits. The largest q here
                // still allows the full range: 32767 / 127 is 258, so the limit is 255.
                harness::fill(c.rng(), w.data(), 64, uint16_t(1),
                              uint16_t(32767 / q > 255 ? 255 : 32767 / q), pattern);
                // The build works on an array with a different offset from the reference, which
                // brings in unaligned access as well.
                harness::Guarded<int16_t> want(64), got(64, 2);
                harness::fill(c.rng(), want.data(), 64, int16_t(-2048), int16_t(2047), pattern);
                std::memcpy(got.data(), want.data(), 128);
                Block before;
                std::memcpy(before.data(), want.data(), 128);
                c.ref()(want.data(), q, withMatrix ? w.data() : nullptr, 0);
                c.build()(got.data(), q, withMatrix ? w.data() : nullptr, 0);
                const std::string size = "8x8_q" + std::to_string(q);
                c.expect(std::memcmp(want.data(), got.data(), 128) == 0, size, "blocks differ");
                c.expect(got.guardsIntact(), size, "guard band overwritten");
            }
        }
    }
}

// Makes one slot per row of kInverse, so a new member is covered without a slot of its own. The
// table stands earlier in the same file and is therefore initialised before this constructor runs.
struct InverseSlots {
    std::vector<std::unique_ptr<harness::Slot<PrimDequantBlockFn>>> slots;
    InverseSlots() {
        for (const InverseMember& m : kInverse)
            slots.push_back(std::make_unique<harness::Slot<PrimDequantBlockFn>>(
                m.name, m.generic,
                std::vector<harness::Candidate<PrimDequantBlockFn>>{
                    {"mmx", harness::Isa::Mmx, -1, m.mmx}},
                checkInverse));
    }
} inverseSlots;

// Shared check of the forward quantisers. call() hides their different signatures: it runs the
// function and returns a count, a flag or 0, whichever the member has.
template <typename Fn, typename Call>
void checkForward(harness::Check<Fn>& c, int maxDifference, int qLow, int qHigh, Call call) {
    for (int q = qLow; q <= qHigh; ++q) {
        for (harness::Pattern pattern : harness::kPatterns) {
            for (size_t misalign : {size_t(0), size_t(2)}) {
                // The floats are shifted by twice the offset of the block, 4 bytes for 2, so that
                // each float stays aligned to its own size.
                harness::Guarded<float> recip(64, misalign * 2);
                harness::fill(c.rng(), recip.data(), 64, 1.0f / 255.0f, 1.0f, pattern);
                harness::Guarded<int16_t> want(64), got(64, misalign);
                // Random input stays within 2047, while the other patterns go to the edges of the
                // 16-bit range.
                const int16_t bound = pattern == harness::Pattern::Random ? 2047 : 32767;
                harness::fill(c.rng(), want.data(), 64, int16_t(-bound), bound, pattern);
                std::memcpy(got.data(), want.data(), 128);
                const int32_t rw = call(c.ref(), want.data(), q, recip.data());
                const int32_t rg = call(c.build(), got.data(), q, recip.data());
                const std::string size = "8x8_q" + std::to_string(q);
                bool close = true;
                for (int i = 0; i < 64; ++i)
                    close = close && std::abs(want[i] - got[i]) <= maxDifference;
                c.expect(close, size, "levels differ by more than allowed");
                c.expect(got.guardsIntact(), size, "guard band overwritten");
                // Members without tolerance must also return the same value. With a tolerance, a
                // level may be 0 in one build and 1 in the other, so the flags may rightly differ.
                if (maxDifference == 0) {
                    c.expectEqual(size, rw, rg);
                } else {
                    // The flag follows the build's own levels.
                    bool any = false;
                    for (int i = 0; i < 64; ++i)
                        any = any || got[i] != 0;
                    // 0 is accepted because members without a flag give it whatever their levels
                    // are. The test of the float quantisers above checks the exact flag.
                    c.expect(rg == 0 || (rg == 1 && any), size, "flag does not match the levels");
                }
            }
        }
    }
}

harness::Slot<PrimQuantCountFn>
    recipCountSlot("primQuantRecipCount", primQuantRecipCount_Generic,
                   {{"sse2", harness::Isa::Sse2, -1, primQuantRecipCount_Sse2}},
                   [](harness::Check<PrimQuantCountFn>& c) {
                       // Covers the whole index range of the table, including q = 0, with no
                       // tolerance. The count is returned so that checkForward compares it.
                       checkForward(c, 0, 0, 63,
                                    [](PrimQuantCountFn* f, int16_t* b, int q, const float*) {
                                        int32_t count = -1;
                                        f(b, q, &count);
                                        return count;
                                    });
                   });

harness::Slot<PrimQuantFlatFn> flatAcSlot("primQuantFlatAc", primQuantFlatAc_Generic,
                                          {{"sse2", harness::Isa::Sse2, -1, primQuantFlatAc_Sse2}},
                                          [](harness::Check<PrimQuantFlatFn>& c) {
                                              // q starts at 1, as the step 1 / (2q) does not exist
                                              // for 0.
                                              checkForward(c, 0, 1, 62,
                                                           [](PrimQuantFlatFn* f, int16_t* b, int q,
                                                              const float*) {
                                                               f(b, q);
                                                               return 0;
                                                           });
                                          });
harness::Slot<PrimQuantFlatFn>
    flatSlot("primQuantFlat", primQuantFlat_Generic,
             {{"sse2", harness::Isa::Sse2, -1, primQuantFlat_Sse2}},
             [](harness::Check<PrimQuantFlatFn>& c) {
                 checkForward(c, 0, 1, 62, [](PrimQuantFlatFn* f, int16_t* b, int q, const float*) {
                     f(b, q);
                     return 0;
                 });
             });

// The processor builds use the reciprocal estimate of q: levels within one.
void checkFloat(harness::Check<PrimQuantFloatFn>& c) {
    // The first 1 is the tolerated difference, the second the lowest q.
    checkForward(c, 1, 1, 62, [](PrimQuantFloatFn* f, int16_t* b, int q, const float* r) {
        f(b, q, r);
        return 0;
    });
}
harness::Slot<PrimQuantFloatFn>
    floatX32Slot("primQuantBlock", primQuantBlock_Generic,
                 {{"sse2", harness::Isa::Sse2, -1, primQuantBlock_Sse2}}, checkFloat);
harness::Slot<PrimQuantFloatFn>
    floatX16Slot("primQuantFloatX16Halved", primQuantFloatX16Halved_Generic,
                 {{"sse2", harness::Isa::Sse2, -1, primQuantFloatX16Halved_Sse2}}, checkFloat);
harness::Slot<PrimQuantFloatFn>
    floatX8Slot("primQuantFloatX8", primQuantFloatX8_Generic,
                {{"sse2", harness::Isa::Sse2, -1, primQuantFloatX8_Sse2}}, checkFloat);
harness::Slot<PrimQuantFloatFlagFn>
    floatFlagSlot("primQuantFloatX16Flag", primQuantFloatX16Flag_Generic,
                  {{"sse2", harness::Isa::Sse2, -1, primQuantFloatX16Flag_Sse2}},
                  [](harness::Check<PrimQuantFloatFlagFn>& c) {
                      // This member returns a real flag, so it cannot share checkFloat, whose
                      // function type has no result to pass on.
                      checkForward(c, 1, 1, 62,
                                   [](PrimQuantFloatFlagFn* f, int16_t* b, int q, const float* r) {
                                       return f(b, q, r);
                                   });
                  });

// The decoders on coded blocks, their truncations and random words.
const Tables& harnessTables() {
    // Built once, on first use, and kept until the process ends. The slots run without the fixture
    // and so cannot count on its tables.
    static const Tables tables = [] {
        Tables x;
        primBuildCoefDecodeTable(primDctCoefCodesB14.data(), &x.b14);
        primBuildCoefDecodeTable(primDctCoefCodesB15.data(), &x.b15);
        primBuildDcSizeDecodeTable(kernDcSizeCodesLuma, &x.luma);
        primBuildDcSizeDecodeTable(kernDcSizeCodesChroma, &x.chroma);
        return x;
    }();
    return tables;
}

// Feeds the same words to the reference and the build, mixing whole blocks, shortened ones and
// random words. Status, block, last position and cursor have to agree, also when both refuse the
// stream.
template <typename Fn, typename Call>
void checkDecoder(harness::Check<Fn>& c, bool intra, Call call) {
    kernAcquireRunLevelTables();
    // The block makers above take a standard generator, so one is seeded from the harness and the
    // run depends on the harness seed alone.
    std::mt19937 rng(uint32_t(c.rng().next()));
    for (int round = 0; round < 400; ++round) {
        int32_t predictor = 0;
        Coded coded = randomCodedBlock(rng, intra, round % 32, &predictor);
        // Every fourth round keeps the length and the start position of the coded block but
        // replaces its words. Combining two random words leaves about a quarter of the bits set.
        if (round % 4 == 3)
            for (uint32_t& w : coded.words)
                w = c.rng().u32() & c.rng().u32();
        // Every fifth round hides the second half of the words from the decoders. A block of one
        // word is left with none.
        const size_t words = round % 5 == 4 ? coded.words.size() / 2 : coded.words.size();
        const std::string size = "8x8_" + std::string(round % 4 == 3 ? "random" : "coded");
        harness::Guarded<int16_t> want(64), got(64, 2);
        harness::Guarded<uint16_t> w(64);
        harness::fill(c.rng(), w.data(), 64, uint16_t(1), uint16_t(255));
        const int q = int(c.rng().range(1, 62));
        const uint16_t* matrix = round % 2 ? w.data() : nullptr;
        int32_t lw = -1, lg = -1;
        int32_t uw = coded.startUnread, ug = coded.startUnread;
        const uint32_t* pw = coded.words.data();
        const uint32_t* pg = coded.words.data();
        const uint32_t* end = coded.words.data() + words;
        const PrimStatus sw = call(c.ref(), &pw, &uw, end, q, matrix, want.data(), &lw);
        const PrimStatus sg = call(c.build(), &pg, &ug, end, q, matrix, got.data(), &lg);
        c.expectEqual(size, sw, sg);
        c.expect(std::memcmp(want.data(), got.data(), 128) == 0, size, "blocks differ");
        c.expect(got.guardsIntact(), size, "guard band overwritten");
        c.expectEqual(size, lw, lg);
        c.expect(pw == pg && uw == ug, size, "positions differ");
    }
    kernReleaseRunLevelTables();
}

harness::Slot<PrimDecodeBlockMpeg2Fn> decodeSlot(
    "primDecodeBlockMpeg2", primDecodeBlockMpeg2_Generic,
    {{"sse2", harness::Isa::Sse2, -1, primDecodeBlockMpeg2_Sse2}},
    [](harness::Check<PrimDecodeBlockMpeg2Fn>& c) {
        // The B14 table and the zigzag scan have to match what randomCodedBlock uses for non-intra
        // blocks.
        checkDecoder(c, false,
                     [](PrimDecodeBlockMpeg2Fn* f, const uint32_t** p, int32_t* u,
                        const uint32_t* e, int q, const uint16_t* m, int16_t* b, int32_t* l) {
                         const Tables& t = harnessTables();
                         return f(p, u, e, t.b14, t.b14, kernZigzagScan, q, m, b, l);
                     });
    });

harness::Slot<PrimDecodeIntraBlockMpeg2Fn> decodeIntraSlot(
    "primDecodeIntraBlockMpeg2", primDecodeIntraBlockMpeg2_Generic,
    {{"sse2", harness::Isa::Sse2, -1, primDecodeIntraBlockMpeg2_Sse2}},
    [](harness::Check<PrimDecodeIntraBlockMpeg2Fn>& c) {
        checkDecoder(c, true,
                     [](PrimDecodeIntraBlockMpeg2Fn* f, const uint32_t** p, int32_t* u,
                        const uint32_t* e, int q, const uint16_t* m, int16_t* b, int32_t* l) {
                         const Tables& t = harnessTables();
                         // The predictor starts at 0, as in checkDecoder, and is dropped after the
                         // call, so this slot does not compare it. The B15 table, the luma sizes
                         // and the shift of 3 match how randomCodedBlock codes intra blocks.
                         int16_t predictor = 0;
                         return f(p, u, e, t.luma, t.b15, kernZigzagScan, q, m, &predictor, 3, b,
                                  l);
                     });
    });

} // namespace
