// Bit writer, run/level encode tables and the block VLC coders.
#include "kernels/vlc.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kernels/prim_alloc.h"

namespace {

// The cursor word may sit at any byte address after a read-out.
inline uint32_t loadWord(const uint32_t* p) {
    // Copying through memcpy avoids both an unaligned access and an aliasing violation; compilers
    // normally reduce it to a single load.
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

inline void storeWord(uint32_t* p, uint32_t w) {
    std::memcpy(p, &w, sizeof w);
}

// Low n bits of v, n 0..32 (a shift by 32 would be undefined).
inline uint32_t lowBits(uint32_t v, int32_t n) {
    // The shift is done on an unsigned 1, so n = 31 is defined as well. For n = 12 the mask is
    // 4095.
    return n >= 32 ? v : v & ((1u << n) - 1u);
}

// Appends the low n bits of v, most significant first. freeBits, from 1 to 32, counts the
// unwritten low bits of the word under the cursor, and n may be at most 32. Fields are ORed in, so
// those unwritten bits must already be zero. A length of 0 or less writes nothing.
inline void putBits(uint32_t** word, int32_t* freeBits, uint32_t v, int32_t n) {
    if (n <= 0)
        return;
    int32_t f = *freeBits;
    int32_t d = f - n;
    uint32_t* w = *word;
    if (d > 0) {
        // With 10 bits free and n = 6, d is 4: the field moves up by 4 and the lowest 4 bits stay
        // free.
        storeWord(w, loadWord(w) | (lowBits(v, n) << d));
        *freeBits = d;
    } else if (d == 0) {
        // The field ends exactly on the word boundary. The next word is neither read nor cleared
        // here, so the OR of the following call depends on it being zero already.
        storeWord(w, loadWord(w) | lowBits(v, n));
        *word = w + 1;
        *freeBits = 32;
    } else {
        // The field straddles the boundary: its top f bits finish this word,
        // the low s bits open the next one, which is stored whole.
        int32_t s = n - f;
        // With f = 10 and n = 17, s is 7: the top 10 bits close this word, the low 7 go to the top
        // of the next, and 25 bits remain free. As f is at least 1, s stays within 1..31 and each
        // shift is defined.
        storeWord(w, loadWord(w) | lowBits(v >> s, f));
        storeWord(w + 1, lowBits(v, s) << (32 - s));
        *word = w + 1;
        *freeBits = 32 - s;
    }
}

// Serves both as the largest run the table builder accepts and as the last scan position of a
// 64-coefficient block.
constexpr int kMaxRun = 63;

inline const uint32_t* runCentre(const uint32_t* t, int32_t run) {
    // The stored offset counts bytes from the start of the table, hence the char arithmetic. The
    // result points into the middle of a run's entries: index 0 holds the largest level, positive
    // levels lie above it and negative ones below.
    return reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(t) + t[1 + run]);
}

// Table code for (run, level), or false when the pair needs an escape.
inline bool tableCode(const PrimRunLevelTable* table, int32_t run, int32_t level, uint32_t* entry) {
    const uint32_t* t = primRunLevelWords(table);
    // The run is tested before its offset is read, because the table has offset words only up to
    // its largest run, kept in the top 12 bits of word 0.
    if (run < 0 || static_cast<uint32_t>(run) > (t[0] >> 20))
        return false;
    const uint32_t* centre = runCentre(t, run);
    // A run without codes stores -1 here, which the signed cast restores, so every level of that
    // run is sent to the escape path.
    int32_t largest = static_cast<int32_t>(*centre);
    int32_t magnitude = level < 0 ? -level : level;
    // Level 0 is refused because its slot is the centre word, which holds a limit and not a code.
    if (level == 0 || magnitude > largest)
        return false;
    *entry = centre[level];
    return true;
}

constexpr uint32_t kEscapeCode = 1; // 000001, whatever the table's escape field holds
constexpr int32_t kEscapeLength = 6;

// Writes 20 bits for levels within -127..127 and 28 bits beyond. The form can tell apart levels
// from -255 to 255, which is the range the MPEG-1 quantisers clamp to.
inline void putEscapeMpeg1(uint32_t** word, int32_t* freeBits, int32_t run, int32_t level) {
    putBits(word, freeBits, kEscapeCode, kEscapeLength);
    putBits(word, freeBits, static_cast<uint32_t>(run) & 63u, 6);
    // The bytes 0 and 128 announce a second level byte, so neither can stand for a level by
    // itself; that is why -128 already takes the long form. Level 200 is written as 0 then 200,
    // and -200 as 128 then 56.
    if (level > 127)
        putBits(word, freeBits, 0, 8);
    else if (level < -127)
        putBits(word, freeBits, 128, 8);
    // The mask keeps the two's complement byte: -5 is written as 251.
    putBits(word, freeBits, static_cast<uint32_t>(level) & 255u, 8);
}

// Always 24 bits: the level takes a fixed 12-bit two's complement field, so -5 becomes 4091 and
// the quantiser's full range of -2047..2047 fits.
inline void putEscapeMpeg2(uint32_t** word, int32_t* freeBits, int32_t run, int32_t level) {
    putBits(word, freeBits, kEscapeCode, kEscapeLength);
    putBits(word, freeBits, static_cast<uint32_t>(run) & 63u, 6);
    putBits(word, freeBits, static_cast<uint32_t>(level) & 4095u, 12);
}

// Tries the table first and falls back to an escape. The template parameter affects only the
// escape format; table codes are the same for both standards. The table pointer is not checked
// here, so callers must pass a valid one.
template <bool Mpeg2>
inline void putRunLevel(uint32_t** word, int32_t* freeBits, int32_t run, int32_t level,
                        const PrimRunLevelTable* table) {
    // Filled only when tableCode succeeds: the code is in the upper 16 bits and its length in the
    // lower 16, as the table builder packs them.
    uint32_t entry;
    if (tableCode(table, run, level, &entry))
        putBits(word, freeBits, entry >> 16, static_cast<int32_t>(entry & 0xFFFFu));
    else if (Mpeg2)
        putEscapeMpeg2(word, freeBits, run, level);
    else
        putEscapeMpeg1(word, freeBits, run, level);
}

// Number of significant bits of |diff|: dct_dc_size.
inline int32_t dcSize(int32_t diff) {
    // Counts how often the magnitude can be halved before it reaches 0: 0 gives 0, -5 gives 3, 255
    // gives 8 and 2047 gives 11.
    uint32_t m = static_cast<uint32_t>(diff < 0 ? -diff : diff);
    int32_t size = 0;
    for (; m; m >>= 1)
        ++size;
    return size;
}

// Writes one intra block as DC size code, DC difference bits, run/level codes in scan order and
// end of block. acCount is the number of non-zero coefficients at positions 1..63, the value the
// intra quantisers return; the DC term is not included.
template <bool Mpeg2>
PrimStatus codeIntraBlock(uint32_t** word, int32_t* freeBits, const int16_t* block,
                          int32_t* dcPredictor, const KernDcSizeCode* dcSizeCodes,
                          const PrimRunLevelTable* table, const int32_t* scan, int32_t eobLength,
                          uint32_t eobCode, int32_t acCount) {
    // Tested before anything is written, so a failed call leaves the bit position, the buffer and
    // the predictor as they were.
    if (!word || !freeBits || !block || !dcPredictor || !dcSizeCodes || !table || !scan)
        return PRIM_STS_NULL_PTR;
    int32_t dc = block[0];
    // Only the change from the previous DC level is coded. The predictor then takes this block's
    // level, so blocks must be coded in stream order and the caller resets the predictor where the
    // syntax demands it.
    int32_t diff = dc - *dcPredictor;
    *dcPredictor = dc;
    int32_t size = dcSize(diff);
    // The size indexes dcSizeCodes directly, so the difference must stay in this range for the
    // lookup to be valid.
    assert(size <= 11 && "DC difference outside -2047..2047");
    putBits(word, freeBits, dcSizeCodes[size].code, dcSizeCodes[size].length);
    if (size > 0) {
        // A negative difference is offset so that its top bit is 0, which is how a decoder
        // recognises the sign. With size 3, 5 is written as 101 and -5 as -5 + 7 = 2, or 010. A
        // difference of 0 needs no bits beyond its size code.
        uint32_t bits = static_cast<uint32_t>(diff > 0 ? diff : diff + (1 << size) - 1);
        putBits(word, freeBits, bits, size);
    }
    // run counts the zeros since the last coded coefficient, and coded is compared with acCount so
    // that the scan stops after the last non-zero value.
    int32_t run = 0;
    int32_t coded = 0;
    // Positions past 63 do not exist: a count larger than the block holds
    // stops there instead of reading past the scan table.
    for (int p = 1; p <= kMaxRun && coded < acCount; ++p) {
        // scan turns a position in coding order into an index in the raster-ordered block.
        int32_t v = block[scan[p]];
        if (v == 0) {
            ++run;
            continue;
        }
        // Two zeros followed by 3 are written as run 2, level 3. Zeros after the last coded value
        // are never written; the end of block code implies them.
        putRunLevel<Mpeg2>(word, freeBits, run, v, table);
        run = 0;
        ++coded;
    }
    // Written even when acCount is 0, in which case it directly follows the DC bits.
    putBits(word, freeBits, eobCode, eobLength);
    return PRIM_STS_OK;
}

// Codes all 64 coefficients alike, with no DC prediction, so count includes the coefficient at
// scan position 0. That is the count returned by the inter quantisers, one position wider than the
// intra count.
template <bool Mpeg2>
PrimStatus codeInterBlock(uint32_t** word, int32_t* freeBits, const int16_t* block,
                          const PrimRunLevelTable* table, const int32_t* scan, int32_t eobLength,
                          uint32_t eobCode, int32_t count) {
    if (!word || !freeBits || !block || !table || !scan)
        return PRIM_STS_NULL_PTR;
    // The first coefficient is handled apart because level 1 with run 0 has a two-bit form there.
    // Later in the block the bits 10 mean end of block in the MPEG table B.14, so that form cannot
    // be used again.
    int32_t c0 = block[scan[0]];
    int32_t run = 0;
    int32_t coded = 1;
    // A zero in first place begins the first run, so both starting values are corrected: one zero
    // seen, nothing coded.
    if (c0 == 0) {
        run = 1;
        coded = 0;
    } else if (c0 == 1 || c0 == -1) {
        // First-coefficient form of run 0 level 1: the bit 1 and the sign.
        putBits(word, freeBits, c0 == 1 ? 2u : 3u, 2);
    } else {
        putRunLevel<Mpeg2>(word, freeBits, 0, c0, table);
    }
    for (int p = 1; p <= kMaxRun && coded < count; ++p) {
        int32_t v = block[scan[p]];
        if (v == 0) {
            ++run;
            continue;
        }
        putRunLevel<Mpeg2>(word, freeBits, run, v, table);
        run = 0;
        ++coded;
    }
    // For a block with count 0 and only zeros, this code is the whole output.
    putBits(word, freeBits, eobCode, eobLength);
    return PRIM_STS_OK;
}

} // namespace

// ---------------------------------------------------------------------------

PrimStatus primPutBits(uint32_t** word, int32_t* freeBits, uint32_t value, int32_t n) {
    // The arguments go through unchecked and the status is constant; word and freeBits must be
    // valid pointers.
    putBits(word, freeBits, value, n);
    return PRIM_STS_OK;
}

// Converts a code list into one allocated array of 32-bit words: a header, one offset per run,
// then for each run its negative levels, a centre word and its positive levels. The first pass
// over the list measures it and the second fills in the codes, since slot positions depend on the
// totals. On success the caller owns the result and returns it through primFreeRunLevelTable; on
// failure *table is not touched.
PrimStatus primBuildRunLevelTable_Generic(const PrimVlcCodeList* list, PrimRunLevelTable** table) {
    if (!list || !table)
        return PRIM_STS_NULL_PTR;

    int32_t codes = 0;
    uint32_t escape = 0;
    uint32_t endOfBlock = 0;
    int32_t largestRun = 0;
    int32_t runCodes[kMaxRun + 1] = {};
    int32_t largestLevel[kMaxRun + 1];
    // -1 marks a run without codes, which keeps it distinct from any real level limit.
    for (int32_t& l : largestLevel)
        l = -1;

    // list[1] gives the number of stage widths, which follow the first two entries.
    const PrimVlcCodeList* first = list + 2 + list[1]; // skip maximum length and stage widths
    const PrimVlcCodeList* p = first;
    // The code length is implied by position: each length has a count followed by that many code,
    // run, level triples. A length without codes still needs its 0 entry, and a negative count
    // ends the list.
    for (int32_t length = 1;; ++length) {
        int32_t count = *p++;
        if (count < 0)
            break;
        for (int32_t i = 0; i < count; ++i, p += 3) {
            // Four bits of length under the code, the form used by the header fields. Code 2 with
            // length 2 packs to 34.
            uint32_t packed = (static_cast<uint32_t>(p[0]) << 4) | static_cast<uint32_t>(length);
            int32_t run = p[1];
            int32_t level = p[2];
            ++codes;
            if (run == kPrimVlcEscapeRun) {
                escape |= packed;
            } else if (run == kPrimVlcEndOfBlockRun) {
                endOfBlock |= packed;
            } else if (run >= 0 && run <= kMaxRun) {
                // Both signs are counted, so half of this number is the room needed on each side
                // of the centre word.
                ++runCodes[run];
                int32_t magnitude = level < 0 ? -level : level;
                if (magnitude > largestLevel[run])
                    largestLevel[run] = magnitude;
                if (run > largestRun)
                    largestRun = run;
            }
        }
    }

    // In words: 1 header, largestRun + 1 offsets, as many centre words, and one per code. That
    // makes codes + 2 * largestRun + 3, or four times that in bytes. Escape and end of block codes
    // are counted too although they take no slot, which leaves a little spare room.
    int32_t bytes = 4 * codes + 8 * largestRun + 12;
    auto* t = static_cast<uint32_t*>(primMalloc(bytes));
    if (!t)
        return PRIM_STS_NO_MEMORY;
    // Clears the slots that the second pass does not fill.
    std::memset(t, 0, static_cast<size_t>(bytes));

    // Ten bits of escape code, ten of end of block and twelve of largest run; tableCode reads the
    // last of these back by shifting right by 20.
    t[0] = (escape & 0x3FFu) | ((endOfBlock & 0x3FFu) << 10) |
           (static_cast<uint32_t>(largestRun) << 20);
    // Skips the header, all offsets and the negative half of run 0. With largestRun = 1 and four
    // codes for run 0, that is word 1 + 2 + 2 = 5, so the byte offset is 20.
    uint32_t centre = 4u * static_cast<uint32_t>(largestRun + 2 + runCodes[0] / 2);
    for (int32_t r = 0; r <= largestRun; ++r) {
        // Steps over the positive half of the previous run, its centre word and the negative half
        // of this one. Continuing the example with two codes for run 1, the centre moves 2 + 1 + 1
        // = 4 words to word 9, byte 36.
        if (r > 0)
            centre += 4u * static_cast<uint32_t>(runCodes[r - 1] / 2 + runCodes[r] / 2 + 1);
        t[1 + r] = centre;
        // Offsets are kept in bytes, so indexing the word array needs the division by 4.
        t[centre / 4] = static_cast<uint32_t>(largestLevel[r]);
    }

    p = first;
    for (int32_t length = 1;; ++length) {
        int32_t count = *p++;
        if (count < 0)
            break;
        for (int32_t i = 0; i < count; ++i, p += 3) {
            int32_t run = p[1];
            int32_t level = p[2];
            // Level 0 would overwrite the centre word and destroy the run's limit.
            if (run < 0 || run > largestRun || level == 0)
                continue;
            // Levels of a run beyond half its code count have no slot; such a
            // list has no meaning here, and it must not write past the array.
            if ((level < 0 ? -level : level) > runCodes[run] / 2)
                continue;
            // The signed level selects the side of the centre: level -2 lands two words below it
            // and level 2 two words above.
            t[t[1 + run] / 4 + level] =
                (static_cast<uint32_t>(p[0]) << 16) | static_cast<uint32_t>(length);
        }
    }

    *table = reinterpret_cast<PrimRunLevelTable*>(t);
    return PRIM_STS_OK;
}

// The first and last listed slots are empty. Each build has to produce the same layout, because
// tableCode reads the result without knowing which one made it.
const PrimDispatchTable<PrimBuildRunLevelTableFn> primBuildRunLevelTableTable = {{
    nullptr,
    primBuildRunLevelTable_Generic,
    primBuildRunLevelTable_Sse,
    primBuildRunLevelTable_Sse2,
    primBuildRunLevelTable_Sse3,
    nullptr,
}};

PrimStatus primBuildRunLevelTable(const PrimVlcCodeList* list, PrimRunLevelTable** table) {
    return primPick(primBuildRunLevelTableTable)(list, table);
}

PrimStatus primFreeRunLevelTable_Generic(PrimRunLevelTable** table) {
    if (!table)
        return PRIM_STS_NULL_PTR;
    // Clearing the caller's pointer makes a second call with the same variable do nothing.
    if (*table) {
        primFree(*table);
        *table = nullptr;
    }
    return PRIM_STS_OK;
}

// The same function fills all four slots, since freeing one allocation does not depend on how it
// was filled.
const PrimDispatchTable<PrimFreeRunLevelTableFn> primFreeRunLevelTableTable = {{
    nullptr,
    primFreeRunLevelTable_Generic,
    primFreeRunLevelTable_Generic,
    primFreeRunLevelTable_Generic,
    primFreeRunLevelTable_Generic,
    nullptr,
}};

PrimStatus primFreeRunLevelTable(PrimRunLevelTable** table) {
    return primPick(primFreeRunLevelTableTable)(table);
}

// ---------------------------------------------------------------------------

PrimRunLevelTable* kernRunLevelTableB14 = nullptr;
// Both shared pointers are null before the first acquire and after the last release. A block coder
// called in that state gets a null table and returns PRIM_STS_NULL_PTR without writing.
PrimRunLevelTable* kernRunLevelTableB15 = nullptr;

namespace {
// Guards the user count together with building and freeing. The block coders read the pointers
// without it, so a caller must hold its acquire for as long as it codes blocks.
std::mutex runLevelTablesLock;
int runLevelTablesUsers = 0;
} // namespace

void kernAcquireRunLevelTables() {
    std::lock_guard<std::mutex> lock(runLevelTablesLock);
    ++runLevelTablesUsers;
    // The pointer is tested rather than the count, so a later acquire tries again if an earlier
    // build left it null.
    if (!kernRunLevelTableB15)
        primBuildRunLevelTable(primDctCoefCodesB15.data(), &kernRunLevelTableB15);
    if (!kernRunLevelTableB14)
        primBuildRunLevelTable(primDctCoefCodesB14.data(), &kernRunLevelTableB14);
}

void kernReleaseRunLevelTables() {
    std::lock_guard<std::mutex> lock(runLevelTablesLock);
    assert(runLevelTablesUsers > 0 && "release without acquire");
    // The short-circuit keeps the count from dropping below zero when asserts are disabled. The
    // tables are freed only when the count falls from 1 to 0.
    if (runLevelTablesUsers <= 0 || --runLevelTablesUsers > 0)
        return;
    primFreeRunLevelTable(&kernRunLevelTableB14);
    primFreeRunLevelTable(&kernRunLevelTableB15);
}

// ---------------------------------------------------------------------------

void kernPutRunLevelMpeg1(uint32_t** word, int32_t* freeBits, int32_t run, int32_t level,
                          const PrimRunLevelTable* table) {
    // Has no null check of its own, unlike the block coders: word, freeBits and table must all be
    // valid.
    putRunLevel<false>(word, freeBits, run, level, table);
}

void kernPutRunLevelMpeg2(uint32_t** word, int32_t* freeBits, int32_t run, int32_t level,
                          const PrimRunLevelTable* table) {
    putRunLevel<true>(word, freeBits, run, level, table);
}

PrimStatus kernCodeIntraBlockMpeg1(uint32_t** word, int32_t* freeBits, const int16_t* block,
                                   int32_t* dcPredictor, const KernDcSizeCode* dcSizeCodes,
                                   const PrimRunLevelTable* table, const int32_t* scan,
                                   int32_t eobLength, uint32_t eobCode, int32_t acCount) {
    // The caller supplies the table here, while the kernPut forms below choose one of the shared
    // tables. MPEG-1 and MPEG-2 output differs only in escaped pairs.
    return codeIntraBlock<false>(word, freeBits, block, dcPredictor, dcSizeCodes, table, scan,
                                 eobLength, eobCode, acCount);
}

PrimStatus kernCodeIntraBlockMpeg2(uint32_t** word, int32_t* freeBits, const int16_t* block,
                                   int32_t* dcPredictor, const KernDcSizeCode* dcSizeCodes,
                                   const PrimRunLevelTable* table, const int32_t* scan,
                                   int32_t eobLength, uint32_t eobCode, int32_t acCount) {
    return codeIntraBlock<true>(word, freeBits, block, dcPredictor, dcSizeCodes, table, scan,
                                eobLength, eobCode, acCount);
}

PrimStatus kernCodeInterBlockMpeg1(uint32_t** word, int32_t* freeBits, const int16_t* block,
                                   const PrimRunLevelTable* table, const int32_t* scan,
                                   int32_t eobLength, uint32_t eobCode, int32_t count) {
    // Uses the 8 or 16-bit escape levels, so levels must be within -255..255.
    return codeInterBlock<false>(word, freeBits, block, table, scan, eobLength, eobCode, count);
}

PrimStatus kernCodeInterBlockMpeg2(uint32_t** word, int32_t* freeBits, const int16_t* block,
                                   const PrimRunLevelTable* table, const int32_t* scan,
                                   int32_t eobLength, uint32_t eobCode, int32_t count) {
    return codeInterBlock<true>(word, freeBits, block, table, scan, eobLength, eobCode, count);
}

// ---------------------------------------------------------------------------

namespace {
// Any non-zero format selects B15. The pointer is read at each call, so a table acquired later is
// picked up without further setup.
inline const PrimRunLevelTable* intraTable(uint8_t intraVlcFormat) {
    return intraVlcFormat ? kernRunLevelTableB15 : kernRunLevelTableB14;
}
} // namespace

PrimStatus kernPutIntraBlockMpeg1_Generic(uint32_t** word, int32_t* freeBits, const int16_t* block,
                                          int32_t* dcPredictor, const KernDcSizeCode* dcSizeCodes,
                                          uint8_t intraVlcFormat, const int32_t* scan,
                                          int32_t eobLength, uint32_t eobCode, int32_t acCount) {
    return kernCodeIntraBlockMpeg1(word, freeBits, block, dcPredictor, dcSizeCodes,
                                   intraTable(intraVlcFormat), scan, eobLength, eobCode, acCount);
}

PrimStatus kernPutIntraBlockMpeg2_Generic(uint32_t** word, int32_t* freeBits, const int16_t* block,
                                          int32_t* dcPredictor, const KernDcSizeCode* dcSizeCodes,
                                          uint8_t intraVlcFormat, const int32_t* scan,
                                          int32_t eobLength, uint32_t eobCode, int32_t acCount) {
    return kernCodeIntraBlockMpeg2(word, freeBits, block, dcPredictor, dcSizeCodes,
                                   intraTable(intraVlcFormat), scan, eobLength, eobCode, acCount);
}

PrimStatus kernPutInterBlockMpeg1_Generic(uint32_t** word, int32_t* freeBits, const int16_t* block,
                                          const int32_t* scan, int32_t eobLength, uint32_t eobCode,
                                          int32_t count) {
    // Non-intra blocks have no format choice and always use B14, the table to which the short
    // first-coefficient form belongs.
    return kernCodeInterBlockMpeg1(word, freeBits, block, kernRunLevelTableB14, scan, eobLength,
                                   eobCode, count);
}

PrimStatus kernPutInterBlockMpeg2_Generic(uint32_t** word, int32_t* freeBits, const int16_t* block,
                                          const int32_t* scan, int32_t eobLength, uint32_t eobCode,
                                          int32_t count) {
    return kernCodeInterBlockMpeg2(word, freeBits, block, kernRunLevelTableB14, scan, eobLength,
                                   eobCode, count);
}

// Fills the five processor slots with one build and leaves the last three null. The outer braces
// initialise the table object and the inner ones its array.
#define KERN_EVERY_SLOT(build)                                                                     \
    {                                                                                              \
        { build, build, build, build, build, nullptr, nullptr, nullptr }                           \
    }

// With the generic build in every filled slot, the slot chosen has no effect on the bits written;
// a faster build could be added here without touching callers.
const KernDispatchTable<KernPutIntraBlockFn> kernPutIntraBlockMpeg1Table =
    KERN_EVERY_SLOT(kernPutIntraBlockMpeg1_Generic);
const KernDispatchTable<KernPutIntraBlockFn> kernPutIntraBlockMpeg2Table =
    KERN_EVERY_SLOT(kernPutIntraBlockMpeg2_Generic);
const KernDispatchTable<KernPutInterBlockFn> kernPutInterBlockMpeg1Table =
    KERN_EVERY_SLOT(kernPutInterBlockMpeg1_Generic);
const KernDispatchTable<KernPutInterBlockFn> kernPutInterBlockMpeg2Table =
    KERN_EVERY_SLOT(kernPutInterBlockMpeg2_Generic);

#undef KERN_EVERY_SLOT

PrimStatus kernPutIntraBlockMpeg1(uint32_t** word, int32_t* freeBits, const int16_t* block,
                                  int32_t* dcPredictor, const KernDcSizeCode* dcSizeCodes,
                                  uint8_t intraVlcFormat, const int32_t* scan, int32_t eobLength,
                                  uint32_t eobCode, int32_t acCount) {
    // The status comes straight from the block coder. It reports null arguments, including a
    // shared table not yet acquired, but not a full buffer, so the caller must make sure there is
    // room.
    return kernPick(kernPutIntraBlockMpeg1Table)(word, freeBits, block, dcPredictor, dcSizeCodes,
                                                 intraVlcFormat, scan, eobLength, eobCode, acCount);
}

PrimStatus kernPutIntraBlockMpeg2(uint32_t** word, int32_t* freeBits, const int16_t* block,
                                  int32_t* dcPredictor, const KernDcSizeCode* dcSizeCodes,
                                  uint8_t intraVlcFormat, const int32_t* scan, int32_t eobLength,
                                  uint32_t eobCode, int32_t acCount) {
    return kernPick(kernPutIntraBlockMpeg2Table)(word, freeBits, block, dcPredictor, dcSizeCodes,
                                                 intraVlcFormat, scan, eobLength, eobCode, acCount);
}

PrimStatus kernPutInterBlockMpeg1(uint32_t** word, int32_t* freeBits, const int16_t* block,
                                  const int32_t* scan, int32_t eobLength, uint32_t eobCode,
                                  int32_t count) {
    // Takes neither predictor nor format: inter blocks carry no DC difference, and their table is
    // fixed inside the build.
    return kernPick(kernPutInterBlockMpeg1Table)(word, freeBits, block, scan, eobLength, eobCode,
                                                 count);
}

PrimStatus kernPutInterBlockMpeg2(uint32_t** word, int32_t* freeBits, const int16_t* block,
                                  const int32_t* scan, int32_t eobLength, uint32_t eobCode,
                                  int32_t count) {
    return kernPick(kernPutInterBlockMpeg2Table)(word, freeBits, block, scan, eobLength, eobCode,
                                                 count);
}
