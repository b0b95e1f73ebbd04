// Block distortion: plain models of the SIMD arithmetic, the generic half-pel SAD, tables and
// stubs.
#include "kernels/distortion.h"

#include <cstddef>

namespace {

constexpr int kWidth = 16;
constexpr int kRows16 = 16;

// The row is widened before the multiplication, so the product is formed in pointer width and not
// in 32 bits. A negative step works too.
inline std::ptrdiff_t rowOffset(int32_t row, int32_t step) {
    return std::ptrdiff_t(row) * step;
}

// The rounded byte average of the SSE integer instructions.
inline uint32_t avg(uint32_t u, uint32_t w) {
    // Halves round up: 0 and 1 give 1. Samples are at most 255, so the result stays a byte value,
    // and averages can be nested.
    return (u + w + 1) >> 1;
}

// Predictions of one sample from r = &r(x, y).
inline uint32_t full(const uint8_t* r, int32_t) {
    // The step is unused here. It is a parameter only so that all predictors share the
    // PredictSample signature and can be passed as a pointer.
    return r[0];
}
inline uint32_t halfH(const uint8_t* r, int32_t) {
    return avg(r[0], r[1]);
}
inline uint32_t halfV(const uint8_t* r, int32_t step) {
    return avg(r[0], r[step]);
}
inline uint32_t diagExact(const uint8_t* r, int32_t step) {
    // The cast makes the whole sum unsigned. It is at most 4 * 255 + 2 = 1022, so the result never
    // exceeds 255. Samples 0, 0, 1, 3 give 6 >> 2 = 1.
    return (uint32_t(r[0]) + r[1] + r[step] + r[step + 1] + 2) >> 2;
}
inline uint32_t diagVerticalFirst(const uint8_t* r, int32_t step) {
    // Each column is averaged first: 0, 0, 1, 3 gives avg(0, 1) = 1 and avg(0, 3) = 2, then avg(1,
    // 2) = 2, one more than the exact form.
    return avg(avg(r[0], r[step]), avg(r[1], r[step + 1]));
}
inline uint32_t diagHorizontalFirst(const uint8_t* r, int32_t step) {
    // Each row is averaged first: 0, 0, 1, 3 gives avg(0, 0) = 0 and avg(1, 3) = 2, then avg(0, 2)
    // = 1. Swapping the two nested forms changes results.
    return avg(avg(r[0], r[1]), avg(r[step], r[step + 1]));
}

using PredictSample = uint32_t(const uint8_t* r, int32_t step);

// The larger operand is found first because an unsigned p - c would wrap for p < c.
inline int32_t absDiff(uint32_t p, uint32_t c) {
    return p > c ? int32_t(p - c) : int32_t(c - p);
}

// Common loop of the full-pel and half-pel SAD models. The predictor gets the address of the
// sample and the step, so a vertical or diagonal one reads row `rows` of ref on the last pass.
// With rows <= 0 the loop does not run and the sum is 0. A row adds at most 16 * 255 = 4080.
int32_t sadRows(const uint8_t* ref, const uint8_t* cur, int32_t step, int32_t rows,
                PredictSample* predict) {
    int32_t sum = 0;
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* r = ref + rowOffset(y, step);
        const uint8_t* c = cur + rowOffset(y, step);
        for (int x = 0; x < kWidth; ++x) {
            sum += absDiff(predict(r + x, step), c[x]);
        }
    }
    return sum;
}

// The predictor of a mode value 0, 4 or 8, and `diagonal` for every other value.
PredictSample* predictorOf(PrimHalfPelMode mode, PredictSample* diagonal) {
    // The whole value is compared, not single bits. A caller that wants stray bits ignored must
    // mask the mode first, as exactPredictor does.
    switch (mode) {
    case PRIM_HP_FULL:
        return full;
    case PRIM_HP_VERT:
        return halfV;
    case PRIM_HP_HORZ:
        return halfH;
    default:
        return diagonal;
    }
}

// The byte-average prediction of one reference in the bidirectional squared error.
PredictSample* byteAveragePredictor(PrimHalfPelMode mode) {
    // The mode is not masked, so a value such as 2 reaches the default case and predicts
    // diagonally.
    return predictorOf(mode, diagHorizontalFirst);
}

// The exact prediction by the mode's bits 2 and 3: the taps b', c' and d' fall back on a or c'
// where the mode lacks the bit, which leaves one of the four exact forms.
PredictSample* exactPredictor(PrimHalfPelMode mode) {
    // PRIM_HP_BOTH (12) serves as a mask here: mode 2 becomes 0 and predicts full-pel, mode 6
    // becomes 4 and predicts vertically. halfV and halfH count as exact forms because (2a + 2c +
    // 2) >> 2 equals (a + c + 1) >> 1.
    return predictorOf(mode & PRIM_HP_BOTH, diagExact);
}

bool isKnownMode(PrimHalfPelMode mode) {
    return mode == PRIM_HP_FULL || mode == PRIM_HP_VERT || mode == PRIM_HP_HORZ ||
           mode == PRIM_HP_BOTH;
}

// The first index is the high byte: i = 3, j = 5 fills entry 3 * 256 + 5 = 773 with 2.
constexpr std::array<uint8_t, kKernSadAbsDiffEntries> makeAbsDiffTable() {
    std::array<uint8_t, kKernSadAbsDiffEntries> t{};
    for (int i = 0; i < 256; ++i) {
        for (int j = 0; j < 256; ++j) {
            t[std::size_t(i * 256 + j)] = uint8_t(i > j ? i - j : j - i);
        }
    }
    return t;
}

} // namespace

// constinit forces the table to be computed at compile time, so it is already filled when any
// dynamic initialiser runs.
constinit const std::array<uint8_t, kKernSadAbsDiffEntries> kernSadAbsDiffTable =
    makeAbsDiffTable();

// ---- Models of the SIMD builds ----

int32_t kernSad16x16_Generic(const uint8_t* ref, const uint8_t* cur, int32_t step) {
    return sadRows(ref, cur, step, kRows16, full);
}

int32_t kernSad16xN_Generic(const uint8_t* ref, const uint8_t* cur, int32_t step, int32_t n) {
    return sadRows(ref, cur, step, n, full);
}

// Reads 17 columns of ref, since the last sample of a row is averaged with its right neighbour.
int32_t kernSadHalfH16xN_Generic(const uint8_t* ref, const uint8_t* cur, int32_t step, int32_t n) {
    return sadRows(ref, cur, step, n, halfH);
}

// Reads n + 1 rows of ref, since the last row is averaged with the one below.
int32_t kernSadHalfV16xN_Generic(const uint8_t* ref, const uint8_t* cur, int32_t step, int32_t n) {
    return sadRows(ref, cur, step, n, halfV);
}

// The sum can differ from the diagonal result of kernSadHalfPel16xN_Generic, which uses the exact
// form. For 0, 0, 1, 3 against a current sample of 1, this adds 1 and the exact form adds 0.
int32_t kernSadHalfHV16x16_Generic(const uint8_t* ref, const uint8_t* cur, int32_t step) {
    return sadRows(ref, cur, step, kRows16, diagVerticalFirst);
}

int32_t kernSadBound16xN_Generic(const uint8_t* ref, const uint8_t* cur, int32_t step, int32_t n,
                                 int32_t bound) {
    int32_t sum = 0;
    for (int32_t y = 0; y < n; y += 2) {
        // An odd n leaves one row for the last pass (n = 5 runs 2, 2, 1), so row n is never read.
        const int32_t rows = n - y >= 2 ? 2 : 1;
        sum += sadRows(ref + rowOffset(y, step), cur + rowOffset(y, step), step, rows, full);
        // The sum never decreases, so a result below bound is the complete SAD, while one at or
        // above it may be partial. With 60 per pass and bound 100, the second pass returns 120 and
        // later rows are not read. Testing after each single row would change the partial sums
        // callers see.
        if (sum >= bound) {
            return sum;
        }
    }
    return sum;
}

int32_t kernSse16x16Mmx_Generic(const uint8_t* ref, const uint8_t* cur, int32_t step,
                                PrimHalfPelMode mode) {
    // The build's own mode test: only 0, 4 and 12 are named, the rest is horizontal.
    PredictSample* predict = mode == PRIM_HP_FULL   ? full
                             : mode == PRIM_HP_VERT ? halfV
                             : mode == PRIM_HP_BOTH ? diagExact
                                                    : halfH;
    int32_t sum = 0;
    for (int32_t y = 0; y < kRows16; ++y) {
        const uint8_t* r = ref + rowOffset(y, step);
        const uint8_t* c = cur + rowOffset(y, step);
        for (int x = 0; x < kWidth; ++x) {
            // The prediction is cast first to keep the difference signed, within -255..255.
            const int32_t d = int32_t(predict(r + x, step)) - c[x];
            sum += d * d;
        }
    }
    return sum;
}

namespace {

// Sum over the 16x16 block of (avg(p1, p2) - cur)^2.
int32_t sseBidirRows(const uint8_t* ref1, const uint8_t* ref2, const uint8_t* cur, int32_t step,
                     PredictSample* predict1, PredictSample* predict2) {
    int32_t sum = 0;
    for (int32_t y = 0; y < kRows16; ++y) {
        // One offset serves all three blocks because they share the step.
        const std::ptrdiff_t o = rowOffset(y, step);
        for (int x = 0; x < kWidth; ++x) {
            // This average rounds up once more, after any rounding inside the predictors: 10 and
            // 13 give 12, and a current sample of 9 then adds 3 * 3 = 9.
            const uint32_t p = avg(predict1(ref1 + o + x, step), predict2(ref2 + o + x, step));
            const int32_t d = int32_t(p) - cur[o + x];
            sum += d * d;
        }
    }
    return sum;
}

} // namespace

int32_t kernSseBidir16x16Mmx_Generic(const uint8_t* ref1, const uint8_t* ref2, const uint8_t* cur,
                                     int32_t step, PrimHalfPelMode mode1, PrimHalfPelMode mode2) {
    // Only mode2 is tested. Modes 0 and 2 make both predictions diagonal, whereas modes 2 and 0
    // keep ref2 full-pel and only ref1 becomes diagonal.
    if (!isKnownMode(mode2)) {
        mode1 = PRIM_HP_BOTH;
        mode2 = PRIM_HP_BOTH;
    }
    return sseBidirRows(ref1, ref2, cur, step, byteAveragePredictor(mode1),
                        byteAveragePredictor(mode2));
}

// No mode is replaced here, as each is masked on its own. For modes 0, 4 and 8 the predictions
// equal those of kernSseBidir16x16Mmx_Generic; the diagonal ones can differ.
int32_t kernSseBidir16x16_Generic(const uint8_t* ref1, const uint8_t* ref2, const uint8_t* cur,
                                  int32_t step, PrimHalfPelMode mode1, PrimHalfPelMode mode2) {
    return sseBidirRows(ref1, ref2, cur, step, exactPredictor(mode1), exactPredictor(mode2));
}

// ---- Generic half-pel SAD (slot 0) ----

int32_t kernSadHalfPel16xN_Generic(const uint8_t* ref, const uint8_t* cur, int32_t step, int32_t n,
                                   PrimHalfPelMode mode) {
    // Any non-zero mode other than the two one-directional ones is diagonal here.
    PredictSample* predict = mode == PRIM_HP_FULL   ? full
                             : mode == PRIM_HP_VERT ? halfV
                             : mode == PRIM_HP_HORZ ? halfH
                                                    : diagExact;
    int32_t sum = 0;
    for (int32_t y = 0; y < n; ++y) {
        const uint8_t* r = ref + rowOffset(y, step);
        const uint8_t* c = cur + rowOffset(y, step);
        for (int x = 0; x < kWidth; ++x) {
            // The prediction selects the table row and the current sample the column. Both are at
            // most 255, so the index stays within 65535. A predictor returning more than 255 would
            // read past the table.
            sum += kernSadAbsDiffTable[std::size_t(predict(r + x, step) * 256 + c[x])];
        }
    }
    return sum;
}

// ---- Tables and stubs ----

const KernDispatchTable<KernSad16x16Fn> kernSad16x16Table = {
    {kernSad16x16_Mmx, kernSad16x16_Mmx, kernSad16x16_Mmx, kernSad16x16_Mmx, kernSad16x16_Mmx,
     nullptr, nullptr, nullptr}};

const KernDispatchTable<KernSad16xNFn> kernSad16xNTable = {
    {kernSad16xN_Mmx, kernSad16xN_Mmx, kernSad16xN_Mmx, kernSad16xN_Mmx, kernSad16xN_Mmx, nullptr,
     nullptr, nullptr}};

const KernDispatchTable<KernSad16xNFn> kernSadHalfH16xNTable = {
    {kernSadHalfH16xN_Mmx, kernSadHalfH16xN_Mmx, kernSadHalfH16xN_Mmx, kernSadHalfH16xN_Mmx,
     kernSadHalfH16xN_Mmx, nullptr, nullptr, nullptr}};

const KernDispatchTable<KernSad16xNFn> kernSadHalfV16xNTable = {
    {kernSadHalfV16xN_Mmx, kernSadHalfV16xN_Mmx, kernSadHalfV16xN_Mmx, kernSadHalfV16xN_Mmx,
     kernSadHalfV16xN_Mmx, nullptr, nullptr, nullptr}};

const KernDispatchTable<KernSad16x16Fn> kernSadHalfHV16x16Table = {
    {kernSadHalfHV16x16_Mmx, kernSadHalfHV16x16_Mmx, kernSadHalfHV16x16_Mmx, kernSadHalfHV16x16_Mmx,
     kernSadHalfHV16x16_Mmx, nullptr, nullptr, nullptr}};

const KernDispatchTable<KernSadBound16xNFn> kernSadBound16xNTable = {
    {kernSadBound16xN_Mmx, kernSadBound16xN_Mmx, kernSadBound16xN_Mmx, kernSadBound16xN_Mmx,
     kernSadBound16xN_Mmx, nullptr, nullptr, nullptr}};

// The slot matters only for modes outside the four named ones, where slot 0 and the other builds
// predict differently.
const KernDispatchTable<KernSadHalfPel16xNFn> kernSadHalfPel16xNTable = {
    {kernSadHalfPel16xN_Generic, kernSadHalfPel16xN_Mmx, kernSadHalfPel16xN_Mmx,
     kernSadHalfPel16xN_Mmx, kernSadHalfPel16xN_Mmx, nullptr, nullptr, nullptr}};

const KernDispatchTable<KernSse16x16Fn> kernSse16x16Table = {
    {kernSse16x16_Mmx, kernSse16x16_Mmx, kernSse16x16_Mmx, kernSse16x16_Mmx, kernSse16x16_Mmx,
     nullptr, nullptr, nullptr}};

// Slot 2 and word 5 form both predictions exactly; no level selects them.
const KernDispatchTable<KernSseBidir16x16Fn> kernSseBidir16x16Table = {
    {kernSseBidir16x16_Mmx, kernSseBidir16x16_Mmx, kernSseBidir16x16_Generic, kernSseBidir16x16_Mmx,
     kernSseBidir16x16_Mmx, kernSseBidir16x16Exact_Sse2, nullptr, nullptr}};

// Like the stubs below, this picks the build on every call and passes the arguments on unchanged
// and unchecked.
int32_t kernSad16x16(const uint8_t* ref, const uint8_t* cur, int32_t step) {
    return kernPick(kernSad16x16Table)(ref, cur, step);
}

int32_t kernSad16xN(const uint8_t* ref, const uint8_t* cur, int32_t step, int32_t n) {
    return kernPick(kernSad16xNTable)(ref, cur, step, n);
}

int32_t kernSadHalfH16xN(const uint8_t* ref, const uint8_t* cur, int32_t step, int32_t n) {
    return kernPick(kernSadHalfH16xNTable)(ref, cur, step, n);
}

int32_t kernSadHalfV16xN(const uint8_t* ref, const uint8_t* cur, int32_t step, int32_t n) {
    return kernPick(kernSadHalfV16xNTable)(ref, cur, step, n);
}

int32_t kernSadHalfHV16x16(const uint8_t* ref, const uint8_t* cur, int32_t step) {
    return kernPick(kernSadHalfHV16x16Table)(ref, cur, step);
}

int32_t kernSadBound16xN(const uint8_t* ref, const uint8_t* cur, int32_t step, int32_t n,
                         int32_t bound) {
    return kernPick(kernSadBound16xNTable)(ref, cur, step, n, bound);
}

int32_t kernSadHalfPel16xN(const uint8_t* ref, const uint8_t* cur, int32_t step, int32_t n,
                           PrimHalfPelMode mode) {
    return kernPick(kernSadHalfPel16xNTable)(ref, cur, step, n, mode);
}

int32_t kernSse16x16(const uint8_t* ref, const uint8_t* cur, int32_t step, PrimHalfPelMode mode) {
    return kernPick(kernSse16x16Table)(ref, cur, step, mode);
}

int32_t kernSseBidir16x16(const uint8_t* ref1, const uint8_t* ref2, const uint8_t* cur,
                          int32_t step, PrimHalfPelMode mode1, PrimHalfPelMode mode2) {
    return kernPick(kernSseBidir16x16Table)(ref1, ref2, cur, step, mode1, mode2);
}
