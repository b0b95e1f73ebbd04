// The Layer II encoder's working state and its frame-coding stages, in stream order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "encoder/audio/audio_tables.h"
#include "encoder/audio/psy_model2.h"
#include "kernels/vlc.h"

namespace tarvik {

class BitWriter;
class ProgramMux;

// Header fields of the frame being coded.
struct AudioFrameHeader {
    int32_t version = 1; // 1 = MPEG-1
    int32_t layer = 2;
    uint8_t errorProtection = 0;
    int32_t bitRateIndex = 0;
    int32_t sampleRate = 0;      // Hz
    int32_t sampleRateIndex = 0; // 44100 -> 0, 48000 -> 1, 32000 -> 2
    uint8_t padding = 0;
    int32_t privateBit = 0;
    int32_t mode = 0; // 0 = stereo
    int32_t modeExtension = 0;
    int32_t copyright = 0;
    int32_t original = 0;
    int32_t emphasis = 0;
};

// Pushed PCM not yet coded: interleaved left, right 16-bit values from the read position on.
// Sizes are size_t, so a block of any 32-bit count cannot overflow them.
struct AudioSampleQueue {
    int16_t* read = nullptr;
    std::size_t count = 0; // values queued
    int16_t* start = nullptr;
    std::size_t capacityBytes = 0;
};

// Appends n values; false, queueing nothing, when the storage cannot grow.
bool AudioQueueAppend(AudioSampleQueue& queue, const int16_t* values, std::size_t n);
// Takes n values into out; false, taking nothing, when fewer are queued.
bool AudioQueueTake(AudioSampleQueue& queue, int16_t* out, std::size_t n);
void AudioQueueFree(AudioSampleQueue& queue);

// Signal-to-mask ratios in dB, one per subband, of one channel's 1152 new samples.
using AudioSmrFunction = void(int32_t channel, const int16_t* samples, int32_t sampleRate,
                              double smr[kAudioSubbands]);

// The polyphase analysis filter bank: one 512-value ring per channel and the cosine matrix.
struct AudioFilterBank {
    double ring[2][kAudioWindowLength] = {};
    int32_t position[2] = {}; // a multiple of 32
    double matrix[kAudioSubbands][64] = {};
    bool matrixBuilt = false;
};

// Builds the matrix: cos((2k + 1)(16 - i) pi / 64) rounded half away from zero to 9 decimals.
void AudioBuildFilterMatrix(AudioFilterBank& bank);
// One filter step of a channel: 32 new samples in time order, 32 subband samples out.
void AudioFilterStep(AudioFilterBank& bank, int32_t channel, const int16_t* samples,
                     double out[kAudioSubbands]);

// The subband samples of a frame by channel, part, subband and step.
struct AudioSubbandSamples {
    double s[2][kAudioParts][kAudioSubbands][kAudioPartSamples];
};

// Everything frame coding reads and writes.
struct AudioCoder {
    AudioFrameHeader header;
    int32_t channels = 2;
    int32_t sblimit = 0;
    const AudioAllocTable* table = nullptr;
    int16_t pcm[2][kAudioFrameSamples] = {};
    std::unique_ptr<AudioSubbandSamples> subbands; // allocated by Start
    int32_t bitAlloc[2][kAudioSubbands] = {};
    int32_t scfsi[2][kAudioSubbands] = {};
    int32_t scaleIndex[2][kAudioParts][kAudioSubbands] = {};
    double smr[2][kAudioSubbands] = {};
    AudioFilterBank filter;
    PsyModel2 model;
    // Null: the ratios come from the model; tests may set a function of their own.
    AudioSmrFunction* smrFunction = nullptr;
    PrimBitCursor cursor;
    int32_t stuffingBits = 0; // of the last frame
};

// The index of a part's largest magnitude: the largest i in 0..62 with m <= multiple[i];
// 0 when m is above 2.0.
int32_t AudioScaleFactorIndex(double maxMagnitude);

// The Table C.4 pattern (0x123 ...) for the differences sf0 - sf1 and sf1 - sf2.
int32_t AudioTransmissionPattern(int32_t d1, int32_t d2);
// Chooses the SCFSI of one subband from its three indices and merges them as it says.
int32_t AudioSelectScfsi(int32_t sf[kAudioParts]);

// Code of one subband sample for the entry's class, at most steps - 1.
uint32_t AudioQuantiseSample(double sample, int32_t scaleIndex, const AudioAllocEntry& entry);

// Frame-coding stages, in the order AudioCodeFrame runs them.
void AudioFilterBankStage(AudioCoder& coder);
void AudioScaleFactorStage(AudioCoder& coder);
void AudioModelStage(AudioCoder& coder);
void AudioScfsiStage(AudioCoder& coder);
// Returns the bits left for stuffing; the sample, scale-factor and SCFSI bits plus the
// header, allocation field and stuffing bits add up to frameBits exactly.
int32_t AudioBitAllocationStage(AudioCoder& coder, int32_t frameBits);
void AudioWriteFrameStage(AudioCoder& coder);
void AudioStuffingStage(AudioCoder& coder, int32_t bits);

// Codes one frame of the PCM frame buffer into exactly frameBits bits at the cursor.
void AudioCodeFrame(AudioCoder& coder, int32_t frameBits);

} // namespace tarvik
