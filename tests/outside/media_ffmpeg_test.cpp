// MediaInfo and MediaData on clips made by the ffmpeg tool, judged against ffprobe and the
// tool's own decode.
#include <cmath>
#include <cstring>

#include "tests/outside/outside_test_support.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

namespace {

using namespace outsidetest;
using testsupport::SourceKind;
using testsupport::SourceSpec;

// The fields start at -1 so that a getter which returns S_OK without writing anything cannot pass
// for the zeros expected of an unreadable file.
struct Facts {
    LONG frames = -1, width = -1, height = -1;
    double fps = -1;
    std::string text;
};

// Expects S_OK from Open and every getter, even for a path that cannot be read, because the
// unreadable-file test goes through here too. The checks are EXPECT, not ASSERT, since a fatal
// gtest assertion needs a function that returns void.
Facts infoOf(const std::string& path) {
    auto info = make<IMediaInfo>(CLSID_MediaInfo);
    platform::Bstr p(path);
    EXPECT_EQ(info->Open(p.get()), S_OK);
    Facts f;
    EXPECT_EQ(info->GetFrameCount(&f.frames), S_OK);
    EXPECT_EQ(info->GetFrameRate(&f.fps), S_OK);
    EXPECT_EQ(info->GetWidth(&f.width), S_OK);
    EXPECT_EQ(info->GetHeight(&f.height), S_OK);
    BSTR text = nullptr;
    EXPECT_EQ(info->GetInfoText(&text), S_OK);
    // The text belongs to the caller, so it is copied into a std::string before the BSTR is freed.
    f.text = platform::utf8FromBstr(text);
    SysFreeString(text);
    return f;
}

// ffprobe prints a rate as a fraction: "30000/1001" gives 29.97003, and a plain "25" goes straight
// to stod. Text that is not a number makes stod throw, which fails the test.
double rational(const std::string& text) {
    const auto slash = text.find('/');
    return slash == std::string::npos
               ? std::stod(text)
               : std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

// Every frame the reader gives, each its frame buffer's size.
std::vector<std::vector<uint8_t>> readAll(IMediaData* data, LONG bytes) {
    std::vector<std::vector<uint8_t>> frames;
    for (;;) {
        std::vector<uint8_t> f(static_cast<size_t>(bytes));
        // Any failure ends the loop, so a decoding error halfway looks the same as the end of the
        // stream. Callers therefore have to check the number of frames they get back.
        if (FAILED(data->ReadVideoFrame(f.data())))
            return frames;
        frames.push_back(std::move(f));
    }
}

// The header and pixels of a frame against ffmpeg's top-down picture.
void expectFrameEquals(const std::vector<uint8_t>& frame, const uint8_t* topDown, int w, int h) {
    // bottomUp fills the row padding with zeros, so the comparison below also requires zero
    // padding from the reader.
    const std::vector<uint8_t> want = bottomUp(topDown, w, h);
    // Keeps memcmp within the frame. A failed ASSERT leaves only this helper, and the calling test
    // runs on unless it looks at HasFailure itself.
    ASSERT_EQ(frame.size(), 40 + want.size());
    EXPECT_EQ(std::memcmp(frame.data() + 40, want.data(), want.size()), 0);
}

// Builds the 40-byte BITMAPINFOHEADER that comes before the pixels. Fields not set here stay zero,
// among them the compression field at offset 16, where zero means uncompressed RGB.
std::vector<uint8_t> expectedHeader(int32_t w, int32_t h) {
    std::vector<uint8_t> hdr(40, 0);
    // Copies the low n bytes of v, which gives the right field value only on a little-endian host.
    auto put = [&](int at, uint32_t v, int n) { std::memcpy(&hdr[at], &v, n); };
    put(0, 40, 4);
    put(4, static_cast<uint32_t>(w), 4);
    // A positive height marks the rows as bottom-up, matching the layout bottomUp produces.
    put(8, static_cast<uint32_t>(h), 4);
    put(12, 1, 2);
    put(14, 24, 2);
    // The image size counts the padding: at 33x7 a row of 99 bytes becomes 100, so the field holds
    // 700.
    put(20, static_cast<uint32_t>(dibStride(w) * h), 4);
    return hdr;
}

class MediaInfoKinds : public ::testing::TestWithParam<SourceSpec> {};

TEST_P(MediaInfoKinds, AgreesWithFfprobe) {
    const SourceSpec& s = GetParam();
    const std::string path = clip(s.kind);
    const Facts f = infoOf(path);
    EXPECT_EQ(f.width, std::stoi(testsupport::ffprobeField(path, "v", "width")));
    EXPECT_EQ(f.height, std::stoi(testsupport::ffprobeField(path, "v", "height")));
    // Checked against the spec as well as ffprobe, so a clip generated at the wrong width is
    // noticed even when both tools agree on it.
    EXPECT_EQ(f.width, s.width);
    EXPECT_NEAR(f.fps, rational(testsupport::ffprobeField(path, "v", "r_frame_rate")), 1e-9);
    // With -count_frames ffprobe decodes the stream and counts, so the expected number does not
    // depend on what the container claims. The csv=p=0 format leaves a bare number for stoi.
    const std::string counted = testsupport::runCommand(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
        "-of csv=p=0 " +
        testsupport::shellQuote(path));
    EXPECT_EQ(f.frames, std::stoi(counted));
    EXPECT_NE(f.text.find(std::to_string(s.width) + "x" + std::to_string(s.height)),
              std::string::npos)
        << f.text;
}

// gtest builds test names from this string, so each source's name must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sources, MediaInfoKinds, ::testing::ValuesIn(testsupport::sourceKinds()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MediaInfo, UnreadableFileShowsZeroSizeAndGettersNeedOpen) {
    auto info = make<IMediaInfo>(CLSID_MediaInfo);
    LONG n = 7;
    double fps = 7;
    BSTR text = nullptr;
    EXPECT_EQ(info->GetWidth(&n), E_UNEXPECTED);
    EXPECT_EQ(info->GetFrameRate(&fps), E_UNEXPECTED);
    EXPECT_EQ(info->GetInfoText(&text), E_UNEXPECTED);
    // The object is still unopened here, so this also fixes the order of checks: a null pointer is
    // reported before the missing Open.
    EXPECT_EQ(info->GetHeight(nullptr), E_POINTER);

    testsupport::TempDir dir;
    // One path does not exist and the other holds bytes that are no movie. Neither shows in a
    // return code, as infoOf expects S_OK throughout; only the zeros and the non-empty text tell.
    for (const std::string& path :
         {std::string("/nonexistent/clip.avi"), dir.writeFile("junk.avi", "not a movie at all")}) {
        const Facts f = infoOf(path);
        EXPECT_EQ(f.width, 0) << path;
        EXPECT_EQ(f.height, 0);
        EXPECT_EQ(f.frames, 0);
        EXPECT_EQ(f.fps, 0.0);
        EXPECT_FALSE(f.text.empty());
    }
}

// RGB-stored clips decode to exactly ffmpeg's pictures, bottom-up, padding zero.
TEST(MediaData, RgbFramesEqualFfmpegsDecodeRowsFlipped) {
    for (SourceKind kind : {SourceKind::rgbLossless, SourceKind::oddSize}) {
        const SourceSpec& s = testsupport::sourceSpec(kind);
        SCOPED_TRACE(s.name);
        const std::string path = clip(kind);
        Reader r = openClip(path, 0, 0);
        ASSERT_EQ(r.bytes, 40 + dibStride(s.width) * s.height);
        const auto frames = readAll(r.data.get(), r.bytes);
        const std::vector<uint8_t> ref = testsupport::ffmpegBgr24(path);
        // ffmpeg's pictures are packed, with no header or padding. A 33x7 picture takes 693 bytes
        // there but 40 + 700 in a reader's frame.
        const size_t picture = size_t(s.width) * 3 * s.height;
        ASSERT_EQ(frames.size(), ref.size() / picture);
        const std::vector<uint8_t> header = expectedHeader(s.width, s.height);
        for (size_t k = 0; k < frames.size(); ++k) {
            SCOPED_TRACE(k);
            ASSERT_TRUE(std::equal(header.begin(), header.end(), frames[k].begin()));
            expectFrameEquals(frames[k], &ref[k * picture], s.width, s.height);
        }
    }
}

TEST(MediaData, YuvFramesMatchFfmpegWithinTolerance) {
    // Against ffmpeg's conversion with the same chroma interpolation, only rounding may
    // differ; BT.601 on the BT.709 clip costs far more than this, and ffmpeg's default
    // interpolation differs by about 27 dB on these sharp-edged test pictures.
    constexpr double kMinPsnr = 48.0;
    for (SourceKind kind : {SourceKind::yuv420p, SourceKind::yuvBt709}) {
        const SourceSpec& s = testsupport::sourceSpec(kind);
        SCOPED_TRACE(s.name);
        const std::string path = clip(kind);
        Reader r = openClip(path, 0, 0);
        const auto frames = readAll(r.data.get(), r.bytes);
        const std::vector<uint8_t> ref =
            testsupport::ffmpegBgr24(path, "bicubic+accurate_rnd+full_chroma_int");
        const size_t picture = size_t(s.width) * 3 * s.height;
        ASSERT_EQ(frames.size(), ref.size() / picture);
        // Only every seventh frame is compared (0, 7, 14 and so on); the count check above still
        // covers them all.
        for (size_t k = 0; k < frames.size(); k += 7) {
            const std::vector<uint8_t> want = bottomUp(&ref[k * picture], s.width, s.height);
            // 48 dB corresponds to a mean squared error of about 1.03, roughly one level per byte.
            // Identical pictures make psnr return 99, which passes.
            EXPECT_GT(psnr(frames[k].data() + 40, want.data(), want.size()), kMinPsnr) << k;
        }
    }
}

// Output frame k is the source frame on show at k / fps, until the video's end.
TEST(MediaData, FramesAtAnotherRateAreTheOnesOnShow) {
    struct Row {
        SourceKind kind;
        double fps;
        // A frame k exists while k / fps lies before the video's end. For the 10 s clip at 29.97,
        // frame 299 falls at 9.977 s and frame 300 at 10.01 s, hence 300 frames.
        size_t frames;
    } rows[] = {{SourceKind::rgbLossless, 25.0, 250},
                {SourceKind::rgbLossless, 50.0, 500},
                {SourceKind::rgbLossless, 29.97, 300},
                {SourceKind::fps50, 25.0, 50}};
    for (const Row& row : rows) {
        const SourceSpec& s = testsupport::sourceSpec(row.kind);
        SCOPED_TRACE(std::string(s.name) + " at " + std::to_string(row.fps));
        const std::string path = clip(row.kind);
        Reader r = openClip(path, row.fps, 0, false);
        const auto frames = readAll(r.data.get(), r.bytes);
        ASSERT_EQ(frames.size(), row.frames);
        const std::vector<uint8_t> ref = testsupport::ffmpegBgr24(path);
        const size_t picture = size_t(s.width) * 3 * s.height;
        for (size_t k = 0; k < frames.size(); ++k) {
            // A 25 fps source read at 50 shows each picture twice: k = 7 gives 3.5, so picture 3.
            // The 1e-9 keeps a quotient that rounds to just under a whole number from dropping to
            // the picture before.
            const size_t shown =
                static_cast<size_t>(std::floor(double(k) * s.fps / row.fps + 1e-9));
            ASSERT_LT(shown, ref.size() / picture);
            SCOPED_TRACE(k);
            expectFrameEquals(frames[k], &ref[shown * picture], s.width, s.height);
            // expectFrameEquals cannot stop this loop by itself, so without this check one wrong
            // mapping would report hundreds of frames.
            if (HasFailure())
                return;
        }
    }
}

// The audio blocks of all steps, until ReadAudioFrame fails.
std::vector<std::vector<int16_t>> audioBlocks(IMediaData* data, size_t steps, bool withVideo,
                                              LONG bytes) {
    std::vector<std::vector<int16_t>> blocks;
    std::vector<uint8_t> frame(static_cast<size_t>(bytes));
    for (size_t k = 0; k < steps; ++k) {
        int16_t* samples = nullptr;
        LONG count = -1;
        if (FAILED(data->ReadAudioFrame(&samples, &count)))
            break;
        // count is in 16-bit values over both channels, not in sample pairs: a block of 1602
        // stereo pairs has a count of 3204.
        blocks.emplace_back(samples, samples + count);
        // Once the pictures run out, only the video reads stop. The loop goes on until the audio
        // side fails too, so sound outlasting the video would show up as extra blocks.
        if (withVideo && FAILED(data->ReadVideoFrame(frame.data())))
            withVideo = false;
    }
    return blocks;
}

TEST(MediaData, AudioBlocksFollowTheFramesWithoutDrift) {
    const std::string path = clip(SourceKind::rgbLossless);
    constexpr double kFps = 29.97;
    constexpr int kRate = 48000;
    Reader r = openClip(path, kFps, kRate);
    const auto blocks = audioBlocks(r.data.get(), 1000, true, r.bytes);
    // 300 frames; the last blocks are padded with silence as the audio ends at 10 s.
    ASSERT_EQ(blocks.size(), 300u);
    int64_t total = 0;
    for (size_t k = 0; k < blocks.size(); ++k) {
        ASSERT_TRUE(blocks[k].size() == 2 * 1601 || blocks[k].size() == 2 * 1602) << k;
        total += static_cast<int64_t>(blocks[k].size() / 2);
        // 48000 / 29.97 is about 1601.6, so block sizes vary while the running total follows the
        // exact time: 1601, 3203, 4804, that is blocks of 1601, 1602 and 1601. Rounding each block
        // separately would drift. After 300 blocks the total is 480480 pairs, 480 more than 10 s
        // of sound.
        ASSERT_EQ(total, static_cast<int64_t>(std::floor(double(k + 1) * kRate / kFps))) << k;
    }
    int16_t* samples = nullptr;
    LONG count = 0;
    EXPECT_EQ(r.data->ReadAudioFrame(&samples, &count), E_FAIL) << "both sides are spent";
}

TEST(MediaData, StereoPcmAtItsOwnRateComesOutUnchanged) {
    const std::string path = clip(SourceKind::rgbLossless);
    // At 25 fps each block is exactly 1920 pairs, and 250 of them make the clip's 480000, so no
    // silence is added and the whole streams can be compared.
    Reader r = openClip(path, 25.0, 48000);
    std::vector<int16_t> got;
    for (const auto& b : audioBlocks(r.data.get(), 1000, true, r.bytes))
        got.insert(got.end(), b.begin(), b.end());
    const std::vector<int16_t> want = testsupport::ffmpegS16(path, 2, 48000);
    // Pins the reference to 10 s of stereo, so two empty streams cannot count as equal.
    ASSERT_EQ(want.size(), 2u * 480000);
    EXPECT_TRUE(got == want);
}

TEST(MediaData, MonoIsHeardUnchangedOnBothSides) {
    const std::string path = clip(SourceKind::mono);
    Reader r = openClip(path, 25.0, 44100);
    std::vector<int16_t> got;
    for (const auto& b : audioBlocks(r.data.get(), 1000, true, r.bytes))
        got.insert(got.end(), b.begin(), b.end());
    const std::vector<int16_t> mono = testsupport::ffmpegS16(path, 1, 44100);
    // Also bounds the loop below, which reads got as interleaved left and right values.
    ASSERT_EQ(got.size(), 2 * mono.size());
    for (size_t i = 0; i < mono.size(); ++i) {
        ASSERT_EQ(got[2 * i], mono[i]) << i;
        ASSERT_EQ(got[2 * i + 1], mono[i]) << i;
    }
}

// A file without a sound track is heard as silence for as long as its pictures last; a sound
// track that cannot be decoded still fails.
TEST(MediaData, NoSoundTrackIsSilenceAnUndecodableOneFails) {
    {
        Reader r = openClip(clip(SourceKind::noAudio), 29.97, 44100);
        const auto blocks = audioBlocks(r.data.get(), 1000, true, r.bytes);
        ASSERT_EQ(blocks.size(), 30u) << "one block per frame shown within the 1 s clip";
        int64_t total = 0;
        for (const auto& b : blocks) {
            total += static_cast<int64_t>(b.size() / 2);
            EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](int16_t v) { return v == 0; }));
        }
        // 30 * 44100 / 29.97 is 44144.1, so 44144 pairs: the silence fills the last frame's whole
        // block and runs slightly past 1 s.
        EXPECT_EQ(total, static_cast<int64_t>(std::floor(30 * 44100 / 29.97)));
        int16_t* samples = nullptr;
        LONG count = 0;
        EXPECT_EQ(r.data->ReadAudioFrame(&samples, &count), E_FAIL);
    }
    {
        // The PCM track's format tag (WAVE_FORMAT_PCM) made one that no decoder knows.
        std::string bytes = testsupport::readFileBytes(clip(SourceKind::mono));
        const size_t auds = bytes.find("auds");
        // The search starts after the audio stream's "auds" mark so that it finds that stream's
        // format chunk and not the video's. If the mark is missing, this search fails as well and
        // the assertion below catches it.
        const size_t strf = bytes.find("strf", auds);
        ASSERT_NE(strf, std::string::npos);
        // The 8 bytes skipped are the chunk's name and its length; the format tag follows, low
        // byte first. The explicit length 2 keeps the zero byte in the string.
        ASSERT_EQ(bytes.substr(strf + 8, 2), std::string("\x01\x00", 2));
        // Replaces two bytes with two, so the chunk sizes and offsets in the file still hold.
        bytes.replace(strf + 8, 2, "\x77\x77");
        testsupport::TempDir dir;
        platform::Bstr p(dir.writeFile("unknown_sound.avi", bytes));
        auto data = make<IMediaData>(CLSID_MediaData);
        // The pictures still open, which ties the failure on the next line to the sound track
        // alone.
        EXPECT_EQ(data->OpenVideo(p.get()), S_OK);
        EXPECT_EQ(data->OpenAudio(p.get()), E_FAIL);
    }
}

TEST(MediaData, ShortAudioIsPaddedWithSilence) {
    const std::string path = clip(SourceKind::shortAudio);
    Reader r = openClip(path, 25.0, 44100);
    const auto blocks = audioBlocks(r.data.get(), 1000, true, r.bytes);
    ASSERT_EQ(blocks.size(), 50u) << "one block per frame of the 2 s video";
    for (size_t k = 0; k < blocks.size(); ++k) {
        // 44100 / 25 is 1764 pairs, and blocks after the tone's end keep that full size.
        ASSERT_EQ(blocks[k].size(), 2u * 1764) << k;
        const bool silent =
            std::all_of(blocks[k].begin(), blocks[k].end(), [](int16_t v) { return v == 0; });
        // The tone lasts 0.5 s: 12.5 frames.
        EXPECT_EQ(silent, k >= 13) << k;
    }
}

TEST(MediaData, ASizeChangeMidStreamIsScaledToTheOpeningSize) {
    const SourceSpec& s = testsupport::sourceSpec(SourceKind::sizeChange);
    Reader r = openClip(clip(SourceKind::sizeChange), 0, 0, false);
    // The buffer size is fixed when the clip is opened, so each later frame, whatever its coded
    // size, has to fit these dimensions.
    ASSERT_EQ(r.bytes, 40 + dibStride(s.width) * s.height);
    constexpr size_t kGuard = 64;
    const std::vector<uint8_t> header = expectedHeader(s.width, s.height);
    int frames = 0;
    for (;; ++frames) {
        // Exactly the reported size (an overrun shows under AddressSanitizer), and a guard
        // band checked in any build.
        std::vector<uint8_t> buffer(static_cast<size_t>(r.bytes) + kGuard, 0xA5);
        auto exact = std::make_unique<uint8_t[]>(static_cast<size_t>(r.bytes));
        if (FAILED(r.data->ReadVideoFrame(exact.get())))
            break;
        std::memcpy(buffer.data(), exact.get(), static_cast<size_t>(r.bytes));
        ASSERT_TRUE(std::equal(header.begin(), header.end(), buffer.begin())) << frames;
        ASSERT_TRUE(
            std::all_of(buffer.end() - kGuard, buffer.end(), [](uint8_t v) { return v == 0xA5; }));
    }
    // A reader that gave up at the size change would stop short of 20. Pixel values are not
    // compared here, only headers and the count.
    EXPECT_EQ(frames, 20);
}

TEST(MediaData, RefusesCallsOutOfOrderNullPointersAndBadRates) {
    auto data = make<IMediaData>(CLSID_MediaData);
    LONG n = 0;
    int16_t* samples = nullptr;
    BYTE buf[64];
    EXPECT_EQ(data->GetFrameBufferSize(&n), E_UNEXPECTED);
    EXPECT_EQ(data->ReadVideoFrame(buf), E_UNEXPECTED);
    EXPECT_EQ(data->ReadAudioFrame(&samples, &n), E_UNEXPECTED);
    // Nothing is open yet, so these four calls show that a null argument is reported ahead of the
    // wrong call order.
    EXPECT_EQ(data->GetFrameBufferSize(nullptr), E_POINTER);
    EXPECT_EQ(data->ReadVideoFrame(nullptr), E_POINTER);
    EXPECT_EQ(data->ReadAudioFrame(nullptr, &n), E_POINTER);
    EXPECT_EQ(data->ReadAudioFrame(&samples, nullptr), E_POINTER);
    // NaN needs its own case because it compares false with everything, so a check written as fps
    // <= 0 would let it through.
    for (double fps : {0.0, -25.0, std::nan("")})
        EXPECT_EQ(data->SetFrameRate(fps), E_INVALIDARG) << fps;
    for (LONG hz : {0, -44100})
        EXPECT_EQ(data->SetSampleRate(hz), E_INVALIDARG) << hz;
    platform::Bstr bad("/nonexistent/clip.avi");
    EXPECT_EQ(data->OpenVideo(bad.get()), E_FAIL);
    EXPECT_EQ(data->OpenAudio(bad.get()), E_FAIL);
    // A failed open must leave the object as it was, answering like one that was never opened.
    EXPECT_EQ(data->GetFrameBufferSize(&n), E_UNEXPECTED) << "still nothing open";
}

} // namespace
