// SSE2 builds of the block decoders: the reader keeps the current and the
// next stream word in one 64-bit window, so a code of up to 32 bits is one
// shift; the block is cleared and stored with vector stores.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "kernels/families/mpeg2_decode.h"

namespace {

// Decodes one run/level coded 8x8 block per call, in an inter and an intra form. Both public
// functions read through a WindowReader built from the caller's position, resolve codes with
// lookUp and nextCode, and let decodeAc place dequantised values in an aligned local array while
// it keeps their sum. finish then copies that array to the caller's block with the parity
// adjustment. Block, position, last index and DC predictor are written only on success, so a
// failed call leaves the caller's state as it was.
constexpr int32_t kLevelMin = -2048;
constexpr int32_t kLevelMax = 2047;
constexpr int kMaxDcSize = 11;

class WindowReader {
  public:
    // unread counts the bits of *word not yet consumed, 0..32. With two words up to end and unread
    // 20, used_ is 12 and left_ is 64 - 12 = 52.
    WindowReader(const uint32_t* word, int32_t unread, const uint32_t* end)
        : word_(word), end_(end), used_(32 - unread),
          left_(int64_t(end - word) * 32 - (32 - int64_t(unread))) {
        ok_ = unread >= 0 && unread <= 32 && left_ >= 0;
        // A bad position leaves window_ at 0 and used_ in range, so later peeks are still defined
        // shifts while ok_ stays false.
        if (!ok_) {
            used_ = 0;
            return;
        }
        // Keeps used_ in 0..31, so a skip of up to 32 bits crosses at most one word boundary.
        if (used_ == 32) {
            ++word_;
            used_ = 0;
        }
        load();
    }

    // The next n bits (1..32); bits past the end read as 0.
    uint32_t peek(int n) const { return uint32_t((window_ << used_) >> (64 - n)); }
    // With used_ 28, skipping 6 gives 34, so word_ advances by one and used_ becomes 2.
    void skip(int n) {
        left_ -= n;
        // Sticky: after an over-read it stays false, so callers may test it once after several
        // reads.
        ok_ = ok_ && left_ >= 0;
        used_ += n;
        if (used_ >= 32) {
            used_ -= 32;
            ++word_;
            load();
        }
    }
    bool ok() const { return ok_; }
    // A used_ of 0 is written as 32 unread bits. A stream consumed to its last bit thus yields end
    // and 32, which the constructor accepts with left_ 0.
    void writeBack(const uint32_t** word, int32_t* unread) const {
        *word = word_;
        *unread = 32 - used_;
    }

  private:
    uint32_t at(const uint32_t* p) const {
        uint32_t w = 0;
        // Words at or beyond end_ are replaced by 0 without touching memory, since load looks one
        // word ahead.
        if (p < end_)
            std::memcpy(&w, p, sizeof(w));
        return w;
    }
    void load() { window_ = (uint64_t(at(word_)) << 32) | at(word_ + 1); }

    const uint32_t* word_;
    const uint32_t* end_;
    int used_; // bits of *word_ already read, 0..31
    // Stream bits not yet consumed; negative once the reader has gone past the end.
    int64_t left_;
    uint64_t window_ = 0;
    bool ok_;
};

// A table level is its index width followed by the entries for that many bits. Links are followed
// until an entry is terminal or invalid.
uint32_t lookUp(WindowReader& r, const PrimVlcDecodeTable* table) {
    const PrimVlcDecodeTable* t = table;
    for (;;) {
        const int width = int(t[0]);
        const uint32_t entry = t[1 + r.peek(width)];
        if (entry == kPrimVlcInvalid)
            return entry;
        if (!(entry & kPrimVlcLinkFlag)) {
            // The low 7 bits tell how many looked-up bits lie beyond the code: width 8 with 3
            // there means a 5-bit code, so only 5 bits are skipped.
            r.skip(width - int(entry & 0x7F));
            return entry;
        }
        r.skip(width);
        // Link offsets count from the start of the whole table, not from the current level.
        t = table + (entry >> 8);
    }
}

// run in the low 16 bits (0xFE end of block, 0xFFFF invalid), level above.
struct Code {
    int32_t run;
    int32_t level;
};
constexpr int32_t kInvalid = -1;
constexpr int32_t kEob = int32_t(kPrimVlcEobSymbol);

// An ordinary entry holds the symbol, used as the run, in bits 8..15 and the signed level in bits
// 16..31. End of block comes back as run kEob.
Code nextCode(WindowReader& r, const PrimVlcDecodeTable* table) {
    const uint32_t entry = lookUp(r, table);
    if (entry == kPrimVlcInvalid)
        return {kInvalid, 0};
    const int32_t symbol = int32_t((entry >> 8) & 0xFF);
    if (symbol != int32_t(kPrimVlcEscapeSymbol))
        return {symbol, int16_t(entry >> 16)};
    // 6 bits of run and 12 of level in one look.
    const uint32_t bits = r.peek(18);
    r.skip(18);
    // The cast to 16 bits drops the run and puts the level's sign bit on top: level bits 0xFFF
    // become 0xFFF0, which is -16, and the shift gives -1.
    return {int32_t(bits >> 12), int32_t(int16_t(uint16_t(bits << 4))) >> 4};
}

inline int32_t saturate(int64_t v) {
    return int32_t(std::min<int64_t>(std::max<int64_t>(v, kLevelMin), kLevelMax));
}

// Computes (2 * level + sign) * q * weight / 32, truncated toward zero. Level -3 with q 5 and no
// matrix gives t = -35, and (-35 + 1) >> 1 = -17, the same as a flat weight of 16.
struct InterValue {
    int64_t q;
    const uint16_t* matrix;
    int32_t operator()(int32_t level, int p) const {
        const int64_t t = (2 * int64_t(level) + (level > 0) - (level < 0)) * q;
        if (!matrix)
            return saturate((t + (t < 0)) >> 1);
        const int64_t x = t * matrix[p];
        return saturate((x + (x < 0 ? 31 : 0)) >> 5);
    }
};

// As for inter values but without the half step, and q2 already holds twice q. Level 3 with q2 10
// and no matrix gives 3 * 10 * 16 >> 5 = 15.
struct IntraValue {
    int64_t q2;
    const uint16_t* matrix;
    int32_t operator()(int32_t level, int p) const {
        const int64_t x = level * q2 * (matrix ? int64_t(matrix[p]) : 16);
        return saturate((x + (x < 0 ? 31 : 0)) >> 5);
    }
};

// The aligned stores here and the aligned loads in finish need values on a 16-byte boundary.
inline void clear(int16_t* values) {
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8)
        _mm_store_si128(reinterpret_cast<__m128i*>(values + i), zero);
}

// Copies the values out with bit 0 of coefficient 63 inverted when the sum
// is even.
inline void finish(const int16_t* values, int64_t sum, int16_t* block) {
    for (int i = 0; i < 56; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i),
                         _mm_load_si128(reinterpret_cast<const __m128i*>(values + i)));
    // Lane 7 of the last row is coefficient 63. With an even sum a 0 there becomes 1 and a 5
    // becomes 4, so the total turns odd.
    const __m128i flip = _mm_insert_epi16(_mm_setzero_si128(), (sum & 1) == 0 ? 1 : 0, 7);
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(block + 56),
        _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(values + 56)), flip));
}

// Codes after the first coefficient up to end of block; false on a bad code.
template <typename Value>
bool decodeAc(WindowReader& r, const PrimVlcDecodeTable* coef, const int32_t* scan, int16_t* values,
              int32_t* k, int64_t* sum, const Value& value) {
    for (;;) {
        const Code c = nextCode(r, coef);
        // ok() is tested before end of block, so a terminator made up of the zero bits past the
        // end is rejected.
        if (c.run == kInvalid || !r.ok())
            return false;
        if (c.run == kEob)
            return true;
        *k += c.run + 1;
        // Must come before the scan lookup: index 60 with run 3 would give 64.
        if (*k > 63)
            return false;
        const int p = scan[*k];
        const int32_t v = value(c.level, p);
        values[p] = int16_t(v);
        *sum += v;
    }
}

} // namespace

// *last receives the scan index of the last coded coefficient, raised to 1 when only index 0 was
// coded.
PrimStatus primDecodeBlockMpeg2_Sse2(const uint32_t** word, int32_t* unread, const uint32_t* end,
                                     const PrimVlcDecodeTable* first,
                                     const PrimVlcDecodeTable* coef, const int32_t* scan, int32_t q,
                                     const uint16_t* matrix, int16_t* block, int32_t* last) {
    WindowReader r(*word, *unread, end);
    const InterValue value{q & 0xFFFF, matrix};
    alignas(16) int16_t values[64];
    clear(values);
    Code c;
    if (r.peek(1)) {
        // "1s": run 0, level +1 or -1.
        c = {0, (r.peek(2) & 1) ? -1 : 1};
        r.skip(2);
    } else {
        c = nextCode(r, first);
        // The first code has to carry a coefficient, so an immediate end of block is an error.
        if (c.run == kEob)
            return PRIM_STS_BAD_CODE;
    }
    // A table symbol can be as large as 255, so the run is bounded before it indexes scan.
    if (c.run == kInvalid || c.run > 63 || !r.ok())
        return PRIM_STS_BAD_CODE;
    int32_t k = c.run;
    const int32_t v = value(c.level, scan[k]);
    values[scan[k]] = int16_t(v);
    int64_t sum = v;
    if (!decodeAc(r, coef, scan, values, &k, &sum, value))
        return PRIM_STS_BAD_CODE;
    finish(values, sum, block);
    *last = k > 0 ? k : 1;
    r.writeBack(word, unread);
    return PRIM_STS_OK;
}

PrimStatus primDecodeIntraBlockMpeg2_Sse2(const uint32_t** word, int32_t* unread,
                                          const uint32_t* end, const PrimVlcDecodeTable* dcSize,
                                          const PrimVlcDecodeTable* coef, const int32_t* scan,
                                          int32_t q, const uint16_t* matrix, int16_t* dcPredictor,
                                          int32_t dcShift, int16_t* block, int32_t* last) {
    WindowReader r(*word, *unread, end);
    const uint32_t sizeEntry = lookUp(r, dcSize);
    if (sizeEntry == kPrimVlcInvalid)
        return PRIM_STS_BAD_CODE;
    const int size = int((sizeEntry >> 8) & 0xFF);
    if (size > kMaxDcSize)
        return PRIM_STS_BAD_CODE;
    int32_t difference = 0;
    // Size 0 has no difference bits, and peek(0) would shift by the full 64 bits.
    if (size > 0) {
        const int32_t d = int32_t(r.peek(size));
        r.skip(size);
        // A clear top bit marks a negative difference: with size 3, bits 101 give 5 and bits 010
        // give 2 - 7 = -5.
        difference = (d >> (size - 1)) ? d : d - ((1 << size) - 1);
    }
    if (!r.ok())
        return PRIM_STS_BAD_CODE;
    // Held locally until the AC codes have decoded, so a bad block does not move the caller's
    // predictor.
    const int16_t predictor = int16_t(*dcPredictor + difference);
    alignas(16) int16_t values[64];
    clear(values);
    values[0] = int16_t(predictor * (1 << dcShift));
    // The DC value takes part in the parity sum, and k starts at its index, so an AC run of 0
    // lands on scan[1].
    int64_t sum = values[0];
    int32_t k = 0;
    const IntraValue value{2 * int64_t(q & 0xFFFF), matrix};
    if (!decodeAc(r, coef, scan, values, &k, &sum, value))
        return PRIM_STS_BAD_CODE;
    finish(values, sum, block);
    *last = k;
    *dcPredictor = predictor;
    r.writeBack(word, unread);
    return PRIM_STS_OK;
}
