// Plain models of the block inverse quantisers.
#include "kernels/families/dequant_block.h"

#include <algorithm>
#include <cstring>

namespace {

// The limits are 64-bit because std::clamp needs all three arguments to have one type, here that
// of the product.
constexpr int64_t kMin = -2048;
constexpr int64_t kMax = 2047;
constexpr int64_t kFlatWeight = 16;

enum class Form { Intra, Inter, FlatOdd };

struct Member {
    Form form;
    int shift;    // Intra and Inter
    bool keepDc;  // coefficient 0 left as it was
    bool quarter; // rows 0-3, columns 0-3 only
    bool mismatch;
};

// Gives 0 for c = 0, which keeps zero coefficients zero in the Inter form.
int64_t sgn(int64_t c) {
    return (c > 0) - (c < 0);
}

// (x + 2^shift - 1 when x < 0) >> shift: division by 2^shift toward zero.
int64_t shiftTowardZero(int64_t x, int shift) {
    // With shift 3, -9 becomes (-9 + 7) >> 3 = -1, where a bare shift would give -2.
    return (x + (x < 0 ? (int64_t(1) << shift) - 1 : 0)) >> shift;
}

// Returns the value before clamping. The 64-bit operands hold the product for any 16-bit c, q and
// w.
int64_t value(const Member& m, int64_t c, int64_t q, int64_t w) {
    switch (m.form) {
    case Form::Intra:
        return shiftTowardZero(c * q * w, m.shift);
    case Form::Inter:
        // For c = 3, q = 5, w = 16 and shift 5 this is 7 * 5 * 16 = 560, giving 17.
        return shiftTowardZero((2 * c + sgn(c)) * q * w, m.shift);
    case Form::FlatOdd:
        // The added term is odd for either parity of q, so a non-zero c gives an odd value before
        // clamping: c = -3, q = 4 gives -24 - 3 = -27.
        return c == 0 ? 0 : 2 * q * c + sgn(c) * ((q & 1) ? q : q - 1);
    }
    return 0;
}

void dequant(const Member& m, int16_t* block, int32_t q, const uint16_t* matrix) {
    const int64_t q16 = q & 0xFFFF;
    int16_t in[64];
    std::memcpy(in, block, sizeof(in));
    int64_t sum = 0;
    for (int i = 0; i < 64; ++i) {
        // In a quarter form index 11 (row 1, column 3) is computed, while index 12 (column 4) is
        // written as 0.
        const bool inside = !m.quarter || (i / 8 < 4 && i % 8 < 4);
        int64_t v = 0;
        // A kept coefficient 0 is neither scaled nor clamped, but it still counts in the parity
        // sum.
        if (i == 0 && m.keepDc) {
            v = in[0];
        } else if (inside) {
            const int64_t w = matrix ? matrix[i] : kFlatWeight;
            v = std::clamp(value(m, in[i], q16, w), kMin, kMax);
        }
        block[i] = int16_t(v);
        sum += v;
    }
    // The sum is taken after clamping. Flipping bit 0 changes it by one and so makes it odd: 0
    // becomes 1, 5 becomes 4, and 2047 becomes 2046, still in range.
    if (m.mismatch && (sum & 1) == 0)
        block[63] = int16_t(block[63] ^ 1);
}

constexpr Member kIntra3{Form::Intra, 3, true, false, true};
constexpr Member kIntra3Quarter{Form::Intra, 3, true, true, true};
constexpr Member kIntra4{Form::Intra, 4, true, false, true};
constexpr Member kIntra4Quarter{Form::Intra, 4, true, true, true};
constexpr Member kInter4{Form::Inter, 4, false, false, true};
constexpr Member kInter4Quarter{Form::Inter, 4, false, true, true};
constexpr Member kInter5{Form::Inter, 5, false, false, true};
constexpr Member kInter5Quarter{Form::Inter, 5, false, true, true};
// The shift of 0 is a filler, as the FlatOdd branch does not use it.
constexpr Member kFlatOdd{Form::FlatOdd, 0, true, false, false};
constexpr Member kFlatOddAll{Form::FlatOdd, 0, false, false, false};

} // namespace

void primDequantBlock_Generic(int16_t* block, int32_t q, const uint16_t* matrix, int32_t) {
    dequant(kIntra3, block, q, matrix);
}
void primDequantBlockQuarter_Generic(int16_t* block, int32_t q, const uint16_t* matrix, int32_t) {
    dequant(kIntra3Quarter, block, q, matrix);
}
void primDequantIntraShift4_Generic(int16_t* block, int32_t q, const uint16_t* matrix, int32_t) {
    dequant(kIntra4, block, q, matrix);
}
void primDequantIntraShift4Quarter_Generic(int16_t* block, int32_t q, const uint16_t* matrix,
                                           int32_t) {
    dequant(kIntra4Quarter, block, q, matrix);
}
void primDequantInterShift4_Generic(int16_t* block, int32_t q, const uint16_t* matrix, int32_t) {
    dequant(kInter4, block, q, matrix);
}
void primDequantInterShift4Quarter_Generic(int16_t* block, int32_t q, const uint16_t* matrix,
                                           int32_t) {
    dequant(kInter4Quarter, block, q, matrix);
}
void primDequantInterShift5_Generic(int16_t* block, int32_t q, const uint16_t* matrix, int32_t) {
    dequant(kInter5, block, q, matrix);
}
void primDequantInterShift5Quarter_Generic(int16_t* block, int32_t q, const uint16_t* matrix,
                                           int32_t) {
    dequant(kInter5Quarter, block, q, matrix);
}
// The weights do not affect the result, but dequant still indexes a non-null matrix, so it must be
// null or hold 64 entries.
void primDequantFlatOdd_Generic(int16_t* block, int32_t q, const uint16_t* matrix, int32_t) {
    dequant(kFlatOdd, block, q, matrix);
}
void primDequantFlatOddAll_Generic(int16_t* block, int32_t q, const uint16_t* matrix, int32_t) {
    dequant(kFlatOddAll, block, q, matrix);
}
