// Coding order, GOP structure and the movement of the anchor stores.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/encoder/video/video_rig.h"

namespace tarvik::test {
namespace {

using ::testing::ElementsAreArray;

struct Expected {
    char type;
    int32_t display;
    int32_t temporalReference;
};

// Type, display index and temporal_reference for coding indexes 0..45 at GOP length 15.
std::vector<Expected> ParseOrder(const std::string& text) {
    std::vector<Expected> rows;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        const size_t slash = word.find('/');
        rows.push_back(
            {word[0], std::stoi(word.substr(1, slash - 1)), std::stoi(word.substr(slash + 1))});
    }
    return rows;
}

const char* const kOrder =
    "I0/0 P3/3 B1/1 B2/2 P6/6 B4/4 B5/5 P9/9 B7/7 B8/8 P12/12 B10/10 B11/11 "
    "I15/2 B13/0 B14/1 P18/5 B16/3 B17/4 P21/8 B19/6 B20/7 P24/11 B22/9 B23/10 P27/14 B25/12 "
    "B26/13 "
    "I30/2 B28/0 B29/1 P33/5 B31/3 B32/4 P36/8 B34/6 B35/7 P39/11 B37/9 B38/10 P42/14 B40/12 "
    "B41/13 "
    "I45/2 B43/0 B44/1";

int32_t TypeCode(char letter) {
    return letter == 'I' ? PICTURE_I : letter == 'P' ? PICTURE_P : PICTURE_B;
}

TEST(VideoSequencing, CodingOrderOfFortySixPictures) {
    VideoRig rig;
    ASSERT_NE(rig.encoder, nullptr);
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.PutAll(46));
    const std::vector<Expected> order = ParseOrder(kOrder);
    ASSERT_EQ(order.size(), 46u);
    ASSERT_EQ(rig.log.pictures.size(), 46u);

    // GOP starts in display numbers: the first GOP holds 0..12, each later one the 15
    // pictures from two before its I picture.
    const int32_t gopStarts[] = {0, 13, 28, 43};
    for (size_t n = 0; n < order.size(); ++n) {
        SCOPED_TRACE("coding index " + std::to_string(n));
        const CodedPictureNote& got = rig.log.pictures[n];
        const Expected& want = order[n];
        EXPECT_EQ(got.codingIndex, static_cast<int32_t>(n));
        EXPECT_EQ(got.type, TypeCode(want.type));
        EXPECT_EQ(got.displayIndex, want.display);
        EXPECT_EQ(got.temporalReference, want.temporalReference);
        const int32_t gop =
            *(std::upper_bound(std::begin(gopStarts), std::end(gopStarts), want.display) - 1);
        EXPECT_EQ(got.temporalReference, want.display - gop);
        // The queue handed over the picture with that display number.
        EXPECT_EQ(got.sourceFirstSample, VideoRig::Sample(want.display, 0));
        // f_codes: I pictures none; P the table's P entry; B entry 1 for the first B after
        // an anchor in display order, entry 2 for the second.
        std::vector<int32_t> fcodes(got.fcode, got.fcode + 4);
        if (want.type == 'I') {
            EXPECT_THAT(fcodes, ElementsAreArray({15, 15, 15, 15}));
        } else if (want.type == 'P') {
            EXPECT_THAT(fcodes, ElementsAreArray({3, 3, 15, 15}));
        } else if (want.display % 3 == 1) {
            EXPECT_THAT(fcodes, ElementsAreArray({1, 1, 2, 2}));
        } else {
            EXPECT_THAT(fcodes, ElementsAreArray({2, 2, 2, 2}));
        }
    }

    // The reordering rule: anchors are coded in display order, and every B picture
    // comes after both anchors around it in display order and before any later one.
    std::vector<int32_t> codedAt(46, -1);
    for (const CodedPictureNote& note : rig.log.pictures) {
        codedAt[note.displayIndex] = note.codingIndex;
    }
    for (int32_t d = 0; d < 46; ++d) {
        ASSERT_GE(codedAt[d], 0) << d;
        if (d % 3 != 0) {
            const int32_t before = d - d % 3;
            const int32_t after = before + 3;
            EXPECT_GT(codedAt[d], codedAt[before]) << d;
            EXPECT_GT(codedAt[d], codedAt[after]) << d;
            if (after + 3 < 46) {
                EXPECT_LT(codedAt[d], codedAt[after + 3]) << d;
            }
        } else if (d > 0) {
            EXPECT_GT(codedAt[d], codedAt[d - 3]) << d;
        }
    }

    // Headers: the sequence headers at Start and again before every later GOP, each GOP
    // header just before its I picture, only the first one closed.
    std::vector<std::string> headers;
    for (const std::string& call : rig.log.calls) {
        if (call.rfind("Put", 0) == 0 || call.rfind("CodeIntraPicture", 0) == 0 ||
            call.rfind("InitGop", 0) == 0) {
            headers.push_back(call);
        }
    }
    EXPECT_THAT(headers,
                ElementsAreArray({"PutSequenceHeaders", "InitGop(4,8)", "PutGopHeader(0,closed)",
                                  "CodeIntraPicture(1,0)", "InitGop(4,10)", "PutSequenceHeaders",
                                  "PutGopHeader(13,open)", "CodeIntraPicture(1,15)",
                                  "InitGop(4,10)", "PutSequenceHeaders", "PutGopHeader(28,open)",
                                  "CodeIntraPicture(1,30)", "InitGop(4,10)", "PutSequenceHeaders",
                                  "PutGopHeader(43,open)", "CodeIntraPicture(1,45)"}));
}

TEST(VideoSequencing, GopPlansFollowLengthAndFrameLimit) {
    struct Row {
        const char* name;
        int32_t frameLimit;
        int32_t constantBitRate;
        int32_t pictures;
        std::vector<std::string> plans;
    };
    const Row rows[] = {
        {"unlimited", 0x7FFFFFFE, 1, 31, {"InitGop(4,8)", "InitGop(4,10)", "InitGop(4,10)"}},
        {"limit 20 cuts the second GOP to 7", 20, 1, 19, {"InitGop(4,8)", "InitGop(2,4)"}},
        {"limit 10 cuts the first GOP to 10", 10, 1, 10, {"InitGop(3,6)"}},
        {"fixed quantiser plans nothing", 0x7FFFFFFE, 0, 31, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RigOptions options;
        options.frameLimit = row.frameLimit;
        options.constantBitRate = row.constantBitRate;
        VideoRig rig(options);
        ASSERT_TRUE(rig.Start());
        ASSERT_TRUE(rig.PutAll(row.pictures));
        std::vector<std::string> plans;
        for (const std::string& call : rig.log.calls) {
            if (call.rfind("InitGop", 0) == 0) {
                plans.push_back(call);
            }
        }
        EXPECT_THAT(plans, ElementsAreArray(row.plans));
    }
}

// Every P picture predicts from the anchor coded before it, every B picture from the
// two newest anchors (older forward, newer backward), and no picture is coded into a
// store that a reference it uses still occupies.
TEST(VideoSequencing, AnchorStoresSwapAtEveryAnchor) {
    VideoRig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.PutAll(36));
    rig.Finish(); // codes the two waiting pictures as P pictures
    ASSERT_EQ(rig.log.pictures.size(), 36u);

    std::vector<int32_t> anchors; // reconstruction stores of the anchors, in coding order
    std::vector<int32_t> anchorSources;
    for (const CodedPictureNote& note : rig.log.pictures) {
        SCOPED_TRACE("coding index " + std::to_string(note.codingIndex));
        EXPECT_NE(note.sourceStore, note.reconstructionStore);
        if (note.type == PICTURE_B) {
            ASSERT_GE(anchors.size(), 2u);
            EXPECT_EQ(note.forwardStore, anchors[anchors.size() - 2]);
            EXPECT_EQ(note.backwardStore, anchors.back());
            EXPECT_NE(note.reconstructionStore, note.forwardStore);
            EXPECT_NE(note.reconstructionStore, note.backwardStore);
            EXPECT_NE(note.sourceStore, anchorSources.back());
            continue;
        }
        if (note.type == PICTURE_P) {
            ASSERT_FALSE(anchors.empty());
            EXPECT_EQ(note.forwardStore, anchors.back());
            EXPECT_NE(note.reconstructionStore, anchors.back());
            EXPECT_NE(note.sourceStore, anchorSources.back());
        }
        anchors.push_back(note.reconstructionStore);
        anchorSources.push_back(note.sourceStore);
    }
    // The last two: pictures 34 and 35 as P pictures in display order, chained, with
    // the temporal references of their GOP (which began at 28).
    const CodedPictureNote& p34 = rig.log.pictures[34];
    const CodedPictureNote& p35 = rig.log.pictures[35];
    EXPECT_EQ(p34.type, PICTURE_P);
    EXPECT_EQ(p34.displayIndex, 34);
    EXPECT_EQ(p34.temporalReference, 6);
    EXPECT_EQ(p35.type, PICTURE_P);
    EXPECT_EQ(p35.displayIndex, 35);
    EXPECT_EQ(p35.temporalReference, 7);
    EXPECT_EQ(p34.forwardStore, rig.log.pictures[31].reconstructionStore); // P33
    EXPECT_EQ(p35.forwardStore, p34.reconstructionStore);
    EXPECT_EQ(p34.sourceFirstSample, VideoRig::Sample(34, 0));
    EXPECT_EQ(p35.sourceFirstSample, VideoRig::Sample(35, 0));
}

} // namespace
} // namespace tarvik::test
