// Plain models of the 8x8 transforms, the builds that run them, and the two stub tables.
#include "kernels/dct.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

// ---- 16-bit lane arithmetic, exactly as the vector instructions do it ----

int16_t sat16(int32_t v) {
    return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}

int16_t adds(int16_t a, int16_t b) {
    return sat16(int32_t{a} + b);
}
int16_t subs(int16_t a, int16_t b) {
    return sat16(int32_t{a} - b);
}

// Shift of the 16-bit pattern, keeping the low 16 bits (no saturation).
int16_t shl(int16_t a, int n) {
    return static_cast<int16_t>(static_cast<uint16_t>(a) << n);
}

// High half of the signed 32-bit product: floor(a * m / 65536).
int16_t mulhi(int16_t a, int16_t m) {
    return static_cast<int16_t>((int32_t{a} * m) >> 16);
}

int16_t orOne(int16_t a) {
    return static_cast<int16_t>(a | 1);
}

// 32-bit sums wrap, as the vector adds do; the products themselves always fit.
int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t mul(int16_t a, int16_t b) {
    return int32_t{a} * b;
}

// ---- Forward transform ----

enum class FdctRounding { Slot1, Slot3 };

// One column of eight values, x[0] the top, in place.
void fdctColumn(int16_t x[8], FdctRounding rounding) {
    const int16_t t0 = shl(adds(x[0], x[7]), 3);
    const int16_t t1 = shl(adds(x[1], x[6]), 3);
    const int16_t t2 = shl(adds(x[2], x[5]), 3);
    const int16_t t3 = shl(adds(x[3], x[4]), 3);
    const int16_t tp03 = adds(t0, t3), tm03 = subs(t0, t3);
    const int16_t tp12 = adds(t1, t2), tm12 = subs(t1, t2);

    const int16_t t4 = shl(subs(x[3], x[4]), 3);
    const int16_t t7 = shl(subs(x[0], x[7]), 3);
    // One more bit on the pair that goes through the cos(pi/4) multiplier of 15 fractional bits.
    const int16_t t5 = shl(subs(x[2], x[5]), 4);
    const int16_t t6 = shl(subs(x[1], x[6]), 4);
    const int16_t tp65 = orOne(mulhi(adds(t6, t5), kDctCos4));
    const int16_t tm65 = mulhi(subs(t6, t5), kDctCos4);
    const int16_t tp465 = adds(t4, tm65), tm465 = subs(t4, tm65);
    const int16_t tp765 = adds(t7, tp65), tm765 = subs(t7, tp65);

    const int16_t y1 = adds(mulhi(tp465, kDctTan1), tp765);
    x[0] = adds(tp03, tp12);
    x[4] = subs(tp03, tp12);
    x[2] = orOne(adds(mulhi(tm12, kDctTan2), tm03));
    x[6] = orOne(subs(mulhi(tm03, kDctTan2), tm12));
    x[1] = rounding == FdctRounding::Slot1 ? orOne(y1) : y1;
    x[7] = subs(mulhi(tp765, kDctTan1), tp465);
    x[3] = subs(tm765, adds(mulhi(tm465, kDctTan3m1), tm465));
    x[5] = adds(adds(mulhi(tm765, kDctTan3m1), tm765), tm465);
}

// One row of eight column-pass values, in place; r is the block row.
void fdctRow(int16_t x[8], int r, FdctRounding rounding) {
    const DctRowMatrix& m = dctRowMatrix(r);
    int16_t s[4], d[4];
    for (int j = 0; j < 4; ++j) {
        s[j] = adds(x[j], x[7 - j]);
        d[j] = subs(x[j], x[7 - j]);
    }
    int16_t out[8];
    for (int k = 0; k < 8; ++k) {
        const int16_t* z = (k % 2 == 0) ? s : d;
        // Formed in pairs, as the multiply-add instruction does.
        const int32_t lo = wrapAdd(mul(m[k][0], z[0]), mul(m[k][1], z[1]));
        const int32_t hi = wrapAdd(mul(m[k][2], z[2]), mul(m[k][3], z[3]));
        if (rounding == FdctRounding::Slot1) {
            out[k] = sat16(wrapAdd(wrapAdd(lo, kFdctRowRounding), hi) >> 20);
        } else {
            const int16_t coarse = sat16(wrapAdd(lo, hi) >> 16);
            out[k] = static_cast<int16_t>(adds(coarse, kFdctMmxRowRounder[8 * r + k]) >> 4);
        }
    }
    for (int k = 0; k < 8; ++k) {
        x[k] = out[k];
    }
}

void fdctBlock(const int16_t* src, int16_t* dst, FdctRounding rounding) {
    int16_t b[64];
    for (int i = 0; i < 64; ++i) {
        b[i] = src[i];
    }
    for (int c = 0; c < 8; ++c) {
        int16_t col[8];
        for (int r = 0; r < 8; ++r) {
            col[r] = b[8 * r + c];
        }
        fdctColumn(col, rounding);
        for (int r = 0; r < 8; ++r) {
            b[8 * r + c] = col[r];
        }
    }
    for (int r = 0; r < 8; ++r) {
        fdctRow(b + 8 * r, r, rounding);
    }
    for (int i = 0; i < 64; ++i) {
        dst[i] = b[i];
    }
}

// ---- Inverse transform ----

void idctRow(int16_t x[8], int r) {
    const DctRowMatrix& m = dctRowMatrix(r);
    int16_t out[8];
    for (int n = 0; n < 4; ++n) {
        const int32_t e =
            wrapAdd(wrapAdd(wrapAdd(mul(m[0][n], x[0]), mul(m[2][n], x[2])), kIdctRowRounder[r]),
                    wrapAdd(mul(m[4][n], x[4]), mul(m[6][n], x[6])));
        const int32_t o = wrapAdd(wrapAdd(mul(m[1][n], x[1]), mul(m[3][n], x[3])),
                                  wrapAdd(mul(m[5][n], x[5]), mul(m[7][n], x[7])));
        out[n] = sat16(wrapAdd(e, o) >> 12);
        out[7 - n] = sat16(wrapSub(e, o) >> 12);
    }
    for (int k = 0; k < 8; ++k) {
        x[k] = out[k];
    }
}

void idctColumn(int16_t x[8]) {
    const int16_t tp35 = adds(adds(mulhi(x[5], kDctTan3m1), x[5]), x[3]);
    const int16_t tm35 = subs(x[5], adds(mulhi(x[3], kDctTan3m1), x[3]));
    const int16_t tp17 = adds(mulhi(x[7], kDctTan1), x[1]);
    const int16_t tm17 = subs(mulhi(x[1], kDctTan1), x[7]);
    const int16_t tp26 = adds(mulhi(x[6], kDctTan2), x[2]);
    const int16_t tm26 = subs(mulhi(x[2], kDctTan2), x[6]);

    const int16_t b0 = adds(tp35, tp17), t1 = subs(tp17, tp35);
    const int16_t t2 = subs(tm17, tm35), b3 = adds(tm17, tm35);
    const int16_t s = adds(t1, t2), d = subs(t1, t2);
    const int16_t b1 = adds(s, mulhi(s, kDctCos4m1));
    const int16_t b2 = adds(mulhi(d, kDctCos4m1), d);

    const int16_t tp04 = adds(x[4], x[0]), tm04 = subs(x[0], x[4]);
    const int16_t a0 = adds(tp04, tp26), a3 = subs(tp04, tp26);
    const int16_t a1 = adds(tm04, tm26), a2 = subs(tm04, tm26);

    x[0] = static_cast<int16_t>(adds(a0, b0) >> 5);
    x[1] = static_cast<int16_t>(adds(a1, b1) >> 5);
    x[2] = static_cast<int16_t>(adds(a2, b2) >> 5);
    x[3] = static_cast<int16_t>(adds(a3, b3) >> 5);
    x[4] = static_cast<int16_t>(subs(a3, b3) >> 5);
    x[5] = static_cast<int16_t>(subs(a2, b2) >> 5);
    x[6] = static_cast<int16_t>(subs(a1, b1) >> 5);
    x[7] = static_cast<int16_t>(subs(a0, b0) >> 5);
}

} // namespace

// ---- Models ----

void primFdctBlock16s_Generic(const int16_t* src, int16_t* dst) {
    fdctBlock(src, dst, FdctRounding::Slot1);
}

void kernFdct8x8Mmx_Generic(const int16_t* src, int16_t* dst) {
    fdctBlock(src, dst, FdctRounding::Slot3);
}

void primIdctBlock16s_Generic(const int16_t* src, int16_t* dst) {
    int16_t b[64];
    for (int i = 0; i < 64; ++i) {
        b[i] = src[i];
    }
    for (int r = 0; r < 8; ++r) {
        idctRow(b + 8 * r, r);
    }
    for (int c = 0; c < 8; ++c) {
        int16_t col[8];
        for (int r = 0; r < 8; ++r) {
            col[r] = b[8 * r + c];
        }
        idctColumn(col);
        for (int r = 0; r < 8; ++r) {
            b[8 * r + c] = col[r];
        }
    }
    for (int i = 0; i < 64; ++i) {
        dst[i] = b[i];
    }
}

// ---- Builds ----

PrimStatus kernFdct8x8_Sse2(int16_t* block) {
    if (block == nullptr) {
        return PRIM_STS_NULL_PTR;
    }
    primFdctBlock16s_Mmx(block, block);
    return PRIM_STS_OK;
}

PrimStatus kernIdct8x8_Sse2(int16_t* block) {
    if (block == nullptr) {
        return PRIM_STS_NULL_PTR;
    }
    primIdctBlock16s_Sse2(block, block);
    return PRIM_STS_OK;
}

PrimStatus kernIdct8x8_Mmx(int16_t* block) {
    if (block == nullptr) {
        return PRIM_STS_NULL_PTR;
    }
    primIdctBlock16s_Mmx(block, block);
    return PRIM_STS_OK;
}

// ---- Further builds of the tables' words 5 and 6 ----
// Same scaling as the running builds, other rounding; no level selects them.

namespace {

// The standard's rounding to the nearest integer (halves upward), saturated to 16 bits.
int16_t roundToInt16(double v) {
    const double r = std::floor(v + 0.5);
    return static_cast<int16_t>(std::clamp(r, double{INT16_MIN}, double{INT16_MAX}));
}

// One 8-point scaled transform (Arai, Agui, Nakajima) with stride `step`: output k is S(k)
// times 1 for k = 0 and 2 cos(k pi/16) otherwise, S(k) = sum_n x[n] cos((2n+1) k pi/16).
void aanForward(double* x, int step) {
    const double cos4 = std::numbers::sqrt2 / 2;            // cos(pi/4)
    const double cos6 = std::cos(3 * std::numbers::pi / 8); // cos(3 pi/8)
    const double r2cos6 = std::numbers::sqrt2 * cos6;       // sqrt(2) cos(3 pi/8)
    const double r2cos2 = std::numbers::sqrt2 * std::cos(std::numbers::pi / 8);
    double v[8];
    for (int i = 0; i < 8; ++i) {
        v[i] = x[i * step];
    }
    const double t0 = v[0] + v[7], t7 = v[0] - v[7];
    const double t1 = v[1] + v[6], t6 = v[1] - v[6];
    const double t2 = v[2] + v[5], t5 = v[2] - v[5];
    const double t3 = v[3] + v[4], t4 = v[3] - v[4];

    const double e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;
    const double z1 = (e12 + e13) * cos4;
    double y[8];
    y[0] = e10 + e11;
    y[4] = e10 - e11;
    y[2] = e13 + z1;
    y[6] = e13 - z1;

    const double o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
    const double z5 = (o10 - o12) * cos6;
    const double z2 = r2cos6 * o10 + z5;
    const double z4 = r2cos2 * o12 + z5;
    const double z3 = o11 * cos4;
    const double z11 = t7 + z3, z13 = t7 - z3;
    y[5] = z13 + z2;
    y[3] = z13 - z2;
    y[1] = z11 + z4;
    y[7] = z11 - z4;
    for (int i = 0; i < 8; ++i) {
        x[i * step] = y[i];
    }
}

// The scaled transform leaves F(v,u) times 8 a(v) a(u) in each coefficient.
constexpr double kAanScale[8] = {1.0, 1.387039845, 1.306562965, 1.175875602,
                                 1.0, 0.785694958, 0.5411961,   0.275899379};

// 13 fractional bits of the Loeffler-Ligtenberg-Moschytz multipliers, ck = cos(k pi/16).
constexpr int kLlmBits = 13;
constexpr int64_t llmConst(double c) {
    return static_cast<int64_t>(c * (1 << kLlmBits) + 0.5);
}
constexpr int64_t kLlm0298 = llmConst(0.298631336); // sqrt(2) (-c1 + c3 + c5 - c7)
constexpr int64_t kLlm0390 = llmConst(0.390180644); // sqrt(2) (c3 - c5)
constexpr int64_t kLlm0541 = llmConst(0.541196100); // sqrt(2) c6
constexpr int64_t kLlm0765 = llmConst(0.765366865); // sqrt(2) (c2 - c6)
constexpr int64_t kLlm0899 = llmConst(0.899976223); // sqrt(2) (c3 - c7)
constexpr int64_t kLlm1175 = llmConst(1.175875602); // sqrt(2) c3
constexpr int64_t kLlm1501 = llmConst(1.501321110); // sqrt(2) (c1 + c3 - c5 - c7)
constexpr int64_t kLlm1847 = llmConst(1.847759065); // sqrt(2) (c2 + c6)
constexpr int64_t kLlm1961 = llmConst(1.961570560); // sqrt(2) (c3 + c5)
constexpr int64_t kLlm2053 = llmConst(2.053119869); // sqrt(2) (c1 + c3 - c5 + c7)
constexpr int64_t kLlm2562 = llmConst(2.562915447); // sqrt(2) (c1 + c3)
constexpr int64_t kLlm3072 = llmConst(3.072711026); // sqrt(2) (c1 + c3 + c5 - c7)
// Bits the row pass keeps beyond the integer result; the column pass drops them again with the
// 3 bits of the 2-D scaling (the two passes give 8 F(v,u)).
constexpr int kLlmRowBits = 2;

int64_t descale(int64_t v, int n) {
    return (v + (int64_t{1} << (n - 1))) >> n;
}

// One 8-point transform with stride `step`: output k is sqrt(2) C(k) S(k). Outputs 0 and 4 (no
// product) drop evenShift bits, rounded, or gain -evenShift bits when it is negative; the others
// drop shift bits of their products, rounded. 64-bit sums, so no input overflows.
void llmForward(int64_t* x, int step, int evenShift, int shift) {
    const int64_t t0 = x[0] + x[7 * step], t7 = x[0] - x[7 * step];
    const int64_t t1 = x[step] + x[6 * step], t6 = x[step] - x[6 * step];
    const int64_t t2 = x[2 * step] + x[5 * step], t5 = x[2 * step] - x[5 * step];
    const int64_t t3 = x[3 * step] + x[4 * step], t4 = x[3 * step] - x[4 * step];

    const int64_t e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;
    const auto even = [evenShift](int64_t v) {
        return evenShift < 0 ? v * (int64_t{1} << -evenShift) : descale(v, evenShift);
    };
    x[0] = even(e10 + e11);
    x[4 * step] = even(e10 - e11);
    const int64_t z1 = (e12 + e13) * kLlm0541;
    x[2 * step] = descale(z1 + e13 * kLlm0765, shift);
    x[6 * step] = descale(z1 - e12 * kLlm1847, shift);

    const int64_t z5 = (t4 + t6 + t5 + t7) * kLlm1175;
    const int64_t p1 = -(t4 + t7) * kLlm0899;
    const int64_t p2 = -(t5 + t6) * kLlm2562;
    const int64_t p3 = -(t4 + t6) * kLlm1961 + z5;
    const int64_t p4 = -(t5 + t7) * kLlm0390 + z5;
    x[7 * step] = descale(t4 * kLlm0298 + p1 + p3, shift);
    x[5 * step] = descale(t5 * kLlm2053 + p2 + p4, shift);
    x[3 * step] = descale(t6 * kLlm3072 + p2 + p3, shift);
    x[step] = descale(t7 * kLlm1501 + p1 + p4, shift);
}

// The inverse basis c[u][x] = C(u)/2 cos((2x+1) u pi/16), computed on the first call.
struct IdctBasis {
    double c[8][8];
    IdctBasis() {
        for (int u = 0; u < 8; ++u) {
            const double cu = u == 0 ? std::numbers::sqrt2 / 2 : 1.0;
            for (int x = 0; x < 8; ++x) {
                c[u][x] = 0.5 * cu * std::cos((2 * x + 1) * u * std::numbers::pi / 16);
            }
        }
    }
};

// Reconstructed samples are clamped to what 9-bit differences can hold.
constexpr double kIdctClampLo = -256, kIdctClampHi = 255;

} // namespace

PrimStatus kernFdct8x8Aan_Generic(int16_t* block) {
    if (block == nullptr) {
        return PRIM_STS_NULL_PTR;
    }
    double scale[64]; // 1 / (8 a(v) a(u)), made anew on every call
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            scale[8 * v + u] = 1.0 / (8.0 * kAanScale[v] * kAanScale[u]);
        }
    }
    double b[64];
    for (int i = 0; i < 64; ++i) {
        b[i] = block[i];
    }
    for (int r = 0; r < 8; ++r) {
        aanForward(b + 8 * r, 1);
    }
    for (int c = 0; c < 8; ++c) {
        aanForward(b + c, 8);
    }
    for (int i = 0; i < 64; ++i) {
        block[i] = roundToInt16(b[i] * scale[i]);
    }
    return PRIM_STS_OK;
}

PrimStatus kernFdct8x8Llm13_Generic(int16_t* block) {
    if (block == nullptr) {
        return PRIM_STS_NULL_PTR;
    }
    int64_t b[64];
    for (int i = 0; i < 64; ++i) {
        b[i] = block[i];
    }
    for (int r = 0; r < 8; ++r) {
        llmForward(b + 8 * r, 1, -kLlmRowBits, kLlmBits - kLlmRowBits);
    }
    for (int c = 0; c < 8; ++c) {
        llmForward(b + c, 8, kLlmRowBits + 3, kLlmBits + kLlmRowBits + 3);
    }
    for (int i = 0; i < 64; ++i) {
        block[i] = static_cast<int16_t>(std::clamp<int64_t>(b[i], INT16_MIN, INT16_MAX));
    }
    return PRIM_STS_OK;
}

PrimStatus kernIdct8x8Double_Generic(int16_t* block) {
    if (block == nullptr) {
        return PRIM_STS_NULL_PTR;
    }
    bool onlyLast = block[63] == 0 || block[63] == 1;
    for (int i = 0; i < 63 && onlyLast; ++i) {
        onlyLast = block[i] == 0;
    }
    if (onlyLast) { // nothing that survives the rounding
        block[63] = 0;
        return PRIM_STS_OK;
    }
    static const IdctBasis basis;
    const auto& c = basis.c;
    double rows[64];
    for (int v = 0; v < 8; ++v) {
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int u = 0; u < 8; ++u) {
                s += c[u][x] * block[8 * v + u];
            }
            rows[8 * v + x] = s;
        }
    }
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            double s = 0;
            for (int v = 0; v < 8; ++v) {
                s += c[v][y] * rows[8 * v + x];
            }
            block[8 * y + x] =
                static_cast<int16_t>(std::clamp(std::floor(s + 0.5), kIdctClampLo, kIdctClampHi));
        }
    }
    return PRIM_STS_OK;
}

// ---- Tables and stubs ----
// Only slots 1 and 3 are ever selected. Slots 0, 2 and 4 repeat a running build of the same
// family of results (slot 2 of the forward table is the slot-3 build); words 5 and 6 of the
// forward table and word 5 of the inverse one hold the further builds above.

const KernDispatchTable<KernFdct8x8Fn> kernFdct8x8Table = {{
    kernFdct8x8_Mmx,
    kernFdct8x8_Sse2,
    kernFdct8x8_Mmx,
    kernFdct8x8_Mmx,
    kernFdct8x8_Mmx,
    kernFdct8x8Aan_Generic,
    kernFdct8x8Llm13_Generic,
    nullptr,
}};

const KernDispatchTable<KernIdct8x8Fn> kernIdct8x8Table = {{
    kernIdct8x8_Sse2,
    kernIdct8x8_Sse2,
    kernIdct8x8_Mmx,
    kernIdct8x8_Mmx,
    kernIdct8x8_Mmx,
    kernIdct8x8Double_Generic,
    nullptr,
    nullptr,
}};

PrimStatus kernFdct8x8(int16_t* block) {
    return kernPick(kernFdct8x8Table)(block);
}

PrimStatus kernIdct8x8(int16_t* block) {
    return kernPick(kernIdct8x8Table)(block);
}
