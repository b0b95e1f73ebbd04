// The video stream syntax: sequence, GOP, picture and slice headers, the macroblock
// fields, and the f_codes of predicted pictures.
#include "encoder/video/video_syntax.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "encoder/video/video_state.h"
#include "kernels/quant.h"
#include "kernels/vlc.h"

namespace tarvik {

namespace {

// A code written as its bits ("0000 0011 000"), spaces for reading only.
consteval VlcCode Bits(const char* text) {
    // Spaces are skipped, and leading zeros survive only in the length: "0001 1" becomes code 3
    // with length 5. Being consteval, the conversion costs nothing at run time.
    VlcCode c{0, 0};
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '0' || *p == '1') {
            c.code = (c.code << 1) | static_cast<uint32_t>(*p - '0');
            ++c.length;
        }
    }
    return c;
}

// macroblock_address_increment (ISO/IEC 13818-2 table B.1), increments 1..33.
constexpr VlcCode kAddressIncrement[34] = {
    {0, 0},
    Bits("1"),             // 1
    Bits("011"),           // 2
    Bits("010"),           // 3
    Bits("0011"),          // 4
    Bits("0010"),          // 5
    Bits("0001 1"),        // 6
    Bits("0001 0"),        // 7
    Bits("0000 111"),      // 8
    Bits("0000 110"),      // 9
    Bits("0000 1011"),     // 10
    Bits("0000 1010"),     // 11
    Bits("0000 1001"),     // 12
    Bits("0000 1000"),     // 13
    Bits("0000 0111"),     // 14
    Bits("0000 0110"),     // 15
    Bits("0000 0101 11"),  // 16
    Bits("0000 0101 10"),  // 17
    Bits("0000 0101 01"),  // 18
    Bits("0000 0101 00"),  // 19
    Bits("0000 0100 11"),  // 20
    Bits("0000 0100 10"),  // 21
    Bits("0000 0100 011"), // 22
    Bits("0000 0100 010"), // 23
    Bits("0000 0100 001"), // 24
    Bits("0000 0100 000"), // 25
    Bits("0000 0011 111"), // 26
    Bits("0000 0011 110"), // 27
    Bits("0000 0011 101"), // 28
    Bits("0000 0011 100"), // 29
    Bits("0000 0011 011"), // 30
    Bits("0000 0011 010"), // 31
    Bits("0000 0011 001"), // 32
    Bits("0000 0011 000"), // 33
};
// PutAddressIncrement mixes this escape with the codes above, so the two must agree on one table;
// a wrong value stops the build.
static_assert(kMacroblockEscape.code == Bits("0000 0001 000").code &&
              kMacroblockEscape.length == 11);

// A row matches only on the complete flag set, so a combination that the table lacks has no code.
struct TypeRow {
    MacroblockFlags flags;
    VlcCode code;
};

constexpr MacroblockFlags Q = MB_QUANT, F = MB_FORWARD, B = MB_BACKWARD, C = MB_PATTERN,
                          I = MB_INTRA;

// macroblock_type in I pictures (table B.2).
constexpr TypeRow kTypeI[] = {
    {I, Bits("1")},
    {Q | I, Bits("01")},
};

// macroblock_type in P pictures (table B.3).
constexpr TypeRow kTypeP[] = {
    {F | C, Bits("1")},          // motion compensated, coded
    {C, Bits("01")},             // no motion compensation, coded
    {F, Bits("001")},            // motion compensated, not coded
    {I, Bits("0001 1")},         // intra
    {Q | F | C, Bits("0001 0")}, // motion compensated, coded, new quantiser
    {Q | C, Bits("0000 1")},     // no motion compensation, coded, new quantiser
    {Q | I, Bits("0000 01")},    // intra, new quantiser
};

// macroblock_type in B pictures (table B.4).
constexpr TypeRow kTypeB[] = {
    {F | B, Bits("10")},             // interpolated, not coded
    {F | B | C, Bits("11")},         // interpolated, coded
    {B, Bits("010")},                // backward, not coded
    {B | C, Bits("011")},            // backward, coded
    {F, Bits("0010")},               // forward, not coded
    {F | C, Bits("0011")},           // forward, coded
    {I, Bits("0001 1")},             // intra
    {Q | F | B | C, Bits("0001 0")}, // interpolated, coded, new quantiser
    {Q | F | C, Bits("0000 11")},    // forward, coded, new quantiser
    {Q | B | C, Bits("0000 10")},    // backward, coded, new quantiser
    {Q | I, Bits("0000 01")},        // intra, new quantiser
};

// coded_block_pattern (table B.9), indexed by the pattern.
constexpr VlcCode kCodedBlockPattern[64] = {
    Bits("0000 0000 1"), // 0 (MPEG-2, not with 4:2:0)
    Bits("0101 1"),      // 1
    Bits("0100 1"),      // 2
    Bits("0011 01"),     // 3
    Bits("1101"),        // 4
    Bits("0010 111"),    // 5
    Bits("0010 011"),    // 6
    Bits("0001 1111"),   // 7
    Bits("1100"),        // 8
    Bits("0010 110"),    // 9
    Bits("0010 010"),    // 10
    Bits("0001 1110"),   // 11
    Bits("1001 1"),      // 12
    Bits("0001 1011"),   // 13
    Bits("0001 0111"),   // 14
    Bits("0001 0011"),   // 15
    Bits("1011"),        // 16
    Bits("0010 101"),    // 17
    Bits("0010 001"),    // 18
    Bits("0001 1101"),   // 19
    Bits("1000 1"),      // 20
    Bits("0001 1001"),   // 21
    Bits("0001 0101"),   // 22
    Bits("0001 0001"),   // 23
    Bits("0011 11"),     // 24
    Bits("0000 1111"),   // 25
    Bits("0000 1101"),   // 26
    Bits("0000 0001 1"), // 27
    Bits("0111 1"),      // 28
    Bits("0000 1011"),   // 29
    Bits("0000 0111"),   // 30
    Bits("0000 0011 1"), // 31
    Bits("1010"),        // 32
    Bits("0010 100"),    // 33
    Bits("0010 000"),    // 34
    Bits("0001 1100"),   // 35
    Bits("0011 10"),     // 36
    Bits("0000 1110"),   // 37
    Bits("0000 1100"),   // 38
    Bits("0000 0001 0"), // 39
    Bits("1000 0"),      // 40
    Bits("0001 1000"),   // 41
    Bits("0001 0100"),   // 42
    Bits("0001 0000"),   // 43
    Bits("0111 0"),      // 44
    Bits("0000 1010"),   // 45
    Bits("0000 0110"),   // 46
    Bits("0000 0011 0"), // 47
    Bits("1001 0"),      // 48
    Bits("0001 1010"),   // 49
    Bits("0001 0110"),   // 50
    Bits("0001 0010"),   // 51
    Bits("0110 1"),      // 52
    Bits("0000 1001"),   // 53
    Bits("0000 0101"),   // 54
    Bits("0000 0010 1"), // 55
    Bits("0110 0"),      // 56
    Bits("0000 1000"),   // 57
    Bits("0000 0100"),   // 58
    Bits("0000 0010 0"), // 59
    Bits("111"),         // 60
    Bits("0101 0"),      // 61
    Bits("0100 0"),      // 62
    Bits("0011 00"),     // 63
};

// motion_code magnitudes 0..16 (table B.10) without the sign bit that follows every
// code but the one of 0 (0 positive, 1 negative).
constexpr VlcCode kMotionCode[17] = {
    Bits("1"),            // 0
    Bits("01"),           // 1
    Bits("001"),          // 2
    Bits("0001"),         // 3
    Bits("0000 11"),      // 4
    Bits("0000 101"),     // 5
    Bits("0000 100"),     // 6
    Bits("0000 011"),     // 7
    Bits("0000 0101 1"),  // 8
    Bits("0000 0101 0"),  // 9
    Bits("0000 0100 1"),  // 10
    Bits("0000 0100 01"), // 11
    Bits("0000 0100 00"), // 12
    Bits("0000 0011 11"), // 13
    Bits("0000 0011 10"), // 14
    Bits("0000 0011 01"), // 15
    Bits("0000 0011 00"), // 16
};

constexpr int32_t kStartCodeBytes = 4;
constexpr uint32_t kSequenceHeaderCode = 0x000001B3;
constexpr uint32_t kExtensionStartCode = 0x000001B5;
constexpr uint32_t kGroupStartCode = 0x000001B8;
// The last byte of a start code tells what follows: 00 is a picture and 01 to AF are slices, which
// leaves 175 slice rows, 0 to 174.
constexpr uint32_t kPictureStartCode = 0x00000100;
constexpr uint32_t kFirstSliceStartCode = 0x00000101;
constexpr uint32_t kLastSliceStartCode = 0x000001AF;

constexpr uint32_t kSequenceExtensionId = 1;
constexpr uint32_t kSequenceDisplayExtensionId = 2;
constexpr uint32_t kPictureCodingExtensionId = 8;

// Sequence header with the 64 matrix bytes, extensions and the GOP header, rounded up.
constexpr int64_t kSequenceHeadersRoomBytes = 128;
// Shared by the GOP header, the picture header and the picture coding extension. The longest, a B
// picture's header, takes 70 bits, and up to 7 alignment bits come before it, so 16 bytes are more
// than enough.
constexpr int64_t kPictureHeaderRoomBytes = 16;
constexpr int64_t kSliceHeaderRoomBytes = 16;

// Unused f_codes carry 15 in the MPEG-2 picture coding extension and 7 stands in the
// picture header's f_code fields, which MPEG-2 leaves to the extension.
constexpr uint32_t kMpeg2HeaderFcode = 7;

// bit_rate_value counts 400 bit/s.
constexpr double kBitRateUnit = 400.0;

// Above this vertical size the MPEG-2 slice header carries the row's top bits.
constexpr int32_t kSlicePositionExtensionHeight = 2800;

// The largest magnitude the search window allows (58 full pels, plus the half-pel
// refinement and the coarse search's rounding); beyond it vectors may leave their range.
constexpr int32_t kMaxExpectedMagnitude = 58 + 5;

// ISO/IEC 11172-2 constrained parameters.
constexpr int32_t kConstrainedMaxWidth = 768;
constexpr int32_t kConstrainedMaxHeight = 576;
// 396 macroblocks are 22 x 18, a 352 x 288 picture, so this limit is reached long before a picture
// fills the 768 x 576 bounds.
constexpr int64_t kConstrainedMaxMacroblocks = 396;
constexpr int64_t kConstrainedMaxMacroblocksPerSecond = 396 * 25;
constexpr int32_t kConstrainedMaxVbvBufferSize = 20;
constexpr uint32_t kConstrainedMaxBitRateValue = 1856000 / 400;

// Exact picture rates of frame_rate_code 1..5 as numerator / denominator.
struct PictureRate {
    // Kept as a fraction so that the macroblock rate can be compared in whole numbers, without
    // rounding 30000/1001.
    int64_t num, den;
};
// Entry 0 only keeps the code usable as an index; MeetsConstrainedParameters refuses codes outside
// 1 to 5 before it looks here.
constexpr PictureRate kPictureRates[6] = {
    {0, 1}, {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1},
};

const TypeRow* TypeTable(int32_t pictureType, size_t& count) {
    switch (pictureType) {
    case PICTURE_I:
        count = std::size(kTypeI);
        return kTypeI;
    case PICTURE_P:
        count = std::size(kTypeP);
        return kTypeP;
    case PICTURE_B:
        count = std::size(kTypeB);
        return kTypeB;
    // For other types the count is 0, so the loop in MacroblockTypeCode ends at once and does not
    // touch the null table.
    default:
        count = 0;
        return nullptr;
    }
}

} // namespace

// Finds the smallest f_code whose range holds the magnitude, in full pels: f_code n reaches up to,
// but not including, 8 << (n - 1). So 7 gives 1, 8 gives 2, 20 gives 3 and 63 gives 4. The count
// stops at 9 however large the magnitude is.
int32_t FcodeForMagnitude(int32_t magnitude) {
    int32_t fcode = 1;
    while (fcode < 9 && magnitude >= (8 << (fcode - 1))) {
        ++fcode;
    }
    return fcode;
}

VlcCode AddressIncrementCode(int32_t increment) {
    // Length 0 marks "no code". Increments above 33 have none of their own; PutAddressIncrement
    // builds them with escapes.
    return increment >= 1 && increment <= 33 ? kAddressIncrement[increment] : VlcCode{0, 0};
}

VlcCode MacroblockTypeCode(int32_t pictureType, MacroblockFlags flags) {
    size_t count = 0;
    const TypeRow* rows = TypeTable(pictureType, count);
    for (size_t i = 0; i < count; ++i) {
        if (rows[i].flags == flags) {
            return rows[i].code;
        }
    }
    return {0, 0};
}

VlcCode CodedBlockPatternCode(int32_t cbp) {
    return cbp >= 0 && cbp < 64 ? kCodedBlockPattern[cbp] : VlcCode{0, 0};
}

VlcCode MotionCode(int32_t motionCode) {
    if (motionCode < -16 || motionCode > 16) {
        return {0, 0};
    }
    const VlcCode magnitude = kMotionCode[std::abs(motionCode)];
    if (motionCode == 0) {
        return magnitude;
    }
    // The sign becomes the lowest bit. For -4 the magnitude code 0000 11 turns into 0000 111,
    // seven bits, and for +4 into 0000 110.
    return {(magnitude.code << 1) | (motionCode < 0 ? 1u : 0u), magnitude.length + 1};
}

// ---------------------------------------------------------------------------------------
// Sequence level

bool VideoEncoder::IsMpeg2() const {
    // Stream kinds other than these two are written as MPEG-1. The answer decides whether the
    // sequence extensions are sent, which block kernels run and whether a direction has one f_code
    // or two.
    const int32_t kind = state_->sequence.coding.streamKind;
    return kind == MUX_TYPE_MPEG2 || kind == MUX_TYPE_SVCD;
}

uint32_t VideoEncoder::HeaderBitRateValue() const {
    const SequenceValues& q = state_->sequence;
    // A stream without a constant rate states variableHeaderBitRate, which Init sets: 2600000 /
    // 400 gives 6500. Rounding goes up, so the field does not claim less than the rate; 1150100
    // bit/s becomes 2876 units.
    const double rate = q.coding.constantBitRate != 0 ? q.bitRate : q.variableHeaderBitRate;
    return static_cast<uint32_t>(std::ceil(rate / kBitRateUnit));
}

bool VideoEncoder::MeetsConstrainedParameters() const {
    const SequenceValues& q = state_->sequence;
    if (q.width > kConstrainedMaxWidth || q.height > kConstrainedMaxHeight || q.frameRateCode < 1 ||
        q.frameRateCode > 5 || q.coding.vbvBufferSize > kConstrainedMaxVbvBufferSize ||
        HeaderBitRateValue() > kConstrainedMaxBitRateValue) {
        return false;
    }
    // The f_codes stay at 4 or below: the search window keeps magnitudes under 64.
    const int64_t macroblocks = int64_t{(q.width + 15) / 16} * ((q.height + 15) / 16);
    const PictureRate rate = kPictureRates[q.frameRateCode];
    // Cross-multiplied to stay in integers. 352 x 240 at 30000/1001 has 330 macroblocks, and 330 *
    // 30000 = 9900000 is within 9900 * 1001 = 9909900. At 352 x 288 and 25 pictures per second
    // both limits are met exactly.
    return macroblocks <= kConstrainedMaxMacroblocks &&
           macroblocks * rate.num <= kConstrainedMaxMacroblocksPerSecond * rate.den;
}

// Writes without asking for room; PutSequenceHeaders has reserved it for the whole group. For
// MPEG-2, PutSequenceExtension supplies the high bits that the size, rate and buffer fields here
// have no space for.
void VideoEncoder::PutSequenceHeader() {
    const SequenceValues& q = state_->sequence;
    const bool mpeg2 = IsMpeg2();
    const uint32_t bitRate = HeaderBitRateValue();
    AlignToByte();
    PutBits(kSequenceHeaderCode, 32);
    PutBits(static_cast<uint32_t>(q.width), 12);
    PutBits(static_cast<uint32_t>(q.height), 12);
    PutBits(static_cast<uint32_t>(q.coding.aspectRatioCode), 4);
    PutBits(static_cast<uint32_t>(q.frameRateCode), 4);
    PutBits(bitRate, 18);
    PutBits(1, 1); // marker
    PutBits(static_cast<uint32_t>(q.coding.vbvBufferSize), 10);
    // The flag is a promise to the decoder, so it is set only for MPEG-1, on request, and when the
    // values really keep the limits. In MPEG-2 it is 0.
    const bool constrained =
        !mpeg2 && q.coding.constrainedParameters != 0 && MeetsConstrainedParameters();
    PutBits(constrained ? 1 : 0, 1);
    PutBits(q.loadIntraMatrix ? 1 : 0, 1);
    if (q.loadIntraMatrix) {
        for (int32_t i = 0; i < 64; ++i) {
            // The matrix travels in zigzag order while kernIntraMatrix is indexed by position in
            // the block, hence the detour through the scan.
            PutBits(static_cast<uint32_t>(kernIntraMatrix[kernZigzagScan[i]]), 8);
        }
    }
    PutBits(q.loadNonIntraMatrix ? 1 : 0, 1);
    if (q.loadNonIntraMatrix) {
        for (int32_t i = 0; i < 64; ++i) {
            PutBits(static_cast<uint32_t>(kernNonIntraMatrix[kernZigzagScan[i]]), 8);
        }
    }
}

void VideoEncoder::PutSequenceExtension() {
    const SequenceValues& q = state_->sequence;
    const uint32_t bitRate = HeaderBitRateValue();
    AlignToByte();
    PutBits(kExtensionStartCode, 32);
    PutBits(kSequenceExtensionId, 4);
    // The profile takes the upper four bits and the level the lower: 4 and 8 give 0x48.
    PutBits(static_cast<uint32_t>((q.profile << 4) | q.level), 8);
    PutBits(static_cast<uint32_t>(q.coding.progressiveSequence), 1);
    PutBits(static_cast<uint32_t>(state_->chromaFormat), 2);
    // These are the high bits that the 12-bit header fields cannot carry; below 4096 they are 0.
    // Bit rate and buffer size are split the same way, at 18 and 10 bits.
    PutBits(static_cast<uint32_t>(q.width >> 12), 2);
    PutBits(static_cast<uint32_t>(q.height >> 12), 2);
    PutBits(bitRate >> 18, 12);
    PutBits(1, 1); // marker
    PutBits(static_cast<uint32_t>(q.coding.vbvBufferSize >> 10), 8);
    // The stream may contain B pictures, which are coded after a later anchor, so the low-delay
    // flag stays 0.
    PutBits(0, 1); // low_delay
    PutBits(0, 2); // frame_rate_extension_n
    PutBits(0, 5); // frame_rate_extension_d
}

void VideoEncoder::PutSequenceDisplayExtension() {
    const SequenceValues& q = state_->sequence;
    constexpr uint32_t kMatrixCoefficients = 5; // ITU-R BT.601
    AlignToByte();
    PutBits(kExtensionStartCode, 32);
    PutBits(kSequenceDisplayExtensionId, 4);
    PutBits(static_cast<uint32_t>(q.coding.videoFormat), 3);
    PutBits(1, 1); // colour_description
    PutBits(static_cast<uint32_t>(q.coding.colourPrimaries), 8);
    PutBits(static_cast<uint32_t>(q.coding.transferCharacteristics), 8);
    PutBits(kMatrixCoefficients, 8);
    PutBits(static_cast<uint32_t>(q.width), 14);
    PutBits(1, 1); // marker
    PutBits(static_cast<uint32_t>(q.height), 14);
}

bool VideoEncoder::PutSequenceHeaders() {
    if (!Room(kSequenceHeadersRoomBytes)) {
        return false;
    }
    // The order is fixed: the sequence extension must come straight after the sequence header,
    // since that is how a decoder tells MPEG-2 from MPEG-1, and the display extension follows it.
    // With one matrix the three parts take 76, 10 and 12 bytes, 98 of the 128 reserved.
    PutSequenceHeader();
    if (IsMpeg2()) {
        PutSequenceExtension();
        if (state_->sequence.writeDisplayExtension) {
            PutSequenceDisplayExtension();
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// GOP, picture and slice

uint32_t VideoEncoder::GopTimeCode(int32_t pictureNumber) const {
    // The rate is rounded to a whole count, so 29.97 counts as 30 and the time code skips no
    // numbers.
    const int32_t fps = static_cast<int32_t>(state_->sequence.coding.frameRate + 0.5);
    if (fps <= 0 || pictureNumber < 0) {
        return 1u << 12; // the marker alone: 00:00:00, picture 0
    }
    // At a count of 30, picture 1813 is picture 13 of second 60, so 00:01:00 and 13; the packed
    // value is 8192 + 4096 + 13 = 12301. Hours start again at 0 after 23.
    const int32_t pictures = pictureNumber % fps;
    const int32_t secondsTotal = pictureNumber / fps;
    const auto seconds = static_cast<uint32_t>(secondsTotal % 60);
    const auto minutes = static_cast<uint32_t>((secondsTotal / 60) % 60);
    const auto hours = static_cast<uint32_t>((secondsTotal / 3600) % 24);
    // drop_frame_flag 0 | hours 5 | minutes 6 | marker 1 | seconds 6 | pictures 6
    return (hours << 19) | (minutes << 13) | (1u << 12) | (seconds << 6) |
           static_cast<uint32_t>(pictures);
}

bool VideoEncoder::PutGopHeader(int32_t pictureNumber, bool closed) {
    if (!Room(kPictureHeaderRoomBytes)) {
        return false;
    }
    AlignToByte();
    PutBits(kGroupStartCode, 32);
    PutBits(GopTimeCode(pictureNumber), 25);
    PutBits(closed ? 1 : 0, 1);
    PutBits(0, 1); // broken_link
    return true;
}

bool VideoEncoder::PutPictureHeader() {
    VideoState& s = *state_;
    PictureValues& p = s.picture;
    if (!Room(kPictureHeaderRoomBytes)) {
        return false;
    }
    const bool mpeg2 = IsMpeg2();
    AlignToByte();
    PutBits(kPictureStartCode, 32);
    // The rate control measures the bits written so far, start code included.
    p.vbvDelay = s.rate.VbvDelay();
    p.vbvDelaySet = true;
    PutBits(static_cast<uint32_t>(p.temporalReference) & 0x3FF, 10);
    PutBits(static_cast<uint32_t>(p.type), 3);
    PutBits(s.sequence.coding.vbvDelayAllOnes != 0 ? 0xFFFFu : p.vbvDelay, 16);
    if (p.type == PICTURE_P || p.type == PICTURE_B) {
        PutBits(0, 1); // full_pel_forward_vector
        // MPEG-1 has one f_code per direction, so the horizontal entry stands for both;
        // SetFcodesFromVectors makes the two equal.
        PutBits(mpeg2 ? kMpeg2HeaderFcode : static_cast<uint32_t>(p.fcode[0][0]), 3);
    }
    if (p.type == PICTURE_B) {
        PutBits(0, 1); // full_pel_backward_vector
        PutBits(mpeg2 ? kMpeg2HeaderFcode : static_cast<uint32_t>(p.fcode[1][0]), 3);
    }
    PutBits(0, 1); // extra_bit_picture
    return true;
}

bool VideoEncoder::PutPictureCodingExtension() {
    const VideoState& s = *state_;
    const PictureValues& p = s.picture;
    if (!Room(kPictureHeaderRoomBytes)) {
        return false;
    }
    AlignToByte();
    PutBits(kExtensionStartCode, 32);
    PutBits(kPictureCodingExtensionId, 4);
    // The four f_codes go out as stored, forward before backward and horizontal before vertical. A
    // direction the picture does not use holds 15 from the set-up.
    PutBits(static_cast<uint32_t>(p.fcode[0][0]), 4);
    PutBits(static_cast<uint32_t>(p.fcode[0][1]), 4);
    PutBits(static_cast<uint32_t>(p.fcode[1][0]), 4);
    PutBits(static_cast<uint32_t>(p.fcode[1][1]), 4);
    PutBits(static_cast<uint32_t>(s.sequence.coding.intraDcPrecision), 2);
    PutBits(static_cast<uint32_t>(p.pictureStructure), 2);
    PutBits(static_cast<uint32_t>(p.topFieldFirst), 1);
    PutBits(static_cast<uint32_t>(p.flags.framePredFrameDct), 1);
    PutBits(0, 1); // concealment_motion_vectors
    PutBits(static_cast<uint32_t>(p.flags.qScaleType), 1);
    PutBits(static_cast<uint32_t>(p.flags.intraVlcFormat), 1);
    PutBits(static_cast<uint32_t>(p.flags.alternateScan), 1);
    PutBits(static_cast<uint32_t>(p.repeatFirstField), 1);
    PutBits(static_cast<uint32_t>(s.sequence.coding.progressiveFrame), 1); // chroma_420_type
    PutBits(static_cast<uint32_t>(s.sequence.coding.progressiveFrame), 1);
    PutBits(0, 1); // composite_display_flag
    return true;
}

bool VideoEncoder::PutSliceHeader(int32_t row, int32_t mquant, SliceState& slice) {
    if (!Room(kSliceHeaderRoomBytes)) {
        return false;
    }
    // A row the syntax cannot address fails the picture. The engine refuses the sizes
    // that would need one, so only a component driven without it meets this.
    const bool extended = IsMpeg2() && state_->sequence.height > kSlicePositionExtensionHeight;
    // Plain slices stop at row 174, start code 0x1AF. With the extension three more bits are
    // available, so row >> 7 must be below 8; row 180 goes out as code 0x101 + 52 = 0x135 with
    // extension 1.
    if (row < 0 ||
        (extended ? (row >> 7) >= 8
                  : kFirstSliceStartCode + static_cast<uint32_t>(row) > kLastSliceStartCode)) {
        return false;
    }
    AlignToByte();
    if (extended) {
        PutBits(kFirstSliceStartCode + static_cast<uint32_t>(row & 127), 32);
        PutBits(static_cast<uint32_t>(row >> 7), 3); // slice_vertical_position_extension
    } else {
        // Beyond row 174 the code would run into the system start codes.
        PutBits(kFirstSliceStartCode + static_cast<uint32_t>(row), 32);
    }
    // mquant counts in steps of two, and the field holds half of it: 16 is written as 8.
    PutBits(static_cast<uint32_t>(mquant >> 1), 5);
    PutBits(0, 1); // extra_bit_slice
    // DC prediction starts afresh in each slice; a value kept from the row above would shift the
    // intra blocks that follow.
    slice.dcPredictors[0] = slice.dcPredictors[1] = slice.dcPredictors[2] = 0;
    return true;
}

// ---------------------------------------------------------------------------------------
// Macroblock fields
//
// The assertions here hold for every input: the coders only form increments from 1, the
// type combinations of the tables, f_codes 1 to 4 from the bounded search window, and
// patterns of at least one coded block.

void VideoEncoder::PutAddressIncrement(int32_t increment) {
    assert(increment >= 1);
    // An increment of 70 becomes two escapes and the code for 4; 66 becomes one escape and the
    // code for 33, because the loop stops as soon as the table can express the rest.
    while (increment > 33) {
        PutBits(kMacroblockEscape.code, kMacroblockEscape.length);
        increment -= 33;
    }
    const VlcCode c = kAddressIncrement[increment];
    PutBits(c.code, c.length);
}

void VideoEncoder::PutMacroblockType(int32_t pictureType, MacroblockFlags flags) {
    const VlcCode c = MacroblockTypeCode(pictureType, flags);
    assert(c.length > 0);
    PutBits(c.code, c.length);
}

void VideoEncoder::PutMotionComponent(int32_t difference, int32_t fcode) {
    assert(fcode >= 1 && fcode <= 9);
    const int32_t rSize = fcode - 1;
    const int32_t f = 1 << rSize;
    int32_t d = difference;
    // The difference is wrapped into -16f to 16f - 1; a decoder wraps its sum by the same 32f, so
    // both reach the same vector. With f_code 3, f is 4, and a difference of 70 becomes 70 - 128 =
    // -58.
    if (d > 16 * f - 1) {
        d -= 32 * f;
    } else if (d < -16 * f) {
        d += 32 * f;
    }
    // Splits the magnitude into code and residual. For -58 and f = 4, t is 61, the code is -(61 >>
    // 2) = -15 and the residual 61 & 3 = 1; a decoder rebuilds (15 - 1) * 4 + 1 + 1 = 58. For 0, t
    // is f - 1 and the code 0.
    const int32_t t = std::abs(d) + f - 1;
    const int32_t motionCode = d < 0 ? -(t >> rSize) : (t >> rSize);
    const VlcCode c = MotionCode(motionCode);
    assert(c.length > 0);
    PutBits(c.code, c.length);
    if (rSize != 0 && motionCode != 0) {
        PutBits(static_cast<uint32_t>(t & (f - 1)), rSize); // motion_residual
    }
}

void VideoEncoder::PutCodedBlockPattern(int32_t cbp) {
    // Pattern 0 is MPEG-2's, and not for 4:2:0 streams: a macroblock without coded
    // blocks takes a type without MB_PATTERN.
    assert(cbp >= 1 && cbp < 64);
    // The mask keeps the index inside the table when assertions are compiled out.
    const VlcCode c = kCodedBlockPattern[cbp & 63];
    PutBits(c.code, c.length);
}

bool VideoEncoder::PutIntraBlock(const int16_t* block, int32_t& dcPredictor,
                                 const KernDcSizeCode* dcSizeTable, int32_t nonZeroCount) {
    // The kernels work on the cursor itself, as PutBits does, and nothing here asks for room, so
    // the caller must have reserved it. dcPredictor is handed on by address so that prediction
    // carries from block to block, which ties the calls to coding order.
    PrimBitCursor& c = state_->cursor;
    const PictureTypeFlags& flags = state_->picture.flags;
    const int32_t* scan = flags.alternateScan != 0 ? kernAlternateScan : kernZigzagScan;
    // intraVlcFormat picks the table, the end-of-block code and its length together; mixing them
    // would give a stream that a decoder cannot follow.
    const bool b15 = flags.intraVlcFormat != 0;
    const int32_t eobLength = b15 ? kKernEobLengthB15 : kKernEobLengthB14;
    const uint32_t eobCode = b15 ? kKernEobCodeB15 : kKernEobCodeB14;
    const auto vlcFormat = static_cast<uint8_t>(b15 ? 1 : 0);
    const PrimStatus status =
        IsMpeg2() ? kernPutIntraBlockMpeg2(&c.word, &c.freeBits, block, &dcPredictor, dcSizeTable,
                                           vlcFormat, scan, eobLength, eobCode, nonZeroCount)
                  : kernPutIntraBlockMpeg1(&c.word, &c.freeBits, block, &dcPredictor, dcSizeTable,
                                           vlcFormat, scan, eobLength, eobCode, nonZeroCount);
    return status == PRIM_STS_OK;
}

bool VideoEncoder::PutInterBlock(const int16_t* block, int32_t nonZeroCount) {
    PrimBitCursor& c = state_->cursor;
    const int32_t* scan =
        state_->picture.flags.alternateScan != 0 ? kernAlternateScan : kernZigzagScan;
    // Inter blocks have no choice of table: intra_vlc_format affects intra blocks only, so B.14
    // and its end-of-block code are used throughout.
    const PrimStatus status =
        IsMpeg2() ? kernPutInterBlockMpeg2(&c.word, &c.freeBits, block, scan, kKernEobLengthB14,
                                           kKernEobCodeB14, nonZeroCount)
                  : kernPutInterBlockMpeg1(&c.word, &c.freeBits, block, scan, kKernEobLengthB14,
                                           kKernEobCodeB14, nonZeroCount);
    return status == PRIM_STS_OK;
}

// ---------------------------------------------------------------------------------------
// f_codes

void VideoEncoder::SetFcodesFromVectors(int32_t pictureType) {
    VideoState& s = *state_;
    const MotionVectorMaxima& m = s.maxima;
    int32_t(&fcode)[2][2] = s.picture.fcode;
    // Only B pictures have backward vectors. For a P picture the backward entries keep the 15 set
    // by SetUpAnchor.
    const int32_t directions = pictureType == PICTURE_B ? 2 : 1;
    const int32_t maxima[2][2] = {{m.forwardX, m.forwardY}, {m.backwardX, m.backwardY}};
    static const char* const kWarnings[2][2] = {
        {"Warning, horz forward motion vector larger than max, vector = %d, max = %d.",
         "Warning, vert forward motion vector larger than max, vector = %d, max = %d."},
        {"Warning, horz backward motion vector larger than max, vector = %d, max = %d.",
         "Warning, vert backward motion vector larger than max, vector = %d, max = %d."},
    };
    for (int32_t d = 0; d < directions; ++d) {
        for (int32_t c = 0; c < 2; ++c) {
            if (maxima[d][c] > kMaxExpectedMagnitude) {
                char text[128];
                std::snprintf(text, sizeof text, kWarnings[d][c], maxima[d][c],
                              kMaxExpectedMagnitude);
                // Like the encoder's other statistics, the warning goes nowhere.
            }
            // Replaces the search table's f_code with the smallest one that fits the vectors
            // found, which shortens their codes. It has to happen before the picture's headers are
            // written, as they state these values.
            fcode[d][c] = FcodeForMagnitude(maxima[d][c]);
        }
        // With maxima of 20 across and 5 down the separate f_codes are 3 and 1; MPEG-1 then uses 3
        // for both.
        if (!IsMpeg2()) {
            // One f_code per direction: it must hold both components.
            fcode[d][0] = fcode[d][1] = std::max(fcode[d][0], fcode[d][1]);
        }
    }
}

} // namespace tarvik
