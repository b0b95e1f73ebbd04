// Streams keep their declared rate on content that is hard to code: every picture reaches
// the decoder before its decoding time, the video stays at the preset rate, and the VBV
// that vbv_delay describes neither underflows nor overflows. Easy content comes out as it
// always did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "encoder/mux/mux_state.h"
#include "encoder/video/video_state.h"
#include "tests/e2e/end_rig.h"
#include "tests/support/run_command.h"
#include "tests/support/std_buffer_sim.h"
#include "tests/support/temp_files.h"

namespace tarvik::e2e {
namespace {

using testsupport::ClipContent;
using testsupport::shellQuote;

// The video rate of the whole clip may be this far from the preset's.
constexpr double kRateTolerance = 0.03;
// The first GOP of a stream has 13 pictures and every later one 15, so clips of 13 + 15k
// pictures end on a GOP boundary, where the rate control has spent whole GOP budgets.
constexpr int kGopAlignedShort = 28;
constexpr int kGopAlignedLong = 58;

struct Preset {
    EncodeRow row;
    double videoBitRate; // bit/s
    int pictures;
};

const Preset kVcd = {{"Vcd", ENC_FORMAT_VCD, 352, 288, 25, 1, 44100}, 1150000.0, kGopAlignedLong};
const Preset kSvcd = {
    {"Svcd", ENC_FORMAT_SVCD, 480, 576, 25, 1, 44100}, 2376000.0, kGopAlignedLong};
const Preset kDvd = {
    {"Dvd", ENC_FORMAT_MPEG2, 720, 576, 25, 1, 48000}, 2376000.0, kGopAlignedShort};

void PrintTo(const Preset& p, std::ostream* os) {
    *os << p.row.name;
}

struct HardClip {
    const char* name;
    ClipContent content;
    int amplitude;
};
void PrintTo(const HardClip& c, std::ostream* os) {
    *os << c.name;
}

const HardClip kHardClips[] = {
    {"Noise24", ClipContent::Noise, 24},   {"Noise64", ClipContent::Noise, 64},
    {"Noise127", ClipContent::Noise, 127}, {"Grain", ClipContent::Grain, 40},
    {"Cuts", ClipContent::Cuts, 24},       {"Flash", ClipContent::Flash, 24},
};

struct Encoded {
    bool ok = false;
    GuardCounts guard;    // the video encoder's buffer guard
    uint32_t muxLate = 0; // the multiplexer's own count
    std::vector<uint8_t> bytes;
};

// Encodes the clip through the statically linked engine and keeps the multiplexer's count
// of late pictures.
Encoded EncodeThroughEngine(const Preset& preset, const testsupport::ClipSpec& spec,
                            const std::string& path) {
    Encoded out;
    ProgramMux* mux = nullptr;
    EncoderComponentFactory factory = ProductionComponentFactory();
    auto makeMux = factory.makeMux;
    factory.makeMux = [&mux, makeMux] { return mux = makeMux(); };
    EnginePtr engine(CreateEncoderEngine(factory));
    if (engine == nullptr) {
        return out;
    }
    EncoderParams params = ParamsFor(preset.row, path);
    int64_t samples = 0;
    out.ok = engine->Init(params) && EncodeClip(*engine, spec, spec.frames, samples);
    out.guard = engine->VideoForTest()->StateForTest().guard.Counts();
    out.ok = out.ok && engine->Finish();
    out.muxLate = mux->State().videoLatePictures;
    if (out.ok) {
        out.bytes = ReadBytes(path);
    }
    return out;
}

testsupport::ClipSpec SpecOf(const Preset& preset, const HardClip& clip) {
    testsupport::ClipSpec spec = SpecFor(preset.row, preset.pictures);
    spec.content = clip.content;
    spec.amplitude = clip.amplitude;
    spec.cutEvery = 4;
    spec.flashAt = 7;
    return spec;
}

class HardContent : public testing::TestWithParam<std::tuple<Preset, HardClip>> {};

TEST_P(HardContent, KeepsTheRateAndEveryPictureArrivesBeforeItsDecodingTime) {
    const auto& [preset, clip] = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.file("hard.mpg");
    const testsupport::ClipSpec spec = SpecOf(preset, clip);
    const Encoded encoded = EncodeThroughEngine(preset, spec, path);
    ASSERT_TRUE(encoded.ok);
    EXPECT_EQ(encoded.muxLate, 0u);

    const testsupport::VideoDeliveryReplay r = testsupport::ReplayVideoDelivery(encoded.bytes);
    ASSERT_TRUE(r.errors.empty()) << r.errors.front();
    ASSERT_EQ(r.pictures.size(), static_cast<size_t>(spec.frames));
    EXPECT_EQ(r.late, 0) << "latest by " << r.worstLateTicks / 27000.0 << " ms";
    const double rate = testsupport::ElementaryRate(r);
    EXPECT_NEAR(rate / preset.videoBitRate, 1.0, kRateTolerance) << rate << " bit/s";
    if (preset.row.format != ENC_FORMAT_VCD) {
        EXPECT_EQ(r.vbvUnknown, 0);
        EXPECT_EQ(r.vbvUnderflows, 0);
        EXPECT_EQ(r.vbvOverflows, 0);
        EXPECT_EQ(r.vbvOffGrid, 0);
    }

    // One decoding thread: the decoder notes when the machine offers more threads than a
    // picture has slices.
    EXPECT_EQ(testsupport::runCommand("ffmpeg -nostdin -v warning -xerror -err_detect +explode "
                                      "-threads 1 -i " +
                                      shellQuote(path) + " -map 0 -f null - 2>&1"),
              "");
    EXPECT_EQ(FfprobePictures(path), spec.frames);
    if (preset.row.format != ENC_FORMAT_MPEG2) {
        const std::string out = testsupport::vcdimagerReport(
            path, preset.row.format == ENC_FORMAT_VCD ? "vcd2" : "svcd", dir.path());
        EXPECT_EQ(out.rfind("finished ok", 0), 0u) << out;
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, HardContent,
                         testing::Combine(testing::Values(kVcd, kSvcd, kDvd),
                                          testing::ValuesIn(kHardClips)),
                         [](const testing::TestParamInfo<HardContent::ParamType>& info) {
                             return std::string(std::get<0>(info.param).row.name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// Content the rate control codes within the buffer on its own comes out as it did before
// the buffer guard: the digests were taken from the build before it.
TEST(EasyContent, ComesOutAsItDidBeforeTheGuard) {
    struct Row {
        Preset preset;
        const char* sha256;
    };
    const Row rows[] = {
        {kVcd, "02cbd642a24afd004c6a7b250d7ead9666e2f17974e7ab2e87b213e4195822e7"},
        {kSvcd, "8a2b55c99bc3e0001d9e8fb1608ba216a3aa6096c0347f2770d33fde37c8834b"},
        {kDvd, "98a639542e60161021e0ce61f3528f406be3b1d03095f7172edf82c252c66a04"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.preset.row.name);
        testsupport::TempDir dir;
        const std::string path = dir.file("easy.mpg");
        const testsupport::ClipSpec spec = SpecFor(row.preset.row, kGopAlignedShort);
        const Encoded encoded = EncodeThroughEngine(row.preset, spec, path);
        ASSERT_TRUE(encoded.ok);
        EXPECT_EQ(encoded.guard.picturesChanged, 0);
        EXPECT_EQ(encoded.guard.stuffedPictures, 0);
        EXPECT_EQ(encoded.muxLate, 0u);
        EXPECT_EQ(testsupport::runCommand("sha256sum " + shellQuote(path)).substr(0, 64),
                  row.sha256);
    }
}

// A flat still picture costs next to nothing, so the buffer the headers describe would fill
// past what vbv_delay can say: the pictures are stuffed, and every vbv_delay still gives
// decoding times one picture apart with the buffer within its size.
TEST(StillContent, IsStuffedSoEveryVbvDelayStaysTrue) {
    for (const Preset& preset : {kSvcd, kDvd}) {
        SCOPED_TRACE(preset.row.name);
        testsupport::TempDir dir;
        const std::string path = dir.file("still.mpg");
        testsupport::ClipSpec spec = SpecFor(preset.row, kGopAlignedLong);
        spec.content = ClipContent::Noise; // of amplitude 0: mid grey throughout
        const Encoded encoded = EncodeThroughEngine(preset, spec, path);
        ASSERT_TRUE(encoded.ok);
        EXPECT_GT(encoded.guard.stuffedPictures, 0);
        EXPECT_EQ(encoded.guard.picturesChanged, 0);
        const testsupport::VideoDeliveryReplay r = testsupport::ReplayVideoDelivery(encoded.bytes);
        ASSERT_TRUE(r.errors.empty()) << r.errors.front();
        EXPECT_EQ(r.late, 0);
        EXPECT_EQ(r.vbvUnknown, 0);
        EXPECT_EQ(r.vbvUnderflows, 0);
        EXPECT_EQ(r.vbvOverflows, 0);
        EXPECT_EQ(r.vbvOffGrid, 0);
        double most = 0;
        for (const testsupport::PictureDelivery& p : r.pictures) {
            most = std::max(most, p.vbvFullness);
        }
        // The buffer ends up as full as vbv_delay can say (65534 ticks), no fuller.
        EXPECT_LE(most, r.vbvBufferBits);
        EXPECT_GT(most, 0.9 * 65534.0 * r.bitRate / 90000.0);
        EXPECT_EQ(StrictDecodeComplaints(path), "");
    }
}

} // namespace
} // namespace tarvik::e2e
