// Bit allocation: raise the (channel, subband) with the smallest mask-to-noise ratio one step
// at a time until nothing more fits the frame.
#include "encoder/audio/audio_coder.h"

namespace tarvik {
namespace {

// These prices have to match what AudioWriteFrameStage writes, because the allocation loop only
// counts bits and never sees the stream.
constexpr int32_t kHeaderBits = 32;
constexpr int32_t kCrcBits = 16;
constexpr int32_t kScfsiBits = 2;
constexpr int32_t kScaleFactorBits = 6;
constexpr int32_t kTriples = 12; // codeword groups of three samples per frame
constexpr double kSearchStart = 999999.0;

// A group of 3 stands for three separate codewords per triple, so 4-bit codewords cost 12 * 3 * 4
// = 144 bits per frame.
int32_t CodewordBits(const AudioAllocEntry& e) {
    return kTriples * e.group * e.bits;
}

} // namespace

// Needs smr and scfsi filled in by the earlier stages. Allocation fields are paid up front for
// every subband below sblimit, even those that end with no bits. Each round raises or closes one
// pair, so the loop ends; the bits left over are returned for stuffing.
int32_t AudioBitAllocationStage(AudioCoder& coder, int32_t frameBits) {
    const AudioAllocTable& table = *coder.table;
    int32_t allocationBits = 0;
    for (int32_t sb = 0; sb < coder.sblimit; ++sb) {
        allocationBits += coder.channels * table.rows[sb][0].bits;
    }
    const int32_t available =
        frameBits - kHeaderBits - (coder.header.errorProtection ? kCrcBits : 0) - allocationBits;

    double mnr[2][kAudioSubbands];
    bool open[2][kAudioSubbands];
    for (int32_t ch = 0; ch < coder.channels; ++ch) {
        for (int32_t sb = 0; sb < kAudioSubbands; ++sb) {
            coder.bitAlloc[ch][sb] = 0;
            mnr[ch][sb] = kAudioClassSnr[0] - coder.smr[ch][sb];
            open[ch][sb] = sb < coder.sblimit;
        }
    }
    int32_t sampleBits = 0;
    int32_t scaleFactorBits = 0;
    int32_t scfsiBits = 0;
    for (;;) {
        // Smallest ratio; a tie goes to the first found, channel 0 first, low subbands first.
        double smallest = kSearchStart;
        int32_t pickCh = -1;
        int32_t pickSb = -1;
        for (int32_t ch = 0; ch < coder.channels; ++ch) {
            for (int32_t sb = 0; sb < coder.sblimit; ++sb) {
                // A silent subband has a ratio of minus infinity dB, hence an infinite mnr that is
                // never below the start value, and gets no bits.
                if (open[ch][sb] && mnr[ch][sb] < smallest) {
                    smallest = mnr[ch][sb];
                    pickCh = ch;
                    pickSb = sb;
                }
            }
        }
        if (pickCh < 0) {
            break;
        }
        const int32_t b = coder.bitAlloc[pickCh][pickSb];
        const AudioAllocEntry& next = table.rows[pickSb][b + 1];
        int32_t increment = CodewordBits(next);
        int32_t addScaleFactors = 0;
        int32_t addScfsi = 0;
        // The first step also brings in the SCFSI and scale factors. Later steps replace the
        // codewords, so only the difference is paid.
        if (b == 0) {
            addScfsi = kScfsiBits;
            addScaleFactors =
                kScaleFactorBits * kAudioScaleFactorsSent[coder.scfsi[pickCh][pickSb]];
        } else {
            increment -= CodewordBits(table.rows[pickSb][b]);
        }
        // A step that does not fit closes this pair for good, while cheaper steps elsewhere may
        // still fit.
        if (available <
            sampleBits + scaleFactorBits + scfsiBits + increment + addScaleFactors + addScfsi) {
            open[pickCh][pickSb] = false;
            continue;
        }
        sampleBits += increment;
        scaleFactorBits += addScaleFactors;
        scfsiBits += addScfsi;
        coder.bitAlloc[pickCh][pickSb] = b + 1;
        mnr[pickCh][pickSb] = kAudioClassSnr[next.cls + 1] - coder.smr[pickCh][pickSb];
        // The field width limits the index: with 4 bits, 15 is the last row, so b + 1 above never
        // runs past it.
        if (b + 1 == (1 << table.rows[pickSb][0].bits) - 1) {
            open[pickCh][pickSb] = false;
        }
    }
    return available - sampleBits - scaleFactorBits - scfsiBits;
}

} // namespace tarvik
