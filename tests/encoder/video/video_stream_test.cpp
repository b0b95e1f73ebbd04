// What reaches the multiplexer: units, bytes, stream end, restarts, and failures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <set>

#include "kernels/vlc.h"
#include "tests/encoder/video/video_rig.h"

namespace tarvik::test {
namespace {

int32_t CountStartCodes(const std::vector<uint8_t>& bytes, uint8_t code) {
    int32_t count = 0;
    for (size_t i = 0; i + 3 < bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == code) {
            ++count;
        }
    }
    return count;
}

bool EndsWithSequenceEnd(const std::vector<uint8_t>& bytes) {
    static const uint8_t kEnd[] = {0x00, 0x00, 0x01, 0xB7};
    return bytes.size() >= 4 && std::equal(std::end(kEnd) - 4, std::end(kEnd), bytes.end() - 4);
}

TEST(VideoEncoder, CreateFollowsTheProcessorAndHoldsTheTables) {
    VideoRig rig;
    ASSERT_NE(rig.encoder, nullptr);
    EXPECT_EQ(kernCpuLevel.load(), KERN_LEVEL_MMX); // the made-up processor has no SSE2
    EXPECT_NE(kernRunLevelTableB14, nullptr);
    EXPECT_NE(kernRunLevelTableB15, nullptr);
    EXPECT_TRUE(rig.encoder->IsValid());
    EXPECT_EQ(rig.encoder->PostInit(), 0);
}

// N pictures put give N pictures coded and announced, whatever N is modulo 3, and the
// multiplexer receives every byte up to the sequence end code.
TEST(VideoStream, EveryPicturePutIsCodedAndAnnounced) {
    for (int32_t n = 1; n <= 20; ++n) {
        SCOPED_TRACE("pictures " + std::to_string(n));
        VideoRig rig;
        ASSERT_TRUE(rig.Start());
        ASSERT_TRUE(rig.PutAll(n));
        rig.Finish();

        const std::vector<AnnouncedUnit>& units = rig.mux.units;
        ASSERT_EQ(units.size(), static_cast<size_t>(n));
        std::set<int32_t> displays;
        uint64_t announced = 0;
        for (size_t i = 0; i < units.size(); ++i) {
            // The multiplexer's times: DTS from the coding index, PTS from the display one.
            EXPECT_EQ(units[i].codingIndex, static_cast<int32_t>(i));
            EXPECT_EQ(units[i].frameRate, 25.0);
            EXPECT_GE(units[i].displayIndex + 1, units[i].codingIndex) << "PTS before DTS";
            displays.insert(units[i].displayIndex);
            announced += units[i].length;
        }
        EXPECT_EQ(displays.size(), static_cast<size_t>(n)); // distinct PTS
        EXPECT_EQ(*displays.begin(), 0);
        EXPECT_EQ(*displays.rbegin(), n - 1); // with distinctness: a permutation of 0..n-1
        EXPECT_EQ(units[0].type, PICTURE_I);

        ASSERT_EQ(rig.mux.extensions.size(), 1u);
        EXPECT_EQ(rig.mux.extensions[0], 4u); // the end code alone follows the last picture
        EXPECT_EQ(rig.mux.owed, 0);
        EXPECT_EQ(rig.mux.bytes.size(), announced + 4);
        EXPECT_TRUE(EndsWithSequenceEnd(rig.mux.bytes));
        EXPECT_EQ(CountStartCodes(rig.mux.bytes, 0x00), n);
        EXPECT_EQ(CountStartCodes(rig.mux.bytes, 0xB7), 1);
        uint8_t rest[16];
        EXPECT_EQ(rig.encoder->ReadCodedBytes(rest, sizeof rest), 0);
    }
}

// A split: Finish, then Start again. Each stream starts on a new writer (bit count 0)
// with its sequence header and a closed GOP, coding indexes from 0.
TEST(VideoStream, RestartBeginsANewClosedSequence) {
    VideoRig rig;
    size_t unitsBefore = 0;
    size_t bytesBefore = 0;
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE("stream " + std::to_string(run));
        rig.log.calls.clear();
        ASSERT_TRUE(rig.Start());
        ASSERT_TRUE(rig.PutAll(5 + run));
        rig.Finish();
        EXPECT_THAT(rig.log.calls,
                    ::testing::IsSupersetOf({"InitSequence(bits=0)", "PutGopHeader(0,closed)"}));
        EXPECT_EQ(std::count(rig.log.calls.begin(), rig.log.calls.end(),
                             std::string("PutGopHeader(0,closed)")),
                  1);
        ASSERT_EQ(rig.mux.units.size(), unitsBefore + 5 + run);
        EXPECT_EQ(rig.mux.units[unitsBefore].codingIndex, 0);
        EXPECT_EQ(rig.mux.units[unitsBefore].type, PICTURE_I);
        // This stream's bytes: sequence header first, end code last.
        const std::vector<uint8_t> stream(rig.mux.bytes.begin() + static_cast<long>(bytesBefore),
                                          rig.mux.bytes.end());
        ASSERT_GE(stream.size(), 8u);
        EXPECT_THAT(std::vector<uint8_t>(stream.begin(), stream.begin() + 4),
                    ::testing::ElementsAre(0x00, 0x00, 0x01, 0xB3));
        EXPECT_TRUE(EndsWithSequenceEnd(stream));
        EXPECT_EQ(rig.state().records, nullptr); // storage released at each Finish
        unitsBefore = rig.mux.units.size();
        bytesBefore = rig.mux.bytes.size();
    }
    // A Start while a stream runs keeps nothing of it (leak-checked under ASan).
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.PutAll(2));
    ASSERT_TRUE(rig.Start());
    EXPECT_EQ(rig.state().codingIndex, 0);
    EXPECT_EQ(rig.state().queue.Count(), 0);
}

// Encoders keep nothing in common: two alive at once, fed in turns, and a third made
// after them give the same bytes.
TEST(VideoStream, EncodersDoNotShareState) {
    auto run = [](VideoRig& rig, int32_t from, int32_t to) {
        for (int32_t i = from; i < to; ++i) {
            bool running = true;
            ASSERT_TRUE(rig.Put(i, running));
            ASSERT_TRUE(running);
        }
    };
    RigOptions options;
    options.streamKind = MUX_TYPE_MPEG2;
    options.progressiveSequence = 0;
    options.height = 240;
    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
    {
        VideoRig a(options);
        VideoRig b(options);
        ASSERT_TRUE(a.Start());
        ASSERT_TRUE(b.Start());
        for (int32_t i = 0; i < 17; i += 4) {
            run(a, i, i + 4);
            run(b, i, i + 4);
        }
        a.Finish();
        b.Finish();
        first = a.mux.bytes;
        second = b.mux.bytes;
    }
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    VideoRig c(options);
    ASSERT_TRUE(c.Start());
    run(c, 0, 20);
    c.Finish();
    EXPECT_EQ(c.mux.bytes, first);
}

// Coded rows below the picture repeat its last row: 240 lines are coded as 256 in the
// MPEG-2 forms (macroblock rows in pairs), as 240 in the MPEG-1 forms.
TEST(VideoStream, CodedRowsBelowThePictureRepeatItsLastRow) {
    struct Row {
        int32_t kind;
        int32_t progressive;
        int32_t codedHeight;
    };
    for (const Row& row : {Row{MUX_TYPE_MPEG2, 0, 256}, Row{MUX_TYPE_MPEG1, 1, 240}}) {
        SCOPED_TRACE(row.kind);
        RigOptions options;
        options.streamKind = row.kind;
        options.progressiveSequence = row.progressive;
        options.height = 240;
        VideoRig rig(options);
        ASSERT_TRUE(rig.Start());
        const VideoState& s = rig.state();
        EXPECT_EQ(s.sizes.mbPerColumn * 16, row.codedHeight);
        EXPECT_EQ(s.sizes.codedHeight, row.codedHeight);
        EXPECT_EQ(s.sizes.chromaHeight, row.codedHeight / 2);
        EXPECT_EQ(s.recordCount, 22 * row.codedHeight / 16);
        ASSERT_TRUE(rig.PutAll(4));
        // Each source store holds the last picture coded from it.
        std::set<int32_t> seen;
        for (auto it = rig.log.pictures.rbegin(); it != rig.log.pictures.rend(); ++it) {
            const CodedPictureNote& note = *it;
            if (!seen.insert(note.sourceStore).second) {
                continue;
            }
            const FrameStore& store = s.stores[note.sourceStore];
            const int32_t w = s.sizes.codedWidth;
            const int32_t cw = s.sizes.chromaWidth;
            for (int32_t r = 240; r < row.codedHeight; ++r) {
                ASSERT_EQ(std::memcmp(store.y + r * w, store.y + 239 * w, w), 0) << r;
            }
            for (int32_t r = 120; r < row.codedHeight / 2; ++r) {
                ASSERT_EQ(std::memcmp(store.u + r * cw, store.u + 119 * cw, cw), 0) << r;
                ASSERT_EQ(std::memcmp(store.v + r * cw, store.v + 119 * cw, cw), 0) << r;
            }
            EXPECT_EQ(store.y[239 * w], VideoRig::Sample(note.displayIndex, 239));
            EXPECT_EQ(store.u[119 * cw], 119);
        }
        EXPECT_EQ(seen.size(), 3u); // both anchors and the B store
    }
}

// Outside a stream (before Start, after Finish, after a picture that failed) nothing is
// taken, coded or written.
TEST(VideoStream, RefusesPicturesOutsideAStream) {
    struct Row {
        const char* name;
        int32_t failPictureAt; // -1: none
        bool acceptUnits;
        bool finish;
    };
    const Row rows[] = {
        {"after Finish", -1, true, true},
        {"after a picture coder failure", 1, true, false},
        {"after a refused announcement", -1, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VideoRig rig;
        bool running = true;
        uint8_t probe[16];
        VideoFrameDesc none;
        EXPECT_FALSE(rig.Put(0, running)); // before Start
        EXPECT_FALSE(rig.encoder->EncodeFrame());
        EXPECT_FALSE(rig.encoder->PushFrame(none, 0));
        rig.Finish();
        EXPECT_TRUE(rig.mux.extensions.empty());
        EXPECT_EQ(rig.encoder->ReadCodedBytes(probe, sizeof probe), 0);

        ASSERT_TRUE(rig.Start());
        if (row.finish) {
            ASSERT_TRUE(rig.PutAll(4));
            rig.Finish();
        } else {
            ASSERT_TRUE(rig.PutAll(3));
            rig.log.failPictureAt = row.failPictureAt;
            rig.mux.acceptUnits = row.acceptUnits;
            ASSERT_TRUE(rig.Put(3, running)); // taken; P3 fails
            EXPECT_FALSE(running);
        }
        const size_t units = rig.mux.units.size();
        const size_t extensions = rig.mux.extensions.size();
        EXPECT_EQ(rig.state().records, nullptr);
        EXPECT_EQ(rig.state().stores[0].y, nullptr);
        EXPECT_FALSE(rig.Put(4, running));
        EXPECT_FALSE(rig.encoder->EncodeFrame());
        rig.Finish();
        EXPECT_EQ(rig.mux.units.size(), units);
        EXPECT_EQ(rig.mux.extensions.size(), extensions);
        // A new Start makes a working stream again.
        rig.log.failPictureAt = -1;
        rig.mux.acceptUnits = true;
        ASSERT_TRUE(rig.Start());
        EXPECT_TRUE(rig.PutAll(4));
    }
}

TEST(VideoStream, FailedCoarseSearchSetUpFailsStart) {
    VideoRig rig;
    rig.log.failCoarseSearch = true;
    EXPECT_FALSE(rig.Start());
    EXPECT_THAT(rig.log.calls, ::testing::ElementsAre("AllocCoarseSearch(14,10)"));
    EXPECT_EQ(rig.state().records, nullptr);
    EXPECT_EQ(rig.state().queue.Count(), 0);
    bool running = true;
    EXPECT_FALSE(rig.Put(0, running));
}

} // namespace
} // namespace tarvik::test
