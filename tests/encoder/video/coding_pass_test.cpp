// The coding pass, macroblock by macroblock: what the coder decides and writes, against a
// twin encoder on which the test writes the fields it expects with the syntax writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "encoder/video/video_state.h"
#include "kernels/dct.h"
#include "kernels/predict.h"
#include "kernels/quant.h"
#include "kernels/vlc.h"
#include "tests/encoder/video/syntax_rig.h"

namespace tarvik::test {
namespace {

// Slice state in force before the macroblock under test. SliceBefore loads it into the coder and
// the twin writes from the same numbers. A mquant of 8 therefore means no quantiser change, and 12
// or 14 means a change.
constexpr int32_t kCurrentQuant = 8;
constexpr int32_t kCounterBefore = 3; // two macroblocks skipped before this one
// Non-zero, so that predictors reset to 0 can be told from predictors left alone.
constexpr int32_t kDcBefore = 5;
constexpr int32_t kFcode = 2;
// 352 / 16 gives 22 macroblock columns, so this is column 21. The first and last macroblocks of a
// slice may not be skipped, which is why the table repeats skippable cases at columns 0 and 21.
constexpr int32_t kLastColumn = 352 / 16 - 1;
constexpr int16_t kCodedDc = 400; // a luminance DC difference that survives quantisation

struct Vector {
    int32_t x = 0, y = 0;
};

// One macroblock case: the inputs up to before, then the results. The table fills it by position,
// so a field added or moved here shifts the meaning of every row.
struct Row {
    const char* name;
    int32_t type;
    int32_t column;
    // 0 in a P row means that motion estimation chose no vector, neither forward nor intra.
    MacroblockFlags flags; // from the motion decision
    Vector forward, backward;
    bool coded; // Y0 carries a DC difference
    int32_t mquant;
    MotionPredictors before;
    // Expected:
    bool written;
    // Flags the coder must leave in the record. For a written macroblock, the twin also derives
    // the type code and the choice of fields from them.
    MacroblockFlags finalFlags;
    MotionPredictors after;
    // Differs from mquant when the new value was never sent: with mquant 12 and nothing coded it
    // stays 8.
    int32_t quantAfter;
};

constexpr MacroblockFlags F = MB_FORWARD;
constexpr MacroblockFlags B = MB_BACKWARD;
constexpr MotionPredictors kNone{};

const Row kRows[] = {
    // P pictures.
    {"P first column, no motion compensation, nothing coded: forward, zero vector",
     PICTURE_P,
     0,
     0,
     {},
     {},
     false,
     8,
     kNone,
     true,
     F,
     {0, 0, 0, 0, F},
     8},
    {"P middle column, the same: skipped, predictors reset",
     PICTURE_P,
     5,
     0,
     {},
     {},
     false,
     8,
     {4, 2, 0, 0, F},
     false,
     0,
     kNone,
     8},
    {"P last column, the same: forward, zero vector",
     PICTURE_P,
     kLastColumn,
     0,
     {},
     {},
     false,
     8,
     {4, 2, 0, 0, F},
     true,
     F,
     {0, 0, 0, 0, F},
     8},
    {"P nothing coded, new mquant: no quantiser written",
     PICTURE_P,
     0,
     0,
     {},
     {},
     false,
     12,
     kNone,
     true,
     F,
     {0, 0, 0, 0, F},
     8},
    {"P coded without motion compensation, new mquant",
     PICTURE_P,
     5,
     0,
     {},
     {},
     true,
     12,
     {4, 2, 0, 0, F},
     true,
     MB_PATTERN | MB_QUANT,
     kNone,
     12},
    {"P forward vector, nothing coded: never skipped",
     PICTURE_P,
     5,
     F,
     {4, -2},
     {},
     false,
     8,
     {2, 0, 0, 0, F},
     true,
     F,
     {4, -2, 0, 0, F},
     8},
    {"P forward vector, coded",
     PICTURE_P,
     5,
     F,
     {4, -2},
     {},
     true,
     8,
     {2, 0, 0, 0, F},
     true,
     F | MB_PATTERN,
     {4, -2, 0, 0, F},
     8},
    {"P intra: vector predictors reset",
     PICTURE_P,
     5,
     MB_INTRA,
     {},
     {},
     false,
     8,
     {2, 0, 0, 0, F},
     true,
     MB_INTRA,
     kNone,
     8},
    {"P intra, new mquant",
     PICTURE_P,
     5,
     MB_INTRA,
     {},
     {},
     false,
     12,
     {2, 0, 0, 0, F},
     true,
     MB_INTRA | MB_QUANT,
     kNone,
     12},
    // B pictures.
    {"B same direction and vector as the predictor: skipped",
     PICTURE_B,
     5,
     F,
     {2, 0},
     {},
     false,
     8,
     {2, 0, 0, 0, F},
     false,
     F,
     {2, 0, 0, 0, F},
     8},
    {"B the same in the first column: written",
     PICTURE_B,
     0,
     F,
     {2, 0},
     {},
     false,
     8,
     {2, 0, 0, 0, F},
     true,
     F,
     {2, 0, 0, 0, F},
     8},
    {"B the same in the last column: written",
     PICTURE_B,
     kLastColumn,
     F,
     {2, 0},
     {},
     false,
     8,
     {2, 0, 0, 0, F},
     true,
     F,
     {2, 0, 0, 0, F},
     8},
    {"B another vector: written",
     PICTURE_B,
     5,
     F,
     {4, 0},
     {},
     false,
     8,
     {2, 0, 0, 0, F},
     true,
     F,
     {4, 0, 0, 0, F},
     8},
    {"B bidirectional after forward: written",
     PICTURE_B,
     5,
     F | B,
     {2, 0},
     {-2, 2},
     false,
     8,
     {2, 0, 0, 0, F},
     true,
     F | B,
     {2, 0, -2, 2, F | B},
     8},
    {"B backward matching a backward predictor: skipped",
     PICTURE_B,
     5,
     B,
     {},
     {-2, 2},
     false,
     8,
     {0, 0, -2, 2, B},
     false,
     B,
     {0, 0, -2, 2, B},
     8},
    {"B matching but coded: written",
     PICTURE_B,
     5,
     F,
     {2, 0},
     {},
     true,
     8,
     {2, 0, 0, 0, F},
     true,
     F | MB_PATTERN,
     {2, 0, 0, 0, F},
     8},
    {"B coded, new mquant",
     PICTURE_B,
     5,
     F,
     {2, 0},
     {},
     true,
     12,
     {2, 0, 0, 0, F},
     true,
     F | MB_PATTERN | MB_QUANT,
     {2, 0, 0, 0, F},
     12},
    {"B intra",
     PICTURE_B,
     5,
     MB_INTRA,
     {},
     {},
     false,
     8,
     {2, 0, 0, 0, F},
     true,
     MB_INTRA,
     kNone,
     8},
};

// Must be applied to coder and twin alike. All four fcode entries get kFcode because WriteExpected
// passes that constant for every vector component; a different value on the coder's side would
// change the vector codes.
void SetUpPicture(VideoState& s, int32_t type) {
    s.sequence.coding.constantBitRate = 0;
    s.picture.type = type;
    s.picture.fcode[0][0] = s.picture.fcode[0][1] = kFcode;
    s.picture.fcode[1][0] = s.picture.fcode[1][1] = kFcode;
    s.picture.flags = PictureTypeFlags{1, 0, 0, 0};
}

// Builds a slice as if coding were already under way, with a pending address increment, a
// quantiser and non-zero DC predictors. Only the motion predictors come from the row.
SliceState SliceBefore(const Row& row) {
    SliceState slice;
    slice.addressIncrement = kCounterBefore;
    slice.currentQuant = kCurrentQuant;
    slice.dcPredictors[0] = slice.dcPredictors[1] = slice.dcPredictors[2] = kDcBefore;
    slice.predictors = row.before;
    return slice;
}

// Compares field by field, directions included, since a B skip depends on the direction as well as
// the vectors.
bool SamePredictors(const MotionPredictors& a, const MotionPredictors& b) {
    return a.forwardX == b.forwardX && a.forwardY == b.forwardY && a.backwardX == b.backwardX &&
           a.backwardY == b.backwardY && a.directions == b.directions;
}

// Writes on the twin what the coder must write for row: the macroblock's fields from the
// expected flags, with blocks quantised by the kernels themselves.
void WriteExpected(VideoEncoder& e, const Row& row, const int16_t* coefficients) {
    // A skipped macroblock leaves no bits of its own; it shows only in the next address increment.
    if (!row.written) {
        return;
    }
    // From here the calls follow the bitstream order: address increment, type, quantiser, vectors,
    // pattern, blocks. Reordering them would give different bytes even with the same values.
    e.PutAddressIncrement(kCounterBefore);
    e.PutMacroblockType(row.type, row.finalFlags);
    if ((row.finalFlags & MB_QUANT) != 0) {
        // The five-bit code is half of mquant: 12 is written as 6, and an odd mquant would lose
        // its lowest bit.
        e.PutBits(static_cast<uint32_t>(row.mquant >> 1), 5);
    }
    // A working copy, because the quantisers put their levels back into the buffer they are given.
    std::vector<int16_t> blocks(coefficients, coefficients + kBlocksPerMacroblock * 64);
    if ((row.finalFlags & MB_INTRA) != 0) {
        int32_t dc[3] = {kDcBefore, kDcBefore, kDcBefore};
        for (int b = 0; b < kBlocksPerMacroblock; ++b) {
            int32_t count = 0;
            kernQuantIntraMpeg1(blocks.data() + 64 * b, 0, nullptr, row.mquant, &count);
            // Blocks 0 to 3 share the luminance predictor dc[0]; block 4 uses dc[1] and block 5
            // uses dc[2].
            EXPECT_TRUE(e.PutIntraBlock(blocks.data() + 64 * b, dc[b < 4 ? 0 : b - 3],
                                        b < 4 ? kernDcSizeCodesLuma : kernDcSizeCodesChroma,
                                        count));
        }
        return;
    }
    if ((row.finalFlags & MB_FORWARD) != 0) {
        // Forward may be in finalFlags but not in flags: a P macroblock at a row end must be
        // written even with nothing to say, so it carries a zero vector. The last-column row has
        // predictors 4, 2 and so writes differences -4 and -2.
        const Vector v = (row.flags & MB_FORWARD) != 0 ? row.forward : Vector{};
        e.PutMotionComponent(v.x - row.before.forwardX, kFcode);
        e.PutMotionComponent(v.y - row.before.forwardY, kFcode);
    }
    if ((row.finalFlags & MB_BACKWARD) != 0) {
        e.PutMotionComponent(row.backward.x - row.before.backwardX, kFcode);
        e.PutMotionComponent(row.backward.y - row.before.backwardY, kFcode);
    }
    if ((row.finalFlags & MB_PATTERN) != 0) {
        int32_t count = 0;
        kernQuantInterMpeg1(blocks.data(), row.mquant, nullptr, &count);
        // Guards the choice of kCodedDc: a pattern bit must not announce an empty block. A failure
        // here leaves only this helper, and the calling test goes on to compare the streams.
        ASSERT_GT(count, 0);
        e.PutCodedBlockPattern(32); // Y0 only
        EXPECT_TRUE(e.PutInterBlock(blocks.data(), count));
    }
}

// Each row gets a fresh coder and twin, so no state passes between cases. The coder makes its own
// decisions while the twin is told the outcome; equal output then proves both the decisions and
// the order of the fields.
TEST(CodingPass, CodingPassDecisionsAndFields) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        SyntaxRig coder({MUX_TYPE_VCD, 352, 288, 25.0});
        SyntaxRig twin({MUX_TYPE_VCD, 352, 288, 25.0});
        ASSERT_TRUE(coder.started && twin.started);
        VideoState& s = coder.state();
        SetUpPicture(s, row.type);
        SetUpPicture(twin.state(), row.type);

        const int32_t index = row.column; // macroblock row 0
        MacroblockRecord& r = s.records[index];
        r.flags = row.flags;
        r.motionType = 2;
        r.motion.SetForward(row.forward.x, row.forward.y);
        r.motion.backwardX = row.backward.x;
        r.motion.backwardY = row.backward.y;
        int16_t* blocks = s.blocks + index * kBlocksPerMacroblock * 64;
        std::fill_n(blocks, kBlocksPerMacroblock * 64, int16_t{0});
        if (row.coded) {
            blocks[0] = kCodedDc;
        }
        // Taken before the coding call, so that the twin quantises the original input whatever
        // that call leaves in the blocks.
        const std::vector<int16_t> coefficients(blocks, blocks + kBlocksPerMacroblock * 64);

        SliceState slice = SliceBefore(row);
        const int64_t bitsBefore = coder.BitCount();
        ASSERT_TRUE(coder.encoder().CodeInterMacroblock(row.column, 0, index, row.mquant, slice,
                                                        s.stores[0].y));
        WriteExpected(twin.encoder(), row, coefficients.data());

        EXPECT_EQ(coder.BitCount() > bitsBefore, row.written);
        EXPECT_EQ(r.flags, row.finalFlags);
        EXPECT_EQ(r.mquant, row.mquant); // stored even when not written or skipped
        // A written macroblock restarts the count at 1; a skipped one raises it from 3 to 4 for
        // the next macroblock to send.
        EXPECT_EQ(slice.addressIncrement, row.written ? 1 : kCounterBefore + 1);
        // This must follow what the decoder knows, not what the record holds. If an unsent 12 were
        // kept here, the next macroblock at 12 would omit its quantiser and be decoded with 8.
        EXPECT_EQ(slice.currentQuant, row.quantAfter);
        EXPECT_TRUE(SamePredictors(slice.predictors, row.after))
            << slice.predictors.forwardX << "," << slice.predictors.forwardY << " "
            << slice.predictors.backwardX << "," << slice.predictors.backwardY << " dirs "
            << slice.predictors.directions;
        // Coded non-intra macroblocks and P skips reset the DC predictors; a B skip keeps
        // them, and an intra macroblock leaves its own DC there.
        const bool intra = (row.flags & MB_INTRA) != 0;
        const bool bSkip = row.type == PICTURE_B && !row.written;
        if (!intra) {
            EXPECT_EQ(slice.dcPredictors[0], bSkip ? kDcBefore : 0);
            EXPECT_EQ(slice.dcPredictors[2], bSkip ? kDcBefore : 0);
        }
        if (intra) {
            EXPECT_EQ(r.motion.forwardX, 0);
            EXPECT_EQ(r.motion.backwardY, 0);
        } else if (row.written) {
            // The mask drops the pattern and quantiser bits, so a P macroblock coded without
            // motion compensation must record 0 directions.
            EXPECT_EQ(r.motion.directions, static_cast<int32_t>(row.finalFlags & (F | B)));
        }
        EXPECT_EQ(coder.TakeAll(), twin.TakeAll());
    }
}

// I pictures: address increment 1 always, and a quantiser only where mquant changes.
TEST(CodingPass, IntraMacroblocksCarryAQuantiserOnlyWhenItChanges) {
    // 8 equals kCurrentQuant and must send no quantiser; 14 differs and is sent as 7.
    for (const int32_t mquant : {8, 14}) {
        SCOPED_TRACE(mquant);
        SyntaxRig coder({MUX_TYPE_VCD, 352, 288, 25.0});
        SyntaxRig twin({MUX_TYPE_VCD, 352, 288, 25.0});
        ASSERT_TRUE(coder.started && twin.started);
        VideoState& s = coder.state();
        SetUpPicture(s, PICTURE_I);
        SetUpPicture(twin.state(), PICTURE_I);
        s.records[0].flags = MB_INTRA;
        std::fill_n(s.blocks, kBlocksPerMacroblock * 64, int16_t{0});
        // The slice's increment is 3 while the twin writes 1, so a coder that used the counter
        // would fail the comparison.
        SliceState slice = SliceBefore(kRows[0]); // the counter is not used by I pictures
        ASSERT_TRUE(coder.encoder().CodeIntraMacroblock(0, 0, 0, mquant, slice, s.stores[0].y));

        VideoEncoder& e = twin.encoder();
        const bool change = mquant != kCurrentQuant;
        e.PutAddressIncrement(1);
        e.PutMacroblockType(PICTURE_I, change ? MB_INTRA | MB_QUANT : MB_INTRA);
        if (change) {
            e.PutBits(static_cast<uint32_t>(mquant >> 1), 5);
        }
        int16_t zero[64] = {};
        // Intra DC is coded as a difference from the predictor, so the twin must start from the
        // same 5 as the slice even though the blocks are all zero.
        int32_t dc[3] = {kDcBefore, kDcBefore, kDcBefore};
        for (int b = 0; b < kBlocksPerMacroblock; ++b) {
            e.PutIntraBlock(zero, dc[b < 4 ? 0 : b - 3],
                            b < 4 ? kernDcSizeCodesLuma : kernDcSizeCodesChroma, 0);
        }
        EXPECT_EQ(s.records[0].flags, change ? MB_INTRA | MB_QUANT : MB_INTRA);
        EXPECT_EQ(slice.currentQuant, mquant);
        EXPECT_EQ(coder.TakeAll(), twin.TakeAll());
    }
}

// MPEG-2 intra DC at 9-bit precision: level 3 goes into the inverse quantiser as 12.
TEST(CodingPass, Mpeg2IntraDcIsScaledBeforeTheInverseQuantiser) {
    SyntaxRig rig({MUX_TYPE_MPEG2, 352, 288, 25.0});
    ASSERT_TRUE(rig.started);
    ASSERT_EQ(rig.state().sequence.coding.intraDcPrecision, 1);
    // Reference path from a DC value to pixels, built from the kernels alone: inverse quantiser,
    // inverse DCT, then the shift back to unsigned samples. The caller supplies a DC that is
    // already scaled.
    auto pipeline = [](int16_t dc) {
        int16_t block[64] = {};
        block[0] = dc;
        kernDequantIntraMpeg2(block, 8);
        kernIdct8x8(block);
        std::vector<uint8_t> out(64);
        kernUnshiftIntra8x8(out.data(), 8, block);
        return out;
    };
    int16_t block[64] = {};
    block[0] = 3;
    std::vector<uint8_t> out(64);
    // Takes the unscaled level. At 9-bit precision the DC step is 4, so 3 must act as 3 * 4 = 12.
    rig.encoder().ReconstructIntraBlock(block, 8, out.data(), 8);
    EXPECT_EQ(out, pipeline(12));
    // Shows that the kernels tell 12 from 3, without which the equality above would prove nothing
    // about the scaling.
    EXPECT_NE(out, pipeline(3));
    EXPECT_GE(*std::min_element(out.begin(), out.end()), 129); // 128 + 12 / 8, rounded
}

} // namespace
} // namespace tarvik::test
