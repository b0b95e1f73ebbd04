// Hand-made MPEG-1 and MPEG-2 video elementary streams for tests: the headers
// and macroblock prefixes around blocks that the test codes itself. Frame
// pictures, 4:2:0, progressive, flat quantiser matrices (8 for the intra DC
// position, 16 elsewhere), one slice per macroblock row.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/bit_reference.h"

namespace testsupport {

class MpegEsBuilder {
  public:
    enum class Syntax { Mpeg1, Mpeg2 };
    enum class PictureType { I = 1, P = 2 };

    MpegEsBuilder(Syntax syntax, int width, int height);

    // Sequence-header fields other than the size; the defaults are the builder's usual
    // square-pixel 25 Hz stream at 2 Mbit/s.
    struct SequenceFields {
        std::uint32_t aspectRatioCode = 1;
        std::uint32_t frameRateCode = 3;
        std::uint32_t bitRate400 = 5000;   // units of 400 bit/s
        std::uint32_t vbvBufferSize = 112; // units of 16 kbit
        bool constrainedParameters = false;
    };
    void SetSequenceFields(const SequenceFields& fields) { fields_ = fields; }

    // Sequence header with the flat matrices (and the sequence extension for
    // MPEG-2: main profile at main level, progressive).
    void SequenceHeader();
    void GroupOfPictures();
    // Picture header (and the picture coding extension for MPEG-2: frame
    // picture, frame_pred_frame_dct 1, linear quantiser scale, 8-bit DC).
    void Picture(int temporalReference, PictureType type, bool intraVlcFormat = false,
                 bool alternateScan = false);
    // Slice of macroblock row `row` with a 5-bit quantiser scale code.
    void Slice(int row, int quantiserScaleCode);
    // Macroblock prefixes (address increment 1): intra without a quantiser
    // change, and in P pictures "coded, no motion compensation" with the four
    // luminance blocks coded (coded_block_pattern 60).
    void IntraMacroblock();
    void InterNoMcLumaMacroblock();
    // Bits coded elsewhere (the blocks).
    void Append(const std::vector<bool>& bits) { bits_.Append(bits); }
    void SequenceEnd();

    std::vector<std::uint8_t> Bytes() const { return bits_.Bytes(); }

  private:
    void startCode(std::uint32_t code);

    Syntax syntax_;
    SequenceFields fields_;
    int width_;
    int height_;
    BitVectorWriter bits_;
};

// Dequantisation with the builder's flat matrices and the IDCT in double
// precision: the ideal reconstruction of one block. Levels are in raster order;
// quantiserScaleCode is the 5-bit code (MPEG-2 linear scale: twice the code).
// *saturated (optional) tells whether a coefficient met the -2048..2047 bound;
// decoders differ there (some skip that saturation), so callers may leave such
// blocks out of exact comparisons.
std::vector<double> ReconstructIntraBlock(const std::int16_t* levels, bool mpeg2,
                                          int quantiserScaleCode, bool* saturated = nullptr);
std::vector<double> ReconstructInterResidual(const std::int16_t* levels, bool mpeg2,
                                             int quantiserScaleCode, bool* saturated = nullptr);
// The same with a stream's own non-intra weights (64 values, raster order).
std::vector<double> ReconstructInterResidual(const std::int16_t* levels, bool mpeg2,
                                             int quantiserScaleCode, const std::int16_t* weights,
                                             bool* saturated = nullptr);

// Motion-compensated prediction of a w x h block at (x, y) of a plane (row step stride)
// by the half-pel vector (vx, vy), with the standards' rounding: (a + b + 1) / 2 between
// two samples, (a + b + c + d + 2) / 4 between four. The vector must keep the block and
// its interpolation inside the plane. Chroma vectors are the luminance ones halved
// towards zero (ChromaVector).
void PredictBlock(const std::uint8_t* plane, int stride, int x, int y, int w, int h, int vx, int vy,
                  std::uint8_t* out);
inline int ChromaVector(int v) {
    return v / 2;
}
// Bidirectional prediction: the two predictions averaged, halves up.
inline std::uint8_t AveragePrediction(std::uint8_t forward, std::uint8_t backward) {
    return static_cast<std::uint8_t>((forward + backward + 1) >> 1);
}

} // namespace testsupport
