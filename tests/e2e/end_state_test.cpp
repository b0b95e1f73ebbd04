// The statically linked engine on each kernel level: the streams decode strictly, and the
// decoder's pictures are the encoder's own reconstruction.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "encoder/video/video_state.h"
#include "kernels/kern_dispatch.h"
#include "kernels/prim_cpu.h"
#include "tests/e2e/end_rig.h"
#include "tests/support/ffmpeg_decode.h"
#include "tests/support/temp_files.h"

namespace tarvik::e2e {
namespace {

// A processor with MMX and SSE but without SSE2: the kernel selection picks level 3.
constexpr uint32_t kEdxMmxSse = (1u << 23) | (1u << 25);
// Bits 23 and 25 give 0x02800000; bit 26, where CPUID reports SSE2, stays clear.
const PrimFakeCpu kNoSse2{true, {1, 0, 0, 0}, {0x6F0, 0, 0, kEdxMmxSse}, {}};

// Widths and heights are multiples of 16, so halving them for chroma loses nothing.
const EncodeRow kStateRows[] = {
    {"Mpeg1", ENC_FORMAT_MPEG1, 352, 288, 25, 1, 44100},
    {"Mpeg2", ENC_FORMAT_MPEG2, 480, 576, 25, 1, 48000},
};

// I, P and B pictures, the second GOP and the pictures coded at the end.
constexpr int kStatePictures = 17;

class KernelLevel : public testing::TestWithParam<std::tuple<EncodeRow, KernCpuLevel>> {};

// Displayed planes of one picture, Y then U then V.
using Planes = std::vector<uint8_t>;

// The sink stores each reconstruction under its display number, because B pictures are coded after
// a reference that is shown later. The decoder outputs in display order, so picture k of both
// sides can be compared directly.
TEST_P(KernelLevel, DecodeEqualsTheEncodersReconstruction) {
    const auto [row, level] = GetParam();
    testsupport::TempDir dir;
    const std::string out = dir.file("state.mpg");
    const testsupport::ClipSpec spec = SpecFor(row, kStatePictures);
    const int w = row.width, h = row.height;

    std::map<int, Planes> reconstructed;
    {
        KernLevelGuard restore(kernCpuLevel.load());
        // Has to precede the engine's creation, since the level is checked right after it. The
        // guards are declared before the engine and so are destroyed after it.
        PrimFakeCpuGuard processor(level == KERN_LEVEL_MMX ? &kNoSse2 : nullptr);
        EnginePtr engine(CreateEncoderEngine());
        ASSERT_NE(engine, nullptr);
        // Without this check a run on another level could pass under this level's name.
        ASSERT_EQ(kernCpuLevel.load(), level);
        VideoState& video = engine->VideoForTest()->StateForTest();
        video.reconstructionSink = [&](int32_t display, const FrameStore& store) {
            Planes& planes = reconstructed[display];
            // A second call for the same display number replaces the picture instead of appending
            // to it.
            planes.clear();
            // Read when the sink is called, because the sink is installed before Init receives the
            // picture size.
            const DerivedSizes& z = video.sizes;
            for (int r = 0; r < h; ++r) {
                // Rows are codedWidth apart but only w bytes are kept, which gives the tightly
                // packed layout of the decoder's output.
                const uint8_t* line = store.y + static_cast<size_t>(r) * z.codedWidth;
                planes.insert(planes.end(), line, line + w);
            }
            // Each chroma plane is a quarter of luma: 480x576 gives 276480 + 2 * 69120 = 414720
            // bytes, the frameBytes used below.
            for (const uint8_t* plane : {store.u, store.v}) {
                for (int r = 0; r < h / 2; ++r) {
                    const uint8_t* line = plane + static_cast<size_t>(r) * z.chromaWidth;
                    planes.insert(planes.end(), line, line + w / 2);
                }
            }
        };
        EncoderParams params = ParamsFor(row, out);
        ASSERT_TRUE(engine->Init(params));
        int64_t samples = 0;
        ASSERT_TRUE(EncodeClip(*engine, spec, kStatePictures, samples));
        ASSERT_TRUE(engine->Finish());
    }

    EXPECT_EQ(StrictDecodeComplaints(out), "");
    const testsupport::FfmpegDecode decoded = testsupport::DecodeStrictToYuv420(out, dir.path());
    ASSERT_EQ(decoded.exitCode, 0) << decoded.errors;
    const size_t frameBytes = static_cast<size_t>(w) * h * 3 / 2;
    ASSERT_EQ(decoded.yuv.size(), frameBytes * kStatePictures);
    ASSERT_EQ(reconstructed.size(), static_cast<size_t>(kStatePictures));
    for (int k = 0; k < kStatePictures; ++k) {
        // Indexing the map inserts an empty entry for a missing number, which the size check then
        // catches.
        const Planes& mine = reconstructed[k];
        ASSERT_EQ(mine.size(), frameBytes);
        const uint8_t* theirs = decoded.yuv.data() + frameBytes * static_cast<size_t>(k);
        int worst = 0;
        double squares = 0.0;
        for (size_t i = 0; i < frameBytes; ++i) {
            const int d = std::abs(int{mine[i]} - int{theirs[i]});
            worst = std::max(worst, d);
            squares += double(d) * d;
        }
        // Differences of at most 1 pass outright. Beyond that, 50 dB allows a mean squared error
        // of about 0.65, so a few larger deviations are tolerated but widespread ones are not.
        // squares cannot be zero here, so the division is defined.
        if (worst > 1) {
            const double psnr = 10.0 * std::log10(255.0 * 255.0 * frameBytes / squares);
            EXPECT_GE(psnr, 50.0) << "picture " << k << ", largest difference " << worst;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, KernelLevel,
                         testing::Combine(testing::ValuesIn(kStateRows),
                                          testing::Values(KERN_LEVEL_SSE2, KERN_LEVEL_MMX)),
                         [](const testing::TestParamInfo<KernelLevel::ParamType>& info) {
                             // The suffix is the level's numeric value; row name and level
                             // together keep the test names unique.
                             return std::string(std::get<0>(info.param).name) + "_Level" +
                                    std::to_string(std::get<1>(info.param));
                         });

} // namespace
} // namespace tarvik::e2e
