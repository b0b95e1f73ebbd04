// MPEG-1 audio elementary-stream reader, written from the bitstream syntax of
// ISO/IEC 11172-3 (2.4.1 and the Layer II allocation tables of Annex B).
#include "tests/support/mpeg_audio_parser.h"

namespace testsupport {

namespace {

// Reads MPEG-1 Layer II audio in two stages. ParseMpegAudioStream walks a buffer from header to
// header and records the fields, offset and length of each frame. ParseLayer2Frame then takes the
// same buffer with one of those headers and unpacks allocation, scale factors and sample codes, in
// the order the bitstream stores them. Both report trouble through the error text of their result
// and keep what was read before it. Samples stay as raw codes; nothing is dequantised or
// synthesised.
constexpr int kLayer2Kbps[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr int kRates[3] = {44100, 48000, 32000};

class BitReader {
  public:
    BitReader(const std::uint8_t* data, std::size_t bytes) : data_(data), bits_(bytes * 8) {}
    // Reads the most significant bit first. When fewer than n bits remain it returns false and
    // changes neither value nor the position.
    bool Read(int n, int& value) {
        if (pos_ + static_cast<std::size_t>(n) > bits_)
            return false;
        value = 0;
        for (int i = 0; i < n; ++i, ++pos_)
            value = (value << 1) | ((data_[pos_ / 8] >> (7 - pos_ % 8)) & 1);
        return true;
    }
    std::size_t Position() const { return pos_; }

  private:
    const std::uint8_t* data_;
    std::size_t bits_;
    std::size_t pos_ = 0;
};

// One subband's allocation field width and the quantiser steps of indexes 1, 2, ...
struct SubbandRow {
    int nbal;
    // An allocation of 0 means no samples, so index a finds its step count at steps[a - 1]. Each
    // row built below has 2^nbal - 1 entries: 15 for 4 bits, 7 for 3 and 3 for 2.
    std::vector<int> steps;
};

const std::vector<int> kStepsAb0 = {3,    7,    15,   31,   63,    127,   255,  511,
                                    1023, 2047, 4095, 8191, 16383, 32767, 65535};
const std::vector<int> kStepsAb3 = {3,   5,   7,    9,    15,   31,   63,   127,
                                    255, 511, 1023, 2047, 4095, 8191, 65535};
const std::vector<int> kStepsAb11 = {3, 5, 7, 9, 15, 31, 65535};
const std::vector<int> kStepsAb23 = {3, 5, 65535};
const std::vector<int> kStepsCd0 = {3,   5,    9,    15,   31,   63,    127,  255,
                                    511, 1023, 2047, 4095, 8191, 16383, 32767};
const std::vector<int> kStepsCd2 = {3, 5, 9, 15, 31, 63, 127};

// Table B.2a to B.2d by the sampling frequency and the bit rate per channel.
std::vector<SubbandRow> AllocationRows(int sampleRate, int kbpsPerChannel) {
    std::vector<SubbandRow> rows;
    const bool tableA = (sampleRate == 48000 && kbpsPerChannel >= 56) ||
                        (sampleRate != 48000 && kbpsPerChannel >= 56 && kbpsPerChannel <= 80);
    const bool tableB = !tableA && kbpsPerChannel >= 96;
    if (tableA || tableB) {
        const int sblimit = tableA ? 27 : 30;
        for (int sb = 0; sb < sblimit; ++sb) {
            if (sb < 3)
                rows.push_back({4, kStepsAb0});
            else if (sb < 11)
                rows.push_back({4, kStepsAb3});
            else if (sb < 23)
                rows.push_back({3, kStepsAb11});
            else
                rows.push_back({2, kStepsAb23});
        }
        return rows;
    }
    const int sblimit = sampleRate == 32000 ? 12 : 8;
    for (int sb = 0; sb < sblimit; ++sb)
        rows.push_back(sb < 2 ? SubbandRow{4, kStepsCd0} : SubbandRow{3, kStepsCd2});
    return rows;
}

// These step counts waste much of a whole number of bits, so three consecutive samples share one
// code.
bool Grouped(int steps) {
    return steps == 3 || steps == 5 || steps == 9;
}

// For grouped steps the width covers the whole triple: 27 combinations fit 5 bits, 125 fit 7 and
// 729 fit 10. Otherwise it is the width of one sample: 7 steps need 3 bits and 65535 need 16.
int CodeBits(int steps) {
    switch (steps) {
    case 3:
        return 5;
    case 5:
        return 7;
    case 9:
        return 10;
    default: {
        int bits = 0;
        while ((1 << bits) < steps + 1)
            ++bits;
        return bits;
    }
    }
}

} // namespace

MpegAudioStream ParseMpegAudioStream(const std::vector<std::uint8_t>& bytes) {
    MpegAudioStream stream;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // The end of the buffer must coincide with the end of a frame; one to three bytes left
        // over are an error. An empty buffer gives no frames and no error.
        if (bytes.size() - pos < 4) {
            stream.error = "truncated header at " + std::to_string(pos);
            return stream;
        }
        BitReader r(bytes.data() + pos, 4);
        MpegAudioHeader h;
        h.offset = pos;
        for (int i = 0; i < 4; ++i)
            h.bytes[i] = bytes[pos + i];
        int sync = 0, layerCode = 0;
        // The fields add up to exactly the 32 bits given to the reader, so these reads cannot run
        // short and their results are not tested.
        r.Read(12, sync);
        r.Read(1, h.id);
        r.Read(2, layerCode);
        r.Read(1, h.protectionBit);
        r.Read(4, h.bitrateIndex);
        r.Read(2, h.samplingFrequency);
        r.Read(1, h.paddingBit);
        r.Read(1, h.privateBit);
        r.Read(2, h.mode);
        r.Read(2, h.modeExtension);
        r.Read(1, h.copyright);
        r.Read(1, h.original);
        r.Read(2, h.emphasis);
        // There is no search for the next syncword: a frame must start exactly where the previous
        // one ended.
        if (sync != 0xFFF) {
            stream.error = "no syncword at " + std::to_string(pos);
            return stream;
        }
        // Has to come before the table lookups below, since bit-rate index 15 and sampling index 3
        // lie outside the arrays. Refusing bit-rate index 0 also keeps the frame length above
        // zero, so the loop moves forward.
        if (layerCode == 0 || h.bitrateIndex == 0 || h.bitrateIndex == 15 ||
            h.samplingFrequency == 3 || h.emphasis == 2) {
            stream.error = "reserved or free-format header field at " + std::to_string(pos);
            return stream;
        }
        // The code counts down: 3 is Layer I, 2 is Layer II and 1 is Layer III.
        h.layer = 4 - layerCode;
        if (h.id != 1 || h.layer != 2) {
            stream.error = "only MPEG-1 Layer II is read, at " + std::to_string(pos);
            return stream;
        }
        h.bitrateKbps = kLayer2Kbps[h.bitrateIndex];
        h.sampleRate = kRates[h.samplingFrequency];
        // Slots of one byte: 1152 samples / 8 bits x bit rate / sampling frequency, truncated.
        h.frameBytes = static_cast<std::size_t>(144000 * h.bitrateKbps / h.sampleRate) +
                       static_cast<std::size_t>(h.paddingBit);
        if (pos + h.frameBytes > bytes.size()) {
            stream.error = "frame at " + std::to_string(pos) + " runs past the end";
            return stream;
        }
        stream.frames.push_back(h);
        pos += h.frameBytes;
    }
    return stream;
}

// The header must come from ParseMpegAudioStream over the same bytes, as its offset and length are
// used without another check against the buffer.
Layer2FrameData ParseLayer2Frame(const std::vector<std::uint8_t>& bytes,
                                 const MpegAudioHeader& header) {
    Layer2FrameData f;
    f.channels = header.mode == 3 ? 1 : 2;
    if (header.mode == 1) {
        f.error = "joint stereo is not read";
        return f;
    }
    BitReader r(bytes.data() + header.offset, header.frameBytes);
    int skip = 0;
    r.Read(32, skip);
    // A protection bit of 0 means that a 16-bit CRC follows the header. It is stepped over, not
    // verified.
    if (header.protectionBit == 0)
        r.Read(16, skip);
    const std::vector<SubbandRow> rows =
        AllocationRows(header.sampleRate, header.bitrateKbps / f.channels);
    f.sblimit = static_cast<int>(rows.size());
    // Returns a copy of the result as filled so far, so a failed parse still shows the fields read
    // before the error.
    auto fail = [&f](const std::string& what) {
        f.error = what;
        return f;
    };
    for (int sb = 0; sb < f.sblimit; ++sb) {
        for (int ch = 0; ch < f.channels; ++ch) {
            if (!r.Read(rows[sb].nbal, f.allocation[ch][sb]))
                return fail("allocation runs past the frame");
            const int a = f.allocation[ch][sb];
            if (a > static_cast<int>(rows[sb].steps.size()))
                return fail("allocation index past the table");
            // A step count of 0 marks a subband without samples, and the sample loop below tests
            // for it.
            f.quantSteps[ch][sb] = a == 0 ? 0 : rows[sb].steps[a - 1];
        }
    }
    // Selectors for all subbands come before the first scale factor, so this loop cannot be merged
    // with the next. A subband without allocation has no bits in either.
    for (int sb = 0; sb < f.sblimit; ++sb)
        for (int ch = 0; ch < f.channels; ++ch)
            if (f.allocation[ch][sb] != 0 && !r.Read(2, f.scfsi[ch][sb]))
                return fail("SCFSI runs past the frame");
    for (int sb = 0; sb < f.sblimit; ++sb) {
        for (int ch = 0; ch < f.channels; ++ch) {
            if (f.allocation[ch][sb] == 0)
                continue;
            int a = 0, b = 0, c = 0;
            bool ok = r.Read(6, a);
            int* sf = &f.scalefactor[ch][0][sb];
            // The selector tells which of the three parts of the frame share a scale factor: 0
            // sends three values, 1 shares the first between parts 0 and 1, 2 sends one for all,
            // and 3 shares the second between parts 1 and 2.
            switch (f.scfsi[ch][sb]) {
            case 0:
                ok = ok && r.Read(6, b) && r.Read(6, c);
                break;
            case 1:
                ok = ok && r.Read(6, c);
                b = a;
                break;
            case 2:
                b = c = a;
                break;
            default:
                ok = ok && r.Read(6, b);
                c = b;
                break;
            }
            if (!ok)
                return fail("scale factors run past the frame");
            // Six bits can hold 63, but the scale-factor table ends at 62.
            if (a == 63 || b == 63 || c == 63)
                return fail("scale-factor index 63");
            sf[0] = a;
            f.scalefactor[ch][1][sb] = b;
            f.scalefactor[ch][2][sb] = c;
        }
    }
    // Twelve rounds of three samples give each allocated subband 36 codes, and round gr fills
    // positions 3 * gr to 3 * gr + 2.
    for (int gr = 0; gr < 12; ++gr) {
        for (int sb = 0; sb < f.sblimit; ++sb) {
            for (int ch = 0; ch < f.channels; ++ch) {
                const int steps = f.quantSteps[ch][sb];
                if (steps == 0)
                    continue;
                int* out = &f.sampleCode[ch][sb][3 * gr];
                const int bits = CodeBits(steps);
                if (Grouped(steps)) {
                    int code = 0;
                    if (!r.Read(bits, code))
                        return fail("samples run past the frame");
                    // The field is wider than needed: 3 steps use codes 0 to 26 of the 32 that 5
                    // bits allow.
                    if (code >= steps * steps * steps)
                        return fail("grouped code out of range");
                    // Unpacks the triple as digits in base steps, first sample lowest. With 3
                    // steps, code 14 gives 2, 1, 1, as 2 + 1 * 3 + 1 * 9 = 14.
                    for (int j = 0; j < 3; ++j, code /= steps)
                        out[j] = code % steps;
                } else {
                    for (int j = 0; j < 3; ++j) {
                        if (!r.Read(bits, out[j]))
                            return fail("samples run past the frame");
                        // A field of all ones equals steps, for example 7 in the 3-bit code for 7
                        // steps, and is not a sample value.
                        if (out[j] >= steps)
                            return fail("sample code out of range");
                    }
                }
            }
        }
    }
    // Counts from the start of the frame, header and any CRC included. A silent stereo frame at
    // 128 kbit/s and 44.1 kHz without CRC gives 32 + 2 * 88 = 208, as its 27 subbands take 88
    // allocation bits per channel.
    f.dataBits = r.Position();
    return f;
}

} // namespace testsupport
