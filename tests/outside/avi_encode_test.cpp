// AVIEncode: every listed codec writes an AVI that ffprobe and ffmpeg accept and that decodes
// to the frames put; the output size, closing and refusals.
#include <filesystem>

#include "tests/outside/outside_test_support.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

namespace {

using namespace outsidetest;
using testsupport::SourceKind;

// Drives the AVIEncode object through its interface and judges the files it writes with ffprobe
// and ffmpeg. The parameterised test puts twelve pictures with sound through each listed codec and
// compares what decodes with what was put, exactly for lossless codecs and by luma PSNR for the
// others. The remaining tests cover the codec list, the reported size, closing, refused arguments
// and clean-up after a failed start. Settings come first, then Initialize, then PutFrame and
// finally Close or the release of the object.
constexpr LONG kW = 160, kH = 120, kRate = 48000;
constexpr double kFps = 25.0;
constexpr int kFrames = 12;
constexpr LONG kBlock = 2 * 1920; // one frame of stereo at 48 kHz and 25 fps

// The id holds the tag's four characters with the first in the lowest byte: 0x44495658 is 58 56 49
// 44 from the low end, or XVID. Id 0 selects uncompressed frames.
struct CodecRow {
    const char* test;
    const char* name;
    int32_t id;
    const char* tag; // ffprobe's codec_tag_string
    bool lossless;
};

// GoogleTest finds this by argument lookup and prints the short name instead of the bytes of the
// struct.
void PrintTo(const CodecRow& r, std::ostream* os) {
    *os << r.test;
}

// The order matters: the listing test compares each entry with the codec at the same index, so a
// codec added to the encoder needs its row in the same place.
const CodecRow kCodecRows[] = {
    {"uncompressed", "Full Frames (Uncompressed)", 0, "[0][0][0][0]", true},
    {"xvid", "XviD MPEG-4 Codec", 0x44495658, "XVID", false},
    {"divx5", "DivX 5 compatible MPEG-4", 0x30355844, "DX50", false},
    {"msmpeg4v3", "Microsoft MPEG-4 V3", 0x3334504D, "MP43", false},
    {"mjpeg", "Motion JPEG", 0x47504A4D, "MJPG", false},
    {"huffyuv", "Huffyuv Lossless", 0x55594648, "HFYU", true},
    {"ffv1", "FFV1 Lossless", 0x31564646, "FFV1", true},
};

// Top-down test pictures taken from the RGB clip: moving, detailed, colourful.
const std::vector<uint8_t>& pictures() {
    // A static local, so ffmpeg decodes the clip once per process however many codecs are tested.
    static const std::vector<uint8_t> all = testsupport::ffmpegBgr24(clip(SourceKind::rgbLossless));
    return all;
}
constexpr size_t kPicture = size_t(kW) * 3 * kH;

// PSNR of the BT.601 luma of two top-down kW x kH bgr24 pictures.
double lumaPsnr(const uint8_t* a, const uint8_t* b) {
    std::vector<uint8_t> ya(kW * kH), yb(kW * kH);
    auto luma = [](const uint8_t* p) {
        // The bytes are in the order blue, green, red. The weights add up to 1, so with 0.5 for
        // rounding white gives 255.5, which is cut to 255 and still fits a byte.
        return static_cast<uint8_t>(0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2] + 0.5);
    };
    for (size_t i = 0; i < ya.size(); ++i) {
        ya[i] = luma(a + 3 * i);
        yb[i] = luma(b + 3 * i);
    }
    return psnr(ya.data(), yb.data(), ya.size());
}

// Returns an object with everything set but not initialised, so callers can test what happens
// before the file is open. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value.
Ptr<IAVIEncode> configured(const std::string& path, int32_t codecId) {
    auto avi = make<IAVIEncode>(CLSID_AVIEncode);
    platform::Bstr out(path);
    // The converter's call order.
    EXPECT_EQ(avi->SetOutputFile(out.get()), S_OK);
    EXPECT_EQ(avi->SetCodec(codecId), S_OK);
    EXPECT_EQ(avi->SetHeight(kH), S_OK);
    EXPECT_EQ(avi->SetWidth(kW), S_OK);
    EXPECT_EQ(avi->SetFrameRate(kFps), S_OK);
    EXPECT_EQ(avi->SetSampleRate(kRate), S_OK);
    EXPECT_EQ(avi->SetOption2(1), S_OK);
    EXPECT_EQ(avi->SetOption1(1), S_OK);
    return avi;
}

// Gives each frame a different stretch of sound, so a lost, repeated or swapped block shows in the
// comparison. Values stay within -10000 to 9999; frame 1 starts at 7919 - 10000 = -2081.
std::vector<int16_t> pcmOf(int frame) {
    std::vector<int16_t> pcm(kBlock);
    for (LONG i = 0; i < kBlock; ++i)
        pcm[i] = static_cast<int16_t>((frame * 7919 + i * 31) % 20000 - 10000);
    return pcm;
}

TEST(AviEncode, ListsTheCodecsInOrder) {
    auto avi = make<IAVIEncode>(CLSID_AVIEncode);
    LONG count = 0;
    ASSERT_EQ(avi->GetCodecCount(&count), S_OK);
    // Must stop the test on a mismatch, because the loop uses the count to index the rows.
    ASSERT_EQ(count, LONG(std::size(kCodecRows)));
    for (LONG i = 0; i < count; ++i) {
        BSTR name = nullptr;
        LONG id = -1;
        ASSERT_EQ(avi->GetCodecName(i, &name), S_OK);
        EXPECT_EQ(platform::utf8FromBstr(name), kCodecRows[i].name);
        // The caller owns the returned name and has to free it.
        SysFreeString(name);
        ASSERT_EQ(avi->GetCodecId(i, &id), S_OK);
        EXPECT_EQ(id, kCodecRows[i].id);
    }
    BSTR name = nullptr;
    LONG id = 0;
    // The first index past the end and a negative one, to test both limits.
    EXPECT_EQ(avi->GetCodecName(count, &name), E_INVALIDARG);
    EXPECT_EQ(avi->GetCodecId(-1, &id), E_INVALIDARG);
    EXPECT_EQ(avi->GetCodecName(0, nullptr), E_POINTER);
}

class AviCodecs : public ::testing::TestWithParam<CodecRow> {};

TEST_P(AviCodecs, WritesAnAviThatDecodesToTheFramesPut) {
    const CodecRow& row = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.file("out.avi");
    auto avi = configured(path, row.id);
    ASSERT_EQ(avi->Initialize(), S_OK);
    std::vector<int16_t> allPcm;
    for (int k = 0; k < kFrames; ++k) {
        // PutFrame takes rows bottom-up as in a DIB, while the pictures are stored top-down.
        std::vector<uint8_t> frame = bottomUp(&pictures()[k * kPicture], kW, kH);
        std::vector<int16_t> pcm = pcmOf(k);
        // The last argument counts 16-bit samples over both channels, not bytes or stereo pairs:
        // 3840 for each frame.
        ASSERT_EQ(avi->PutFrame(frame.data(), pcm.data(), kBlock), S_OK) << k;
        allPcm.insert(allPcm.end(), pcm.begin(), pcm.end());
    }
    // The file has to be complete before the outside tools open it below.
    ASSERT_EQ(avi->Close(), S_OK);
    avi.reset();

    using testsupport::ffprobeField;
    EXPECT_EQ(ffprobeField(path, "v", "codec_tag_string"), row.tag);
    EXPECT_EQ(ffprobeField(path, "v", "width"), std::to_string(kW));
    EXPECT_EQ(ffprobeField(path, "v", "height"), std::to_string(kH));
    EXPECT_EQ(ffprobeField(path, "v", "r_frame_rate"), "25/1");
    EXPECT_EQ(ffprobeField(path, "v", "nb_frames"), std::to_string(kFrames));
    EXPECT_EQ(ffprobeField(path, "a", "codec_name"), "pcm_s16le");
    EXPECT_EQ(ffprobeField(path, "a", "channels"), "2");
    EXPECT_EQ(ffprobeField(path, "a", "sample_rate"), std::to_string(kRate));
    // With only errors logged and stderr joined to the output, an empty string means that the
    // whole file decoded without complaint.
    EXPECT_EQ(testsupport::runCommand("ffmpeg -nostdin -v error -xerror -i " +
                                      testsupport::shellQuote(path) + " -f null - 2>&1"),
              "");

    const std::vector<uint8_t> decoded = testsupport::ffmpegBgr24(path);
    // 12 pictures of 57600 bytes. A short result must end the test here, since the loop below
    // indexes by frame.
    ASSERT_EQ(decoded.size(), kFrames * kPicture);
    // Judged on luma: 4:2:0 alone costs these sharp-edged colour pictures about 21 dB in RGB.
    // Quantiser 3 keeps luma well above 30 dB; the same picture upside down is far below it,
    // so a flipped file fails.
    constexpr double kMinPsnr = 30.0;
    for (int k = 0; k < kFrames; ++k) {
        const uint8_t* put = &pictures()[k * kPicture];
        const uint8_t* got = &decoded[k * kPicture];
        if (row.lossless) {
            ASSERT_EQ(std::memcmp(put, got, kPicture), 0) << k;
        } else {
            EXPECT_GT(lumaPsnr(put, got), kMinPsnr) << k;
            const std::vector<uint8_t> flipped = bottomUp(put, kW, kH); // rows reversed
            // Confirms that the threshold can tell the right way up from upside down for this
            // picture; without it a pass above would prove less.
            EXPECT_LT(lumaPsnr(flipped.data(), got), kMinPsnr) << k;
        }
    }
    // Compares all 46080 samples at once, so lost or added sound at the end fails as well.
    // Comparing inside EXPECT_TRUE avoids printing both vectors on failure.
    EXPECT_TRUE(testsupport::ffmpegS16(path, 2, kRate) == allPcm);
}

// The row's short name becomes part of the test name, so it must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Codecs, AviCodecs, ::testing::ValuesIn(kCodecRows),
                         [](const auto& info) { return std::string(info.param.test); });

TEST(AviEncode, OutputSizeCountsFromTheFirstFrameAndReleaseWithoutCloseFinishes) {
    testsupport::TempDir dir;
    const std::string path = dir.file("out.avi");
    auto avi = configured(path, 0x31564646);
    double size = -1;
    EXPECT_EQ(avi->GetOutputSize(&size), E_UNEXPECTED);
    ASSERT_EQ(avi->Initialize(), S_OK);
    ASSERT_EQ(avi->GetOutputSize(&size), S_OK);
    EXPECT_EQ(size, 0.0) << "the header alone does not count";
    std::vector<uint8_t> frame = bottomUp(&pictures()[0], kW, kH);
    std::vector<int16_t> pcm = pcmOf(0);
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(avi->PutFrame(frame.data(), pcm.data(), kBlock), S_OK);
    ASSERT_EQ(avi->GetOutputSize(&size), S_OK);
    // Sizes are in units of 2^20 bytes, so this asks for little more than 10 bytes, enough to show
    // that frames are now counted.
    EXPECT_GE(size, 0.00001);
    EXPECT_EQ(avi->SetWidth(64), E_UNEXPECTED) << "settings are fixed once the file is open";
    avi.reset(); // no Close: the file is finished all the same
    EXPECT_EQ(testsupport::ffprobeField(path, "v", "nb_frames"), "3");

    auto twice = configured(dir.file("twice.avi"), 0);
    ASSERT_EQ(twice->Initialize(), S_OK);
    ASSERT_EQ(twice->PutFrame(frame.data(), pcm.data(), kBlock), S_OK);
    EXPECT_EQ(twice->Close(), S_OK);
    EXPECT_EQ(twice->Close(), S_OK);
    EXPECT_EQ(twice->PutFrame(frame.data(), pcm.data(), kBlock), E_UNEXPECTED);
    ASSERT_EQ(twice->GetOutputSize(&size), S_OK);
    // After Close the size covers the whole file, headers included, and can still be read although
    // further frames are refused.
    EXPECT_NEAR(size, double(testsupport::fileSize(dir.file("twice.avi"))) / (1 << 20), 1e-9);
}

TEST(AviEncode, RefusesBadArgumentsAndCallsOutOfOrder) {
    auto avi = make<IAVIEncode>(CLSID_AVIEncode);
    BYTE px[16] = {};
    int16_t pcm[4] = {};
    // The pointers are valid here, so the refusal comes from the missing Initialize. With a null
    // picture, further down, the answer is E_POINTER even in this state, so pointers are checked
    // before the state.
    EXPECT_EQ(avi->PutFrame(px, pcm, 4), E_UNEXPECTED);
    EXPECT_EQ(avi->Initialize(), E_UNEXPECTED) << "no file, size or rate set";
    EXPECT_EQ(avi->SetCodec(0x12345678), E_INVALIDARG);
    EXPECT_EQ(avi->SetFrameRate(0.0), E_INVALIDARG);
    EXPECT_EQ(avi->SetFrameRate(-25.0), E_INVALIDARG);
    EXPECT_EQ(avi->SetSampleRate(0), E_INVALIDARG);
    EXPECT_EQ(avi->SetWidth(0), E_INVALIDARG);
    EXPECT_EQ(avi->SetOption1(2), E_INVALIDARG);
    EXPECT_EQ(avi->GetCodecCount(nullptr), E_POINTER);
    EXPECT_EQ(avi->PutFrame(nullptr, pcm, 4), E_POINTER);
    EXPECT_EQ(avi->Close(), S_OK) << "nothing to close";

    testsupport::TempDir dir;
    auto odd = configured(dir.file("out.avi"), 0);
    ASSERT_EQ(odd->Initialize(), S_OK);
    // Sized by the DIB stride so that the picture is valid and only the sound argument can be the
    // cause of the refusal.
    std::vector<uint8_t> frame(size_t(dibStride(kW)) * kH);
    EXPECT_EQ(odd->PutFrame(frame.data(), pcm, 3), E_INVALIDARG) << "half a stereo pair";
    EXPECT_EQ(odd->PutFrame(frame.data(), nullptr, 4), E_POINTER);

    auto huge = make<IAVIEncode>(CLSID_AVIEncode);
    platform::Bstr bigPath(dir.file("big.avi"));
    huge->SetOutputFile(bigPath.get());
    // 40000 x 40000 x 3 is 4.8 billion bytes, above the int limit of 2147483647. The setters
    // accept each side alone; the product is refused in Initialize, and no file may remain.
    huge->SetWidth(40000);
    huge->SetHeight(40000);
    huge->SetFrameRate(25.0);
    huge->SetSampleRate(kRate);
    EXPECT_EQ(huge->Initialize(), E_FAIL) << "a frame's bytes exceed int";
    EXPECT_FALSE(std::filesystem::exists(dir.file("big.avi")));
}

TEST(AviEncode, AFailedInitializeRemovesTheFileItMade) {
    testsupport::TempDir dir;
    const std::string path = dir.file("out.avi");
    // MPEG-4 part 2 cannot code pictures this wide, though the frame fits in memory; the file
    // is made before the encoder is opened.
    auto avi = make<IAVIEncode>(CLSID_AVIEncode);
    platform::Bstr out(path);
    avi->SetOutputFile(out.get());
    avi->SetCodec(0x44495658);
    // A frame is only 16000 x 16 x 3 = 768000 bytes, so the size limit of the previous test does
    // not apply and the failure comes later, from the encoder.
    avi->SetWidth(16000);
    avi->SetHeight(16);
    avi->SetFrameRate(25.0);
    avi->SetSampleRate(kRate);
    EXPECT_EQ(avi->Initialize(), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(path));

    // The setters accept a path that cannot be created; the failure shows only when Initialize
    // tries to make the file.
    auto nowhere = configured("/nonexistent/folder/out.avi", 0);
    EXPECT_EQ(nowhere->Initialize(), E_FAIL);
}

} // namespace
