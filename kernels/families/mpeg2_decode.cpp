// Decode-table builder and the plain reference block decoders.
#include "kernels/families/mpeg2_decode.h"

#include <algorithm>
#include <cstring>

#include "kernels/prim_alloc.h"

// ---------------------------------------------------------------------------
// Table builder

namespace {

// Bounds Layout::widths. buildTable takes no more widths than this and widens the last one it kept
// if the codes are longer.
constexpr int kMaxStages = 8;
// Codes longer than this are given no meaning (the lists stop at 17 bits).
constexpr int kMaxCodeBits = 24;

// Both public builders reduce their own input to this form, so the table code below knows nothing
// of runs, levels or sizes.
struct Code {
    uint32_t bits;  // right-aligned
    int length;     // 1..kMaxCodeBits
    uint32_t entry; // final entry without the give-back count
};

// Stage s looks at the widths[s] bits that follow those of the earlier stages. codes is borrowed
// for the length of the build.
struct Layout {
    const Code* codes;
    int count;
    int widths[kMaxStages];
    int stages;
};

// Whether some code is longer than prefixLength and starts with prefix.
bool extends(const Layout& l, uint32_t prefix, int prefixLength) {
    for (int i = 0; i < l.count; ++i) {
        const Code& c = l.codes[i];
        // A code of exactly prefixLength bits does not count, since it needs no subtable. For
        // prefix 101, the code 10110 counts because 10110 >> 2 = 101.
        if (c.length > prefixLength && (c.bits >> (c.length - prefixLength)) == prefix)
            return true;
    }
    return false;
}

// Words of the (sub)table at stage for prefix, its subtables included.
int32_t tableWords(const Layout& l, int stage, uint32_t prefix, int prefixLength) {
    const int w = l.widths[stage];
    // One word for the width and 2^w entries, so a width of 5 takes 33 words. This must stay at
    // least as large as what fillTable uses, so change the two together; it may count more, as
    // fillTable makes no subtable where a complete code already matches.
    int32_t words = 1 + (int32_t(1) << w);
    if (stage + 1 < l.stages)
        for (uint32_t index = 0; index < (uint32_t(1) << w); ++index)
            if (extends(l, (prefix << w) | index, prefixLength + w))
                words += tableWords(l, stage + 1, (prefix << w) | index, prefixLength + w);
    return words;
}

// Fills the (sub)table at word position at; next is the first free word.
void fillTable(const Layout& l, uint32_t* table, int stage, uint32_t prefix, int prefixLength,
               int32_t at, int32_t* next) {
    const int w = l.widths[stage];
    const int bits = prefixLength + w;
    // lookUp reads this word first to learn how many bits index the entries after it.
    table[at] = uint32_t(w);
    for (uint32_t index = 0; index < (uint32_t(1) << w); ++index) {
        const uint32_t looked = (prefix << w) | index;
        uint32_t entry = kPrimVlcInvalid;
        for (int i = 0; i < l.count; ++i) {
            const Code& c = l.codes[i];
            // A code shorter than the index fills every index that starts with it. With width 5,
            // code 101 matches indexes 20 to 23 (10100 to 10111), each with a give-back count of 5
            // - 3 = 2.
            if (c.length > prefixLength && c.length <= bits &&
                (looked >> (bits - c.length)) == c.bits) {
                entry = c.entry | uint32_t(bits - c.length);
                break;
            }
        }
        if (entry == kPrimVlcInvalid && stage + 1 < l.stages && extends(l, looked, bits)) {
            // The subtable's own words; its subtables follow them.
            const int32_t sub = *next;
            *next += 1 + (int32_t(1) << l.widths[stage + 1]);
            fillTable(l, table, stage + 1, looked, bits, sub, next);
            // The link counts words from the start of the whole table, not from this subtable,
            // because lookUp adds it to the table pointer.
            entry = (uint32_t(sub) << 8) | kPrimVlcLinkFlag;
        }
        table[at + 1 + int32_t(index)] = entry;
    }
}

// Builds the table for codes with the given stage widths; the last stage is
// widened to reach the longest code.
PrimStatus buildTable(const Code* codes, int count, const int32_t* widths, int stages,
                      PrimVlcDecodeTable** table) {
    Layout l{codes, count, {}, 0};
    int maxLength = 1;
    for (int i = 0; i < count; ++i)
        maxLength = std::max(maxLength, codes[i].length);
    int total = 0;
    // Stages that start beyond the longest code are dropped: widths 9, 8, 3 with a longest code of
    // 17 bits keep two stages.
    for (int s = 0; s < stages && s < kMaxStages && total < maxLength; ++s) {
        l.widths[l.stages++] = std::clamp(int(widths[s]), 1, kMaxCodeBits);
        total += l.widths[l.stages - 1];
    }
    // With no widths given, the table becomes a single stage, which the next step widens from 0 to
    // the longest code.
    if (l.stages == 0)
        l.widths[l.stages++] = 0;
    // Widths 5, 5 with a longest code of 17 bits become 5, 12.
    if (total < maxLength)
        l.widths[l.stages - 1] += maxLength - total;
    // Sizing comes first so that the table and its subtables share one allocation. If that fails,
    // the caller's pointer is left as it was.
    const int32_t words = tableWords(l, 0, 0, 0);
    auto* out = static_cast<uint32_t*>(primMalloc32(words));
    if (!out)
        return PRIM_STS_NO_MEMORY;
    int32_t next = 1 + (int32_t(1) << l.widths[0]);
    fillTable(l, out, 0, 0, 0, 0, &next);
    *table = out;
    return PRIM_STS_OK;
}

// The level keeps its low 16 bits, sign included, in the upper half; the symbol sits in bits 8 to
// 15. The low byte stays zero for the give-back count.
uint32_t finalEntry(uint32_t symbol, int32_t level) {
    return (uint32_t(uint16_t(int16_t(level))) << 16) | (symbol << 8);
}

} // namespace

// The list holds the stage count at index 1, then the stage widths, then for lengths 1, 2, 3 and
// so on a count followed by that many triples of code bits, run and level. A negative count ends
// it.
PrimStatus primBuildCoefDecodeTable(const PrimVlcCodeList* list, PrimVlcDecodeTable** table) {
    if (!list || !table)
        return PRIM_STS_NULL_PTR;
    const int stages = list[1];
    const PrimVlcCodeList* body = list + 2 + stages;
    // First pass: count the codes of the lengths that carry meaning.
    int count = 0;
    const PrimVlcCodeList* p = body;
    for (int length = 1; *p >= 0; ++length) {
        const int n = *p++;
        if (length <= kMaxCodeBits)
            count += n;
        p += 3 * n;
    }
    // An empty list still asks for one element and then yields a table in which no code is valid.
    auto* codes = static_cast<Code*>(primMalloc(int32_t(sizeof(Code)) * std::max(count, 1)));
    if (!codes)
        return PRIM_STS_NO_MEMORY;
    int k = 0;
    p = body;
    for (int length = 1; *p >= 0; ++length) {
        const int n = *p++;
        for (int i = 0; i < n; ++i, p += 3) {
            // This must match the length test of the counting pass, or k would run past the
            // allocation. The loop header still steps over the triple.
            if (length > kMaxCodeBits)
                continue;
            const int32_t run = p[1];
            uint32_t entry = finalEntry(uint32_t(run) & 0xFF, p[2]);
            // The markers are compared with the whole run value, since the masking above could
            // turn them into an ordinary run. Their level is discarded.
            if (run == kPrimVlcEndOfBlockRun)
                entry = finalEntry(kPrimVlcEobSymbol, 0);
            else if (run == kPrimVlcEscapeRun)
                entry = finalEntry(kPrimVlcEscapeSymbol, 0);
            codes[k++] = {uint32_t(p[0]), length, entry};
        }
    }
    const PrimStatus status = buildTable(codes, count, list + 2, stages, table);
    primFree(codes);
    return status;
}

// The table has one stage as wide as the longest code, so a lookup needs no links. The symbol is
// the size itself, 0 to 11, with level 0.
PrimStatus primBuildDcSizeDecodeTable(const KernDcSizeCode* codes, PrimVlcDecodeTable** table) {
    if (!codes || !table)
        return PRIM_STS_NULL_PTR;
    Code list[12];
    int32_t widest = 1;
    for (int size = 0; size < 12; ++size) {
        const int length = std::clamp(int(codes[size].length), 1, kMaxCodeBits);
        list[size] = {codes[size].code, length, finalEntry(uint32_t(size), 0)};
        widest = std::max(widest, int32_t(length));
    }
    return buildTable(list, 12, &widest, 1, table);
}

PrimStatus primFreeDecodeTable(PrimVlcDecodeTable** table) {
    if (!table)
        return PRIM_STS_NULL_PTR;
    // Clearing the caller's pointer afterwards keeps it from referring to freed memory.
    primFree(*table);
    *table = nullptr;
    return PRIM_STS_OK;
}

// ---------------------------------------------------------------------------
// Reference decoders

namespace {

constexpr int32_t kLevelMin = -2048;
constexpr int32_t kLevelMax = 2047;
constexpr int kMaxDcSize = 11;
constexpr int64_t kFlatWeight = 16;

// Reads the stream one bit at a time; bits at or past the end read as 0 and
// make the reader fail once they are consumed.
class BitReader {
  public:
    // Positions count bits from the top of *word: unread = 32 is position 0, unread = 12 is
    // position 20, and unread = 0 is the first bit of the next word.
    BitReader(const uint32_t* word, int32_t unread, const uint32_t* end)
        : word_(word), pos_(32 - int64_t(unread)), limit_(int64_t(end - word) * 32) {
        failed_ = unread < 0 || unread > 32 || pos_ > limit_;
    }

    // Looking past the end is no failure, so a full stage width can be peeked when a shorter code
    // ends the stream.
    uint32_t peek(int n) const {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 1) | bitAt(pos_ + i);
        return v;
    }
    void skip(int n) {
        pos_ += n;
        failed_ = failed_ || pos_ > limit_;
    }
    uint32_t read(int n) {
        const uint32_t v = peek(n);
        skip(n);
        return v;
    }
    bool failed() const { return failed_; }

    // A fully used word is reported as the next word with 32 unread bits, so unread comes back as
    // 1 to 32. A stream read exactly to its end gives word = end, which the constructor accepts.
    void writeBack(const uint32_t** word, int32_t* unread) const {
        *word = word_ + (pos_ >> 5);
        *unread = int32_t(32 - (pos_ & 31));
    }

  private:
    uint32_t bitAt(int64_t at) const {
        if (at < 0 || at >= limit_)
            return 0;
        uint32_t w;
        std::memcpy(&w, word_ + (at >> 5), sizeof(w));
        return (w >> (31 - (at & 31))) & 1;
    }

    const uint32_t* word_;
    int64_t pos_;
    int64_t limit_;
    bool failed_;
};

// Follows the table's stages; kPrimVlcInvalid for no code.
uint32_t lookUp(BitReader& r, const PrimVlcDecodeTable* table) {
    const PrimVlcDecodeTable* t = table;
    for (;;) {
        const int width = int(t[0]);
        const uint32_t entry = t[1 + r.peek(width)];
        // Bits skipped by earlier stages are not given back here; the decoders return an error
        // without calling writeBack.
        if (entry == kPrimVlcInvalid)
            return entry;
        if (entry & kPrimVlcLinkFlag) {
            r.skip(width);
            t = table + (entry >> 8);
            continue;
        }
        // With width 5 and a give-back count of 2, the code used 3 bits of this stage, and the
        // other 2 stay in the stream.
        r.skip(width - int(entry & 0x7F));
        return entry;
    }
}

struct RunLevel {
    int32_t run;
    int32_t level;
    bool endOfBlock;
};

// Decodes one run/level code (escapes included); false for an invalid code.
bool runLevel(BitReader& r, const PrimVlcDecodeTable* table, RunLevel* out) {
    const uint32_t entry = lookUp(r, table);
    if (entry == kPrimVlcInvalid)
        return false;
    const uint32_t symbol = (entry >> 8) & 0xFF;
    *out = {int32_t(symbol), int16_t(entry >> 16), symbol == kPrimVlcEobSymbol};
    if (symbol == kPrimVlcEscapeSymbol) {
        // An escape carries a 6-bit run and a 12-bit two's complement level: 4095 becomes -1 and
        // 2048 becomes -2048.
        out->run = int32_t(r.read(6));
        const int32_t level = int32_t(r.read(12));
        out->level = level >= 2048 ? level - 4096 : level;
    }
    return true;
}

int32_t saturate(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, kLevelMin, kLevelMax));
}

int64_t sgn(int64_t v) {
    return (v > 0) - (v < 0);
}

int64_t weight(const uint16_t* matrix, int p) {
    return matrix ? int64_t(matrix[p]) : kFlatWeight;
}

// Computes (2 * level + sign) * q * weight / 32, rounded toward zero. The 64-bit type matters, as
// 4097 * 65535 * 65535 is far beyond 32 bits.
int32_t interValue(int32_t level, int64_t q, const uint16_t* matrix, int p) {
    const int64_t t = (2 * int64_t(level) + sgn(level)) * q;
    // The flat weight 16 reduces the division to one by 2. Adding 1 to a negative t makes the
    // shift round toward zero: level -1 and q 3 give t = -9, then -8 >> 1 = -4.
    if (!matrix)
        return saturate((t + (t < 0 ? 1 : 0)) >> 1);
    const int64_t x = t * matrix[p];
    return saturate((x + (x < 0 ? 31 : 0)) >> 5);
}

// Unlike interValue there is no sign term: level 3, q 2 and the flat weight give 192 >> 5 = 6.
int32_t intraValue(int32_t level, int64_t q, const uint16_t* matrix, int p) {
    const int64_t x = int64_t(level) * 2 * q * weight(matrix, p);
    return saturate((x + (x < 0 ? 31 : 0)) >> 5);
}

// Decodes the codes after the first coefficient into values up to end of
// block; false on a bad code. k and sum carry on from the first coefficient.
template <typename Value>
bool decodeAc(BitReader& r, const PrimVlcDecodeTable* coef, const int32_t* scan, int16_t* values,
              int32_t* k, int64_t* sum, Value value) {
    for (;;) {
        RunLevel rl{};
        if (!runLevel(r, coef, &rl) || r.failed())
            return false;
        if (rl.endOfBlock)
            return true;
        *k += rl.run + 1;
        // This check must come before scan is indexed. The run is not negative, so k grows with
        // each code and the loop ends even on bad data.
        if (*k > 63)
            return false;
        const int p = scan[*k];
        // The matrix and values are indexed by block position p, while k counts in scan order. The
        // parity sum takes the saturated value, so it matches what is stored.
        values[p] = int16_t(value(rl.level, p));
        *sum += values[p];
    }
}

void mismatch(int16_t* values, int64_t sum) {
    // Flipping the lowest bit of the last value makes an even sum odd: 2047 becomes 2046 and 0
    // becomes 1. Saturated values stay in range.
    if ((sum & 1) == 0)
        values[63] = int16_t(values[63] ^ 1);
}

} // namespace

PrimStatus primDecodeBlockMpeg2_Generic(const uint32_t** word, int32_t* unread, const uint32_t* end,
                                        const PrimVlcDecodeTable* first,
                                        const PrimVlcDecodeTable* coef, const int32_t* scan,
                                        int32_t q, const uint16_t* matrix, int16_t* block,
                                        int32_t* last) {
    BitReader r(*word, *unread, end);
    // The low 16 bits of q are used as an unsigned number.
    const int64_t q16 = q & 0xFFFF;
    int16_t values[64] = {};
    RunLevel rl{};
    // A leading 1 is a two-bit code of its own here, run 0 with the second bit as the sign: 10 is
    // +1 and 11 is -1. Other codes go through the first table, where end of block is an error
    // because the block needs a coefficient.
    if (r.peek(1) == 1) {
        rl = {0, r.peek(2) & 1 ? -1 : 1, false};
        r.skip(2);
    } else if (!runLevel(r, first, &rl) || rl.endOfBlock) {
        return PRIM_STS_BAD_CODE;
    }
    if (r.failed() || rl.run > 63)
        return PRIM_STS_BAD_CODE;
    // The first coefficient lands at scan index run, not run + 1, since nothing precedes it.
    int32_t k = rl.run;
    int64_t sum = values[scan[k]] = int16_t(interValue(rl.level, q16, matrix, scan[k]));
    auto value = [&](int32_t level, int p) { return interValue(level, q16, matrix, p); };
    if (!decodeAc(r, coef, scan, values, &k, &sum, value))
        return PRIM_STS_BAD_CODE;
    mismatch(values, sum);
    // Outputs are written from here on, after the last failure return, so a bad code leaves the
    // block and the stream position untouched. last is at least 1 and ignores a value set by
    // mismatch.
    std::memcpy(block, values, sizeof(values));
    *last = std::max(k, 1);
    r.writeBack(word, unread);
    return PRIM_STS_OK;
}

PrimStatus primDecodeIntraBlockMpeg2_Generic(const uint32_t** word, int32_t* unread,
                                             const uint32_t* end, const PrimVlcDecodeTable* dcSize,
                                             const PrimVlcDecodeTable* coef, const int32_t* scan,
                                             int32_t q, const uint16_t* matrix,
                                             int16_t* dcPredictor, int32_t dcShift, int16_t* block,
                                             int32_t* last) {
    BitReader r(*word, *unread, end);
    const int64_t q16 = q & 0xFFFF;
    const uint32_t sizeEntry = lookUp(r, dcSize);
    if (sizeEntry == kPrimVlcInvalid)
        return PRIM_STS_BAD_CODE;
    const int size = int((sizeEntry >> 8) & 0xFF);
    if (size > kMaxDcSize)
        return PRIM_STS_BAD_CODE;
    int32_t difference = 0;
    if (size > 0) {
        const int32_t d = int32_t(r.read(size));
        // A leading 0 bit marks a negative difference: with size 3, 101 is 5 and 010 is 2 - 7 =
        // -5.
        difference = (d >> (size - 1)) == 0 ? d - ((1 << size) - 1) : d;
    }
    if (r.failed())
        return PRIM_STS_BAD_CODE;
    const int16_t predictor = int16_t(*dcPredictor + difference);
    int16_t values[64] = {};
    // The DC value is scaled by dcShift alone, without q, matrix or saturation. It still enters
    // the parity sum.
    values[0] = int16_t(predictor * (1 << dcShift));
    int64_t sum = values[0];
    int32_t k = 0;
    auto value = [&](int32_t level, int p) { return intraValue(level, q16, matrix, p); };
    if (!decodeAc(r, coef, scan, values, &k, &sum, value))
        return PRIM_STS_BAD_CODE;
    mismatch(values, sum);
    // The predictor is stored along with the block after the last failure return, so a failed
    // block does not disturb the next prediction. A block with DC alone reports last = 0.
    std::memcpy(block, values, sizeof(values));
    *last = k;
    *dcPredictor = predictor;
    r.writeBack(word, unread);
    return PRIM_STS_OK;
}
