// The buffer guard of the constant-bit-rate control.
#include "encoder/video/vbv_guard.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "encoder/components.h"
#include "encoder/stream_time.h"
#include "encoder/video/rate_control.h"
#include "kernels/vlc.h"

namespace tarvik {

namespace {

// vbv_delay is 16 bits of 90 kHz ticks and 0xFFFF means "not given", so a buffer that holds
// more than 65534 ticks' worth cannot be described.
constexpr double kLargestVbvDelay = 65534.0;
constexpr double kTicksPerSecond = 90000.0;

// Each I picture finds at least this share of the buffer's starting level. Hard content
// then spends at most the rest of the start for good, and an I picture of the largest
// pictures the forms take (720x576) still fits with its DC coefficients alone.
constexpr double kIPictureShare = 0.85;
// Towards an I picture the floor rises as if each picture before it spent half its share of
// the rate, so the room is made over the last pictures rather than in the last one.
constexpr double kSpendBeforeI = 0.5;
constexpr int32_t kLargestMquant = 62;
// The guard learns what macroblocks cost at the largest quantiser and without
// coefficients, per picture type, as running means of this weight.
constexpr double kLearnRate = 1.0 / 16.0;
// What a predicted macroblock without coefficients is taken to cost before any was coded:
// its type and two or four motion vector components.
constexpr double kFirstNoCoefficientBits = 24.0;

// Upper bounds of the least-coded macroblocks, in bits. A predicted macroblock at the
// start or end of a row: the longest address increment (11), macroblock_type (at most 6)
// and four motion vector components (motion_code at most 11 bits, then r_size bits).
constexpr double kAddressIncrementBits = 11.0;
constexpr double kMacroblockTypeBits = 6.0;
constexpr double kMotionCodeBits = 11.0;
constexpr double kMotionComponents = 4.0;
// A skipped macroblock costs nothing, but every 33 of them in a row add an 11-bit escape to
// the increment after them: one bit each covers it.
constexpr double kSkippedBits = 1.0;
// Intra macroblock with its DC coefficients alone: address increment and type of one bit
// each, then per block the DC size code, the differential and the two-bit end of block.
constexpr double kIntraHeaderBits = 2.0;
constexpr double kEndOfBlockBits = 2.0;
// Slice start code, the extension of tall MPEG-2 pictures, quantiser, extra bit, and the
// byte alignment before the start code.
constexpr double kSliceHeaderBits = 32.0 + 3.0 + 5.0 + 1.0 + 7.0;
// Once per picture: the B macroblock after an intra one that cannot take its neighbour's
// motion and is coded on its own, and the alignment at the picture's end.
constexpr double kPictureSlackBits = 128.0;

constexpr double kLargestMacroblockBits = 8.0 * VideoEncoder::kMacroblockRoomBytes;

// The longest DC coefficient of a block: the differential of two dcBits-bit DC levels has a
// size of at most dcBits.
double LongestDcBits(const KernDcSizeCode* codes, int32_t dcBits) {
    int32_t longest = 0;
    for (int32_t size = 0; size <= dcBits; ++size) {
        longest = std::max(longest, codes[size].length + size);
    }
    return longest;
}

int64_t WholeWordsUp(double bits) {
    return bits <= 0 ? 0 : static_cast<int64_t>(std::ceil(bits / 32.0)) * 32;
}

int64_t WholeWordsDown(double bits) {
    return bits <= 0 ? 0 : static_cast<int64_t>(std::floor(bits / 32.0)) * 32;
}

} // namespace

void VbvGuard::InitSequence(const Sequence& sequence) {
    seq_ = sequence;
    counts_ = GuardCounts{};
    for (Learned& learned : learned_) {
        learned = Learned{0.0, kFirstNoCoefficientBits};
    }
    // The rate code's exact fraction, as in the multiplex's decoding times.
    const RateFraction rate = ExactFrameRate(seq_.frameRate);
    active_ = seq_.bitRate > 0 && rate.num > 0 && seq_.vbvBufferSize > 0;
    if (!active_) {
        return;
    }
    picturePeriodBits_ =
        seq_.bitRate * static_cast<double>(rate.den) / static_cast<double>(rate.num);
    // The headers' buffer starts as the rate control's vbv_delays have it.
    const auto bufferBits = static_cast<double>(RateControl::VbvBufferBits(seq_.vbvBufferSize));
    headerStartFill_ = static_cast<double>(RateControl::VbvStartBits(seq_.vbvBufferSize));
    guardStartFill_ = headerStartFill_;
    if (seq_.multiplexDelay > 0) {
        guardStartFill_ = std::min(guardStartFill_, seq_.bitRate * seq_.multiplexDelay);
    }
    iPictureFill_ = kIPictureShare * guardStartFill_;
    mostFill_ = std::numeric_limits<double>::infinity();
    if (seq_.vbvDelayWritten) {
        mostFill_ =
            std::min(bufferBits, std::floor(kLargestVbvDelay * seq_.bitRate / kTicksPerSecond));
    }
}

void VbvGuard::BeginPicture(const Picture& picture) {
    picture_ = picture;
    macroblocks_ = picture.mbPerRow * picture.mbRows;
    changed_ = false;
    if (!active_) {
        return;
    }
    const double fill =
        guardStartFill_ + picture.codingIndex * picturePeriodBits_ - picture.startBits;
    // After this picture the buffer takes in a picture period's worth for each of the m
    // pictures up to the next I, and the m - 1 before it spend half of that.
    const double m = picture.untilNextI;
    const double floor =
        std::max(0.0, iPictureFill_ - (m - (m - 1) * kSpendBeforeI) * picturePeriodBits_);
    limit_ = fill;
    target_ = fill - floor;

    const int32_t dcBits = 8 + picture.intraDcPrecision;
    leastIntra_ = kIntraHeaderBits +
                  4 * (LongestDcBits(kernDcSizeCodesLuma, dcBits) + kEndOfBlockBits) +
                  2 * (LongestDcBits(kernDcSizeCodesChroma, dcBits) + kEndOfBlockBits);
    const double residualBits = std::max(0, picture.largestFcode - 1);
    leastRowEnd_ = kAddressIncrementBits + kMacroblockTypeBits +
                   kMotionComponents * (kMotionCodeBits + residualBits);
    leastInner_ = kSkippedBits;
    // Vectors of f_code f reach 8 x 2^(f - 1) pels.
    const int32_t reach = 8 << std::clamp(picture.largestFcode - 1, 0, 8);
    rightColumnsB_ = (reach + 15) / 16;
}

double VbvGuard::LeastBitsFrom(int32_t j) const {
    const int32_t w = picture_.mbPerRow;
    const int32_t n = macroblocks_;
    if (j >= n || w <= 0) {
        return kPictureSlackBits;
    }
    const int32_t row = j / w;
    const int32_t column = j % w;
    const int32_t rowsStarting = picture_.mbRows - (j + w - 1) / w;
    const double bits = kPictureSlackBits + rowsStarting * kSliceHeaderBits;
    if (picture_.type == 1) {
        return bits + (n - j) * leastIntra_;
    }
    // Coded rather than skipped: the first macroblock of a row and the last, and in B
    // pictures those near the right end where the previous macroblock's vectors would point
    // out of the picture.
    const int32_t rightEnd = std::min(w, 1 + (picture_.type == 3 ? rightColumnsB_ : 0));
    const int32_t perRow = std::min(w, rightEnd + 1);
    int32_t ends = (picture_.mbRows - row - 1) * perRow;
    ends += std::min(w - column, rightEnd) + (column == 0 && w > rightEnd ? 1 : 0);
    return bits + ends * leastRowEnd_ + (n - j - ends) * leastInner_;
}

GuardChoice VbvGuard::Decide(int32_t j, double spent, int32_t tm5Mquant) const {
    GuardChoice choice{GuardLevel::Tm5, tm5Mquant};
    if (!active_ || macroblocks_ <= 0 || j >= macroblocks_) {
        return choice;
    }
    // The bits per macroblock left to the allowance, slice headers apart, against the rate
    // control's plan for the picture's macroblocks (never more than the allowance leaves).
    const int32_t rowsLeft = picture_.mbRows - j / std::max(1, picture_.mbPerRow) - 1;
    const double macroblockBits =
        std::max(target_ - picture_.headerBits - picture_.mbRows * kSliceHeaderBits, 0.0);
    const double pace = std::min(picture_.rateTarget, macroblockBits) / macroblocks_;
    const double allowance = (target_ - spent - rowsLeft * kSliceHeaderBits) / (macroblocks_ - j);
    if (allowance >= pace) {
        return choice;
    }
    // A macroblock's bits fall roughly as its quantiser rises.
    if (allowance > 0 && tm5Mquant * pace <= kLargestMquant * allowance) {
        const double q = tm5Mquant * pace / allowance;
        choice.mquant = std::min(kLargestMquant, 2 * static_cast<int32_t>(std::lround(q / 2)));
        choice.level = choice.mquant > tm5Mquant ? GuardLevel::Raised : GuardLevel::Tm5;
        return choice;
    }
    const Learned& learned = learned_[picture_.type];
    const double coarsest =
        learned.coarsestBits > 0 ? learned.coarsestBits : pace * tm5Mquant / kLargestMquant;
    if (allowance >= coarsest) {
        return {GuardLevel::Raised, kLargestMquant};
    }
    if (picture_.type != 1 && allowance >= learned.noCoefficientBits) {
        return {GuardLevel::NoCoefficients, 0};
    }
    return {GuardLevel::Least, 0};
}

bool VbvGuard::AtRisk(int32_t j, double spent) const {
    return active_ && limit_ - spent - LeastBitsFrom(j + 1) < kLargestMacroblockBits;
}

bool VbvGuard::Fits(int32_t j, double spent) const {
    return spent + LeastBitsFrom(j) <= limit_;
}

GuardChoice VbvGuard::Lower(const GuardChoice& choice) const {
    switch (choice.level) {
    case GuardLevel::Tm5:
    case GuardLevel::Raised:
        if (choice.mquant < kLargestMquant) {
            return {GuardLevel::Raised, kLargestMquant};
        }
        return {picture_.type == 1 ? GuardLevel::Least : GuardLevel::NoCoefficients, 0};
    default:
        return {GuardLevel::Least, 0};
    }
}

void VbvGuard::Count(const GuardChoice& choice, bool rewound, double bits) {
    counts_.rewound += rewound ? 1 : 0;
    Learned& learned = learned_[picture_.type];
    switch (choice.level) {
    case GuardLevel::Tm5:
        return;
    case GuardLevel::Raised:
        ++counts_.raised;
        if (choice.mquant == kLargestMquant) {
            learned.coarsestBits =
                learned.coarsestBits > 0
                    ? learned.coarsestBits + kLearnRate * (bits - learned.coarsestBits)
                    : bits;
        }
        break;
    case GuardLevel::NoCoefficients:
        ++counts_.withoutCoefficients;
        learned.noCoefficientBits += kLearnRate * (bits - learned.noCoefficientBits);
        break;
    case GuardLevel::Least:
        ++counts_.least;
        break;
    }
    changed_ = true;
}

GuardStuffing VbvGuard::EndPicture(double spent) {
    GuardStuffing out;
    if (!active_) {
        return out;
    }
    counts_.picturesChanged += changed_ ? 1 : 0;
    out.mostBits = WholeWordsDown(limit_ - spent);
    // Before the next picture is decoded the headers' buffer takes in one more picture
    // period of the rate; what it would then hold beyond its limit is stuffed now. One
    // word more covers the flooring of the next vbv_delay.
    const double nextRemoval = headerStartFill_ + (picture_.codingIndex + 1) * picturePeriodBits_;
    const double excess = nextRemoval - (picture_.startBits + spent) - mostFill_;
    if (excess > 0) {
        out.leastBits = std::min(WholeWordsUp(excess) + 32, out.mostBits);
        ++counts_.stuffedPictures;
        counts_.stuffingBits += out.leastBits;
    }
    return out;
}

} // namespace tarvik
