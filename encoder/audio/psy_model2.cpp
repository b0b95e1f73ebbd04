// Psychoacoustic model 2: table set-up per stream and the analysis of two blocks per frame.
#include "encoder/audio/psy_model2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "encoder/audio/psy_unpredictability.h"
#include "kernels/psy_fft.h"

namespace tarvik {
namespace {

constexpr double kTwoPiOverBlock = 0.006135923151542565; // 2 pi / 1024
constexpr double kLineSpacing = 0.0009765625;            // 1 / 1024: Hz per line over fs
// A line joins the open partition while its critical-band number lies within this of the
// partition's first line.
constexpr double kPartitionWidth = 0.33;
constexpr double kLn10Over10 = 0.2302585093; // 10^(x/10) = exp(x * this)
constexpr double kTenOverLn10 = 4.342944819; // 10 log10(x) = this * ln(x)
constexpr double kNoiseSnr = 5.5;            // dB required under noise
// Start of the search for the smallest threshold of a subband: above the cap of the tables.
constexpr double kThresholdSearchStart = 60802371420160.0;
constexpr int32_t kLowSubbands = 13; // subbands that take their smallest line threshold
constexpr int32_t kSubbandLines = 17;

constexpr double kBandEdges[27] = {0,    100,  200,  300,  400,  510,   630,   770,   920,
                                   1080, 1270, 1480, 1720, 2000, 2320,  2700,  3150,  3700,
                                   4400, 5300, 6400, 7700, 9500, 12000, 15500, 25000, 30000};

// Smallest SNR in dB by rounded critical-band number.
constexpr double kMinSnr[27] = {20,  20,  20,  20,  20,  17,  15,  10,  7,
                                4.4, 4.5, 4.5, 4.5, 4.5, 4.5, 4.5, 4.5, 4.5,
                                4.5, 4.5, 4.5, 4.5, 4.5, 4.5, 3.5, 3.5, 3.5};

double criticalBand(int32_t line, int32_t sampleRate) {
    const double f = line * (sampleRate * kLineSpacing);
    int32_t e = 1;
    while (e < 26 && f > kBandEdges[e]) {
        ++e;
    }
    return (e - 1) + (f - kBandEdges[e - 1]) / (kBandEdges[e] - kBandEdges[e - 1]);
}

// Walks the lines upwards and opens a new partition once a line is too far from the first line of
// the current one. At 48000 Hz the lowest lines lie about 0.47 apart and so stand alone, while
// higher partitions hold many lines.
void buildPartitions(PsyModel2State& s, int32_t sampleRate) {
    double bval[kPsyLines];
    for (int32_t k = 0; k < kPsyLines; ++k) {
        bval[k] = criticalBand(k, sampleRate);
    }
    int32_t p = 0;
    double reference = bval[0];
    double sum = bval[0];
    int32_t count = 1;
    s.partitionOfLine[0] = 0;
    for (int32_t k = 1; k < kPsyLines; ++k) {
        // When the arrays are full, the remaining lines all join the last partition.
        if (bval[k] - reference > kPartitionWidth && p + 1 < kPsyPartitions) {
            s.partitionCentre[p] = sum / count;
            s.linesPerPartition[p] = count;
            ++p;
            reference = bval[k];
            sum = 0.0;
            count = 0;
        }
        s.partitionOfLine[k] = p;
        sum += bval[k];
        ++count;
    }
    // A partition is closed only when the next one opens, so the last is closed here.
    s.partitionCentre[p] = sum / count;
    s.linesPerPartition[p] = count;
    s.partitions = p + 1;
}

// Level in dB at which partition j masks partition i, returned as an energy factor of about 1 for
// i = j. It falls by roughly 10 dB per unit of tempx above the masker and 25 dB below it, so
// masking reaches further upwards.
double spreadingFunction(double centreI, double centreJ) {
    const double tempx = (centreI - centreJ) * 1.05;
    double x = 0.0;
    if (tempx >= 0.5 && tempx <= 2.5) {
        const double d = tempx - 0.5;
        // A dip between 0.5 and 2.5 that is deepest at tempx = 1.5, where it is -8 dB.
        x = 8.0 * (d * d - 2.0 * d);
    }
    const double t = tempx + 0.474;
    const double tempy = 15.811389 + 7.5 * t - 17.5 * std::sqrt(1.0 + t * t);
    // An exact zero lets analyseBlock skip the pair.
    return tempy <= -100.0 ? 0.0 : std::exp((x + tempy) * kLn10Over10);
}

// Goes from samples to spectrum, line unpredictability, partition sums, spread energy, partition
// and line thresholds, and finally ratios. Each step reads state the one before it left, so the
// order is fixed.
void analyseBlock(PsyModel2State& s, int32_t channel, const int16_t* samples,
                  double smr[kAudioSubbands]) {
    int16_t* history = s.sampleHistory[channel];
    // Keeps the last 480 samples and appends 576 new ones. The transform reads only the first 1024
    // of the 1056, so the newest 32 first count in the next block.
    std::memmove(history, history + s.shift, sizeof(int16_t) * s.kept);
    std::memcpy(history + s.kept, samples, sizeof(int16_t) * s.shift);

    double block[kPsyBlock];
    for (int32_t i = 0; i < kPsyBlock; ++i) {
        block[i] = history[i] * s.window[i];
    }
    double phase[kPsyBlock];
    kernPsyFft(block, s.energy, phase);

    double c[kPsyLines];
    // Takes its magnitudes from s.energy, so the transform has to run first.
    kernPsyUnpredictability(&s, channel, phase, c);

    double eb[kPsyPartitions] = {};
    double cb[kPsyPartitions] = {};
    for (int32_t k = 0; k < kPsyLines; ++k) {
        const int32_t p = s.partitionOfLine[k];
        eb[p] += s.energy[k];
        // Weighting by energy lets strong lines decide how tonal the partition is; dividing by the
        // spread energy later turns the sum back into a mean.
        cb[p] += s.energy[k] * c[k];
    }

    for (int32_t i = 0; i < s.partitions; ++i) {
        double ecb = 0.0;
        double ct = 0.0;
        for (int32_t j = 0; j < s.partitions; ++j) {
            const double w = s.spreading[i][j];
            if (w != 0.0) {
                ecb += w * eb[j];
                ct += w * cb[j];
            }
        }
        s.spreadEnergy[i] = ecb;
        const double cbn = ecb == 0.0 ? ct : ct / ecb;
        s.normalisedUnpredictability[i] = cbn;

        // Tonality index: 1 for a fully predictable partition, 0 for noise.
        const double clamped = std::clamp(cbn, 0.05, 0.5);
        // This is -log10(2 * clamped), so the clamp limits 0.05 and 0.5 map to 1 and 0.
        const double tb = -0.434294482 * std::log(clamped) - 0.301029996;
        const double minSnr = kMinSnr[static_cast<int32_t>(s.partitionCentre[i] + 0.5)];
        // Blends the tone bound with the noise value by tonality, but never goes below the minimum
        // for the band.
        const double snr = std::max(minSnr, tb * s.snrBound[i] + (1.0 - tb) * kNoiseSnr);

        const double lines = s.linesPerPartition[i];
        // Dividing by the norm takes out the gain of the spreading, and dividing by the line count
        // gives a threshold per line.
        s.partitionThreshold[i] =
            (s.spreadNorm[i] == 0.0 || lines == 0.0)
                ? 0.0
                : ecb * std::exp(snr * -kLn10Over10) / (lines * s.spreadNorm[i]);
    }

    const double* quiet = PsyAbsoluteThreshold(s.sampleRate);
    for (int32_t k = 0; k < kPsyLines; ++k) {
        s.lineThreshold[k] = std::max(s.partitionThreshold[s.partitionOfLine[k]], quiet[k]);
    }

    // Each subband's 17 lines share their last one with the next subband's first.
    for (int32_t sb = 0; sb < kAudioSubbands; ++sb) {
        const int32_t first = 16 * sb;
        double energy = 0.0;
        double threshold = 0.0;
        double smallest = kThresholdSearchStart;
        for (int32_t k = first; k < first + kSubbandLines; ++k) {
            energy += s.energy[k];
            threshold += s.lineThreshold[k];
            smallest = std::min(smallest, s.lineThreshold[k]);
        }
        // Low subbands are judged as if all 17 lines had the smallest threshold, which gives a
        // ratio at least as large as the sum would. The quiet threshold keeps the divisor above
        // zero, and zero energy gives minus infinity.
        smr[sb] = sb < kLowSubbands ? kTenOverLn10 * std::log(energy / (kSubbandLines * smallest))
                                    : kTenOverLn10 * std::log(energy / threshold);
    }
}

} // namespace

// Leaves the sample history and the slots alone; Reset sets those.
void PsyModel2Init(PsyModel2State& s, int32_t sampleRate) {
    s.shift = kPsyShift;
    s.kept = kPsyKept;
    s.historyLength = kPsyHistory;
    for (int32_t i = 0; i < kPsyBlock; ++i) {
        // The half-sample offset makes the first two values equal and puts the peak between
        // samples 512 and 513.
        s.window[i] = 0.5 * (1.0 - std::cos(kTwoPiOverBlock * (i - 0.5)));
    }
    std::memset(s.magnitudeHistory, 0, sizeof s.magnitudeHistory);
    std::memset(s.phaseHistory, 0, sizeof s.phaseHistory);
    std::memset(s.partitionCentre, 0, sizeof s.partitionCentre);
    std::memset(s.linesPerPartition, 0, sizeof s.linesPerPartition);
    std::memset(s.spreading, 0, sizeof s.spreading);
    std::memset(s.snrBound, 0, sizeof s.snrBound);
    std::memset(s.spreadNorm, 0, sizeof s.spreadNorm);
    // Must come before the loops below, which use the partition count and centres.
    buildPartitions(s, sampleRate);
    for (int32_t i = 0; i < s.partitions; ++i) {
        double norm = 0.0;
        for (int32_t j = 0; j < s.partitions; ++j) {
            s.spreading[i][j] = spreadingFunction(s.partitionCentre[i], s.partitionCentre[j]);
            norm += s.spreading[i][j];
        }
        // Bound in dB for a pure tone: 24.5 up to a centre of 9, then rising, such as 35.5 at 20.
        s.snrBound[i] = std::max(s.partitionCentre[i] + 15.5, 24.5);
        s.spreadNorm[i] = norm;
    }
    s.sampleRate = sampleRate;
    s.initialised = true;
}

void PsyModel2::Reset() {
    state_.initialised = false;
    state_.slotNew = 0;
    state_.slotOld = 1;
    state_.slotOldest = 0;
    std::memset(state_.sampleHistory, 0, sizeof state_.sampleHistory);
}

void PsyModel2::Analyse(int32_t channel, const int16_t* samples, int32_t sampleRate,
                        double smr[kAudioSubbands]) {
    // The tables keep the rate of the first call after Reset; a different rate takes effect only
    // after another Reset.
    if (!state_.initialised) {
        PsyModel2Init(state_, sampleRate);
    }
    // Each block toggles the history slots, so an even number of blocks per channel is what lets
    // both channels alternate between their own two slots.
    for (int32_t b = 0; b < kPsyBlocksPerFrame; ++b) {
        analyseBlock(state_, channel, samples + b * kPsyShift, state_.blockSmr[b]);
    }
    for (int32_t sb = 0; sb < kAudioSubbands; ++sb) {
        smr[sb] = std::max(state_.blockSmr[0][sb], state_.blockSmr[1][sb]);
    }
}

} // namespace tarvik
