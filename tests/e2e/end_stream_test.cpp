// The end of a stream: every picture put is coded and decodes, the video ends with the
// sequence end code, and the audio keeps every sample put (its last frame padded).
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e/end_rig.h"
#include "tests/support/temp_files.h"

namespace tarvik::e2e {
namespace {

const EncodeRow kEndRows[] = {
    {"Mpeg1Pal", ENC_FORMAT_MPEG1, 352, 288, 25, 1, 44100},
    {"Mpeg2Ntsc", ENC_FORMAT_MPEG2, 352, 240, 30000, 1001, 48000},
};

// Around the groups of three the encoder codes together and the first GOP boundary (13).
const int kEndCounts[] = {1, 2, 3, 4, 5, 13, 14, 16, 31};

class StreamEnd : public testing::TestWithParam<std::tuple<EncodeRow, int>> {};

TEST_P(StreamEnd, EveryPicturePutDecodesInOrderAndTheStreamsEndComplete) {
    const auto [row, count] = GetParam();
    testsupport::TempDir dir;
    const std::string out = dir.file("end.mpg");
    const testsupport::ClipSpec spec = SpecFor(row, count);

    const int descriptors = OpenDescriptorCount();
    int64_t samples = 0;
    {
        EnginePtr engine(CreateEncoderEngine());
        ASSERT_NE(engine, nullptr);
        EncoderParams params = ParamsFor(row, out);
        ASSERT_TRUE(engine->Init(params));
        ASSERT_TRUE(EncodeClip(*engine, spec, count, samples));
        ASSERT_TRUE(engine->Finish());
        EXPECT_EQ(static_cast<double>(testsupport::fileSize(out)),
                  engine->GetOutputSizeMiB() * 1048576.0);
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors);

    EXPECT_EQ(StrictDecodeComplaints(out), "");
    EXPECT_EQ(FfprobePictures(out), count);
    // mpeg2dec emits the last pictures only once it sees the sequence end code.
    EXPECT_EQ(Mpeg2decPictures(out), count);
    std::vector<int> expected(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        expected[static_cast<size_t>(k)] = k;
    }
    EXPECT_EQ(DecodedIndexes(out, row.width, row.height, dir.path()), expected);

    const std::vector<uint8_t> bytes = ReadBytes(out);
    const testsupport::PsStream ps = testsupport::ParseProgramStream(bytes);
    ASSERT_TRUE(ps.errors.empty()) << ps.errors.front();
    const std::vector<uint8_t> es = VideoElementaryStream(ps, bytes);
    ASSERT_GE(es.size(), 4u);
    const std::vector<uint8_t> endCode = {0x00, 0x00, 0x01, 0xB7};
    EXPECT_EQ(std::vector<uint8_t>(es.end() - 4, es.end()), endCode);
    EXPECT_EQ(StartCodes(es, 0xB7).size(), 1u);
    // The end code rides in the last video packet rather than in a packet of its own.
    const testsupport::PsPacket* last = LastPacket(ps, kVideoStreamId);
    ASSERT_NE(last, nullptr);
    EXPECT_GT(last->payloadBytes, 4u);

    const int64_t frames = (samples + 1151) / 1152;
    EXPECT_EQ(DecodedAudioSamples(out, dir.path()), frames * 1152);
}

INSTANTIATE_TEST_SUITE_P(Counts, StreamEnd,
                         testing::Combine(testing::ValuesIn(kEndRows),
                                          testing::ValuesIn(kEndCounts)),
                         [](const testing::TestParamInfo<StreamEnd::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

} // namespace
} // namespace tarvik::e2e
