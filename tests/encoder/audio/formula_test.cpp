// The coder's arithmetic against the formulas of ISO/IEC 11172-3: analysis filter bank,
// scale factors, scale-factor selection, quantisation and the allocation budget.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "encoder/audio/audio_coder.h"

namespace tarvik::test {
namespace {

TEST(AudioLayer2Formula, TablesHoldThePrintedValues) {
    EXPECT_EQ(kAudioAnalysisWindow[0], 0.0);
    EXPECT_EQ(kAudioAnalysisWindow[1], -0.000000477);
    EXPECT_EQ(kAudioAnalysisWindow[256], 0.035780907);
    EXPECT_EQ(kAudioAnalysisWindow[511], 0.000000477);
    for (int32_t i = 0; i < 63; ++i) {
        const double exact = std::pow(2.0, 1.0 - i / 3.0);
        EXPECT_NEAR(kAudioScaleFactors[i] / exact, 1.0, 4e-9) << i;
    }
    EXPECT_EQ(kAudioScaleFactors[1], 1.5874010519682);
}

// The analysis formula evaluated directly in long double: X holds the 512 latest input
// samples, newest first; the matrix is the cosine rounded to nine decimals.
TEST(AudioLayer2Formula, FilterBankMatchesTheAnalysisFormula) {
    AudioFilterBank bank;
    AudioBuildFilterMatrix(bank);
    const long double pi = 3.141592653589793238462643383279502884L;
    long double m[32][64];
    for (int k = 0; k < 32; ++k) {
        for (int i = 0; i < 64; ++i) {
            m[k][i] = std::roundl(1e9L * std::cos((2 * k + 1) * (16 - i) * pi / 64)) / 1e9L;
            ASSERT_NEAR(static_cast<double>(m[k][i]), bank.matrix[k][i], 1e-15) << k << "," << i;
        }
    }
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> dist(-32768, 32767);
    const int steps = 40; // more than one pass round the 512-value ring
    std::vector<int16_t> input(32 * steps);
    for (size_t n = 0; n < input.size(); ++n) {
        input[n] = n % 97 < 3 ? int16_t{-32768} : static_cast<int16_t>(dist(rng));
    }
    for (const int channel : {0, 1}) {
        AudioFilterBank run;
        AudioBuildFilterMatrix(run);
        for (int t = 0; t < steps; ++t) {
            double out[32];
            AudioFilterStep(run, channel, &input[32 * t], out);
            const int newest = 32 * t + 31;
            long double y[64] = {};
            for (int i = 0; i < 512; ++i) {
                const int n = newest - i;
                const long double x = n >= 0 ? input[n] / 32768.0L : 0.0L;
                y[i % 64] += kAudioAnalysisWindow[i] * x;
            }
            for (int k = 0; k < 32; ++k) {
                long double s = 0.0L;
                for (int i = 0; i < 64; ++i) {
                    s += m[k][i] * y[i];
                }
                ASSERT_NEAR(out[k], static_cast<double>(s), 1e-9) << "step " << t << " band " << k;
            }
        }
    }
}

TEST(AudioLayer2Formula, ScaleFactorIndexIsTheSmallestMultipleNotBelowTheMagnitude) {
    EXPECT_EQ(AudioScaleFactorIndex(2.0), 0);
    EXPECT_EQ(AudioScaleFactorIndex(std::nextafter(1.5874010519682, 3.0)), 0);
    EXPECT_EQ(AudioScaleFactorIndex(1.5874010519682), 1);
    EXPECT_EQ(AudioScaleFactorIndex(2.5), 0); // above the table
    EXPECT_EQ(AudioScaleFactorIndex(0.0), 62);
    for (int32_t i = 1; i < 63; ++i) {
        EXPECT_EQ(AudioScaleFactorIndex(kAudioScaleFactors[i]), i);
        EXPECT_EQ(AudioScaleFactorIndex(std::nextafter(kAudioScaleFactors[i], 3.0)), i - 1);
    }
}

// Table C.4 by case: the differences sf0 - sf1 and sf1 - sf2, the SCFSI sent and the indexes
// the parts are then coded with.
TEST(AudioLayer2Formula, ScaleFactorSelectionFollowsEveryTransmissionPattern) {
    struct Case {
        int32_t pattern;
        int32_t sf[3];
        int32_t scfsi;
        int32_t coded[3];
    };
    const Case cases[] = {
        {0x123, {10, 20, 30}, 0, {10, 20, 30}}, // both differences -3 or less
        {0x122, {10, 20, 21}, 3, {10, 20, 20}}, // second difference -1
        {0x122, {10, 20, 20}, 3, {10, 20, 20}}, // second difference 0
        {0x133, {10, 20, 18}, 3, {10, 18, 18}}, // second difference 2
        {0x113, {19, 20, 30}, 1, {19, 19, 30}}, // first -1, second -10
        {0x111, {19, 20, 21}, 2, {19, 19, 19}},
        {0x111, {20, 20, 20}, 2, {20, 20, 20}},
        {0x222, {22, 20, 21}, 2, {20, 20, 20}},
        {0x333, {20, 20, 19}, 2, {19, 19, 19}},
        {0x333, {22, 20, 19}, 2, {19, 19, 19}},
        {0x444, {19, 20, 18}, 2, {18, 18, 18}},
        {0x444, {18, 20, 19}, 2, {18, 18, 18}},
        {0x123, {30, 20, 10}, 0, {30, 20, 10}}, // both 3 or more
        {0x123, {22, 20, 10}, 0, {22, 20, 10}}, // first 2, second 10
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pattern << std::dec << " " << c.sf[0]
                                        << "," << c.sf[1] << "," << c.sf[2]);
        EXPECT_EQ(AudioTransmissionPattern(c.sf[0] - c.sf[1], c.sf[1] - c.sf[2]), c.pattern);
        int32_t sf[3] = {c.sf[0], c.sf[1], c.sf[2]};
        EXPECT_EQ(AudioSelectScfsi(sf), c.scfsi);
        EXPECT_EQ(std::vector<int32_t>(sf, sf + 3), std::vector<int32_t>(c.coded, c.coded + 3));
    }
    // Over every pair of differences: what is sent matches the SCFSI, and no part is coded
    // with a smaller scale factor (a larger index) than its own.
    for (int32_t d1 = -6; d1 <= 6; ++d1) {
        for (int32_t d2 = -6; d2 <= 6; ++d2) {
            const int32_t own[3] = {30, 30 - d1, 30 - d1 - d2};
            int32_t sf[3] = {own[0], own[1], own[2]};
            const int32_t scfsi = AudioSelectScfsi(sf);
            const std::set<int32_t> distinct(sf, sf + 3);
            EXPECT_EQ(static_cast<int32_t>(distinct.size()) <= kAudioScaleFactorsSent[scfsi], true)
                << d1 << "," << d2;
            if (scfsi == 1) {
                EXPECT_EQ(sf[0], sf[1]);
            } else if (scfsi == 2) {
                EXPECT_TRUE(sf[0] == sf[1] && sf[1] == sf[2]);
            } else if (scfsi == 3) {
                EXPECT_EQ(sf[1], sf[2]);
            }
            for (int32_t part = 0; part < 3; ++part) {
                EXPECT_LE(sf[part], own[part]) << d1 << "," << d2;
            }
        }
    }
}

// The standard's quantiser: the n most significant bits of A x + B in two's complement, the
// first of them inverted, that is floor((A x + B) 2^(n-1)) + 2^(n-1).
TEST(AudioLayer2Formula, QuantiserCodesOfEveryClass) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int32_t cls = 0; cls < kAudioClasses; ++cls) {
        SCOPED_TRACE(cls);
        const AudioAllocEntry* entry = nullptr;
        for (const AudioAllocTable* t : {&kAudioAllocTableA, &kAudioAllocTableC}) {
            for (int32_t sb = 0; sb < 32 && entry == nullptr; ++sb) {
                for (int32_t k = 1; k < 16; ++k) {
                    if (t->rows[sb][k].steps != 0 && t->rows[sb][k].cls == cls) {
                        entry = &t->rows[sb][k];
                        break;
                    }
                }
            }
        }
        ASSERT_NE(entry, nullptr);
        int32_t n = 1;
        while ((1 << n) < entry->steps) {
            ++n;
        }
        const double half = std::ldexp(1.0, n - 1);
        const int32_t scale = 20;
        const double sf = kAudioScaleFactors[scale];
        for (int trial = 0; trial < 2000; ++trial) {
            const double x = unit(rng);
            const double q = kAudioQuantA[cls] * x + kAudioQuantB[cls];
            const uint32_t expected = static_cast<uint32_t>(std::floor(q * half) + half);
            ASSERT_EQ(AudioQuantiseSample(x * sf, scale, *entry), expected) << x;
            ASSERT_LT(expected, static_cast<uint32_t>(entry->steps));
        }
        // Zero lands on the middle step; the ends on the outer steps.
        EXPECT_EQ(AudioQuantiseSample(0.0, scale, *entry), static_cast<uint32_t>(entry->steps / 2));
        EXPECT_EQ(AudioQuantiseSample(-sf, scale, *entry), 0u);
        EXPECT_EQ(AudioQuantiseSample(std::nextafter(sf, 0.0), scale, *entry),
                  static_cast<uint32_t>(entry->steps - 1));
        // A sample equal to (or, above 2.0, past) its scale factor keeps to the top step.
        EXPECT_EQ(AudioQuantiseSample(sf, scale, *entry), static_cast<uint32_t>(entry->steps - 1));
        EXPECT_EQ(AudioQuantiseSample(2.4, 0, *entry), static_cast<uint32_t>(entry->steps - 1));
        EXPECT_EQ(AudioQuantiseSample(-2.4, 0, *entry), 0u);
    }
}

// The bits the allocation spends, counted from the allocation it returns, plus the stuffing
// it reports fill the frame exactly, for any ratios, selections and frame sizes.
TEST(AudioLayer2Formula, AllocationSpendsExactlyTheFrame) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> smr(-40.0, 60.0);
    std::uniform_int_distribution<int32_t> scfsi(0, 3);
    struct Budget {
        const AudioAllocTable* table;
        int32_t sblimit;
        int32_t frameBits;
    };
    const Budget budgets[] = {
        {&kAudioAllocTableB, 30, 731 * 8},  {&kAudioAllocTableB, 30, 732 * 8},
        {&kAudioAllocTableA, 27, 672 * 8},  {&kAudioAllocTableB, 30, 1008 * 8},
        {&kAudioAllocTableC, 8, 144 * 8},   {&kAudioAllocTableD, 12, 288 * 8},
        {&kAudioAllocTableB, 30, 40 * 8},   // not even one step fits after the side fields
        {&kAudioAllocTableA, 27, 3000 * 8}, // every pair reaches its last step
    };
    for (const Budget& b : budgets) {
        for (int trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE(testing::Message() << b.sblimit << "/" << b.frameBits << "/" << trial);
            auto coder = std::make_unique<AudioCoder>();
            coder->table = b.table;
            coder->sblimit = b.sblimit;
            for (int32_t ch = 0; ch < 2; ++ch) {
                for (int32_t sb = 0; sb < 32; ++sb) {
                    coder->smr[ch][sb] = trial == 0 ? 0.0 : smr(rng);
                    coder->scfsi[ch][sb] = scfsi(rng);
                }
            }
            const int32_t stuffing = AudioBitAllocationStage(*coder, b.frameBits);
            EXPECT_GE(stuffing, 0);
            int32_t spent = 32;
            bool anyOpenStepFits = false;
            for (int32_t sb = 0; sb < b.sblimit; ++sb) {
                const int32_t nbal = b.table->rows[sb][0].bits;
                for (int32_t ch = 0; ch < 2; ++ch) {
                    spent += nbal;
                    const int32_t a = coder->bitAlloc[ch][sb];
                    if (a == 0) {
                        anyOpenStepFits |=
                            60 + 2 + 6 * kAudioScaleFactorsSent[coder->scfsi[ch][sb]] <= stuffing;
                        continue;
                    }
                    const AudioAllocEntry& e = b.table->rows[sb][a];
                    spent += 2 + 6 * kAudioScaleFactorsSent[coder->scfsi[ch][sb]];
                    spent += (e.group == 3 ? 36 : 12) * e.bits;
                }
            }
            EXPECT_LE(spent, b.frameBits);
            EXPECT_EQ(spent + stuffing, b.frameBits);
            EXPECT_FALSE(anyOpenStepFits);
        }
    }
}

} // namespace
} // namespace tarvik::test
