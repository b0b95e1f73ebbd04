// VCD and SVCD output in continuation files: each file is a whole, clean stream of its own
// pictures and sound, and together they hold everything put.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/end_rig.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_files.h"

namespace tarvik::e2e {
namespace {

using testsupport::shellQuote;

struct SplitRow {
    EncodeRow encode;
    const char* vcdType; // vcdimager's -t
    int pictures;
    double thresholdMiB;
};

// 44100 Hz on SVCD too: vcdimager warns about 48000 there. The sizes give three files.
const SplitRow kSplitRows[] = {
    {{"Vcd", ENC_FORMAT_VCD, 352, 240, 30000, 1001, 44100}, "vcd2", 90, 0.2},
    {{"Svcd", ENC_FORMAT_SVCD, 480, 480, 30000, 1001, 44100}, "svcd", 90, 0.3},
};

void PrintTo(const SplitRow& row, std::ostream* os) {
    *os << row.encode.name;
}

// What vcdimager says about one file as the only track of a new disc image, with the
// image's size cut off its closing line: "finished ok" when it has nothing to object to.
std::string VcdimagerVerdict(const std::string& file, const char* type, const std::string& dir) {
    const std::string image = dir + "/image";
    std::string out = testsupport::runCommand(
        "rm -f " + shellQuote(image + ".cue") + " " + shellQuote(image + ".bin") +
        "; vcdimager -t " + std::string(type) + " -c " + shellQuote(image + ".cue") + " -b " +
        shellQuote(image + ".bin") + " " + shellQuote(file) + " 2>&1; echo \"exit $?\"");
    const std::string done = "finished ok, image created with ";
    if (out.compare(0, done.size(), done) == 0) {
        out.erase(11, out.find('\n') - 11);
    }
    return out;
}

// The GOP header that opens the video: closed, not broken, time code 0; the picture after
// it an I picture with temporal reference 0.
void ExpectCleanVideoStart(const std::vector<uint8_t>& es, const std::string& file) {
    const std::vector<size_t> sequences = StartCodes(es, 0xB3);
    const std::vector<size_t> gops = StartCodes(es, 0xB8);
    const std::vector<size_t> pictures = StartCodes(es, 0x00);
    ASSERT_FALSE(sequences.empty()) << file;
    ASSERT_FALSE(gops.empty()) << file;
    ASSERT_FALSE(pictures.empty()) << file;
    EXPECT_EQ(sequences.front(), 0u) << file;
    const size_t g = gops.front();
    ASSERT_LT(g + 8, es.size());
    EXPECT_EQ(es[g + 4], 0x00) << file;        // drop flag, hours, minutes
    EXPECT_EQ(es[g + 5], 0x08) << file;        // minutes, marker, seconds
    EXPECT_EQ(es[g + 6], 0x00) << file;        // seconds, pictures
    EXPECT_EQ(es[g + 7] & 0xE0, 0x40) << file; // last picture bit 0, closed_gop 1, broken_link 0
    const size_t p = pictures.front();
    ASSERT_GT(p, g);
    EXPECT_EQ((es[p + 4] << 2) | (es[p + 5] >> 6), 0) << file;
    EXPECT_EQ((es[p + 5] >> 3) & 7, 1) << file;
}

class Split : public testing::TestWithParam<SplitRow> {};

// Encodes the first pictures of the clip with the row's lowered split threshold into base
// (and its continuation files); outputMiB, when given, receives the engine's output size.
void EncodeSplitting(const SplitRow& row, const testsupport::ClipSpec& spec,
                     const std::string& base, int pictures, double* outputMiB) {
    EnginePtr engine(CreateEncoderEngine());
    ASSERT_NE(engine, nullptr);
    engine->SetSplitThresholdMiB(row.thresholdMiB);
    EncoderParams params = ParamsFor(row.encode, base);
    ASSERT_TRUE(engine->Init(params));
    int64_t samples = 0;
    ASSERT_TRUE(EncodeClip(*engine, spec, pictures, samples));
    ASSERT_TRUE(engine->Finish());
    if (outputMiB != nullptr) {
        *outputMiB = engine->GetOutputSizeMiB();
    }
}

TEST_P(Split, EachContinuationFileIsACompleteCleanStream) {
    const SplitRow& row = GetParam();
    testsupport::TempDir dir;
    const std::string folder = dir.file("my.dir");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string base = folder + "/movie.mpg";
    const std::vector<std::string> files = {base, folder + "/movie_02.mpg",
                                            folder + "/movie_03.mpg"};
    const testsupport::ClipSpec spec = SpecFor(row.encode, row.pictures);

    const int descriptors = OpenDescriptorCount();
    double outputMiB = 0.0;
    ASSERT_NO_FATAL_FAILURE(EncodeSplitting(row, spec, base, row.pictures, &outputMiB));
    EXPECT_EQ(OpenDescriptorCount(), descriptors);

    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        written.push_back(entry.path().string());
    }
    std::sort(written.begin(), written.end());
    ASSERT_EQ(written, files); // no record file left, no fourth file

    int64_t totalBytes = 0;
    int next = 0; // the index the next file must start with
    uint64_t firstScr = 0;
    for (size_t f = 0; f < files.size(); ++f) {
        const std::string& file = files[f];
        SCOPED_TRACE(file);
        totalBytes += testsupport::fileSize(file);
        EXPECT_EQ(StrictDecodeComplaints(file), "");
        EXPECT_EQ(VcdimagerVerdict(file, row.vcdType, dir.path()), "finished ok\nexit 0\n");

        // Its own pictures, in order, continuing where the file before ended.
        const std::vector<int> indexes = DecodedIndexes(file, spec.width, spec.height, dir.path());
        ASSERT_FALSE(indexes.empty());
        for (size_t i = 0; i < indexes.size(); ++i) {
            EXPECT_EQ(indexes[i], next + static_cast<int>(i));
        }
        EXPECT_EQ(FfprobePictures(file), static_cast<int>(indexes.size()));
        EXPECT_EQ(Mpeg2decPictures(file), static_cast<int>(indexes.size()));
        // And the sound of exactly those pictures, the last frame filled up.
        int64_t samples = 0;
        for (size_t i = 0; i < indexes.size(); ++i) {
            samples += testsupport::ClipSamplesForPicture(spec, next + static_cast<int>(i));
        }
        EXPECT_EQ(DecodedAudioSamples(file, dir.path()), (samples + 1151) / 1152 * 1152);
        next += static_cast<int>(indexes.size());

        const std::vector<uint8_t> bytes = ReadBytes(file);
        const testsupport::PsStream ps = testsupport::ParseProgramStream(bytes);
        ASSERT_TRUE(ps.errors.empty()) << ps.errors.front();
        ASSERT_FALSE(ps.packs.empty());
        // Time starts again: the same first clock reference in every file.
        if (f == 0) {
            firstScr = ps.packs.front().scrBase;
        }
        EXPECT_EQ(ps.packs.front().scrBase, firstScr);
        const testsupport::PsPacket* audio = FirstPacket(ps, kAudioStreamId);
        const testsupport::PsPacket* video = FirstPacket(ps, kVideoStreamId);
        ASSERT_NE(audio, nullptr);
        ASSERT_NE(video, nullptr);
        ASSERT_TRUE(audio->hasPts && video->hasPts);
        EXPECT_EQ(audio->pts, video->pts);
        ExpectCleanVideoStart(VideoElementaryStream(ps, bytes), file);
    }
    EXPECT_EQ(next, row.pictures);
    EXPECT_EQ(static_cast<double>(totalBytes), outputMiB * 1048576.0);
    if (row.encode.format == ENC_FORMAT_VCD) {
        EXPECT_EQ(firstScr, 36000u); // 0.4 s: 30 lead-in packs of 1/75 s
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, Split, testing::ValuesIn(kSplitRows),
                         [](const testing::TestParamInfo<SplitRow>& info) {
                             return std::string(info.param.encode.name);
                         });

// A split that falls due at the last picture put starts no continuation file: there is
// nothing to put in it.
TEST(SplitAtTheEnd, LeavesNoEmptyContinuationFile) {
    const SplitRow& row = kSplitRows[0];
    const testsupport::ClipSpec spec = SpecFor(row.encode, row.pictures);
    auto encode = [&](const std::string& base, int pictures) {
        EncodeSplitting(row, spec, base, pictures, nullptr);
    };
    testsupport::TempDir dir;
    // Where the split falls: the picture count of the first file of a longer encoding.
    const std::string longer = dir.file("longer.mpg");
    encode(longer, row.pictures);
    ASSERT_TRUE(std::filesystem::exists(dir.file("longer_02.mpg")));
    const int firstFile = FfprobePictures(longer);

    const std::string base = dir.file("movie.mpg");
    encode(base, firstFile);
    EXPECT_FALSE(std::filesystem::exists(dir.file("movie_02.mpg")));
    EXPECT_EQ(StrictDecodeComplaints(base), "");
    EXPECT_EQ(FfprobePictures(base), firstFile);
    EXPECT_EQ(testsupport::readFileBytes(base), testsupport::readFileBytes(longer));
}

// MPEG-1 and MPEG-2 output (the DVD code is stored as MPEG-2) stays in one file whatever
// its size.
TEST(NoSplit, Mpeg1AndMpeg2StayInOneFile) {
    const EncodeRow rows[] = {
        {"Mpeg1", ENC_FORMAT_MPEG1, 352, 240, 30000, 1001, 44100},
        {"Mpeg2", ENC_FORMAT_MPEG2, 480, 480, 30000, 1001, 44100},
    };
    for (const EncodeRow& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::TempDir dir;
        const std::string base = dir.file("movie.mpg");
        const int pictures = 60;
        const testsupport::ClipSpec spec = SpecFor(row, pictures);
        double outputMiB = 0.0;
        {
            EnginePtr engine(CreateEncoderEngine());
            ASSERT_NE(engine, nullptr);
            engine->SetSplitThresholdMiB(0.05);
            EncoderParams params = ParamsFor(row, base);
            ASSERT_TRUE(engine->Init(params));
            int64_t samples = 0;
            ASSERT_TRUE(EncodeClip(*engine, spec, pictures, samples));
            ASSERT_TRUE(engine->Finish());
            outputMiB = engine->GetOutputSizeMiB();
        }
        ASSERT_GT(outputMiB, 0.2);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  1);
        EXPECT_EQ(static_cast<double>(testsupport::fileSize(base)), outputMiB * 1048576.0);
        EXPECT_EQ(FfprobePictures(base), pictures);
    }
}

} // namespace
} // namespace tarvik::e2e
