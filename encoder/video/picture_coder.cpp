// The picture coding loop: motion estimation, forward path, coding pass and reconstruction of
// one picture, in that order, each over every macroblock before the next begins.
#include "encoder/video/picture_coder.h"

#include <algorithm>
#include <cstring>

#include "encoder/video/row_tasks.h"
#include "encoder/video/video_state.h"
#include "kernels/dct.h"
#include "kernels/predict.h"
#include "kernels/quant.h"
#include "kernels/vlc.h"

namespace tarvik {

namespace {

// Distance between the coefficients of neighbouring macroblocks in the state's block array;
// macroblock i starts at i times this.
constexpr int32_t kMacroblockCoefficients = kBlocksPerMacroblock * kBlockCoefficients;

// The SVCD scan-offset placeholder after an I picture's coding extension: user data of
// tag 0x10, length 0x0E, and four offsets of 0x008080 that the finished file's pass fills.
constexpr uint32_t kUserDataStartCode = 0x000001B2;
constexpr uint32_t kScanOffsetTag = 0x10;
constexpr uint32_t kScanOffsetLength = 0x0E;
constexpr uint32_t kScanOffsetBlank = 0x008080;
constexpr int32_t kScanOffsetCount = 4;
// The placeholder takes 32 + 8 + 8 + 4 x 24 = 144 bits, or 18 bytes, plus at most 7 bits of
// alignment, which this room covers.
constexpr int64_t kScanOffsetRoomBytes = 32;

// Mask that leaves only the prediction directions of a macroblock's flags, without the intra,
// pattern and quantiser bits.
constexpr MacroblockFlags kDirections = MB_FORWARD | MB_BACKWARD;
// The stream carries mquant >> 1 in five bits, so 31 x 2 = 62 is the largest value that can be
// coded.
constexpr int32_t kCoarsestMquant = 62;

struct PlaneRef {
    uint8_t* plane;
    int32_t step;
};

// Plane and row step of block b in store.
PlaneRef PlaneOf(const FrameStore& store, int32_t b, const DerivedSizes& z) {
    // Only the plane number is wanted here and it depends on the block alone, so the position is
    // asked for at the origin.
    const BlockPosition pos = BlockPositionOf(b, 0, 0, z.codedWidth);
    switch (pos.plane) {
    case 0:
        return {store.y, z.codedWidth};
    case 1:
        return {store.u, z.chromaWidth};
    default:
        return {store.v, z.chromaWidth};
    }
}

// Here x and y are the macroblock's luminance position for chroma blocks too; BlockPositionOf
// turns them into the offset within the block's own plane. The row step goes out with the address
// because the two plane kinds differ in it.
uint8_t* BlockAt(const FrameStore& store, int32_t b, int32_t x, int32_t y, const DerivedSizes& z,
                 int32_t& step) {
    const PlaneRef p = PlaneOf(store, b, z);
    step = p.step;
    return p.plane + BlockPositionOf(b, x, y, z.codedWidth).offset;
}

} // namespace

// ---- Forward path ---------------------------------------------------------------------

void VideoEncoder::ForwardIntraMacroblock(int32_t x, int32_t y, int32_t, const FrameStore& source,
                                          int16_t* blocks) {
    const DerivedSizes& z = state_->sizes;
    for (int32_t b = 0; b < kBlocksPerMacroblock; ++b) {
        int32_t step = 0;
        const uint8_t* src = BlockAt(source, b, x, y, z, step);
        int16_t* block = blocks + b * kBlockCoefficients;
        // The samples are shifted into the block and transformed in place. The coefficients stay
        // in the state's block array until the coding pass quantises them there.
        kernShiftIntra8x8(src, step, block);
        kernFdct8x8(block);
    }
}

void VideoEncoder::ForwardInterMacroblock(int32_t x, int32_t y, int32_t,
                                          const FrameStore& prediction, const FrameStore& source,
                                          int16_t* blocks) {
    const DerivedSizes& z = state_->sizes;
    for (int32_t b = 0; b < kBlocksPerMacroblock; ++b) {
        int32_t step = 0;
        const uint8_t* src = BlockAt(source, b, x, y, z, step);
        // PredictMacroblock must have filled this macroblock of the prediction store before. Both
        // stores share the coded sizes, so the second call sets step to the same value and one
        // step serves source and prediction.
        const uint8_t* pred = BlockAt(prediction, b, x, y, z, step);
        int16_t* block = blocks + b * kBlockCoefficients;
        kernSubBlock8x8(pred, src, step, block);
        kernFdct8x8(block);
    }
}

void VideoEncoder::PredictPlanes(const FrameStore& reference, FrameStore& prediction, int32_t x,
                                 int32_t y, int32_t vx, int32_t vy, int32_t average) {
    const DerivedSizes& z = state_->sizes;
    kernPredictBlock(reference.y, prediction.y, z.codedWidth, 16, 0, x, y, vx, vy, average);
    // Chroma vectors are the luminance ones halved, truncating toward zero.
    const int32_t cvx = vx / 2;
    // Integer division turns -3 into -1, where a right shift would give -2. A decoder truncates
    // the same way, so any other rounding would make its chroma prediction drift from this one.
    const int32_t cvy = vy / 2;
    kernPredictBlock(reference.u, prediction.u, z.chromaWidth, 8, 0, x >> 1, y >> 1, cvx, cvy,
                     average);
    kernPredictBlock(reference.v, prediction.v, z.chromaWidth, 8, 0, x >> 1, y >> 1, cvx, cvy,
                     average);
}

void VideoEncoder::PredictMacroblock(const FrameStore& forward, const FrameStore& backward,
                                     FrameStore& prediction, int32_t x, int32_t y,
                                     const MacroblockRecord& record) {
    const MacroblockMotion& m = record.motion;
    // A P macroblock without motion compensation is predicted with the zero vector, which
    // its zeroed motion record holds.
    const bool forwardPrediction =
        (record.flags & MB_FORWARD) != 0 || state_->picture.type == PICTURE_P;
    if (forwardPrediction) {
        PredictPlanes(forward, prediction, x, y, m.forwardX, m.forwardY, 0);
    }
    // The backward prediction has to come second: with average 1 it is blended into the forward
    // samples already in the store. Without a forward prediction it gets average 0 and replaces
    // what the store held.
    if ((record.flags & MB_BACKWARD) != 0) {
        PredictPlanes(backward, prediction, x, y, m.backwardX, m.backwardY,
                      forwardPrediction ? 1 : 0);
    }
}

// ---- Coding pass ----------------------------------------------------------------------

void VideoEncoder::SetMacroblockQuant(int32_t column, int32_t row, int32_t index,
                                      int32_t fixedQuant, const uint8_t* sourceY) {
    VideoState& s = *state_;
    MacroblockRecord& r = s.records[index];
    if (s.sequence.coding.constantBitRate != 0) {
        const int64_t offset = int64_t{row} * 16 * s.sizes.codedWidth + int64_t{column} * 16;
        // The picture coders measure all activities on the workers and raise activityReady for the
        // coding pass. When it is down, the activity is measured from the source here, so an old
        // picture's values are not read.
        const double activity =
            s.activityReady ? s.activity[index] : s.rate.MacroblockActivity(sourceY + offset);
        // This runs as each macroblock's turn comes in the coding pass, after the ones before it
        // have been written, and not in the parallel passes.
        r.mquant = s.rate.CalcMquant(index, activity);
    } else {
        r.mquant = fixedQuant;
    }
}

// Quantises the six blocks in place and reports a count per block for the entropy coder. The
// transform coefficients are gone afterwards, so a second attempt at another quantiser needs them
// restored first; the reconstruction later reads the levels left here.
void VideoEncoder::QuantIntraBlocks(int16_t* blocks, int32_t mquant, int32_t* counts) {
    const int32_t precision = state_->sequence.coding.intraDcPrecision;
    const bool mpeg2 = IsMpeg2();
    for (int32_t b = 0; b < kBlocksPerMacroblock; ++b) {
        int16_t* block = blocks + b * kBlockCoefficients;
        if (mpeg2) {
            kernQuantIntraMpeg2(block, precision, nullptr, mquant, &counts[b]);
        } else {
            kernQuantIntraMpeg1(block, precision, nullptr, mquant, &counts[b]);
        }
    }
}

bool VideoEncoder::PutIntraBlocks(const int16_t* blocks, const int32_t* counts, SliceState& slice) {
    for (int32_t b = 0; b < kBlocksPerMacroblock; ++b) {
        const bool luma = b < 4;
        // The four luminance blocks share predictor 0, and blocks 4 and 5 use predictors 1 and 2.
        // The reference lets PutIntraBlock carry the predictor on to the next block of the same
        // component.
        int32_t& predictor = slice.dcPredictors[luma ? 0 : b - 3];
        if (!PutIntraBlock(blocks + b * kBlockCoefficients, predictor,
                           luma ? kernDcSizeCodesLuma : kernDcSizeCodesChroma, counts[b])) {
            return false;
        }
    }
    return true;
}

// The quantiser must be settled first, because GuardMacroblock reads it from the record as its
// starting point. The final true selects PutIntraMacroblock as the writer.
bool VideoEncoder::CodeIntraMacroblock(int32_t column, int32_t row, int32_t index,
                                       int32_t fixedQuant, SliceState& slice,
                                       const uint8_t* sourceY) {
    SetMacroblockQuant(column, row, index, fixedQuant, sourceY);
    return GuardMacroblock(column, row, index, slice, true);
}

// Writes one attempt at an intra macroblock at the level and quantiser the guard chose. It changes
// the stream, the slice state, the record and the blocks, all of which GuardMacroblock may roll
// back to try again.
bool VideoEncoder::PutIntraMacroblock(int32_t index, SliceState& slice, const GuardChoice& choice) {
    VideoState& s = *state_;
    MacroblockRecord& r = s.records[index];
    int16_t* blocks = s.blocks + int64_t{index} * kMacroblockCoefficients;
    // The DC coefficients alone: no quantiser scales them, so the current one stays.
    const bool dcOnly = choice.level >= GuardLevel::NoCoefficients;
    r.mquant = dcOnly ? slice.currentQuant : choice.mquant;
    int32_t counts[kBlocksPerMacroblock];
    // Quantising also runs for the DC-only case, since the DC still has to be brought to the
    // picture's DC precision before the other coefficients are cleared.
    QuantIntraBlocks(blocks, r.mquant, counts);
    if (dcOnly) {
        for (int32_t b = 0; b < kBlocksPerMacroblock; ++b) {
            int16_t* block = blocks + b * kBlockCoefficients;
            // Filling starts at 1 to keep the quantised DC. The cleared levels also reach the
            // reconstruction, which therefore matches what a decoder builds from the DC alone.
            std::fill(block + 1, block + kBlockCoefficients, int16_t{0});
            counts[b] = 0;
        }
    }
    PutAddressIncrement(1);
    if (r.mquant != slice.currentQuant) {
        r.flags |= MB_QUANT;
        PutMacroblockType(s.picture.type, r.flags);
        // The type announces the quantiser code, so it is written first. An mquant of 20 goes out
        // as 10; currentQuant then follows, so that the next macroblock sends a code only if its
        // own value differs.
        PutBits(static_cast<uint32_t>(r.mquant >> 1), 5);
        slice.currentQuant = r.mquant;
    } else {
        PutMacroblockType(s.picture.type, r.flags);
    }
    return PutIntraBlocks(blocks, counts, slice);
}

// Tells whether a macroblock without coded blocks may be left out of the stream, and makes the
// slice state changes that a P skip implies. The caller has already ruled out intra macroblocks
// and the first and last of a slice.
bool VideoEncoder::TrySkipMacroblock(int32_t index, SliceState& slice, MacroblockFlags directions) {
    VideoState& s = *state_;
    switch (s.picture.type) {
    case PICTURE_P:
        if ((directions & MB_FORWARD) != 0) {
            return false;
        }
        // A decoder resets its DC and vector predictors at a skipped P macroblock, so the
        // encoder's copies must be reset as well or the next differences would be taken from other
        // values.
        slice.dcPredictors[0] = slice.dcPredictors[1] = slice.dcPredictors[2] = 0;
        slice.predictors = MotionPredictors{};
        return true;
    case PICTURE_B: {
        MacroblockMotion& m = s.records[index].motion;
        const MotionPredictors& p = slice.predictors;
        m.directions = static_cast<int32_t>(directions);
        // A skipped B macroblock repeats the motion of the one before it, so directions and used
        // vectors must be equal. With a forward predictor of (6, -2), the vector (6, -2) can be
        // skipped and (6, 0) must be coded. The predictors stay as they are.
        if (p.directions != m.directions) {
            return false;
        }
        if ((directions & MB_FORWARD) != 0 &&
            (m.forwardX != p.forwardX || m.forwardY != p.forwardY)) {
            return false;
        }
        if ((directions & MB_BACKWARD) != 0 &&
            (m.backwardX != p.backwardX || m.backwardY != p.backwardY)) {
            return false;
        }
        return true;
    }
    default:
        return false;
    }
}

bool VideoEncoder::CodeInterMacroblock(int32_t column, int32_t row, int32_t index,
                                       int32_t fixedQuant, SliceState& slice,
                                       const uint8_t* sourceY) {
    // As for intra pictures, the record's quantiser is set before the guard reads it; false then
    // selects PutInterMacroblock.
    SetMacroblockQuant(column, row, index, fixedQuant, sourceY);
    return GuardMacroblock(column, row, index, slice, false);
}

// Gives the macroblock the motion that costs fewest bits and predicts it anew. PutInterMacroblock
// calls it for an intra macroblock that has to lose its coefficients, and for any macroblock at
// the Least level.
void VideoEncoder::TakeLeastMotion(int32_t column, int32_t row, int32_t index,
                                   const SliceState& slice) {
    VideoState& s = *state_;
    MacroblockRecord& r = s.records[index];
    const MotionPredictors& p = slice.predictors;
    MacroblockMotion m;
    MacroblockFlags directions = 0; // P: no motion compensation, skipped where it may be
    if (s.picture.type == PICTURE_B) {
        // The previous macroblock's motion lets an inner macroblock be skipped, where its
        // vectors, 16 pels further right, still point inside the reference pictures.
        const auto inside = [&](int32_t vx, int32_t vy) {
            // Vectors count half pels, and an odd one needs one more sample for interpolation. At
            // column 21 of a 352-pel-wide picture x is 336: vx = 0 ends at 352 and fits, while vx
            // = 1 needs 353 and does not.
            const int32_t x = 16 * column + (vx >> 1), y = 16 * row + (vy >> 1);
            return x >= 0 && y >= 0 && x + 16 + (vx & 1) <= s.sizes.codedWidth &&
                   y + 16 + (vy & 1) <= s.sizes.codedHeight;
        };
        // No directions are left to repeat after a predictor reset, as at the start of a slice or
        // after an intra macroblock. Otherwise each direction in use must stay inside the picture
        // by itself.
        const bool usable = p.directions != 0 &&
                            ((p.directions & MB_FORWARD) == 0 || inside(p.forwardX, p.forwardY)) &&
                            ((p.directions & MB_BACKWARD) == 0 || inside(p.backwardX, p.backwardY));
        if (usable) {
            directions = static_cast<MacroblockFlags>(p.directions);
            if ((directions & MB_FORWARD) != 0) {
                m.SetForward(p.forwardX, p.forwardY);
            }
            if ((directions & MB_BACKWARD) != 0) {
                m.backwardX = p.backwardX;
                m.backwardY = p.backwardY;
            }
        } else if ((r.flags & MB_INTRA) == 0) {
            // The forward path has already predicted the macroblock with this motion, so the
            // prediction store is still right for it.
            return; // nothing to take over: the macroblock keeps its own motion
        } else {
            // An intra macroblock has no motion of its own to fall back on, and a B macroblock
            // that is not intra must name at least one direction.
            directions = MB_FORWARD; // the zero vector
        }
    }
    m.directions = static_cast<int32_t>(directions);
    // This assignment also clears MB_INTRA, so the reconstruction will treat the macroblock as
    // predicted.
    r.flags = directions;
    r.motion = m;
    // The store holds the prediction of the old motion, or none for a macroblock that was intra.
    // Reconstruction adds the blocks to this store, so it must match the motion that is written.
    PredictMacroblock(*s.anchorBReconstruction, *s.anchorAReconstruction, *s.prediction,
                      16 * column, 16 * row, r);
}

// Writes one attempt at a P or B macroblock: settle motion and quantiser, quantise, try to skip,
// then write type, quantiser, vectors, pattern and blocks in stream order. Like its intra
// counterpart it may be rolled back and run again.
bool VideoEncoder::PutInterMacroblock(int32_t column, int32_t row, int32_t index, SliceState& slice,
                                      const GuardChoice& choice) {
    VideoState& s = *state_;
    MacroblockRecord& r = s.records[index];
    int16_t* blocks = s.blocks + int64_t{index} * kMacroblockCoefficients;
    int32_t counts[kBlocksPerMacroblock] = {};
    int32_t cbp = 0;
    const bool noBlocks = choice.level >= GuardLevel::NoCoefficients;
    if (noBlocks) {
        // Coded without blocks, so its prediction alone reconstructs it.
        if ((r.flags & MB_INTRA) != 0 || choice.level == GuardLevel::Least) {
            TakeLeastMotion(column, row, index, slice);
        }
        std::memset(blocks, 0, kMacroblockCoefficientBytes);
        // Taking the current quantiser means that no quantiser code is due for a macroblock
        // without blocks.
        r.mquant = slice.currentQuant;
    } else {
        r.mquant = choice.mquant;
    }
    // Read only now, since TakeLeastMotion may have changed the record from intra to predicted.
    // The copy gathers the pattern and quantiser bits and returns to the record once the
    // macroblock is skipped or written.
    MacroblockFlags flags = r.flags;
    const bool intra = (flags & MB_INTRA) != 0;
    if (noBlocks) {
        // cbp 0: nothing to quantise.
    } else if (intra) {
        QuantIntraBlocks(blocks, r.mquant, counts);
        // All six blocks of an intra macroblock are coded, and its type carries no pattern, so the
        // value is not written.
        cbp = 63;
        if (r.mquant != slice.currentQuant) {
            flags |= MB_QUANT;
        }
    } else {
        const bool mpeg2 = IsMpeg2();
        for (int32_t b = 0; b < kBlocksPerMacroblock; ++b) {
            int16_t* block = blocks + b * kBlockCoefficients;
            if (mpeg2) {
                kernQuantInterMpeg2(block, r.mquant, nullptr, &counts[b]);
            } else {
                kernQuantInterMpeg1(block, r.mquant, nullptr, &counts[b]);
            }
            // Block 0 ends up in the highest of six bits and block 5 in the lowest. If only these
            // two have coefficients, cbp is 100001 in binary, or 33.
            cbp = (cbp << 1) + (counts[b] != 0 ? 1 : 0);
        }
        // Without a coded block there is no quantiser_scale_code to carry a new mquant.
        if (cbp != 0) {
            flags |= MB_PATTERN;
            if (r.mquant != slice.currentQuant) {
                flags |= MB_QUANT;
            }
        }
    }

    // The first and last macroblock of a slice are always coded.
    const bool inner = column != 0 && column != s.sizes.mbPerRow - 1;
    // TrySkipMacroblock stands last because it can reset the slice's predictors; it must run only
    // when everything else already allows the skip.
    if (!intra && inner && cbp == 0 && TrySkipMacroblock(index, slice, flags & kDirections)) {
        r.flags = flags;
        // Nothing is written for a skipped macroblock; the next coded one carries the distance.
        // Two skips in a row raise the increment from 1 to 3.
        ++slice.addressIncrement;
        return true;
    }
    // This is reached by a P macroblock with no blocks that could not be skipped, such as the
    // first or last of a slice. P pictures have no type for a macroblock with neither motion,
    // pattern nor intra coding, so it is sent with a vector.
    if (s.picture.type == PICTURE_P && !intra && cbp == 0 && (flags & MB_FORWARD) == 0) {
        flags |= MB_FORWARD; // motion compensation with the zero vector, nothing coded
    }

    PutAddressIncrement(slice.addressIncrement);
    slice.addressIncrement = 1;
    PutMacroblockType(s.picture.type, flags);
    if ((flags & MB_QUANT) != 0) {
        // MB_QUANT was set only where mquant differs from the slice's current value, and
        // currentQuant must follow it here to keep that comparison true for later macroblocks.
        PutBits(static_cast<uint32_t>(r.mquant >> 1), 5);
        slice.currentQuant = r.mquant;
    }
    if (intra) {
        if (!PutIntraBlocks(blocks, counts, slice)) {
            return false;
        }
        // An intra macroblock ends the chain of vector predictions, so the next vectors are coded
        // as differences from the reset predictors. The DC predictors keep running for a following
        // intra macroblock.
        r.motion = MacroblockMotion{};
        slice.predictors = MotionPredictors{};
        r.flags = flags;
        return true;
    }

    MacroblockMotion& m = r.motion;
    MotionPredictors& p = slice.predictors;
    const PictureValues& pic = s.picture;
    if ((flags & MB_FORWARD) != 0) {
        // Vectors travel as differences from the last ones coded in the same direction, horizontal
        // before vertical: 7 after 5 sends 2. The f_code must be the one already written in the
        // picture's headers. The predictor is then moved up to the vector.
        PutMotionComponent(m.forwardX - p.forwardX, pic.fcode[0][0]);
        PutMotionComponent(m.forwardY - p.forwardY, pic.fcode[0][1]);
        p.forwardX = m.forwardX;
        p.forwardY = m.forwardY;
    } else {
        // An unused direction is zeroed in the record so that it does not keep a vector that was
        // never sent.
        m.SetForward(0, 0);
    }
    if ((flags & MB_BACKWARD) != 0) {
        PutMotionComponent(m.backwardX - p.backwardX, pic.fcode[1][0]);
        PutMotionComponent(m.backwardY - p.backwardY, pic.fcode[1][1]);
        p.backwardX = m.backwardX;
        p.backwardY = m.backwardY;
    } else {
        m.backwardX = m.backwardY = 0;
    }
    if ((flags & kDirections) == 0) {
        // This branch is met only by a P macroblock with coded blocks and no vector, since B
        // macroblocks that are not intra have a direction.
        p = MotionPredictors{}; // no motion compensation resets the vector predictors
    }
    m.directions = static_cast<int32_t>(flags & kDirections);
    // The next B macroblock compares its directions with these when it tries to be skipped.
    p.directions = m.directions;
    if ((flags & MB_PATTERN) != 0) {
        PutCodedBlockPattern(cbp & 63);
        for (int32_t b = 0; b < kBlocksPerMacroblock; ++b) {
            // Only blocks announced in the pattern may appear in the stream. The test is the same
            // one that set the bits of cbp, so the two agree.
            if (counts[b] != 0 && !PutInterBlock(blocks + b * kBlockCoefficients, counts[b])) {
                return false;
            }
        }
    }
    // A predicted macroblock interrupts the run of intra DC values, so the next intra macroblock
    // starts again from the reset predictors.
    slice.dcPredictors[0] = slice.dcPredictors[1] = slice.dcPredictors[2] = 0;
    r.flags = flags;
    return true;
}

// Writes one macroblock under the buffer guard: take the guard's first choice, write it, and if
// the bits then spent do not fit, rewind and write it again at a lower level. The bits and the
// quantiser finally used are reported back.
bool VideoEncoder::GuardMacroblock(int32_t column, int32_t row, int32_t index, SliceState& slice,
                                   bool intraPicture) {
    VideoState& s = *state_;
    MacroblockRecord& r = s.records[index];
    // Kept apart because the writers overwrite the record's mquant, while the correction of the
    // quantiser sum below still needs the rate control's value.
    const int32_t tm5 = r.mquant;
    auto put = [&](const GuardChoice& c) {
        return intraPicture ? PutIntraMacroblock(index, slice, c)
                            : PutInterMacroblock(column, row, index, slice, c);
    };
    // With a fixed quantiser or an idle guard there is no budget to hold, so the macroblock is
    // written once with the quantiser it was given.
    if (s.sequence.coding.constantBitRate == 0 || !s.guard.Active()) {
        return put(GuardChoice{GuardLevel::Tm5, tm5});
    }
    // headerStart is a byte position, hence the factor 8. Spent bits therefore include the
    // picture's headers as well as its macroblocks.
    const double start = 8.0 * static_cast<double>(s.headerStart);
    auto spent = [&] { return s.writer->BitCount() - start; };
    const double before = spent();
    GuardChoice choice = s.guard.Decide(index, before, tm5);
    bool rewound = false;
    // Away from the limit one write is enough, which saves marking the stream and copying the
    // blocks for every macroblock.
    if (!s.guard.AtRisk(index, before)) {
        if (!put(choice)) {
            return false;
        }
    } else {
        // The writers change the stream, the slice state, the record and the blocks (which
        // they quantise in place); the mark keeps all four.
        const BitWriter::Mark mark = s.writer->MarkHere();
        const SliceState markedSlice = slice;
        const MacroblockRecord markedRecord = r;
        int16_t* blocks = s.blocks + int64_t{index} * kMacroblockCoefficients;
        alignas(16) int16_t markedBlocks[kMacroblockCoefficients];
        std::memcpy(markedBlocks, blocks, sizeof markedBlocks);
        for (;;) {
            if (!put(choice)) {
                return false;
            }
            // The test asks about index + 1 because this macroblock's bits are already in the
            // count. Least is accepted even if it does not fit, as there is nothing lower to try;
            // this also ends the loop.
            if (choice.level == GuardLevel::Least || s.guard.Fits(index + 1, spent())) {
                break;
            }
            // All four must be back before the next attempt: levels quantised once would otherwise
            // be quantised again, and changed predictors would give wrong differences.
            s.writer->Rewind(mark);
            slice = markedSlice;
            r = markedRecord;
            std::memcpy(blocks, markedBlocks, sizeof markedBlocks);
            choice = s.guard.Lower(choice);
            rewound = true;
        }
    }
    s.guard.Count(choice, rewound, spent() - before);
    // The picture's quantiser sum, from which the rate control measures complexity, takes
    // the quantiser really used; a macroblock without coefficients counts at the coarsest.
    const bool quantised = choice.level == GuardLevel::Tm5 || choice.level == GuardLevel::Raised;
    // The sum already holds the rate control's own value, so only the difference is added. With
    // tm5 at 20, a raised quantiser of 28 adds 8, and a macroblock without coefficients adds 62 -
    // 20 = 42.
    s.rate.Q += (quantised ? choice.mquant : kCoarsestMquant) - tm5;
    return true;
}

// Start codes must begin on a byte boundary, so the stream is aligned before anything is written.
// The caller has made room for the whole block.
void VideoEncoder::PutScanOffsetPlaceholder() {
    AlignToByte();
    PutBits(kUserDataStartCode, 32);
    PutBits(kScanOffsetTag, 8);
    PutBits(kScanOffsetLength, 8);
    for (int32_t i = 0; i < kScanOffsetCount; ++i) {
        PutBits(kScanOffsetBlank, 24);
    }
}

namespace {

// What the buffer guard needs of the current picture.
VbvGuard::Picture GuardedPicture(const VideoState& s) {
    const PictureValues& p = s.picture;
    VbvGuard::Picture g;
    g.codingIndex = s.codingIndex;
    g.type = p.type;
    g.startBits = 8.0 * static_cast<double>(s.headerStart);
    // The rate control counts the pictures of the GOP still to code, this one included
    // unless it is the I picture.
    g.untilNextI = std::max(1, s.rate.Np + s.rate.Nb + (p.type == PICTURE_I ? 1 : 0));
    g.mbPerRow = s.sizes.mbPerRow;
    g.mbRows = s.sizes.mbPerColumn;
    g.intraDcPrecision = s.sequence.coding.intraDcPrecision;
    g.rateTarget = s.rate.T;
    // Right only between the picture's headers and its first slice, when everything since
    // headerStart is header. PutSlices calls this at that point.
    g.headerBits = s.writer->BitCount() - g.startBits;
    const int32_t directions = p.type == PICTURE_B ? 2 : p.type == PICTURE_P ? 1 : 0;
    for (int32_t d = 0; d < directions; ++d) {
        g.largestFcode = std::max({g.largestFcode, p.fcode[d][0], p.fcode[d][1]});
    }
    return g;
}

// Both coding passes: headers, then one slice per macroblock row.
template <typename CodeMacroblock>
bool PutSlices(VideoEncoder& e, VideoState& s, bool inter, CodeMacroblock code) {
    // The scale is doubled because mquant is kept at twice the five-bit code: a fixed scale of 8
    // becomes 16 and is written as 16 >> 1.
    const int32_t fixedQuant = 2 * s.sequence.coding.fixedQuantiserScale;
    const bool cbr = s.sequence.coding.constantBitRate != 0;
    SliceState slice;
    // The order matters: the rate control sets up the picture first, then supplies the starting
    // quantiser and the figures GuardedPicture copies for the guard.
    if (cbr) {
        s.rate.InitPicture();
        slice.currentQuant = s.rate.StartMquant();
        s.guard.BeginPicture(GuardedPicture(s));
    } else {
        slice.currentQuant = fixedQuant;
    }
    for (int32_t row = 0; row < s.sizes.mbPerColumn; ++row) {
        if (inter) {
            // Vector prediction and macroblock addressing do not cross slices. currentQuant is
            // carried over from the row above and goes into the new slice header.
            slice.predictors = MotionPredictors{};
            slice.addressIncrement = 1;
        }
        if (!e.PutSliceHeader(row, slice.currentQuant, slice)) {
            return false;
        }
        for (int32_t column = 0; column < s.sizes.mbPerRow; ++column) {
            // Room is asked for before each macroblock, and a refusal ends the picture with a
            // failure instead of writing past the buffer.
            if (!e.Room(VideoEncoder::kMacroblockRoomBytes)) {
                return false;
            }
            const int32_t index = row * s.sizes.mbPerRow + column;
            if (!code(column, row, index, fixedQuant, slice)) {
                return false;
            }
        }
    }
    s.rate.EndOfPictureBits();
    // The stuffing of a picture far below its target, or of one after which the buffer
    // would overflow, may find no room.
    if (cbr) {
        // The guard closes the picture first, as its lower and upper stuffing bounds are what
        // UpdatePicture needs. The bits are counted from headerStart, as in GuardMacroblock.
        const GuardStuffing stuffing =
            s.guard.EndPicture(s.writer->BitCount() - 8.0 * static_cast<double>(s.headerStart));
        if (!s.rate.UpdatePicture(stuffing.leastBits, stuffing.mostBits)) {
            return false;
        }
    }
    s.rate.PictureStatistics();
    return true;
}

} // namespace

bool VideoEncoder::PutIntraPicture(const uint8_t* sourceY) {
    VideoState& s = *state_;
    // Only MPEG-2 has a picture coding extension, and it must directly follow the picture header.
    // A failure of either header ends the picture before any slice.
    if (!PutPictureHeader() || (IsMpeg2() && !PutPictureCodingExtension())) {
        return false;
    }
    if (s.sequence.coding.streamKind == MUX_TYPE_SVCD) {
        if (!Room(kScanOffsetRoomBytes)) {
            return false;
        }
        PutScanOffsetPlaceholder();
    }
    // The false leaves out the reset of vector predictors and address increment for each slice,
    // which intra macroblocks do not use.
    return PutSlices(
        *this, s, false,
        [&](int32_t column, int32_t row, int32_t index, int32_t fixedQuant, SliceState& slice) {
            return CodeIntraMacroblock(column, row, index, fixedQuant, slice, sourceY);
        });
}

// The f_codes must be final by now, because the headers written here carry them and the vectors
// are then coded with the same values.
bool VideoEncoder::PutInterPicture(const uint8_t* sourceY) {
    VideoState& s = *state_;
    if (!PutPictureHeader() || (IsMpeg2() && !PutPictureCodingExtension())) {
        return false;
    }
    return PutSlices(
        *this, s, true,
        [&](int32_t column, int32_t row, int32_t index, int32_t fixedQuant, SliceState& slice) {
            return CodeInterMacroblock(column, row, index, fixedQuant, slice, sourceY);
        });
}

// ---- Reconstruction -------------------------------------------------------------------

void VideoEncoder::DequantIntraBlock(int16_t* block, int32_t mquant) {
    const int32_t precision = state_->sequence.coding.intraDcPrecision;
    // At precision 0 the DC is shifted by 3, so 100 becomes 800; at precision 2 it is shifted by 1
    // and becomes 200. The detour through an unsigned type keeps the shift of a negative DC well
    // defined. The MPEG-1 routine takes the precision and does its own scaling.
    if (IsMpeg2()) {
        // The MPEG-2 inverse quantiser expects the DC already scaled by 8 >> precision.
        block[0] = static_cast<int16_t>(static_cast<uint16_t>(block[0]) << (3 - precision));
        kernDequantIntraMpeg2(block, mquant);
    } else {
        kernDequantIntraDc(block, precision, kernIntraMatrix, mquant);
    }
}

// Runs the forward path backwards on one block, in place: dequantise, inverse transform, then undo
// the sample shift while storing. The block holds no usable levels afterwards, so it can be
// reconstructed only once.
void VideoEncoder::ReconstructIntraBlock(int16_t* block, int32_t mquant, uint8_t* destination,
                                         int32_t step) {
    DequantIntraBlock(block, mquant);
    kernIdct8x8(block);
    kernUnshiftIntra8x8(destination, step, block);
}

// Serves intra macroblocks within P and B pictures. The quantiser comes from the record, where the
// coding pass left the one really used; any other would part the encoder's reference from the
// decoder's picture.
void VideoEncoder::ReconstructIntraMacroblock(int32_t x, int32_t y, int32_t index,
                                              FrameStore& reconstruction) {
    VideoState& s = *state_;
    int16_t* blocks = s.blocks + int64_t{index} * kMacroblockCoefficients;
    const int32_t mquant = s.records[index].mquant;
    for (int32_t b = 0; b < kBlocksPerMacroblock; ++b) {
        DequantIntraBlock(blocks + b * kBlockCoefficients, mquant);
    }
    for (int32_t b = 0; b < kBlocksPerMacroblock; ++b) {
        int16_t* block = blocks + b * kBlockCoefficients;
        int32_t step = 0;
        uint8_t* dst = BlockAt(reconstruction, b, x, y, s.sizes, step);
        kernIdct8x8(block);
        kernUnshiftIntra8x8(dst, step, block);
    }
}

// Rebuilds a predicted macroblock from its levels and the prediction store. It must run after the
// coding pass, which decides the levels and may still replace the motion and its prediction.
void VideoEncoder::ReconstructInterMacroblock(int32_t x, int32_t y, int32_t index,
                                              FrameStore& reconstruction) {
    VideoState& s = *state_;
    int16_t* blocks = s.blocks + int64_t{index} * kMacroblockCoefficients;
    const int32_t mquant = s.records[index].mquant;
    const bool mpeg2 = IsMpeg2();
    for (int32_t b = 0; b < kBlocksPerMacroblock; ++b) {
        int16_t* block = blocks + b * kBlockCoefficients;
        if (mpeg2) {
            kernDequantInterMpeg2(block, mquant);
        } else {
            kernDequantInterMpeg1(block, mquant);
        }
    }
    for (int32_t b = 0; b < kBlocksPerMacroblock; ++b) {
        int16_t* block = blocks + b * kBlockCoefficients;
        int32_t step = 0;
        // These are the samples the residual was taken from, or those TakeLeastMotion put in their
        // place; adding to anything else would not reproduce the decoder's result.
        const uint8_t* pred = BlockAt(*s.prediction, b, x, y, s.sizes, step);
        uint8_t* dst = BlockAt(reconstruction, b, x, y, s.sizes, step);
        kernIdct8x8(block);
        kernAddBlock8x8(pred, dst, step, block);
    }
}

// The sink is optional. The picture coders call this once all macroblocks are rebuilt, so it
// receives a complete picture.
void VideoEncoder::HandReconstruction(const FrameStore& reconstruction) {
    VideoState& s = *state_;
    if (s.reconstructionSink) {
        s.reconstructionSink(s.picture.displayIndex, reconstruction);
    }
}

// ---- Picture coders -------------------------------------------------------------------

namespace {

// Runs pass(index, x, y) for every macroblock, on the workers by parts of rows. Each call
// touches only its macroblock's blocks, record fields and store samples.
template <typename Pass> bool ForEachMacroblock(const VideoState& s, Pass pass) {
    const DerivedSizes& z = s.sizes;
    // The work is split into parts of macroblock rows, and false comes back when the tasks did not
    // all succeed. The passes using this must not depend on a neighbouring macroblock's result, as
    // the order between parts is open.
    const RowTasks tasks = MakeRowTasks(z.mbPerRow, z.mbPerColumn, s.workers);
    return RunTasks(s.workers, tasks.Count(), [&](int32_t t) {
        int32_t row = 0, first = 0, end = 0;
        tasks.Range(t, row, first, end);
        for (int32_t column = first; column < end; ++column) {
            // The pass gets the raster index and the luminance position. With 22 macroblocks per
            // row, row 2 and column 3 give index 47 at (48, 32).
            pass(row * z.mbPerRow + column, 16 * column, 16 * row);
        }
    });
}

// The coding pass reads every macroblock's activity; measured here beside the forward path.
void MeasureActivity(VideoState& s, int32_t index, int32_t x, int32_t y, const uint8_t* sourceY) {
    // Activity only serves the rate control, so a fixed quantiser spares the work. The value
    // depends on the source alone and can be taken before any macroblock is coded.
    if (s.sequence.coding.constantBitRate != 0) {
        s.activity[index] =
            s.rate.MacroblockActivity(sourceY + int64_t{y} * s.sizes.codedWidth + x);
    }
}

} // namespace

bool VideoEncoder::CodeIntraPicture(FrameStore& source, FrameStore& reconstruction,
                                    int32_t& codedSize) {
    VideoState& s = *state_;
    const DerivedSizes& z = s.sizes;
    // No motion is searched in this picture, but the coarse search of later pictures works on
    // decimated references.
    if (ME_SEARCH_RANGE > 7) {
        DecimateForSearch(source.y);
    }
    for (int32_t i = 0; i < s.recordCount; ++i) {
        // A plain assignment, so that the quantiser and direction bits left by an earlier picture
        // are cleared.
        s.records[i].flags = MB_INTRA;
    }
    const bool forward = ForEachMacroblock(s, [&](int32_t i, int32_t x, int32_t y) {
        ForwardIntraMacroblock(x, y, i, source, s.blocks + int64_t{i} * kMacroblockCoefficients);
        MeasureActivity(s, i, x, y, source.y);
    });
    // Raised only after the pass has finished and lowered again straight after coding, whether
    // that succeeded or not, so the stored activities are used for this picture alone.
    s.activityReady = true;
    const bool coded = forward && PutIntraPicture(source.y);
    s.activityReady = false;
    if (!coded) {
        return false;
    }
    // Taken before the reconstruction, which writes nothing to the stream. The size in bytes
    // covers everything from the recorded header start on.
    codedSize = static_cast<int32_t>(BytePosition() - s.headerStart);
    const bool reconstructed = ForEachMacroblock(s, [&](int32_t i, int32_t x, int32_t y) {
        int16_t* blocks = s.blocks + int64_t{i} * kMacroblockCoefficients;
        const int32_t mquant = s.records[i].mquant;
        for (int32_t b = 0; b < kBlocksPerMacroblock; ++b) {
            int32_t step = 0;
            uint8_t* dst = BlockAt(reconstruction, b, x, y, z, step);
            ReconstructIntraBlock(blocks + b * kBlockCoefficients, mquant, dst, step);
        }
    });
    if (!reconstructed) {
        return false;
    }
    HandReconstruction(reconstruction);
    return true;
}

// Codes a P or B picture: get the motion, derive the f_codes, predict and transform, write, then
// reconstruct. Each step needs the results of the one before for the whole picture, and a failure
// in any of them ends the picture with false.
bool kernCodePicture_Generic(VideoEncoder& e, FrameStore& source, FrameStore& reconstruction,
                             int32_t& codedSize) {
    VideoState& s = *e.state_;
    const PictureValues& p = s.picture;
    const bool bPicture = p.type == PICTURE_B;
    bool searched = false;
    // The look-ahead may already have searched this picture while the one before was coded. If so
    // its records are in place and the search below is left out; a false return means that one of
    // its tasks failed.
    if (!TakeMotionLookahead(s, searched)) {
        return false;
    }
    if (!searched) {
        const bool ok =
            bPicture ? e.EstimateMotionB(s.anchorBSource->y, s.anchorASource->y,
                                         s.anchorBReconstruction->y, s.anchorAReconstruction->y,
                                         source.y, p.searchRange[0][0], p.searchRange[0][1],
                                         p.searchRange[1][0], p.searchRange[1][1])
                     : e.EstimateMotionP(s.anchorBSource->y, s.anchorBReconstruction->y, source.y,
                                         p.searchRange[0][0], p.searchRange[0][1]);
        if (!ok) {
            return false;
        }
    }
    if (ME_SEARCH_RANGE > 7) {
        // The f_codes depend on the largest vectors found, so this follows the search, and it
        // precedes the headers, which carry them.
        e.SetFcodesFromVectors(p.type);
    }
    const bool forward = ForEachMacroblock(s, [&](int32_t i, int32_t x, int32_t y) {
        int16_t* blocks = s.blocks + int64_t{i} * kMacroblockCoefficients;
        const MacroblockRecord& r = s.records[i];
        // The mode decision may have made single macroblocks of a P or B picture intra; these need
        // no prediction.
        if ((r.flags & MB_INTRA) != 0) {
            e.ForwardIntraMacroblock(x, y, i, source, blocks);
        } else {
            // Anchor B is the forward reference and anchor A the backward one. Each call fills
            // only its own macroblock of the shared prediction store, which is kept for the
            // reconstruction pass.
            e.PredictMacroblock(*s.anchorBReconstruction, *s.anchorAReconstruction, *s.prediction,
                                x, y, r);
            e.ForwardInterMacroblock(x, y, i, *s.prediction, source, blocks);
        }
        MeasureActivity(s, i, x, y, source.y);
    });
    if (!forward) {
        return false;
    }
    // A P or B picture that does not begin a GOP counts from its own picture header.
    if (!s.headerStartSet) {
        e.RecordHeaderStart();
    }
    // Every macroblock's activity has been measured by now; the flag lets the coding pass read the
    // stored values and is dropped as soon as that pass ends.
    s.activityReady = true;
    const bool coded = e.PutInterPicture(source.y);
    s.activityReady = false;
    if (!coded) {
        return false;
    }
    codedSize = static_cast<int32_t>(e.BytePosition() - s.headerStart);
    const bool reconstructed = ForEachMacroblock(s, [&](int32_t i, int32_t x, int32_t y) {
        // The flags are read again and not remembered from the forward path, since the guard may
        // have turned an intra macroblock into a predicted one while coding.
        if ((s.records[i].flags & MB_INTRA) != 0) {
            e.ReconstructIntraMacroblock(x, y, i, reconstruction);
        } else {
            e.ReconstructInterMacroblock(x, y, i, reconstruction);
        }
    });
    if (!reconstructed) {
        return false;
    }
    e.HandReconstruction(reconstruction);
    return true;
}

// All eight slots hold the same function, so the choice of level does not change how a picture is
// coded.
const KernDispatchTable<KernCodePictureFn> kernCodePictureTable = {
    {kernCodePicture_Generic, kernCodePicture_Generic, kernCodePicture_Generic,
     kernCodePicture_Generic, kernCodePicture_Generic, kernCodePicture_Generic,
     kernCodePicture_Generic, kernCodePicture_Generic}};

bool kernCodePicture(VideoEncoder& encoder, FrameStore& source, FrameStore& reconstruction,
                     int32_t& codedSize) {
    return kernPick(kernCodePictureTable)(encoder, source, reconstruction, codedSize);
}

} // namespace tarvik
