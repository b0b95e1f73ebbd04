// Psychoacoustic model 2: signal-to-mask ratios per subband from the spectra of two
// Hann-windowed 1024-sample blocks per frame and channel, the unpredictability of their lines,
// a spreading function over partitions of about a third of a critical band, a tonality index
// and the threshold in quiet.
#pragma once

#include <cstdint>

#include "encoder/audio/audio_tables.h"

namespace tarvik {

inline constexpr int32_t kPsyLines = 513;     // spectral lines 0..512 carry the spectrum
inline constexpr int32_t kPsyBlock = 1024;    // transform length
inline constexpr int32_t kPsyPartitions = 63; // places of every partition array
inline constexpr int32_t kPsyShift = 576;     // new samples per analysed block
inline constexpr int32_t kPsyKept = 480;      // history samples kept per block
inline constexpr int32_t kPsyHistory = 1056;  // kept + shift
inline constexpr int32_t kPsyBlocksPerFrame = 2;

// The model's tables and history for both channels.
struct PsyModel2State {
    int32_t shift = kPsyShift;
    int32_t kept = kPsyKept;
    int32_t historyLength = kPsyHistory;
    double energy[kPsyBlock] = {}; // of the block being analysed (lines 0..512 used)
    double window[kPsyBlock] = {};
    int32_t partitionOfLine[kPsyLines] = {};
    double partitionCentre[kPsyPartitions] = {}; // mean critical-band number of its lines
    int32_t linesPerPartition[kPsyPartitions] = {};
    double spreading[kPsyPartitions][kPsyPartitions] = {}; // s[i][j]: j's share masking i
    double snrBound[kPsyPartitions] = {};                  // bc[i], dB
    double spreadNorm[kPsyPartitions] = {};                // rnorm[i] = sum_j s[i][j]
    int32_t partitions = 0;                                // in use at the current sample rate
    int32_t sampleRate = 0;                                // the tables were built for
    bool initialised = false;
    // History slots of the current, previous and one-before-previous block.
    int32_t slotNew = 0;
    int32_t slotOld = 1;
    int32_t slotOldest = 0;
    double magnitudeHistory[2][2][kPsyLines] = {}; // channel, slot, line
    double phaseHistory[2][2][kPsyLines] = {};
    double blockSmr[kPsyBlocksPerFrame][kAudioSubbands] = {}; // dB
    double normalisedUnpredictability[kPsyPartitions] = {};   // cbn[i]
    double spreadEnergy[kPsyPartitions] = {};                 // ecb[i]
    double partitionThreshold[kPsyPartitions] = {};           // nb[i]
    double lineThreshold[kPsyLines] = {};                     // thr[k]
    int16_t sampleHistory[2][kPsyHistory] = {};
};

class PsyModel2 {
  public:
    // A new stream: the tables are rebuilt on the next analysis, the history starts silent.
    void Reset();
    // 32 ratios in dB of one channel's 1152 new samples (channel 0 then 1 every frame): the
    // larger of the two blocks' ratios per subband.
    void Analyse(int32_t channel, const int16_t* samples, int32_t sampleRate,
                 double smr[kAudioSubbands]);

    const PsyModel2State& State() const { return state_; }
    PsyModel2State& State() { return state_; }

  private:
    PsyModel2State state_;
};

// Builds the window, partitions and spreading matrix for fs (32000, 44100 or 48000) and clears
// the magnitude and phase histories.
void PsyModel2Init(PsyModel2State& state, int32_t sampleRate);

// The threshold in quiet at lines 0..512 as an energy in the units of the spectrum (16-bit
// PCM, windowed, unnormalised transform); 32000, 48000, and 44100 for any other rate.
const double* PsyAbsoluteThreshold(int32_t sampleRate);
// Threshold value from the lines where the tables are capped up to line 512.
inline constexpr double kPsyThresholdCap = 60776765194240.0;

} // namespace tarvik
