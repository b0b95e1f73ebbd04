// Whole files of each kind from hand-made valid pictures and silent audio frames, checked by
// the stream reader and by independent tools (ffmpeg, mpeg2desc, vcdimager).
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoder/mux/mux_packets.h"
#include "tests/encoder/mux/mux_rig.h"
#include "tests/support/mpeg_audio_builder.h"
#include "tests/support/mpeg_es_builder.h"
#include "tests/support/program_stream.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

namespace tarvik::test {
namespace {

using testsupport::BitsOf;
using testsupport::MpegEsBuilder;
using testsupport::shellQuote;

constexpr int kWidth = 352;
constexpr int kHeight = 288;
constexpr int kGop = 15;

bool Mpeg2Kind(int32_t kind) {
    return kind == MUX_TYPE_MPEG2 || kind == MUX_TYPE_SVCD;
}

// One coded picture: grey intra macroblocks (every DC difference 0, no AC) in I pictures,
// zero-vector macroblocks without residual in P pictures; the I picture of each group
// carries the sequence header and the group header in front.
std::vector<uint8_t> Picture(int32_t kind, int index) {
    const bool mpeg2 = Mpeg2Kind(kind);
    MpegEsBuilder es(mpeg2 ? MpegEsBuilder::Syntax::Mpeg2 : MpegEsBuilder::Syntax::Mpeg1, kWidth,
                     kHeight);
    MpegEsBuilder::SequenceFields f;
    f.aspectRatioCode = mpeg2 ? 2 : 8;
    f.bitRate400 = mpeg2 ? 5940 : 2875;
    f.vbvBufferSize = mpeg2 ? 112 : 20;
    f.constrainedParameters = !mpeg2;
    es.SetSequenceFields(f);
    const bool intra = index % kGop == 0;
    if (intra) {
        es.SequenceHeader();
        es.GroupOfPictures();
    }
    es.Picture(index % kGop, intra ? MpegEsBuilder::PictureType::I : MpegEsBuilder::PictureType::P);
    for (int row = 0; row < kHeight / 16; ++row) {
        es.Slice(row, 8);
        for (int mb = 0; mb < kWidth / 16; ++mb) {
            if (intra) {
                es.IntraMacroblock();
                // Four luminance blocks (DC size 0: 100) and two chrominance blocks (00), each
                // ended at once (10).
                es.Append(BitsOf("10010 10010 10010 10010 0010 0010"));
            } else {
                // Address increment 1, "motion compensated, not coded", both motion codes 0.
                es.Append(BitsOf("1 001 1 1"));
            }
        }
    }
    return es.Bytes();
}

struct BuiltFile {
    std::string path;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> video; // the elementary streams as announced
    std::vector<uint8_t> audio;
};

void BuildFile(MuxRig& rig, int pictures, BuiltFile& out) {
    testsupport::SilentLayer2Stream audio(11, 0); // 224 kbit/s, 44.1 kHz
    int32_t audioFrames = 0;
    for (int i = 0; i < pictures; ++i) {
        while (audioFrames * kAudioFrameTicks <= (i + 1) * kFrameTicks) {
            rig.AudioBytes(audio.Next(), kFrameTicks + audioFrames * kAudioFrameTicks);
            ++audioFrames;
        }
        rig.VideoBytes(Picture(rig.kind(), i), i % kGop == 0 ? 1 : 2, i, i);
        ASSERT_TRUE(rig.mux().Step()) << i;
    }
    // The sequence end code travels with the last picture.
    const uint8_t end[4] = {0x00, 0x00, 0x01, 0xB7};
    ASSERT_TRUE(rig.mux().ExtendLastVideoUnit(4));
    rig.pull().video.insert(rig.pull().video.end(), end, end + 4);
    rig.pull().videoAnnounced.insert(rig.pull().videoAnnounced.end(), end, end + 4);
    rig.mux().Finish();
    ASSERT_FALSE(rig.state().failed);
    out.path = rig.path();
    const std::string s = testsupport::readFileBytes(rig.path());
    out.bytes.assign(s.begin(), s.end());
    out.video = rig.pull().videoAnnounced;
    out.audio = rig.pull().audioAnnounced;
}

class MuxFiles : public testing::TestWithParam<int32_t> {};

TEST_P(MuxFiles, WholeFileIsWellFormedAndDecodesStrictly) {
    const int32_t kind = GetParam();
    const bool mpeg2 = Mpeg2Kind(kind);
    MuxRig rig(kind, MuxRig::RealWriter{}, "whole.mpg");
    BuiltFile f;
    BuildFile(rig, 90, f);
    ASSERT_GT(f.bytes.size(), 100u * kMuxSectorSize);

    // The end forms: VCD and SVCD end on a whole sector, the others with the end code.
    const bool wholeEnd = kind == MUX_TYPE_VCD || kind == MUX_TYPE_SVCD;
    const size_t sectors = (f.bytes.size() - (wholeEnd ? 0 : 4)) / kMuxSectorSize;
    EXPECT_EQ(sectors * kMuxSectorSize + (wholeEnd ? 0 : 4), f.bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(f.bytes.end() - 4, f.bytes.end()),
              (std::vector<uint8_t>{0x00, 0x00, 0x01, 0xB9}));
    for (size_t i = 0; i < sectors; ++i) {
        const uint8_t* p = f.bytes.data() + i * kMuxSectorSize;
        ASSERT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA) << "sector " << i;
    }

    // Every packet read back; the payloads are the elementary streams, byte for byte.
    const testsupport::PsStream ps = testsupport::ParseProgramStream(f.bytes);
    ASSERT_TRUE(ps.errors.empty()) << ps.errors.front();
    ASSERT_EQ(ps.packs.size(), sectors);
    std::vector<uint8_t> video;
    std::vector<uint8_t> audio;
    int videoPackets = 0;
    for (const auto& pack : ps.packs) {
        // The end code completes the last sector of VCD and SVCD.
        const bool endSector = wholeEnd && &pack == &ps.packs.back();
        EXPECT_EQ(pack.bytes + (endSector ? 4 : 0), size_t(kMuxSectorSize));
        for (const auto& k : pack.packets) {
            const auto* first = f.bytes.data() + k.payloadOffset;
            if (k.streamId == 0xE0) {
                video.insert(video.end(), first, first + k.payloadBytes);
                // MPEG-2 kinds: the P-STD field in the first video packet only; VCD: the STD
                // field in every one.
                if (kind == MUX_TYPE_VCD) {
                    EXPECT_TRUE(k.std.present && k.std.scale == 1 && k.std.size == 46);
                    const uint8_t* std = f.bytes.data() + k.offset + 6 + k.stuffing;
                    EXPECT_TRUE(std[0] == 0x60 && std[1] == 0x2E);
                } else if (mpeg2) {
                    EXPECT_EQ(k.std.present, videoPackets == 0) << videoPackets;
                } else if (videoPackets == 0) {
                    EXPECT_TRUE(k.std.present);
                } else {
                    // Later MPEG-1 packets repeat it only where stuffing would exceed 16.
                    EXPECT_TRUE(!k.std.present || k.stuffing == 15) << videoPackets;
                }
                if (k.std.present && mpeg2) {
                    EXPECT_EQ(k.std.size, 230);
                }
                ++videoPackets;
            } else if (k.streamId == 0xC0) {
                audio.insert(audio.end(), first, first + k.payloadBytes);
            }
        }
    }
    EXPECT_EQ(video, f.video);
    EXPECT_EQ(audio, f.audio);

    // The independent decoder, as strict as it goes.
    const std::string ffmpeg = testsupport::runCommand(
        "ffmpeg -nostdin -hide_banner -v error -xerror -err_detect +explode -i " +
        shellQuote(f.path) + " -map 0 -f null - 2>&1");
    EXPECT_EQ(ffmpeg, "");
    const std::string probe = testsupport::runCommand(
        "ffprobe -v error -count_frames -show_entries stream=codec_name,nb_read_frames -of csv " +
        shellQuote(f.path) + " 2>&1");
    EXPECT_NE(probe.find(mpeg2 ? "mpeg2video,90" : "mpeg1video,90"), std::string::npos) << probe;
    EXPECT_NE(probe.find("mp2,"), std::string::npos) << probe;

    if (mpeg2) {
        // A second reader of the MPEG-2 syntax finds a pack every 0x914 bytes.
        const std::string desc = testsupport::runCommand("mpeg2desc < " + shellQuote(f.path) +
                                                         " 2>/dev/null | grep 'pack hdr'");
        std::vector<unsigned long> offsets;
        for (size_t at = 0; at < desc.size();) {
            const size_t eol = desc.find('\n', at);
            offsets.push_back(std::strtoul(desc.substr(at, 8).c_str(), nullptr, 16));
            at = eol == std::string::npos ? desc.size() : eol + 1;
        }
        ASSERT_EQ(offsets.size(), sectors);
        for (size_t i = 0; i < offsets.size(); ++i) {
            EXPECT_EQ(offsets[i], i * 0x914) << i;
        }
    }
    if (kind == MUX_TYPE_VCD) {
        testsupport::TempDir image;
        const std::string out = testsupport::vcdimagerReport(f.path, "vcd2", image.path());
        EXPECT_EQ(out.rfind("finished ok", 0), 0u) << out;
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MuxFiles, testing::Values(MUX_TYPE_MPEG1, MUX_TYPE_VCD, MUX_TYPE_MPEG2, MUX_TYPE_SVCD),
    [](const testing::TestParamInfo<int32_t>& info) { return std::string(KindName(info.param)); });

} // namespace
} // namespace tarvik::test
