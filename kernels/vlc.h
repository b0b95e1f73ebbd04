// Bit output of the elementary streams and variable-length coding of 8x8
// coefficient blocks (DC size codes, run/level codes, escapes, end of block).
#pragma once

#include <array>
#include <cstdint>

#include "kernels/kern_dispatch.h"
#include "kernels/prim_core.h"

// ---------------------------------------------------------------------------
// Bit cursor

// Writing position of one output stream. Bits fill each 32-bit word from the
// most significant bit down; the words hold their bits as host-order values.
// free bits is 1..32; a complete word moves the cursor to the next word with 32
// free bits. Every word the cursor reaches must be zero before it is written
// (except the word a straddling field enters, which is stored whole), so the
// owner keeps its buffer zero-filled. The word may sit at any byte address (a
// read-out moves it by whole bytes), so every access goes through memcpy.
struct PrimBitCursor {
    uint32_t* word = nullptr;
    int32_t freeBits = 32;
};

// Appends the low n bits of value (n 0..32; 0 writes nothing). Checks nothing;
// the owner keeps room for the current word and the one after it.
PrimStatus primPutBits(uint32_t** word, int32_t* freeBits, uint32_t value, int32_t n);

// ---------------------------------------------------------------------------
// Run/level code lists and encode tables

// A code list is an array of these words:
//   maximum code length, k, k stage widths (a table-driven decoder's lookup
//   stages; the encoder skips them), then for each code length 1, 2, ... a
//   count c followed by c triples (code, run, level), and -1 at the end. Codes
//   are right-aligned; a run/level code's last bit is its sign (0 positive) and
//   every pair appears once per sign with a signed level. Run 254 level 254 is
//   the end of block, run 255 level 255 the escape.
using PrimVlcCodeList = int32_t;

inline constexpr int kPrimDctCoefListWords = 695;
inline constexpr int32_t kPrimVlcEndOfBlockRun = 254;
inline constexpr int32_t kPrimVlcEscapeRun = 255;

// ISO/IEC 13818-2 table B.14 (DCT coefficients table zero) without the short
// first-coefficient code of run 0 level 1, and table B.15 (table one).
extern const std::array<PrimVlcCodeList, kPrimDctCoefListWords> primDctCoefCodesB14;
extern const std::array<PrimVlcCodeList, kPrimDctCoefListWords> primDctCoefCodesB15;

// Encode table built from one code list: one primMalloc block of 32-bit words.
//   word 0: bits 0..9 escape (code << 4 | length), bits 10..19 end of block
//           packed the same way, bits 20..31 the largest run R;
//   words 1..R+1: byte offset from the table start to the centre word of each
//           run's array;
//   per run r: 2n+1 words (n = half the run's code count): levels -n..-1, the
//           centre (largest |level| of the run, -1 for none), levels 1..n; each
//           entry is (code << 16) | length.
// 4 x codes + 8 x R + 12 bytes are allocated.
struct PrimRunLevelTable;

inline const uint32_t* primRunLevelWords(const PrimRunLevelTable* table) {
    return reinterpret_cast<const uint32_t*>(table);
}

using PrimBuildRunLevelTableFn = PrimStatus(const PrimVlcCodeList* list, PrimRunLevelTable** table);
using PrimFreeRunLevelTableFn = PrimStatus(PrimRunLevelTable** table);

// Builds a table from list and stores its address in *table.
// PRIM_STS_NULL_PTR for a null list or table; PRIM_STS_NO_MEMORY when the
// allocation fails. Nothing is stored on failure. The four builds give the same
// table.
PrimBuildRunLevelTableFn primBuildRunLevelTable, primBuildRunLevelTable_Generic,
    primBuildRunLevelTable_Sse, primBuildRunLevelTable_Sse2, primBuildRunLevelTable_Sse3;
extern const PrimDispatchTable<PrimBuildRunLevelTableFn> primBuildRunLevelTableTable;

// PRIM_STS_NULL_PTR for a null handle; otherwise frees the table it holds (if
// any) and clears the handle.
PrimFreeRunLevelTableFn primFreeRunLevelTable, primFreeRunLevelTable_Generic;
extern const PrimDispatchTable<PrimFreeRunLevelTableFn> primFreeRunLevelTableTable;

// The encoder's two tables, shared by every video encoder of the process: null
// until the first kernAcquireRunLevelTables, null again after the last
// kernReleaseRunLevelTables.
extern PrimRunLevelTable* kernRunLevelTableB14;
extern PrimRunLevelTable* kernRunLevelTableB15;

// Counted and thread-safe. The first acquire builds B.15, then B.14; a table
// whose build failed stays null (blocks coded with it are refused) and is tried
// again by the next acquire. The last release frees B.14, then B.15. Every
// acquire is paired with one release.
void kernAcquireRunLevelTables();
void kernReleaseRunLevelTables();

// ---------------------------------------------------------------------------
// Block coders

// One (code, length) pair of a DC size table, indexed by dct_dc_size 0..11.
struct KernDcSizeCode {
    uint32_t code;
    int32_t length;
};

// ISO/IEC 13818-2 tables B.12 (luminance) and B.13 (chrominance).
extern const KernDcSizeCode kernDcSizeCodesLuma[12];
extern const KernDcSizeCode kernDcSizeCodesChroma[12];

// Scan tables: entry p is the raster index (8v + u) of the coefficient at scan
// position p. Zigzag (ISO/IEC 13818-2 figure 7-2) and alternate (figure 7-3).
extern const int32_t kernZigzagScan[64];
extern const int32_t kernAlternateScan[64];

// End-of-block codes the callers pass with each table.
inline constexpr int32_t kKernEobLengthB14 = 2;
inline constexpr uint32_t kKernEobCodeB14 = 2; // 10
inline constexpr int32_t kKernEobLengthB15 = 4;
inline constexpr uint32_t kKernEobCodeB15 = 6; // 0110

// Writes one run/level pair: the table code when the run is at most R and
// |level| at most the run's largest level, else an escape. MPEG-1 escape
// (ISO/IEC 11172-2): 000001, run (6 bits), level in 8 bits for -127..127 or
// 0x00/0x80 then 8 bits for larger magnitudes (20 or 28 bits; levels -255..255).
// MPEG-2 escape: 000001, run (6 bits), level in 12-bit two's complement (24
// bits; levels -2047..2047). No checks.
using KernPutRunLevelFn = void(uint32_t** word, int32_t* freeBits, int32_t run, int32_t level,
                               const PrimRunLevelTable* table);
KernPutRunLevelFn kernPutRunLevelMpeg1, kernPutRunLevelMpeg2;

// Intra block: DC size code and differential against *dcPredictor (which
// becomes the block's DC; the difference must lie in -2047..2047), then the
// acCount non-zero AC coefficients in scan order from position 1, then the end
// of block. Blocks are 64 int16 coefficients in raster order. Null pointers
// give PRIM_STS_NULL_PTR with nothing written and the predictor unchanged. A
// count larger than the block holds stops after scan position 63.
using KernCodeIntraBlockFn = PrimStatus(uint32_t** word, int32_t* freeBits, const int16_t* block,
                                        int32_t* dcPredictor, const KernDcSizeCode* dcSizeCodes,
                                        const PrimRunLevelTable* table, const int32_t* scan,
                                        int32_t eobLength, uint32_t eobCode, int32_t acCount);
KernCodeIntraBlockFn kernCodeIntraBlockMpeg1, kernCodeIntraBlockMpeg2;

// Non-intra block: coefficient 0 of +-1 takes the short first-coefficient code
// (1s) of table B.14; then the remaining non-zero coefficients up to count (all
// coefficients, position 0 included), then the end of block. Same checks and
// stop as the intra coder.
using KernCodeInterBlockFn = PrimStatus(uint32_t** word, int32_t* freeBits, const int16_t* block,
                                        const PrimRunLevelTable* table, const int32_t* scan,
                                        int32_t eobLength, uint32_t eobCode, int32_t count);
KernCodeInterBlockFn kernCodeInterBlockMpeg1, kernCodeInterBlockMpeg2;

// The dispatched block writers. The intra stubs take the intra VLC format flag
// in the table's place (non-zero: B.15, else B.14); the non-intra stubs always
// code with B.14. Every slot names the _Generic build.
using KernPutIntraBlockFn = PrimStatus(uint32_t** word, int32_t* freeBits, const int16_t* block,
                                       int32_t* dcPredictor, const KernDcSizeCode* dcSizeCodes,
                                       uint8_t intraVlcFormat, const int32_t* scan,
                                       int32_t eobLength, uint32_t eobCode, int32_t acCount);
KernPutIntraBlockFn kernPutIntraBlockMpeg1, kernPutIntraBlockMpeg1_Generic;
KernPutIntraBlockFn kernPutIntraBlockMpeg2, kernPutIntraBlockMpeg2_Generic;
extern const KernDispatchTable<KernPutIntraBlockFn> kernPutIntraBlockMpeg1Table;
extern const KernDispatchTable<KernPutIntraBlockFn> kernPutIntraBlockMpeg2Table;

using KernPutInterBlockFn = PrimStatus(uint32_t** word, int32_t* freeBits, const int16_t* block,
                                       const int32_t* scan, int32_t eobLength, uint32_t eobCode,
                                       int32_t count);
KernPutInterBlockFn kernPutInterBlockMpeg1, kernPutInterBlockMpeg1_Generic;
KernPutInterBlockFn kernPutInterBlockMpeg2, kernPutInterBlockMpeg2_Generic;
extern const KernDispatchTable<KernPutInterBlockFn> kernPutInterBlockMpeg1Table;
extern const KernDispatchTable<KernPutInterBlockFn> kernPutInterBlockMpeg2Table;
