// A stream composed from the syntax writers and the block coders, decoded by ffmpeg and
// mpeg2dec: every macroblock type, every coded block pattern of 4:2:0, every motion code at
// f_codes 1 to 4 and address escapes, in both forms. The decoded pictures must equal a
// prediction made here from the standards' decoding rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "kernels/quant.h"
#include "kernels/vlc.h"
#include "tests/encoder/video/syntax_rig.h"
#include "tests/support/ffmpeg_decode.h"
#include "tests/support/mpeg_es_builder.h"
#include "tests/support/temp_files.h"

namespace tarvik::test {
namespace {

constexpr int kMbCols = 70; // a row long enough for two address escapes
constexpr int kMbRows = 2;
constexpr int kWidth = 16 * kMbCols;
constexpr int kHeight = 16 * kMbRows;
constexpr int kChromaWidth = kWidth / 2;
constexpr int kChromaHeight = kHeight / 2;
// One picture in planar 4:2:0: 1120 * 32 = 35840 luma bytes, then two chroma planes of 560 * 16 =
// 8960 bytes, 53760 in all. CheckPictures cuts the decoders' output into pieces of this size.
constexpr int kFrameBytes = kWidth * kHeight * 3 / 2;
// Compose and Predict both start a picture at this quantiser. They have to agree, because a block
// coded before the first MB_QUANT macroblock is reconstructed with it.
constexpr int kStartQuant = 8;

constexpr MacroblockFlags Q = MB_QUANT, F = MB_FORWARD, B = MB_BACKWARD, C = MB_PATTERN,
                          I = MB_INTRA;
constexpr MacroblockFlags kSkip = 0x100; // not a coded type: the macroblock is skipped

// One planned macroblock, read by both Compose and Predict. Block b is coded when cbp has bit 32
// >> b: blocks 0 to 3 are luma, 4 and 5 chroma, so cbp 33 means blocks 0 and 5. The levels are
// stored by raster position, not in scan order, and counts holds the number of nonzero levels in a
// block with a pattern bit.
struct Macroblock {
    MacroblockFlags flags = 0;
    int mquant = 0;                      // with MB_QUANT
    int vector[2][2] = {{0, 0}, {0, 0}}; // [forward, backward][x, y], half pels
    int cbp = 0;
    int16_t levels[6][64] = {}; // intra: the DC level only
    int counts[6] = {};
};

// Pictures are held in coding order. fcode is indexed [forward, backward][horizontal, vertical],
// and 15 marks a direction the picture type does not use.
struct Picture {
    int type = PICTURE_I;
    int temporalReference = 0;
    int fcode[2][2] = {{15, 15}, {15, 15}};
    Macroblock mbs[kMbRows][kMbCols];
};

// A decoded picture with its three planes in one buffer: plane(0) starts at byte 0, plane(1) at
// 35840 and plane(2) at 44800, the same offsets Predict uses for its output.
struct Planes {
    std::vector<uint8_t> data = std::vector<uint8_t>(kFrameBytes);
    uint8_t* plane(int p) {
        return data.data() +
               (p == 0 ? 0 : kWidth * kHeight + (p - 1) * kChromaWidth * kChromaHeight);
    }
};

// Builds the pictures: an intra picture, four P pictures at forward f_codes 1 to 4, and a
// B picture between the last two.
class StreamPlan {
  public:
    // The seed is fixed for each form, so a rerun of the same build gets the same plan and a
    // failure can be repeated. The order of the Random calls is part of the plan: adding or
    // removing one changes what follows it.
    explicit StreamPlan(bool mpeg2) : mpeg2_(mpeg2), random_(mpeg2 ? 11u : 5u) {
        // Coding order I P P P P B; display order I P P P B P.
        const int trs[6] = {0, 1, 2, 3, 5, 4};
        for (int k = 0; k < 6; ++k) {
            Picture& p = pictures[k];
            p.temporalReference = trs[k];
            if (k == 0) {
                BuildIntra(p);
            } else if (k <= 4) {
                p.type = PICTURE_P;
                p.fcode[0][0] = k;
                // MPEG-2 has separate horizontal and vertical f_codes, so picture 1 pairs 1 with 4
                // and picture 4 pairs 4 with 1. MPEG-1 has one f_code per direction, so both
                // entries must be equal there.
                p.fcode[0][1] = mpeg2 ? 5 - k : k;
                BuildPredicted(p, k);
            } else {
                p.type = PICTURE_B;
                p.fcode[0][0] = 2;
                p.fcode[0][1] = mpeg2 ? 1 : 2;
                p.fcode[1][0] = 3;
                p.fcode[1][1] = mpeg2 ? 2 : 3;
                BuildPredicted(p, 5);
            }
        }
    }

    Picture pictures[6];
    // Records of what the plan really contains, filled while building. The test checks them before
    // decoding, so a change to the tables or the picture size that loses a case fails there
    // instead of going unnoticed.
    std::set<int> cbpsUsed;
    std::set<std::pair<int, int>> motionCodesUsed; // (f_code, motion_code), horizontal
    std::set<std::pair<int, MacroblockFlags>> typesUsed;

  private:
    int Random(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

    // Makes six flat blocks from a DC level alone. The level is the distance from mid grey, in
    // steps of one pixel for MPEG-1 and half a pixel for MPEG-2: pixel 40 gives -88 or -176.
    // Predict inverts this exactly, so intra samples are compared with no tolerance.
    void IntraBlocks(Macroblock& m) {
        for (auto& block : m.levels) {
            const int pixel = Random(40, 216);
            block[0] = static_cast<int16_t>((pixel - 128) * (mpeg2_ ? 2 : 1));
        }
    }

    void BuildIntra(Picture& p) {
        for (int r = 0; r < kMbRows; ++r) {
            for (int c = 0; c < kMbCols; ++c) {
                Macroblock& m = p.mbs[r][c];
                m.flags = c == 7 ? (I | Q) : I;
                m.mquant = 12;
                IntraBlocks(m);
                typesUsed.insert({PICTURE_I, m.flags});
            }
        }
    }

    // Picks the type of one macroblock. The counter belongs to the picture and moves on by one for
    // each table lookup, so the cycle runs on across the row boundary. The fixed layout at the
    // start of picture 1 leaves it alone.
    MacroblockFlags KindAt(int picture, int r, int c, int& counter) {
        if (picture == 1) {
            // Escapes: increments 67 in row 0 and 34 in row 1; then forward vectors.
            if (r == 0) {
                // Skipping columns 1 to 66 makes the address increment at column 67 equal to 67,
                // which is 33 + 33 + 1: two escapes and a code for 1. In row 1, columns 1 to 33
                // are skipped and the increment is 34, one escape and a 1.
                return c == 0 ? C : c < 67 ? kSkip : c == 67 ? F : c == 68 ? I : (F | C);
            }
            if (c == 0) {
                return Q | I;
            }
            if (c < 34) {
                return kSkip;
            }
            const MacroblockFlags forward[] = {F | C, F, Q | F | C};
            return forward[counter++ % 3];
        }
        if (picture <= 4) {
            const MacroblockFlags kinds[] = {F | C, F,         F | C, kSkip, C,     F | C, F,
                                             I,     Q | F | C, kSkip, Q | C, F | C, Q | I, F};
            MacroblockFlags k = kinds[counter++ % std::size(kinds)];
            if (k == kSkip && (c == 0 || c == kMbCols - 1)) {
                k = F; // the first and last macroblock of a row are always coded
            }
            return k;
        }
        // Each kSkip entry follows a kind that has a vector. A skipped macroblock in a B picture
        // repeats the prediction of the one before it, so it must not come right after an intra
        // macroblock; keep that order when editing the table.
        const MacroblockFlags kinds[] = {F | B,     F | B | C, B,     kSkip,         B | C,
                                         F,         F | C,     I,     Q | F | B | C, Q | F | C,
                                         Q | B | C, kSkip,     Q | I, F | B,         kSkip};
        MacroblockFlags k = kinds[counter++ % std::size(kinds)];
        if (k == kSkip && (c == 0 || c == kMbCols - 1)) {
            k = F | B | C;
        }
        return k;
    }

    // A vector whose difference from predictor codes motion_code target at f_code f,
    // wrapped into the f_code's range as a decoder wraps it.
    int VectorForCode(int target, int f, int predictor) {
        // With r extra bits, motion code n covers 2^r differences. For target 3 at f_code 2, r is
        // 1 and d is 5 or 6. From predictor 28 that gives 33 or 34, above the top of the range
        // -32..31, so 64 is taken off and the vector is -31 or -30. One wrap is enough, because d
        // is never larger than the range itself.
        const int r = f - 1;
        int d = 0;
        if (target != 0) {
            d = ((std::abs(target) - 1) << r) + 1 + Random(0, (1 << r) - 1);
            d = target < 0 ? -d : d;
        }
        int v = predictor + d;
        const int range = 16 << r;
        if (v > range - 1) {
            v -= 2 * range;
        } else if (v < -range) {
            v += 2 * range;
        }
        return v;
    }

    // Fills a P or B picture. The local predictors must follow the same resets as slice.predictors
    // in Compose; if the two drift apart, the motion codes noted in motionCodesUsed are no longer
    // the ones written to the stream.
    void BuildPredicted(Picture& p, int picture) {
        int counter = 0;
        int nextCode = -16;
        for (int r = 0; r < kMbRows; ++r) {
            int predictor[2][2] = {{0, 0}, {0, 0}};
            for (int c = 0; c < kMbCols; ++c) {
                Macroblock& m = p.mbs[r][c];
                const MacroblockFlags kind = KindAt(picture, r, c, counter);
                m.flags = kind;
                if (kind == kSkip) {
                    // A skipped macroblock clears the vector predictors in a P picture but leaves
                    // them as they are in a B picture.
                    if (p.type == PICTURE_P) {
                        predictor[0][0] = predictor[0][1] = 0;
                    }
                    continue;
                }
                typesUsed.insert({p.type, kind});
                // Even values from 4 to 30, because the stream carries mquant >> 1 and an odd
                // value would lose its low bit. The draw is made for every coded macroblock,
                // though it takes effect only with MB_QUANT.
                m.mquant = 2 * Random(2, 15);
                if ((kind & I) != 0) {
                    IntraBlocks(m);
                    predictor[0][0] = predictor[0][1] = predictor[1][0] = predictor[1][1] = 0;
                    continue;
                }
                for (int d = 0; d < 2; ++d) {
                    if ((kind & (d == 0 ? F : B)) == 0) {
                        continue;
                    }
                    const int f = p.fcode[d][0], fv = p.fcode[d][1];
                    // Horizontal: the next motion code where the whole range fits beside
                    // the macroblock, else a vector that keeps the block inside.
                    const int margin = (8 << (f - 1)) + 1;
                    int vx = 0;
                    // The margin is the largest vector in whole pels plus one sample for half-pel
                    // interpolation. At f_code 4 it is 65, so columns 5 to 64 take the next motion
                    // code; at f_code 1 it is 9, and columns 1 to 68 do.
                    if (16 * c >= margin && 16 * c + 16 + margin <= kWidth) {
                        vx = VectorForCode(nextCode, f, predictor[d][0]);
                        motionCodesUsed.insert({f, nextCode});
                        // Runs through the 33 codes from -16 to 16 and starts over. It moves on
                        // only when a code has been used, so macroblocks near the edges do not
                        // leave gaps in the coverage.
                        nextCode = nextCode == 16 ? -16 : nextCode + 1;
                    } else {
                        vx = c == 0 ? Random(0, 6) : -Random(0, 6);
                    }
                    // Vertical: inside the two rows and the f_code's range.
                    const int reach = std::min(32, (16 << (fv - 1)) - 1);
                    // Row 0 points down and row 1 up, by at most 32 half pels, the height of one
                    // macroblock row, so the block stays inside the picture. The limit is 15 at
                    // f_code 1 and 31 at f_code 2, where the range ends sooner.
                    const int vy = r == 0 ? Random(0, reach) : -Random(0, reach);
                    m.vector[d][0] = vx;
                    m.vector[d][1] = vy;
                    predictor[d][0] = vx;
                    predictor[d][1] = vy;
                }
                // A P macroblock with a pattern but no vector is predicted with the zero vector,
                // and the next vector is coded against zero.
                if ((kind & (F | B)) == 0) {
                    predictor[0][0] = predictor[0][1] = 0;
                }
                if ((kind & C) != 0) {
                    // Patterns are dealt out in turn from 1 to 63 and then from 1 again. nextCbp_
                    // is a member, so the cycle goes on from one picture to the next.
                    m.cbp = nextCbp_;
                    cbpsUsed.insert(nextCbp_);
                    // Pattern 0 is not for 4:2:0 streams, in either form.
                    nextCbp_ = nextCbp_ % 63 + 1;
                    for (int b = 0; b < 6; ++b) {
                        if ((m.cbp & (32 >> b)) != 0) {
                            CodedBlock(m, b);
                        }
                    }
                }
            }
        }
    }

    // Places one to four levels among the first 21 scan positions. Two draws may hit the same
    // position, where the later one replaces the earlier, so the count is taken from the finished
    // block and not from n. No level drawn is 0, so a block with its pattern bit set has at least
    // one coefficient.
    void CodedBlock(Macroblock& m, int b) {
        const int n = Random(1, 4);
        for (int i = 0; i < n; ++i) {
            const int position = i == 0 && Random(0, 2) == 0 ? 0 : Random(0, 20);
            int level = Random(1, 6) * (Random(0, 1) ? 1 : -1);
            if (position == 0 && i == 0) {
                level = level > 0 ? 1 : -1; // the short first-coefficient code
            }
            m.levels[b][kernZigzagScan[position]] = static_cast<int16_t>(level);
        }
        m.counts[b] = 0;
        for (int16_t l : m.levels[b]) {
            m.counts[b] += l != 0 ? 1 : 0;
        }
    }

    bool mpeg2_;
    std::mt19937 random_;
    int nextCbp_ = 1;
};

// Writes the plan through the encoder's writers as the picture coder does.
std::vector<uint8_t> Compose(SyntaxRig& rig, const StreamPlan& plan) {
    // The rig must have been started for the same form as the plan, since the headers follow the
    // rig's stream kind while levels and f_codes were chosen by the plan's.
    VideoEncoder& e = rig.encoder();
    VideoState& s = rig.state();
    const bool mpeg2 = s.sequence.coding.streamKind >= MUX_TYPE_MPEG2;
    EXPECT_TRUE(e.PutGopHeader(0, true));
    for (const Picture& p : plan.pictures) {
        s.picture.type = p.type;
        s.picture.temporalReference = p.temporalReference;
        std::copy(&p.fcode[0][0], &p.fcode[0][0] + 4, &s.picture.fcode[0][0]);
        s.picture.flags = PictureTypeFlags{1, 0, 0, 0};
        EXPECT_TRUE(e.PutPictureHeader());
        if (mpeg2) {
            EXPECT_TRUE(e.PutPictureCodingExtension());
        }
        // Declared outside the row loop so that the quantiser set by an MB_QUANT macroblock is
        // still known at the next slice header, as it is in Predict.
        SliceState slice;
        slice.currentQuant = kStartQuant;
        for (int r = 0; r < kMbRows; ++r) {
            slice.BeginSlice();
            EXPECT_TRUE(e.PutSliceHeader(r, slice.currentQuant, slice));
            for (int c = 0; c < kMbCols; ++c) {
                const Macroblock& m = p.mbs[r][c];
                if (m.flags == kSkip) {
                    // Nothing is written for a skipped macroblock; it only raises the increment
                    // sent with the next coded one. In a B picture the vector predictors stay, and
                    // the DC predictors are already 0 because a predicted macroblock came before.
                    ++slice.addressIncrement;
                    if (p.type == PICTURE_P) {
                        slice.predictors = MotionPredictors{};
                        slice.dcPredictors[0] = slice.dcPredictors[1] = slice.dcPredictors[2] = 0;
                    }
                    continue;
                }
                // The results of the address, type, vector and pattern writers below are not
                // checked, so space for the whole macroblock is asked for first.
                EXPECT_TRUE(e.Room(VideoEncoder::kMacroblockRoomBytes));
                e.PutAddressIncrement(slice.addressIncrement);
                slice.addressIncrement = 1;
                e.PutMacroblockType(p.type, m.flags);
                if ((m.flags & MB_QUANT) != 0) {
                    e.PutBits(static_cast<uint32_t>(m.mquant >> 1), 5);
                    slice.currentQuant = m.mquant;
                }
                if ((m.flags & MB_INTRA) != 0) {
                    for (int b = 0; b < 6; ++b) {
                        // The four luma blocks share DC predictor 0; blocks 4 and 5 use predictors
                        // 1 and 2.
                        const int component = b < 4 ? 0 : b - 3;
                        EXPECT_TRUE(e.PutIntraBlock(
                            m.levels[b], slice.dcPredictors[component],
                            b < 4 ? kernDcSizeCodesLuma : kernDcSizeCodesChroma, 0));
                    }
                    // Vector prediction starts afresh after an intra macroblock. The continue also
                    // steps over the DC reset at the end of the loop, so DC prediction carries on
                    // through a run of intra macroblocks.
                    slice.predictors = MotionPredictors{};
                    continue;
                }
                MotionPredictors& pr = slice.predictors;
                if ((m.flags & MB_FORWARD) != 0) {
                    // The plain difference is passed, even when the vector was wrapped. With
                    // predictor 28 and vector -31 at f_code 2 it is -59, which stands for 5 modulo
                    // 64. The predictors are updated only after both components are written.
                    e.PutMotionComponent(m.vector[0][0] - pr.forwardX, p.fcode[0][0]);
                    e.PutMotionComponent(m.vector[0][1] - pr.forwardY, p.fcode[0][1]);
                    pr.forwardX = m.vector[0][0];
                    pr.forwardY = m.vector[0][1];
                }
                if ((m.flags & MB_BACKWARD) != 0) {
                    e.PutMotionComponent(m.vector[1][0] - pr.backwardX, p.fcode[1][0]);
                    e.PutMotionComponent(m.vector[1][1] - pr.backwardY, p.fcode[1][1]);
                    pr.backwardX = m.vector[1][0];
                    pr.backwardY = m.vector[1][1];
                }
                if ((m.flags & (MB_FORWARD | MB_BACKWARD)) == 0) {
                    pr = MotionPredictors{};
                }
                pr.directions = static_cast<int32_t>(m.flags & (MB_FORWARD | MB_BACKWARD));
                if ((m.flags & MB_PATTERN) != 0) {
                    e.PutCodedBlockPattern(m.cbp);
                    for (int b = 0; b < 6; ++b) {
                        if ((m.cbp & (32 >> b)) != 0) {
                            EXPECT_TRUE(e.PutInterBlock(m.levels[b], m.counts[b]));
                        }
                    }
                }
                // A predicted macroblock ends a run of intra ones, so the next intra block is
                // coded against 0 again.
                slice.dcPredictors[0] = slice.dcPredictors[1] = slice.dcPredictors[2] = 0;
            }
        }
    }
    EXPECT_TRUE(e.PutSequenceEnd());
    return rig.TakeAll();
}

struct Expected {
    std::vector<double> value = std::vector<double>(kFrameBytes);
    std::vector<bool> residual = std::vector<bool>(kFrameBytes); // coded residual: within 1
};

// What a decoder must show for picture p, predicted from the decoder's own reference
// pictures (so a rounding difference in an earlier residual does not spread).
Expected Predict(const Picture& p, bool mpeg2, Planes* forward, Planes* backward) {
    // Walks the macroblocks in coding order, because the quantiser and the prediction a B skip
    // repeats both depend on earlier ones. The forward and backward pictures may be null only
    // where no macroblock of the picture uses that direction.
    Expected out;
    int quant = kStartQuant;
    int last[2][2] = {{0, 0}, {0, 0}};
    MacroblockFlags lastDirections = 0;
    const int offsets[3] = {0, kWidth * kHeight, kWidth * kHeight + kChromaWidth * kChromaHeight};
    for (int r = 0; r < kMbRows; ++r) {
        for (int c = 0; c < kMbCols; ++c) {
            const Macroblock& m = p.mbs[r][c];
            MacroblockFlags flags = m.flags;
            int vectors[2][2] = {{m.vector[0][0], m.vector[0][1]},
                                 {m.vector[1][0], m.vector[1][1]}};
            if (flags == kSkip) {
                // P: the reference copied in place; B: the previous macroblock's prediction.
                flags = p.type == PICTURE_P ? MB_FORWARD : lastDirections;
                for (int d = 0; d < 2; ++d) {
                    for (int k = 0; k < 2; ++k) {
                        vectors[d][k] = p.type == PICTURE_P ? 0 : last[d][k];
                    }
                }
            } else if ((flags & MB_QUANT) != 0) {
                quant = m.mquant;
            }
            // Remembers the prediction of the last coded predicted macroblock for a following B
            // skip. Skips themselves are left out, so a run of them would repeat the same one.
            if ((flags & MB_INTRA) == 0 && flags != 0 && m.flags != kSkip) {
                lastDirections = flags & (MB_FORWARD | MB_BACKWARD);
                std::copy(&vectors[0][0], &vectors[0][0] + 4, &last[0][0]);
            }
            if (p.type == PICTURE_P && (flags & (MB_FORWARD | MB_INTRA)) == 0) {
                flags |= MB_FORWARD; // no motion compensation: the zero vector
                vectors[0][0] = vectors[0][1] = 0;
            }
            for (int b = 0; b < 6; ++b) {
                const int plane = b < 4 ? 0 : b - 3;
                const int stride = plane == 0 ? kWidth : kChromaWidth;
                const int bx = plane == 0 ? 16 * c + 8 * (b & 1) : 8 * c;
                const int by = plane == 0 ? 16 * r + 8 * (b >> 1) : 8 * r;
                double block[64];
                if ((flags & MB_INTRA) != 0) {
                    // Undoes the scaling of IntraBlocks: level -176 in MPEG-2 or -88 in MPEG-1
                    // gives pixel 40 again.
                    const double pixel = 128 + m.levels[b][0] / (mpeg2 ? 2.0 : 1.0);
                    std::fill(block, block + 64, pixel);
                } else {
                    uint8_t prediction[2][64];
                    int used = 0;
                    // The predictions are packed from index 0, so a backward-only macroblock has
                    // its samples in prediction[0]. With both directions, used is 2 and the two
                    // are averaged.
                    for (int d = 0; d < 2; ++d) {
                        if ((flags & (d == 0 ? MB_FORWARD : MB_BACKWARD)) == 0) {
                            continue;
                        }
                        Planes* ref = d == 0 ? forward : backward;
                        int vx = vectors[d][0], vy = vectors[d][1];
                        if (plane != 0) {
                            vx = testsupport::ChromaVector(vx);
                            vy = testsupport::ChromaVector(vy);
                        }
                        testsupport::PredictBlock(ref->plane(plane), stride, bx, by, 8, 8, vx, vy,
                                                  prediction[used++]);
                    }
                    for (int i = 0; i < 64; ++i) {
                        block[i] = used == 2 ? testsupport::AveragePrediction(prediction[0][i],
                                                                              prediction[1][i])
                                             : prediction[0][i];
                    }
                    // The original m.flags is tested here, because flags was replaced for skipped
                    // macroblocks. The quantiser is passed as quant >> 1, the same 5-bit code that
                    // Compose writes.
                    if (m.flags != kSkip && (m.flags & MB_PATTERN) != 0 &&
                        (m.cbp & (32 >> b)) != 0) {
                        const std::vector<double> residual = testsupport::ReconstructInterResidual(
                            m.levels[b], mpeg2, quant >> 1, kernNonIntraMatrix);
                        for (int i = 0; i < 64; ++i) {
                            block[i] = std::clamp(block[i] + residual[i], 0.0, 255.0);
                            out.residual[offsets[plane] + (by + i / 8) * stride + bx + i % 8] =
                                true;
                        }
                    }
                }
                for (int i = 0; i < 64; ++i) {
                    out.value[offsets[plane] + (by + i / 8) * stride + bx + i % 8] = block[i];
                }
            }
            if ((m.flags & MB_INTRA) != 0) {
                lastDirections = 0;
            }
        }
    }
    return out;
}

// Compares decoded pictures (display order) with the predictions.
void CheckPictures(const std::vector<uint8_t>& yuv, const StreamPlan& plan, bool mpeg2,
                   const std::string& decoder) {
    // This has to stop the check on a wrong size, since the copies below read six whole pictures
    // from yuv.
    ASSERT_EQ(yuv.size(), size_t{6} * kFrameBytes) << decoder;
    Planes decoded[6]; // display order
    for (int k = 0; k < 6; ++k) {
        std::copy_n(yuv.begin() + k * kFrameBytes, kFrameBytes, decoded[k].data.begin());
    }
    // Coding order I P P P P B is display I P P P (P) B: references by display position.
    const int display[6] = {0, 1, 2, 3, 5, 4};
    // The B picture is not a reference, so coded picture 4, shown at position 5, predicts from
    // position 3. The B picture at position 4 uses positions 3 and 5.
    Planes* forward[6] = {nullptr, &decoded[0], &decoded[1], &decoded[2], &decoded[3], &decoded[3]};
    Planes* backward[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, &decoded[5]};
    for (int k = 0; k < 6; ++k) {
        const Expected e = Predict(plan.pictures[k], mpeg2, forward[k], backward[k]);
        const std::vector<uint8_t>& got = decoded[display[k]].data;
        int bad = 0;
        for (int i = 0; i < kFrameBytes && bad < 5; ++i) {
            const double want = e.value[i];
            // Where a residual was added, inverse transforms may round differently, so a
            // prediction of 100.6 is rounded to 101 and 100 to 102 pass. Elsewhere the sample must
            // match exactly. The loop stops after five bad samples to keep the output of a broken
            // picture short.
            const double diff = std::fabs(got[i] - (e.residual[i] ? std::round(want) : want));
            if (diff > (e.residual[i] ? 1.0 : 0.0)) {
                ++bad;
                // For a chroma sample the row and column are printed as -1; use the byte index to
                // find it.
                ADD_FAILURE() << decoder << ": picture " << k << " byte " << i << " (row "
                              << (i < kWidth * kHeight ? i / kWidth : -1) << ", column "
                              << (i < kWidth * kHeight ? i % kWidth : -1) << ") decoded "
                              << int{got[i]} << ", predicted " << want;
            }
        }
    }
}

// Every picture start code of an MPEG-1 stream carries vbv_delay 0xFFFF, and the stream
// has no extension start code.
void CheckMpeg1Headers(const std::vector<uint8_t>& bytes) {
    int pictures = 0;
    // The bound keeps the four bytes after a start code readable. In a picture header those begin
    // with 10 bits of temporal_reference and 3 of picture type, so vbv_delay is bits 13 to 28.
    for (size_t i = 0; i + 7 < bytes.size(); ++i) {
        if (bytes[i] != 0 || bytes[i + 1] != 0 || bytes[i + 2] != 1) {
            continue;
        }
        EXPECT_NE(bytes[i + 3], 0xB5) << "extension start code at " << i;
        if (bytes[i + 3] == 0x00) {
            ++pictures;
            const std::vector<uint8_t> header(bytes.begin() + i + 4, bytes.begin() + i + 8);
            EXPECT_EQ(BitsOf(header, 13, 29), std::string(16, '1')) << "picture at " << i;
        }
    }
    EXPECT_EQ(pictures, 6);
}

class VideoSyntaxStream : public ::testing::TestWithParam<int32_t> {};

// Checks the plan's coverage first, then composes one stream and gives the same file to two
// independent decoders. Both outputs are held against predictions made from that decoder's own
// pictures, so an error is reported in the picture where it arises.
TEST_P(VideoSyntaxStream, ComposedStreamDecodesAsPredicted) {
    const int32_t kind = GetParam();
    const bool mpeg2 = kind >= MUX_TYPE_MPEG2;
    const StreamPlan plan(mpeg2);
    // The plan reaches what the stream is meant to show.
    EXPECT_EQ(plan.cbpsUsed.size(), 63u);
    for (int f = 1; f <= 4; ++f) {
        for (int code = -16; code <= 16; ++code) {
            EXPECT_TRUE(plan.motionCodesUsed.count({f, code}))
                << "f_code " << f << " code " << code;
        }
    }
    EXPECT_EQ(plan.typesUsed.size(), 2u + 7u + 11u);

    SyntaxRig rig({kind, kWidth, kHeight, 25.0});
    ASSERT_TRUE(rig.started);
    const std::vector<uint8_t> bytes = Compose(rig, plan);
    if (!mpeg2) {
        CheckMpeg1Headers(bytes);
    }
    testsupport::TempDir dir;
    const std::string path =
        dir.writeFile("composed.m2v",
                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

    const testsupport::FfmpegDecode ff = testsupport::DecodeStrictToYuv420(path, dir.path());
    ASSERT_TRUE(ff.started);
    EXPECT_EQ(ff.exitCode, 0) << ff.errors;
    // The error text must be empty as well as the exit code 0, so a complaint from the decoder
    // fails the test even if it still produced pictures.
    EXPECT_EQ(ff.errors, "");
    CheckPictures(ff.yuv, plan, mpeg2, "ffmpeg");

    const testsupport::Mpeg2decDecode m2 = testsupport::DecodeWithMpeg2dec(path, dir.path());
    ASSERT_TRUE(m2.started);
    EXPECT_EQ(m2.width, kWidth);
    EXPECT_EQ(m2.height, kHeight);
    CheckPictures(m2.yuv, plan, mpeg2, "mpeg2dec");
}

INSTANTIATE_TEST_SUITE_P(Forms, VideoSyntaxStream,
                         ::testing::Values(MUX_TYPE_MPEG1, MUX_TYPE_MPEG2),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                             return info.param == MUX_TYPE_MPEG1 ? "Mpeg1" : "Mpeg2";
                         });

} // namespace
} // namespace tarvik::test
