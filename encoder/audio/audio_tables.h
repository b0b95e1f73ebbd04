// Constant tables of the MPEG-1 audio Layer II coder (ISO/IEC 11172-3 Annexes B and C).
#pragma once

#include <cstdint>

namespace tarvik {

constexpr int32_t kAudioSubbands = 32;
constexpr int32_t kAudioParts = 3;           // parts of 12 subband samples per frame
constexpr int32_t kAudioPartSamples = 12;    // subband samples per part
constexpr int32_t kAudioFrameSamples = 1152; // samples per channel and frame
constexpr int32_t kAudioWindowLength = 512;
constexpr int32_t kAudioClasses = 17; // quantiser classes 0..16

// What one allocation index of a subband means.
struct AudioAllocEntry {
    int32_t steps = 0; // quantiser steps
    int32_t bits = 0;  // bits per codeword; in entry 0 of a row: nbal, the allocation field width
    int32_t group = 0; // 3: the three samples of a triple coded apart; 1: one codeword per triple
    int32_t cls = 0;   // quantiser class, the index into the SNR and A/B tables
};

// One row per subband; entry k is allocation index k, entry 0 carries nbal.
struct AudioAllocTable {
    AudioAllocEntry rows[kAudioSubbands][16];
};

// Tables B.2a to B.2d, with 27, 30, 8 and 12 subbands in use.
extern const AudioAllocTable kAudioAllocTableA;
extern const AudioAllocTable kAudioAllocTableB;
extern const AudioAllocTable kAudioAllocTableC;
extern const AudioAllocTable kAudioAllocTableD;

// kbit/s by bitrate_index 0..14 (0 is the free format), Layer II.
extern const int32_t kAudioLayer2BitRates[15];

// Scale-factor multiples of Table B.1 by index 0..62, and 1e-20 at index 63 (unused subbands).
extern const double kAudioScaleFactors[64];

// Signal-to-noise ratio in dB of each class, indexed by class + 1 (0: nothing allocated).
extern const double kAudioClassSnr[kAudioClasses + 1];

// Quantiser coefficients A and B by class.
extern const double kAudioQuantA[kAudioClasses];
extern const double kAudioQuantB[kAudioClasses];

// Scale factors sent for SCFSI 0..3.
extern const int32_t kAudioScaleFactorsSent[4];

// Analysis window C[0..511] of Table C.1.
extern const double kAudioAnalysisWindow[kAudioWindowLength];

// Transmission patterns of Table C.4 by the classes of the two scale-factor differences,
// held as the hexadecimal values 0x123 and so on.
extern const int32_t kAudioTransmissionPatterns[5][5];

} // namespace tarvik
