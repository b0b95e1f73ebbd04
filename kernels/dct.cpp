// Plain models of the 8x8 transforms, the builds that run them, and the two stub tables.
#include "kernels/dct.h"

#include <cstdint>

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

// The slot-3 inverse gives the slot-1 results; it runs the model.
void primIdctBlock16s_Mmx(const int16_t* src, int16_t* dst) {
    primIdctBlock16s_Generic(src, dst);
}

PrimStatus kernFdct8x8_Sse2(int16_t* block) {
    if (block == nullptr) {
        return PRIM_STS_NULL_PTR;
    }
    primFdctBlock16s_Mmx(block, block);
    return PRIM_STS_OK;
}

PrimStatus kernFdct8x8_Mmx(int16_t* block) {
    if (block == nullptr) {
        return PRIM_STS_NULL_PTR;
    }
    kernFdct8x8Mmx_Generic(block, block);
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

// ---- Tables and stubs ----
// Only slots 1 and 3 are ever selected. Slots 0, 2 and 4 repeat a running build of the same
// family of results (slot 2 of the forward table is the slot-3 build); words 5..7 stay empty.

const KernDispatchTable<KernFdct8x8Fn> kernFdct8x8Table = {{
    kernFdct8x8_Mmx,
    kernFdct8x8_Sse2,
    kernFdct8x8_Mmx,
    kernFdct8x8_Mmx,
    kernFdct8x8_Mmx,
    nullptr,
    nullptr,
    nullptr,
}};

const KernDispatchTable<KernIdct8x8Fn> kernIdct8x8Table = {{
    kernIdct8x8_Sse2,
    kernIdct8x8_Sse2,
    kernIdct8x8_Mmx,
    kernIdct8x8_Mmx,
    kernIdct8x8_Mmx,
    nullptr,
    nullptr,
    nullptr,
}};

PrimStatus kernFdct8x8(int16_t* block) {
    return kernPick(kernFdct8x8Table)(block);
}

PrimStatus kernIdct8x8(int16_t* block) {
    return kernPick(kernIdct8x8Table)(block);
}
