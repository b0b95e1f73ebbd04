// Frame sizes, padding, headers and allocation limits of the coded stream at every rate,
// read back by the test-side frame parser and cross-checked with ffprobe.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/encoder/audio/audio_rig.h"
#include "tests/support/ffmpeg_audio_decode.h"
#include "tests/support/mpeg_audio_parser.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

namespace tarvik::test {
namespace {

using testsupport::MpegAudioStream;

struct FramingRow {
    int32_t rate;
    std::vector<int> firstPadding; // of the first seven frames
    size_t unpaddedBytes;
    int sblimit;
    uint8_t headerByte2Unpadded; // third header byte: bitrate_index, sampling_frequency, padding
};

const FramingRow kRows[] = {
    {44100, {0, 1, 0, 1, 0, 1, 0}, 731, 30, 0xB0},
    {48000, {0, 0, 0, 0, 0, 0, 0}, 672, 27, 0xB4},
    {32000, {0, 0, 0, 0, 0, 0, 0}, 1008, 30, 0xB8},
};

constexpr size_t kFrames = 21;

std::vector<uint8_t> CodeNoise(int32_t rate, RecordingMux& mux, AudioLayer2Encoder*& out,
                               EncoderPtr& holder) {
    holder = MakeStartedEncoder(mux, rate);
    out = holder.get();
    if (!holder) {
        return {};
    }
    // One value more than the frames, so the last whole frame is coded too.
    std::vector<int16_t> pcm = StereoNoise(7, kFrames * 1152, 12000);
    pcm.push_back(0);
    EXPECT_TRUE(PushAll(*holder, pcm, 3528));
    return TakeCodedBytes(*holder);
}

std::vector<size_t> FfprobePacketSizes(const std::string& path) {
    std::istringstream lines(
        testsupport::runCommand("ffprobe -v error -f mp3 -show_entries packet=size -of csv=p=0 " +
                                testsupport::shellQuote(path)));
    std::vector<size_t> sizes;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            sizes.push_back(std::stoul(line));
        }
    }
    return sizes;
}

TEST(AudioLayer2Framing, FramesHeadersAndPaddingAtEveryRate) {
    for (const FramingRow& row : kRows) {
        SCOPED_TRACE(row.rate);
        RecordingMux mux;
        AudioLayer2Encoder* encoder = nullptr;
        EncoderPtr holder;
        const std::vector<uint8_t> bytes = CodeNoise(row.rate, mux, encoder, holder);
        ASSERT_NE(encoder, nullptr);

        const MpegAudioStream stream = testsupport::ParseMpegAudioStream(bytes);
        ASSERT_EQ(stream.error, "");
        ASSERT_EQ(stream.frames.size(), kFrames);
        ASSERT_EQ(mux.units.size(), kFrames);
        size_t padded = 0;
        for (size_t i = 0; i < kFrames; ++i) {
            const auto& h = stream.frames[i];
            SCOPED_TRACE(i);
            if (i < row.firstPadding.size()) {
                EXPECT_EQ(h.paddingBit, row.firstPadding[i]);
            }
            padded += static_cast<size_t>(h.paddingBit);
            EXPECT_EQ(h.frameBytes, row.unpaddedBytes + static_cast<size_t>(h.paddingBit));
            EXPECT_EQ(h.bytes[0], 0xFF);
            EXPECT_EQ(h.bytes[1], 0xFD); // MPEG-1, Layer II, no CRC
            EXPECT_EQ(h.bytes[2], row.headerByte2Unpadded | (h.paddingBit << 1));
            EXPECT_EQ(h.bytes[3], 0x00); // stereo, no emphasis, flags clear
            // The announced unit is the whole frame.
            EXPECT_EQ(mux.units[i].length, h.frameBytes);
            EXPECT_EQ(mux.units[i].type, 0);

            const testsupport::Layer2FrameData data = testsupport::ParseLayer2Frame(bytes, h);
            ASSERT_EQ(data.error, "");
            EXPECT_EQ(data.sblimit, row.sblimit);
            // What the side information and samples leave is zero stuffing.
            ASSERT_LE(data.dataBits, h.frameBytes * 8);
            for (size_t bit = data.dataBits; bit < h.frameBytes * 8; ++bit) {
                const uint8_t byte = bytes[h.offset + bit / 8];
                ASSERT_EQ((byte >> (7 - bit % 8)) & 1, 0) << "stuffing bit " << bit;
            }
        }
        if (row.rate == 44100) {
            EXPECT_EQ(padded, kFrames * 3 / 7); // 3 frames in 7
        } else {
            EXPECT_EQ(padded, 0u);
        }
        EXPECT_EQ(encoder->State().frameBits, stream.frames.back().frameBytes * 8);

        // ffprobe sees the same frames, and ffmpeg decodes them strictly.
        testsupport::TempDir dir;
        const std::string path = dir.writeFile("a.mp2", std::string(bytes.begin(), bytes.end()));
        std::vector<size_t> expected;
        for (const auto& h : stream.frames) {
            expected.push_back(h.frameBytes);
        }
        EXPECT_EQ(FfprobePacketSizes(path), expected);
        const auto decoded = testsupport::DecodeAudioStrictToS16(path, "mp3", dir.path());
        ASSERT_TRUE(decoded.started);
        EXPECT_EQ(decoded.exitCode, 0) << decoded.errors;
        EXPECT_EQ(decoded.errors, "");
        EXPECT_EQ(decoded.pcm.size(), kFrames * 1152 * 2);
    }
}

// The allocation never needs more than the frame: a full-scale square wave and silence use
// the budget up to the last few bits, and silence still gets bits.
TEST(AudioLayer2Framing, AllocationFillsTheBudgetExactly) {
    for (const int32_t rate : {44100, 48000, 32000}) {
        SCOPED_TRACE(rate);
        RecordingMux mux;
        EncoderPtr encoder = MakeStartedEncoder(mux, rate);
        ASSERT_TRUE(encoder);
        std::vector<int16_t> pcm(4 * 2304 + 1, 0);
        for (size_t i = 2304; i < 2 * 2304; ++i) {
            pcm[i] = (i / 40) % 2 ? 32767 : -32768;
        }
        bool running = true;
        for (size_t frame = 0; frame < 4; ++frame) {
            SCOPED_TRACE(frame);
            AudioBlockDesc block{pcm.data() + frame * 2304, frame == 3 ? 2305 : 2304};
            ASSERT_TRUE(encoder->PushSamples(block, running));
            if (frame == 0) {
                continue; // exactly 2304 queued: nothing coded yet
            }
            const AudioCoder& c = encoder->State().coder;
            EXPECT_GE(c.stuffingBits, 0);
            // Every pair closed for want of room was refused a step larger than what is left,
            // and no step costs more than opening a pair with three scale factors.
            EXPECT_LT(c.stuffingBits, 60 + 2 + 18);
            int32_t allocated = 0;
            for (int32_t ch = 0; ch < 2; ++ch) {
                for (int32_t sb = 0; sb < c.sblimit; ++sb) {
                    allocated += c.bitAlloc[ch][sb] != 0;
                }
            }
            EXPECT_GT(allocated, 0);
        }
        const auto bytes = TakeCodedBytes(*encoder);
        const auto stream = testsupport::ParseMpegAudioStream(bytes);
        EXPECT_EQ(stream.error, "");
        EXPECT_EQ(stream.frames.size(), 4u);
    }
}

} // namespace
} // namespace tarvik::test
