// Psychoacoustic model 2: its structural facts (partitions, spreading, threshold in quiet),
// its behaviour on tones, noise and silence, and the encoder with it against ffmpeg's strict
// decoder and against twolame's model 2 at the same bit rate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "encoder/audio/psy_model2.h"
#include "kernels/kern_dispatch.h"
#include "kernels/psy_fft.h"
#include "tests/encoder/audio/audio_rig.h"
#include "tests/support/ffmpeg_audio_decode.h"
#include "tests/support/temp_files.h"

namespace tarvik::test {
namespace {

// Table tests build a state with InitState and compare it with fixed numbers or with a formula
// worked out again in the test. Behaviour tests make PCM, pass it frame by frame through RunModel,
// and read the state and ratios left by the last frame. Encoder tests send PCM through
// EncodeWithModel and Decode, and AlignedSnr then measures the decoded result against the input.
// Signals come from fixed seeds and formulas, so a failure repeats exactly. A model or encoder is
// made anew for each run, so no test depends on another's history.
std::unique_ptr<PsyModel2State> InitState(int32_t rate) {
    auto s = std::make_unique<PsyModel2State>();
    PsyModel2Init(*s, rate);
    return s;
}

TEST(PsyModel2Tables, PartitionsAtEachRate) {
    struct Row {
        int32_t rate;
        int32_t partitions;
        int32_t singleLines; // leading partitions of one line each
    };
    for (const Row& r : {Row{32000, 59, 0}, Row{44100, 63, 15}, Row{48000, 63, 16}}) {
        SCOPED_TRACE(r.rate);
        const auto s = InitState(r.rate);
        EXPECT_EQ(s->partitions, r.partitions);
        int32_t total = 0;
        // The loop runs over the whole array, not just the partitions in use, so the unused tail
        // is shown to hold zeros and the total still has to come to kPsyLines.
        for (int32_t p = 0; p < kPsyPartitions; ++p) {
            total += s->linesPerPartition[p];
            if (p >= s->partitions) {
                EXPECT_EQ(s->linesPerPartition[p], 0);
                EXPECT_EQ(s->spreadNorm[p], 0.0);
            }
        }
        EXPECT_EQ(total, kPsyLines);
        for (int32_t p = 0; p < r.singleLines; ++p) {
            EXPECT_EQ(s->linesPerPartition[p], 1) << "partition " << p;
            EXPECT_EQ(s->partitionOfLine[p], p);
        }
        // The run of single lines must end exactly here. At 32000 Hz the run is empty, so this
        // looks at partition 0, which holds two lines.
        EXPECT_GT(s->linesPerPartition[r.singleLines], 1);
        for (int32_t k = 1; k < kPsyLines; ++k) {
            // A step of 0 or 1 means the partitions are contiguous and in rising order: none is
            // skipped and no line returns to an earlier one.
            const int32_t step = s->partitionOfLine[k] - s->partitionOfLine[k - 1];
            ASSERT_TRUE(step == 0 || step == 1) << "line " << k;
        }
    }
    const auto s44 = InitState(44100);
    EXPECT_EQ(s44->linesPerPartition[60], 36);
    EXPECT_EQ(s44->linesPerPartition[61], 73);
    EXPECT_EQ(s44->linesPerPartition[62], 66);
    EXPECT_EQ(InitState(32000)->linesPerPartition[0], 2);
}

// Recomputes each entry in long double, so that rounding in the expected value stays well below
// the 1e-12 relative tolerance.
TEST(PsyModel2Tables, SpreadingFollowsTheFormula) {
    for (int32_t rate : {32000, 44100, 48000}) {
        const auto s = InitState(rate);
        for (int32_t i = 0; i < s->partitions; ++i) {
            long double norm = 0;
            for (int32_t j = 0; j < s->partitions; ++j) {
                // The sign matters: the distance is positive when partition i lies above partition
                // j, and the curve is not symmetric. Swapping i and j would test the transposed
                // table.
                const long double tempx =
                    ((long double)s->partitionCentre[i] - s->partitionCentre[j]) * 1.05L;
                long double x = 0;
                if (tempx >= 0.5L && tempx <= 2.5L) {
                    // A dip that is 0 at both ends of its range and deepest in the middle: tempx =
                    // 1.5 gives 8 * (1 - 2) = -8 dB.
                    x = 8 * ((tempx - 0.5L) * (tempx - 0.5L) - 2 * (tempx - 0.5L));
                }
                const long double t = tempx + 0.474L;
                const long double tempy = 15.811389L + 7.5L * t - 17.5L * std::sqrt(1 + t * t);
                // 0.2302585093 is ln(10)/10, which turns decibels into a power ratio. At distance
                // 0, tempy comes to about 0 dB, so a partition spreads to itself with a factor of
                // about 1. At -100 dB or less the expected value is 0 and so is the tolerance, so
                // the table must hold an exact zero there.
                const long double want =
                    tempy <= -100 ? 0.0L : std::exp((x + tempy) * 0.2302585093L);
                ASSERT_LE(std::fabs(s->spreading[i][j] - want), 1e-12L * want)
                    << rate << " " << i << "," << j;
                // Sums the table's own entries rather than the expected ones, so the check below
                // is about the norm being the row sum, apart from any error in the entries.
                norm += s->spreading[i][j];
            }
            EXPECT_NEAR(s->spreadNorm[i], double(norm), 1e-12 * double(norm));
            // The floor of 24.5 holds up to a centre of 9; a centre of 12 gives 27.5.
            EXPECT_EQ(s->snrBound[i], std::max(s->partitionCentre[i] + 15.5, 24.5));
        }
    }
}

TEST(PsyModel2Tables, ThresholdInQuietTellingValues) {
    struct Row {
        int32_t rate;
        double first[3];
        int32_t minLine;
        double minValue;
        int32_t capLine;
    };
    const Row rows[] = {
        {32000, {10156347392.0, 33708348.0, 3987838.75}, 104, 4861.13, 480},
        {44100, {488357088.0, 5898447.0, 1131716.5}, 76, 4849.95, 464},
        {48000, {247592464.0, 3987838.75, 852584.69}, 68, 4849.95, 428},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rate);
        const double* t = PsyAbsoluteThreshold(r.rate);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(t[k], r.first[k]) << "line " << k;
        }
        int32_t minLine = 0;
        for (int32_t k = 1; k < kPsyLines; ++k) {
            // The strict comparison keeps the first line of a run of equal minima, which matters
            // because the table is piecewise constant.
            if (t[k] < t[minLine]) {
                minLine = k;
            }
        }
        EXPECT_EQ(minLine, r.minLine);
        // The expected minimum is written to two decimals, so half a unit of the last one is
        // allowed. The first three lines are compared exactly.
        EXPECT_NEAR(t[minLine], r.minValue, 0.005);
        for (int32_t k = r.capLine; k < kPsyLines; ++k) {
            ASSERT_EQ(t[k], kPsyThresholdCap) << "line " << k;
        }
        std::set<double> distinct(t, t + kPsyLines);
        EXPECT_LT(distinct.size(), 140u) << "piecewise constant";
    }
}

// Frames of one channel's PCM through a fresh model; the state after the last.
struct ModelRun {
    // The run owns its model, so references taken from State() hold only as long as the ModelRun
    // does.
    std::unique_ptr<PsyModel2> model = std::make_unique<PsyModel2>();
    double smr[kAudioSubbands] = {};
};

// The PCM must hold at least frames * kAudioFrameSamples values, as nothing here checks it. Each
// call overwrites smr, so only the last frame's ratios remain.
ModelRun RunModel(const std::vector<int16_t>& mono, int32_t rate, int32_t frames) {
    ModelRun run;
    run.model->Reset();
    for (int32_t f = 0; f < frames; ++f) {
        run.model->Analyse(0, mono.data() + f * kAudioFrameSamples, rate, run.smr);
    }
    return run;
}

std::vector<int16_t> Sine(int32_t rate, double hz, double amplitude, std::size_t n) {
    std::vector<int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * double(i) / rate)));
    }
    return out;
}

std::vector<int16_t> Noise(uint32_t seed, std::size_t n, int32_t amplitude) {
    std::vector<int16_t> out(n);
    for (int16_t& v : out) {
        seed = seed * 1664525u + 1013904223u;
        // Takes the high 16 bits, which vary better than the low ones in this kind of generator.
        // An amplitude of 8000 gives a remainder of 0..16000 and so values of -8000..8000. The
        // amplitude must not pass 32767.
        v = int16_t(int32_t(seed >> 16) % (2 * amplitude + 1) - amplitude);
    }
    return out;
}

// The tone, noise and silence tests repeat at both levels with the same expectations, so neither
// set of kernels may drift from the model's rules.
const KernCpuLevel kLevels[] = {KERN_LEVEL_SSE2, KERN_LEVEL_MMX};

TEST(PsyModel2Behaviour, SteadyToneIsPredictedAndNoiseIsNot) {
    for (KernCpuLevel level : kLevels) {
        KernLevelGuard guard(level);
        SCOPED_TRACE(level);
        const auto tone = RunModel(Sine(44100, 1000.0, 10000.0, 6 * 1152), 44100, 6);
        const PsyModel2State& t = tone.model->State();
        // Lines are 44100 / 1024 = 43.07 Hz apart.
        const int32_t p = t.partitionOfLine[23]; // 1000 Hz is line 23.2
        EXPECT_LT(t.normalisedUnpredictability[p], 0.05);
        // Tonal: the partition's SNR is its bound bc, so nb = ecb 10^(-bc/10) / (n rnorm).
        const double nb = t.spreadEnergy[p] * std::exp(t.snrBound[p] * -0.2302585093) /
                          (t.linesPerPartition[p] * t.spreadNorm[p]);
        EXPECT_NEAR(t.partitionThreshold[p], nb, 1e-9 * nb);
        // A subband is 22050 / 32 = 689 Hz wide, so 1000 Hz falls in subband 1.
        EXPECT_GT(tone.smr[1], 20.0) << "the tone's subband needs bits";

        const auto noise = RunModel(Noise(5, 6 * 1152, 8000), 44100, 6);
        const PsyModel2State& n = noise.model->State();
        int32_t atClamp = 0;
        for (int32_t i = 0; i < n.partitions; ++i) {
            atClamp += n.normalisedUnpredictability[i] >= 0.5;
        }
        // Noise is random, so some partitions may look predictable by chance; of 63 partitions, at
        // least 47 must reach the clamp.
        EXPECT_GE(atClamp, n.partitions * 3 / 4);
        // At the clamp the tonality index is 0: the SNR is 5.5 dB or the band's larger minimum.
        for (int32_t i = 0; i < n.partitions; ++i) {
            if (n.normalisedUnpredictability[i] >= 0.5) {
                // Solves the threshold formula used for the tone above for the SNR, undoing the
                // division by line count and norm.
                const double snr =
                    -10 * std::log10(n.partitionThreshold[i] * n.linesPerPartition[i] *
                                     n.spreadNorm[i] / n.spreadEnergy[i]);
                bool known = false;
                for (double want : {5.5, 7.0, 10.0, 15.0, 17.0, 20.0}) {
                    known = known || std::fabs(snr - want) < 1e-6;
                }
                EXPECT_TRUE(known) << "partition " << i << " SNR " << snr;
            }
        }
    }
}

TEST(PsyModel2Behaviour, SilenceSitsAtTheThresholdInQuiet) {
    for (KernCpuLevel level : kLevels) {
        KernLevelGuard guard(level);
        for (int32_t rate : {32000, 44100, 48000}) {
            SCOPED_TRACE(testing::Message() << level << " " << rate);
            const auto run = RunModel(std::vector<int16_t>(3 * 1152, 0), rate, 3);
            const PsyModel2State& s = run.model->State();
            const double* quiet = PsyAbsoluteThreshold(rate);
            // The two end lines are exactly zero, while the lines between them rest on the energy
            // floor.
            EXPECT_EQ(s.energy[0], 0.0);
            EXPECT_EQ(s.energy[512], 0.0);
            for (int32_t k = 0; k < kPsyLines; ++k) {
                if (k != 0 && k != 512) {
                    ASSERT_NEAR(s.energy[k], kPsyEnergyFloor, 1e-10) << k;
                }
                ASSERT_EQ(s.lineThreshold[k], quiet[k]) << k;
            }
            for (int32_t sb = 0; sb < kAudioSubbands; ++sb) {
                EXPECT_LT(run.smr[sb], -50.0) << sb;
            }
            // Lines 496..512 are capped: 16 floors (line 512 holds 0) over the sum of 17 caps.
            EXPECT_NEAR(run.smr[31], 10 * std::log10(16 * 0.0005 / (17 * kPsyThresholdCap)), 0.01);
        }
    }
}

// A burst of noise in the second frame seen by one block only: late in the frame only the
// second block holds it, early on the first block holds it near its window's peak and the
// second at its window's edge.
TEST(PsyModel2Behaviour, FrameRatioIsTheLargerBlocksRatio) {
    const std::vector<int16_t> burst = Noise(9, 250, 12000);
    for (bool late : {true, false}) {
        std::vector<int16_t> pcm(2 * 1152, 0);
        // The late burst starts at sample 2054, which is 902 samples into the second frame; the
        // early one starts at that frame's first sample. The first frame stays silent in both
        // cases.
        std::copy(burst.begin(), burst.end(), pcm.begin() + (late ? 2 * 1152 - 250 : 1152));
        const auto run = RunModel(pcm, 44100, 2);
        const PsyModel2State& s = run.model->State();
        int32_t fromSecond = 0;
        for (int32_t sb = 0; sb < kAudioSubbands; ++sb) {
            // Exact equality holds because the frame's ratio is one of the two block ratios,
            // picked and not recomputed.
            EXPECT_EQ(run.smr[sb], std::max(s.blockSmr[0][sb], s.blockSmr[1][sb]));
            fromSecond += s.blockSmr[1][sb] > s.blockSmr[0][sb];
        }
        if (late) {
            EXPECT_EQ(fromSecond, kAudioSubbands);
        } else {
            EXPECT_LT(fromSecond, kAudioSubbands / 2);
        }
    }
}

// ---- The encoder with the model ----

// 10 s stereo: a 1 kHz sine left; tones at 440 and 3000 Hz with bursts of noise right.
std::vector<int16_t> QualitySignal(int32_t rate) {
    const std::size_t n = std::size_t(rate) * 10;
    std::vector<int16_t> pcm(2 * n);
    uint32_t seed = 77;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        // The left peak is 12000 and the right at most 6000 + 3000 + 8000 = 17000, so neither
        // channel can overflow 16 bits.
        pcm[2 * i] = int16_t(std::lround(12000 * std::sin(2 * M_PI * 1000 * t)));
        double r = 6000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 3000 * t);
        seed = seed * 1664525u + 1013904223u;
        // Noise sounds in the second quarter of each second, from 0.25 s to 0.5 s. The seed moves
        // on at every sample, whether or not its noise is used.
        if ((i / (rate / 4)) % 4 == 1) {
            r += (double(seed >> 16) / 65535.0 - 0.5) * 16000;
        }
        pcm[2 * i + 1] = int16_t(std::lround(r));
    }
    return pcm;
}

// Returns no bytes if the encoder fails to start or refuses a push. The multiplexer is declared
// first so that it outlives the encoder that uses it.
std::vector<uint8_t> EncodeWithModel(const std::vector<int16_t>& pcm, int32_t rate) {
    RecordingMux mux;
    EncoderPtr encoder = MakeStartedEncoder(mux, rate);
    if (!encoder || !PushAll(*encoder, pcm, 4000)) {
        return {};
    }
    // The encoder holds back up to one full frame until more samples arrive, so without this call
    // the last frame would be missing from the bytes.
    encoder->Finish();
    return TakeCodedBytes(*encoder);
}

// SNR in dB over both channels from the third frame to the last but one, with decoded
// delayed by the filter banks' delay, taken as the best fit over 0..1151 on a short stretch.
double AlignedSnr(const std::vector<int16_t>& ref, const std::vector<int16_t>& dec) {
    const std::size_t frames = ref.size() / 2;
    const std::size_t first = 2 * 1152;
    // Ten frames are the least that leaves room for the search and the final measurement. Shorter
    // input gives -1e9, far below any real ratio.
    if (dec.size() / 2 < frames || frames < first + 8 * 1152) {
        return -1e9;
    }
    auto snr = [&](std::size_t delay, std::size_t last) {
        double signal = 0, noise = 0;
        for (std::size_t i = first; i < last; ++i) {
            for (int ch = 0; ch < 2; ++ch) {
                const double r = ref[2 * i + ch];
                const double d = dec[2 * (i + delay) + ch];
                signal += r * r;
                noise += (r - d) * (r - d);
            }
        }
        // Identical signals would divide by zero, so they count as 200 dB.
        return noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
    };
    std::size_t bestDelay = 0;
    double best = -1e9;
    for (std::size_t delay = 0; delay < 1152; ++delay) {
        // The search compares only four frames per delay to keep 1152 trials cheap.
        const double v = snr(delay, first + 4 * 1152);
        if (v > best) {
            best = v;
            bestDelay = delay;
        }
    }
    // Stopping 1152 samples early keeps reads in range: with the largest delay, 1151, the last
    // index is frames - 2.
    return snr(bestDelay, frames - 1152);
}

testsupport::FfmpegAudioDecode Decode(testsupport::TempDir& dir, const std::string& name,
                                      const std::vector<uint8_t>& bytes) {
    const std::string path = dir.writeFile(name, std::string(bytes.begin(), bytes.end()));
    // ffmpeg's mp3 demuxer also reads Layer II streams, so this name serves for .mp2 files.
    return testsupport::DecodeAudioStrictToS16(path, "mp3", dir.path());
}

TEST(PsyModel2Encode, DecodesStrictlyAndCodesTheSameBytesTwice) {
    for (int32_t rate : {32000, 44100, 48000}) {
        SCOPED_TRACE(rate);
        std::vector<int16_t> pcm = StereoSines(rate, 1000.0, 2500.0, 9000.0, 30 * 1152);
        const std::vector<int16_t> noise = StereoNoise(3, 30 * 1152, 4000);
        for (std::size_t i = pcm.size() / 2; i < pcm.size(); ++i) {
            // Halving the sines leaves headroom for the noise. The second half of the signal
            // therefore makes the encoder move from tonal to mixed material mid-stream.
            pcm[i] = int16_t(pcm[i] / 2 + noise[i]);
        }
        const std::vector<uint8_t> bytes = EncodeWithModel(pcm, rate);
        ASSERT_FALSE(bytes.empty());
        // A second, separate encoder must give identical bytes, so the output cannot depend on
        // leftover or uninitialised state.
        EXPECT_EQ(EncodeWithModel(pcm, rate), bytes);
        testsupport::TempDir dir;
        const auto decoded = Decode(dir, "model2.mp2", bytes);
        ASSERT_TRUE(decoded.started);
        ASSERT_EQ(decoded.exitCode, 0) << decoded.errors;
        EXPECT_EQ(decoded.errors, "");
        // The input is exactly 30 frames, so no padding is added and the decoder must return the
        // same 69120 values' worth of length.
        EXPECT_EQ(decoded.pcm.size(), pcm.size());
    }
}

TEST(PsyModel2Encode, QualityWithinThreeDecibelsOfTwolame) {
    if (std::system("command -v twolame >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "twolame is not installed";
    }
    for (int32_t rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        const std::vector<int16_t> pcm = QualitySignal(rate);
        testsupport::TempDir dir;
        const std::string raw = dir.writeFile(
            "in.raw", std::string(reinterpret_cast<const char*>(pcm.data()), pcm.size() * 2));
        const std::string theirs = dir.path() + "/twolame.mp2";
        // Raw stereo input, plain stereo mode, 224 kbit/s and model 2. The rate must match the
        // rig's encoder, whose frames at 48 kHz are 144 * 224000 / 48000 = 672 bytes.
        const std::string cmd = "twolame --quiet -r -s " + std::to_string(rate) +
                                " -N 2 -m s -b 224 -P 2 '" + raw + "' '" + theirs +
                                "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::ifstream in(theirs, std::ios::binary);
        // The extra parentheses stop this from being parsed as a function declaration.
        const std::vector<uint8_t> theirBytes((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
        const auto theirDecode = Decode(dir, "theirs.mp2", theirBytes);
        ASSERT_EQ(theirDecode.exitCode, 0) << theirDecode.errors;
        // Each stream gets its own delay search, since two encoders need not delay the signal
        // equally.
        const double theirSnr = AlignedSnr(pcm, theirDecode.pcm);

        const auto ourDecode = Decode(dir, "ours.mp2", EncodeWithModel(pcm, rate));
        ASSERT_EQ(ourDecode.exitCode, 0) << ourDecode.errors;
        const double ourSnr = AlignedSnr(pcm, ourDecode.pcm);
        std::printf("%d Hz: ours %.2f dB, twolame %.2f dB\n", rate, ourSnr, theirSnr);
        // The bar is relative: 3 dB allows about twice twolame's noise power on the same signal.
        EXPECT_GE(ourSnr, theirSnr - 3.0) << "ours " << ourSnr << " dB, twolame " << theirSnr;
    }
}

} // namespace
} // namespace tarvik::test
