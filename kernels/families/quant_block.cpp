// Constant tables of the fixed-reciprocal forward quantisers.
#include "kernels/families/quant_block.h"

#include <array>
#include <cstdlib>

#include "kernels/quant.h"

namespace {

// Quantises 8x8 coefficient blocks in place, with 16-bit fixed-point reciprocals or in
// single-precision floating point. The fixed-point members multiply magnitudes by the two tables
// built here at compile time and keep the high 16 bits of each product. The float members are thin
// wrappers that choose scale, rounding and DC handling for quantFloat, and the flat ones do the
// same for quantFlat. Where magnitudes are used, the sign of the input coefficient is put back as
// the level is stored.
constexpr uint16_t kScaleRecip[64] = {
    65535, 65535, 32768, 21848, 16384, 13108, 10924, 9364, 8192, 7282, 6554, 5960, 5462,
    5042,  4682,  4370,  4096,  3856,  3641,  3450,  3277, 3121, 2979, 2850, 2731, 2621,
    2521,  2428,  2341,  2259,  2185,  2114,  2048,  1986, 1928, 1873, 1821, 1772, 1725,
    1681,  1639,  1598,  1561,  1524,  1490,  1457,  1425, 1394, 1366, 1337, 1310, 1286,
    1261,  1237,  1214,  1191,  1171,  1150,  1129,  1111, 1093, 1074, 1057, 1041,
};
static_assert(sizeof(kScaleRecip) / sizeof(kScaleRecip[0]) == 64);

constexpr std::array<std::array<uint16_t, 8>, 64> makeScaleRecip() {
    std::array<std::array<uint16_t, 8>, 64> rows{};
    for (int q = 0; q < 64; ++q)
        for (int lane = 0; lane < 8; ++lane)
            rows[q][lane] = kScaleRecip[q];
    // These two rows carry per-lane values of their own.
    rows[36] = {1821, 1822, 1823, 1824, 1825, 1826, 1827, 1828};
    rows[37] = {1772, 1772, 1772, 1772, 1772, 1773, 1774, 1775};
    return rows;
}

constexpr std::array<uint16_t, 64> makeIntraDefaultRecip() {
    std::array<uint16_t, 64> d{};
    // Adding W - 1 before the division rounds the quotient up: for W = 19, 65536 / 19 is 3449.3
    // and the entry becomes 3450.
    for (int i = 0; i < 64; ++i)
        d[i] = static_cast<uint16_t>((65536 + kernIntraMatrix[i] - 1) / kernIntraMatrix[i]);
    d[47] = 1129; // one below ceil(65536 / 58)
    return d;
}

} // namespace

// A row is 16 bytes long, so aligning the array puts each row on a 16-byte boundary.
alignas(16) const std::array<std::array<uint16_t, 8>, 64> primQuantScaleRecip = makeScaleRecip();
alignas(16) const std::array<uint16_t, 64> primQuantIntraDefaultRecip = makeIntraDefaultRecip();

// Pins the first row at compile time, so a change to those weights in kernIntraMatrix or to the
// rounding stops the build.
static_assert(makeIntraDefaultRecip()[0] == 8192 && makeIntraDefaultRecip()[1] == 4096 &&
              makeIntraDefaultRecip()[2] == 3450 && makeIntraDefaultRecip()[3] == 2979 &&
              makeIntraDefaultRecip()[4] == 2521 && makeIntraDefaultRecip()[5] == 2428 &&
              makeIntraDefaultRecip()[6] == 2260 && makeIntraDefaultRecip()[7] == 1928);

// ---------------------------------------------------------------------------
// Plain models of the forward members.

namespace {

int16_t withSign(int16_t c, int32_t v) {
    return static_cast<int16_t>(c < 0 ? -v : v);
}

// |c| as the 16-bit unsigned magnitude the vector builds form (-32768 gives
// 32768).
uint32_t magnitude(int16_t c) {
    return static_cast<uint32_t>(std::abs(static_cast<int32_t>(c)));
}

// Limits f to [0, limit] as maxps/minps do: max(f, 0) then min(f, limit), the
// bound winning whenever the comparison is unordered.
float limitFloat(float f, float limit) {
    f = f > 0.0f ? f : 0.0f;
    return f < limit ? f : limit;
}

// Halved treats v as a count of half steps and rounds to the nearest level, so v = 5 gives 3.
// Truncated takes v as the level itself, its fraction already dropped.
enum class Rounding { Halved, Truncated };

// Returns whether any stored level is non-zero.
bool quantFloat(int16_t* block, int32_t q, const float* recip, float k, Rounding rounding,
                bool keepDc) {
    const float r = 1.0f / static_cast<float>(q);
    // Both limits lead to the same largest level, since (4094 + 1) >> 1 = 2047.
    const float limit = rounding == Rounding::Halved ? 4094.0f : 2047.0f;
    bool any = false;
    for (int i = keepDc ? 1 : 0; i < 64; ++i) {
        // The product is evaluated left to right in single precision; regrouping it can change the
        // last bit and so the truncated level. With c = -100, k = 32, q = 4 and a reciprocal of
        // 1/16, f is 50, and the halved form stores -25.
        const float f = static_cast<float>(magnitude(block[i])) * k * r * recip[i];
        // Limiting has to come before the conversion, because converting a float outside the
        // int32_t range is undefined. A NaN fails the first comparison and ends as 0.
        const int32_t v = static_cast<int32_t>(limitFloat(f, limit));
        block[i] = withSign(block[i], rounding == Rounding::Halved ? (v + 1) >> 1 : v);
        any = any || block[i] != 0;
    }
    return any;
}

void quantFlat(int16_t* block, int32_t q, bool keepDc) {
    // The coefficient keeps its sign here, as the final cast truncates toward zero for both signs:
    // with q = 4, s is 1/8 and c = -30 gives -3.75, stored as -3.
    const float s = 1.0f / static_cast<float>(2 * q);
    for (int i = keepDc ? 1 : 0; i < 64; ++i) {
        float f = static_cast<float>(block[i]) * s;
        f = f > -2047.0f ? f : -2047.0f;
        f = f < 2047.0f ? f : 2047.0f;
        block[i] = static_cast<int16_t>(f);
    }
}

} // namespace

int32_t primQuantIntraDefaultMatrix_Generic(int16_t* block, int32_t q, int32_t* count) {
    int zeros = 0;
    for (int i = 0; i < 64; ++i) {
        const uint32_t x = (magnitude(block[i]) * 32) & 0xFFFF;
        // Each product is cut to its high 16 bits before the next step, so the order of the
        // multiplications affects the result. For c = -200, q = 2 and i = 1, x = 6400 becomes
        // 3200, then 3200 * 4096 >> 16 = 200, and the last shift leaves 100, stored as -100.
        const uint32_t v =
            ((((x * primQuantScaleRecip[q][i % 8]) >> 16) * primQuantIntraDefaultRecip[i]) >> 16) >>
            1;
        // The DC is counted although its level is not stored, so a block whose 64 computed values
        // are all zero reports -1.
        zeros += v == 0;
        if (i != 0)
            block[i] = withSign(block[i], static_cast<int32_t>(v));
    }
    *count = 63 - zeros;
    return 0;
}

int32_t primQuantRecipCount_Generic(int16_t* block, int32_t q, int32_t* count) {
    int32_t nonZero = 0;
    for (int i = 0; i < 64; ++i) {
        // The largest product, 32768 * 65535, still fits 32 unsigned bits. The shift truncates:
        // |c| = 5 with q = 2 gives 5 * 32768 >> 16 = 2.
        const uint32_t v = (magnitude(block[i]) * primQuantScaleRecip[q][i % 8]) >> 16;
        block[i] = withSign(block[i], static_cast<int32_t>(v));
        nonZero += v != 0;
    }
    *count = nonZero;
    return 0;
}

// With the DC kept, the loop starts at 1 and recip[0] is not read.
void primQuantBlock_Generic(int16_t* block, int32_t q, const float* recip) {
    quantFloat(block, q, recip, 32.0f, Rounding::Halved, true);
}
void primQuantFloatX16Halved_Generic(int16_t* block, int32_t q, const float* recip) {
    quantFloat(block, q, recip, 16.0f, Rounding::Halved, true);
}
int32_t primQuantFloatX16Flag_Generic(int16_t* block, int32_t q, const float* recip) {
    return quantFloat(block, q, recip, 16.0f, Rounding::Truncated, false) ? 1 : 0;
}
void primQuantFloatX8_Generic(int16_t* block, int32_t q, const float* recip) {
    quantFloat(block, q, recip, 8.0f, Rounding::Truncated, false);
}
void primQuantFlatAc_Generic(int16_t* block, int32_t q) {
    quantFlat(block, q, true);
}
void primQuantFlat_Generic(int16_t* block, int32_t q) {
    quantFlat(block, q, false);
}
