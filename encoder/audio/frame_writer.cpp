// Frame writing: header, allocation, SCFSI, scale factors and the quantised samples, every
// field most significant bit first.
#include <cmath>

#include "encoder/audio/audio_coder.h"

namespace tarvik {
namespace {

constexpr uint32_t kSyncWord = 0xFFF;
constexpr int32_t kMaxCodeBits = 16;

// Moves the shared cursor on, so the order of the calls is the order of the fields in the stream.
void Put(AudioCoder& coder, uint32_t value, int32_t bits) {
    primPutBits(&coder.cursor.word, &coder.cursor.freeBits, value, bits);
}

// The field widths add up to 32, the kHeaderBits that the bit allocation sets aside.
void WriteHeader(AudioCoder& coder) {
    const AudioFrameHeader& h = coder.header;
    Put(coder, kSyncWord, 12);
    Put(coder, static_cast<uint32_t>(h.version), 1);
    // The layer is coded backwards: layer 2 gives 4 - 2 = 2, binary 10.
    Put(coder, static_cast<uint32_t>(4 - h.layer), 2);
    Put(coder, h.errorProtection ? 0u : 1u, 1); // protection_bit 1: no CRC
    Put(coder, static_cast<uint32_t>(h.bitRateIndex), 4);
    Put(coder, static_cast<uint32_t>(h.sampleRateIndex), 2);
    Put(coder, h.padding ? 1u : 0u, 1);
    Put(coder, static_cast<uint32_t>(h.privateBit), 1);
    Put(coder, static_cast<uint32_t>(h.mode), 2);
    Put(coder, static_cast<uint32_t>(h.modeExtension), 2);
    Put(coder, static_cast<uint32_t>(h.copyright), 1);
    Put(coder, static_cast<uint32_t>(h.original), 1);
    Put(coder, static_cast<uint32_t>(h.emphasis), 2);
}

} // namespace

// Scales the sample by its scale factor, applies the class's linear mapping A * x + B and turns
// the result into a code from 0 to steps - 1.
uint32_t AudioQuantiseSample(double sample, int32_t scaleIndex, const AudioAllocEntry& entry) {
    const double x =
        sample / kAudioScaleFactors[scaleIndex] * kAudioQuantA[entry.cls] + kAudioQuantB[entry.cls];
    int32_t n = 1;
    // Finds the smallest n with 2^n >= steps, at most 16: 3 steps give n = 2, 15 steps give n = 4.
    while (n < kMaxCodeBits && (int64_t{1} << n) < entry.steps) {
        ++n;
    }
    const double h = static_cast<double>(int64_t{1} << (n - 1));
    // Codes from h up are for x >= 0, those below h for negative x. With 15 steps h is 8, so x =
    // 0.5 gives 12, x = -0.5 gives 4, and x = 0.999 gives 15, which is cut to 14 below.
    double code = x >= 0.0 ? h + std::trunc(x * h) : std::trunc((x + 1.0) * h);
    // A sample at or past its scale factor would land on or past the top code, which no
    // quantiser has (and which overflows a grouped codeword), so it takes the top step.
    const double top = static_cast<double>(entry.steps - 1);
    // Written as a negation so that a NaN also becomes 0; converting it to an integer would be
    // undefined.
    if (!(code >= 0.0)) {
        code = 0.0;
    } else if (code > top) {
        code = top;
    }
    return static_cast<uint32_t>(code);
}

// Runs after the bit allocation and must spend exactly the bits counted there. Allocation goes
// first because the later sections skip every pair whose allocation is 0, and a decoder can only
// follow that once it knows the indices.
void AudioWriteFrameStage(AudioCoder& coder) {
    const AudioAllocTable& table = *coder.table;
    const int32_t channels = coder.channels;
    WriteHeader(coder);
    for (int32_t sb = 0; sb < coder.sblimit; ++sb) {
        for (int32_t ch = 0; ch < channels; ++ch) {
            Put(coder, static_cast<uint32_t>(coder.bitAlloc[ch][sb]), table.rows[sb][0].bits);
        }
    }
    for (int32_t sb = 0; sb < coder.sblimit; ++sb) {
        for (int32_t ch = 0; ch < channels; ++ch) {
            if (coder.bitAlloc[ch][sb] != 0) {
                Put(coder, static_cast<uint32_t>(coder.scfsi[ch][sb]), 2);
            }
        }
    }
    for (int32_t sb = 0; sb < coder.sblimit; ++sb) {
        for (int32_t ch = 0; ch < channels; ++ch) {
            if (coder.bitAlloc[ch][sb] == 0) {
                continue;
            }
            const int32_t* sf[kAudioParts] = {&coder.scaleIndex[ch][0][sb],
                                              &coder.scaleIndex[ch][1][sb],
                                              &coder.scaleIndex[ch][2][sb]};
            // The number of indices written per code must equal kAudioScaleFactorsSent for that
            // code, which the allocation used as the price.
            switch (coder.scfsi[ch][sb]) {
            case 0:
                Put(coder, static_cast<uint32_t>(*sf[0]), 6);
                Put(coder, static_cast<uint32_t>(*sf[1]), 6);
                Put(coder, static_cast<uint32_t>(*sf[2]), 6);
                break;
            case 2:
                Put(coder, static_cast<uint32_t>(*sf[0]), 6);
                break;
            default: // 1 and 3
                Put(coder, static_cast<uint32_t>(*sf[0]), 6);
                Put(coder, static_cast<uint32_t>(*sf[2]), 6);
                break;
            }
        }
    }
    const AudioSubbandSamples& sub = *coder.subbands;
    for (int32_t part = 0; part < kAudioParts; ++part) {
        for (int32_t triple = 0; triple < 4; ++triple) {
            for (int32_t sb = 0; sb < coder.sblimit; ++sb) {
                for (int32_t ch = 0; ch < channels; ++ch) {
                    const int32_t alloc = coder.bitAlloc[ch][sb];
                    if (alloc == 0) {
                        continue;
                    }
                    const AudioAllocEntry& e = table.rows[sb][alloc];
                    // Each part is quantised with its own index even when fewer than three were
                    // sent, so parts that share a sent scale factor must already hold equal
                    // indices here.
                    const int32_t f = coder.scaleIndex[ch][part][sb];
                    uint32_t c[3];
                    for (int32_t j = 0; j < 3; ++j) {
                        c[j] = AudioQuantiseSample(sub.s[ch][part][sb][3 * triple + j], f, e);
                    }
                    if (e.group == 3) {
                        Put(coder, c[0], e.bits);
                        Put(coder, c[1], e.bits);
                        Put(coder, c[2], e.bits);
                    } else {
                        const uint32_t steps = static_cast<uint32_t>(e.steps);
                        // Packs three codes as digits in base steps, the first one lowest: with 3
                        // steps, codes 2, 1, 0 give 2 + 3 * (1 + 3 * 0) = 5. Each code has to be
                        // below steps or it would spill into the next digit.
                        Put(coder, c[0] + steps * (c[1] + steps * c[2]), e.bits);
                    }
                }
            }
        }
    }
}

} // namespace tarvik
