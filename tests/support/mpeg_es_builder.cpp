// Hand-made MPEG-1 and MPEG-2 video elementary streams for tests.
#include "tests/support/mpeg_es_builder.h"

#include <algorithm>
#include <cmath>

namespace testsupport {

namespace {

// Writes MPEG video headers and macroblock prefixes bit by bit, and works out in double precision
// what a decoder should get back from the coded blocks. The writing methods append to one bit
// buffer in call order, so the caller has to follow stream order: sequence header, picture, slice,
// then each macroblock prefix followed by its appended block bits. The Reconstruct functions
// dequantise with the weights that the sequence header transmits and end in a shared IDCT.
// PredictBlock supplies the samples to which an inter residual is added.
constexpr std::uint32_t kPictureStart = 0x100;
constexpr std::uint32_t kSequenceHeader = 0x1B3;
constexpr std::uint32_t kExtensionStart = 0x1B5;
constexpr std::uint32_t kSequenceEnd = 0x1B7;
constexpr std::uint32_t kGroupStart = 0x1B8;

// Only sent in the intra matrix; ReconstructIntraBlock scales the DC level by its own factor of 8.
constexpr int kIntraDcWeight = 8;
// Sent in both matrices and used again for dequantisation, so the stream and the expected values
// change together.
constexpr int kFlatWeight = 16;

} // namespace

MpegEsBuilder::MpegEsBuilder(Syntax syntax, int width, int height)
    : syntax_(syntax), width_(width), height_(height) {}

void MpegEsBuilder::startCode(std::uint32_t code) {
    // Decoders look for start codes at byte boundaries, while block bits can end anywhere in a
    // byte.
    bits_.AlignToByte();
    bits_.Put(code, 32);
}

void MpegEsBuilder::SequenceHeader() {
    startCode(kSequenceHeader);
    bits_.Put(static_cast<std::uint32_t>(width_), 12);
    bits_.Put(static_cast<std::uint32_t>(height_), 12);
    bits_.Put(fields_.aspectRatioCode, 4);
    bits_.Put(fields_.frameRateCode, 4);
    bits_.Put(fields_.bitRate400, 18);
    bits_.Put(1, 1); // marker
    bits_.Put(fields_.vbvBufferSize, 10);
    bits_.Put(fields_.constrainedParameters ? 1 : 0, 1);
    bits_.Put(1, 1); // load intra matrix (zigzag order)
    bits_.Put(kIntraDcWeight, 8);
    // Starts at 1 because the DC weight has already been written; 63 values complete the matrix.
    for (int i = 1; i < 64; ++i)
        bits_.Put(kFlatWeight, 8);
    bits_.Put(1, 1); // load non-intra matrix
    for (int i = 0; i < 64; ++i)
        bits_.Put(kFlatWeight, 8);
    // A decoder takes a sequence header without this extension for MPEG-1, so it has to come
    // straight after the matrices.
    if (syntax_ == Syntax::Mpeg2) {
        startCode(kExtensionStart);
        bits_.Put(1, 4);    // sequence extension
        bits_.Put(0x48, 8); // main profile, main level
        bits_.Put(1, 1);    // progressive sequence
        bits_.Put(1, 2);    // 4:2:0
        bits_.Put(0, 2);    // size extensions
        bits_.Put(0, 2);
        bits_.Put(0, 12); // bit rate extension
        bits_.Put(1, 1);  // marker
        bits_.Put(0, 8);  // VBV extension
        bits_.Put(0, 1);  // low delay
        bits_.Put(0, 2);  // frame rate extension n
        bits_.Put(0, 5);  // frame rate extension d
    }
}

void MpegEsBuilder::GroupOfPictures() {
    startCode(kGroupStart);
    bits_.Put(0, 1); // drop frame
    bits_.Put(0, 5); // hours
    bits_.Put(0, 6); // minutes
    bits_.Put(1, 1); // marker
    bits_.Put(0, 6); // seconds
    bits_.Put(0, 6); // pictures
    bits_.Put(1, 1); // closed GOP
    bits_.Put(0, 1); // broken link
}

void MpegEsBuilder::Picture(int temporalReference, PictureType type, bool intraVlcFormat,
                            bool alternateScan) {
    bool mpeg2 = syntax_ == Syntax::Mpeg2;
    startCode(kPictureStart);
    bits_.Put(static_cast<std::uint32_t>(temporalReference), 10);
    bits_.Put(static_cast<std::uint32_t>(type), 3);
    bits_.Put(0xFFFF, 16); // VBV delay: variable
    if (type == PictureType::P) {
        bits_.Put(0, 1);             // full-pel forward vectors
        bits_.Put(mpeg2 ? 7 : 1, 3); // forward f_code (MPEG-2: in the extension)
    }
    bits_.Put(0, 1); // extra_bit_picture
    if (mpeg2) {
        startCode(kExtensionStart);
        bits_.Put(8, 4); // picture coding extension
        std::uint32_t forward = type == PictureType::P ? 1 : 15;
        bits_.Put(forward, 4);
        bits_.Put(forward, 4);
        bits_.Put(15, 4);
        bits_.Put(15, 4);
        bits_.Put(0, 2); // intra DC precision: 8 bits
        bits_.Put(3, 2); // frame picture
        bits_.Put(0, 1); // top field first
        bits_.Put(1, 1); // frame_pred_frame_dct
        bits_.Put(0, 1); // concealment motion vectors
        bits_.Put(0, 1); // linear quantiser scale
        bits_.Put(intraVlcFormat ? 1 : 0, 1);
        bits_.Put(alternateScan ? 1 : 0, 1);
        bits_.Put(0, 1); // repeat first field
        bits_.Put(1, 1); // chroma 4:2:0 type
        bits_.Put(1, 1); // progressive frame
        bits_.Put(0, 1); // composite display
    }
}

void MpegEsBuilder::Slice(int row, int quantiserScaleCode) {
    // Slice codes count from 1, so row 0 gives 0x101 and row 3 gives 0x104. The last slice code is
    // 0x1AF, which limits row to 174.
    startCode(static_cast<std::uint32_t>(0x101 + row));
    bits_.Put(static_cast<std::uint32_t>(quantiserScaleCode), 5);
    bits_.Put(0, 1); // extra_bit_slice
}

void MpegEsBuilder::IntraMacroblock() {
    bits_.Put(1, 1); // address increment 1
    bits_.Put(1, 1); // intra (I picture table)
}

// No vector is sent, so the prediction is the co-located macroblock. Exactly four luminance blocks
// must be appended next.
void MpegEsBuilder::InterNoMcLumaMacroblock() {
    bits_.Put(1, 1);     // address increment 1
    bits_.Put(1, 2);     // 01: coded, no motion compensation (P picture table)
    bits_.Put(0b111, 3); // coded_block_pattern 60: the four luminance blocks
}

void MpegEsBuilder::SequenceEnd() {
    startCode(kSequenceEnd);
}

namespace {

int sign(int v) {
    return (v > 0) - (v < 0);
}

// Evaluates the 8x8 transform directly from its definition, with v as the vertical and u as the
// horizontal frequency. The result is neither rounded nor clipped. A lone DC coefficient of 8
// gives 8 * 0.5 / 4 = 1 in every sample.
std::vector<double> idct(const std::vector<int>& coef) {
    std::vector<double> out(64, 0.0);
    const double pi = std::acos(-1.0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            double sum = 0;
            for (int v = 0; v < 8; ++v)
                for (int u = 0; u < 8; ++u) {
                    double cu = u ? 1.0 : std::sqrt(0.5);
                    double cv = v ? 1.0 : std::sqrt(0.5);
                    sum += cu * cv * coef[8 * v + u] * std::cos((2 * x + 1) * u * pi / 16) *
                           std::cos((2 * y + 1) * v * pi / 16);
                }
            out[8 * y + x] = sum / 4;
        }
    return out;
}

// Raises the flag but never lowers it, so one flag collects the result of a whole block; the
// callers reset it first. A null flag is allowed.
int saturate(int v, bool* saturated) {
    if (saturated && (v < -2048 || v > 2047))
        *saturated = true;
    return std::clamp(v, -2048, 2047);
}

// MPEG-2 mismatch control: an even coefficient sum toggles the last bit of
// the highest-frequency coefficient.
void mismatchControl(std::vector<int>& coef) {
    int sum = 0;
    for (int c : coef)
        sum += c;
    // An all-zero block has the even sum 0, so its last coefficient becomes 1. An odd 5 turns into
    // 4 and an even 4 into 5; after saturation neither step can leave the -2048..2047 range.
    if ((sum & 1) == 0)
        coef[63] += (coef[63] & 1) ? -1 : 1;
}

// MPEG-1 oddification: even reconstructions move one step towards zero.
int oddify(int v) {
    // 6 becomes 5 and -6 becomes -5, while 0 has to stay 0.
    return (v & 1) == 0 && v != 0 ? v - sign(v) : v;
}

} // namespace

std::vector<double> ReconstructIntraBlock(const std::int16_t* levels, bool mpeg2,
                                          int quantiserScaleCode, bool* saturated) {
    if (saturated)
        *saturated = false;
    std::vector<int> coef(64);
    // The DC level skips the quantiser scale, the saturation check and the oddification.
    coef[0] = 8 * levels[0];
    for (int i = 1; i < 64; ++i) {
        int l = levels[i];
        if (mpeg2) {
            // Level 3 with code 5 gives 2 * 3 * 16 * 10 / 32 = 30; the MPEG-1 branch also reaches
            // 30 and then oddifies it to 29.
            coef[i] = saturate((2 * l * kFlatWeight * (2 * quantiserScaleCode)) / 32, saturated);
        } else {
            coef[i] = saturate(oddify((2 * l * quantiserScaleCode * kFlatWeight) / 16), saturated);
        }
    }
    if (mpeg2)
        mismatchControl(coef);
    return idct(coef);
}

std::vector<double> ReconstructInterResidual(const std::int16_t* levels, bool mpeg2,
                                             int quantiserScaleCode, bool* saturated) {
    std::int16_t flat[64];
    std::fill(flat, flat + 64, static_cast<std::int16_t>(kFlatWeight));
    // Passing the weight array selects the other overload, so this does not recurse.
    return ReconstructInterResidual(levels, mpeg2, quantiserScaleCode, flat, saturated);
}

std::vector<double> ReconstructInterResidual(const std::int16_t* levels, bool mpeg2,
                                             int quantiserScaleCode, const std::int16_t* weights,
                                             bool* saturated) {
    if (saturated)
        *saturated = false;
    std::vector<int> coef(64);
    for (int i = 0; i < 64; ++i) {
        int l = levels[i];
        if (l == 0)
            continue;
        if (mpeg2) {
            // Adding the sign moves the value half a step away from zero. Level 1, weight 16 and
            // code 4 give 3 * 16 * 8 / 32 = 12, which MPEG-1 would turn into 11.
            coef[i] = saturate(((2 * l + sign(l)) * weights[i] * (2 * quantiserScaleCode)) / 32,
                               saturated);
        } else {
            coef[i] = saturate(oddify(((2 * l + sign(l)) * quantiserScaleCode * weights[i]) / 16),
                               saturated);
        }
    }
    if (mpeg2)
        mismatchControl(coef);
    return idct(coef);
}

void PredictBlock(const std::uint8_t* plane, int stride, int x, int y, int w, int h, int vx, int vy,
                  std::uint8_t* out) {
    // The shift rounds down, so the half-sample bit is added on top even for negative vectors: -3
    // becomes -2 whole samples plus one half.
    const int ix = x + (vx >> 1), iy = y + (vy >> 1);
    const int hx = vx & 1, hy = vy & 1;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const std::uint8_t* p = plane + static_cast<std::ptrdiff_t>(iy + r) * stride + ix + c;
            int v;
            // Half-sample positions read one extra column, row or both beyond the block, and these
            // must also lie inside the plane.
            if (hx && hy)
                v = (p[0] + p[1] + p[stride] + p[stride + 1] + 2) >> 2;
            else if (hx)
                v = (p[0] + p[1] + 1) >> 1;
            else if (hy)
                v = (p[0] + p[stride] + 1) >> 1;
            else
                v = p[0];
            out[r * w + c] = static_cast<std::uint8_t>(v);
        }
}

} // namespace testsupport
