// Decoding of MPEG-2 coefficient blocks: multi-stage VLC lookup tables built
// from the run/level code lists and the DC size tables, and the non-intra and
// intra block decoders that read run/level codes, place them by a scan table,
// inverse-quantise them and apply mismatch control.
#pragma once

#include <cstdint>

#include "kernels/prim_core.h"
#include "kernels/vlc.h"

// ---------------------------------------------------------------------------
// Decode tables: one primMalloc block of 32-bit words holding a first-stage
// table and its subtables. Word 0 of a (sub)table is the number of stream bits
// that index it; entry k + 1 belongs to index k. An entry is
//   kPrimVlcInvalid                      no code starts with these bits;
//   (position << 8) | 0x80               a link to the subtable at that word
//                                        position from the block's start;
//   (level << 16) | (symbol << 8) | back a final entry: back = looked-up bits
//                                        that are not part of the code, symbol
//                                        the run 0..63, kPrimVlcEobSymbol or
//                                        kPrimVlcEscapeSymbol (for a DC size
//                                        table the dct_dc_size), level the
//                                        signed 16-bit level (0 for end of
//                                        block, escape and DC sizes).
// Check for kPrimVlcInvalid before testing bit 7 of the low byte, which it
// also has set.
using PrimVlcDecodeTable = uint32_t;
inline constexpr uint32_t kPrimVlcInvalid = 0xF0F1;
inline constexpr uint32_t kPrimVlcLinkFlag = 0x80;
inline constexpr uint32_t kPrimVlcEobSymbol = 0xFE;
inline constexpr uint32_t kPrimVlcEscapeSymbol = 0xFF;

// From a run/level code list: the stages take the list's stage widths (9, 5,
// 3 for both DCT coefficient lists; the last one widened when the longest code
// needs more). The short first-coefficient code "1s" of table B.14 is not in
// the list; the non-intra decoder reads it itself, so the table built from
// primDctCoefCodesB14 serves as its first-coefficient table and coefficient
// table alike. PRIM_STS_NULL_PTR for a null list or table pointer,
// PRIM_STS_NO_MEMORY when an allocation fails; nothing is stored on failure.
PrimStatus primBuildCoefDecodeTable(const PrimVlcCodeList* list, PrimVlcDecodeTable** table);

// From a 12-entry DC size code table (kernDcSizeCodesLuma/Chroma): one stage as
// wide as the longest code. Results as above.
PrimStatus primBuildDcSizeDecodeTable(const KernDcSizeCode* codes, PrimVlcDecodeTable** table);

// PRIM_STS_NULL_PTR for a null handle; otherwise frees the table it holds (if
// any) and clears the handle.
PrimStatus primFreeDecodeTable(PrimVlcDecodeTable** table);

// ---------------------------------------------------------------------------
// Block decoders.
//
// The stream is 32-bit host-order words read from the most significant bit,
// as primPutBits writes them, at any byte address. *word and *unread are the
// reading position: the current word and its unread bits (1..32), the form
// of a PrimBitCursor. end is one past the last word of the stream: no word at
// or beyond it is read.
//
// Non-intra (primDecodeBlockMpeg2): the first coefficient is "1s" (run 0,
// level +1 or -1) when the next bit is 1, else a code of first; the others are
// codes of coef up to end of block. An escape is followed by a 6-bit run and a
// 12-bit two's complement level. Position k = run for the first coefficient,
// previous k + run + 1 after it. Value at raster position p = scan[k], with
// t = (2 level + sgn level) x q:
//   with a matrix (t W[p] + 31 if t < 0) >> 5, without (t + 1 if t < 0) >> 1.
// Intra (primDecodeIntraBlockMpeg2): the DC size (a code of dcSize) and, for a
// size above 0, size bits d give the difference (d - (2^size - 1) when the top
// bit of d is 0, else d); *dcPredictor += difference (16 bits) and coefficient
// 0 = *dcPredictor << dcShift. The AC codes come from coef from position 1,
// valued (level 2q W[p] + 31 if negative) >> 5.
// Both: products in 64 bits, values saturated to -2048..2047, the block
// cleared first; then mismatch control (when the sum of all 64 values is even,
// bit 0 of coefficient 63 is inverted). q uses its low 16 bits.
//
// Result PRIM_STS_OK with the position after the end-of-block code written
// back, *last = the final k (at least 1 in the non-intra decoder) and, for the
// intra decoder, the new predictor. PRIM_STS_BAD_CODE for an invalid code, an
// end of block before any coefficient of a non-intra block, a DC size above
// 11, a position past 63, a code that runs past end or a reading position
// outside [*word, end]: then nothing is written (block, position, last and
// predictor keep their values).
using PrimDecodeBlockMpeg2Fn = PrimStatus(const uint32_t** word, int32_t* unread,
                                          const uint32_t* end, const PrimVlcDecodeTable* first,
                                          const PrimVlcDecodeTable* coef, const int32_t* scan,
                                          int32_t q, const uint16_t* matrix, int16_t* block,
                                          int32_t* last);
using PrimDecodeIntraBlockMpeg2Fn = PrimStatus(
    const uint32_t** word, int32_t* unread, const uint32_t* end, const PrimVlcDecodeTable* dcSize,
    const PrimVlcDecodeTable* coef, const int32_t* scan, int32_t q, const uint16_t* matrix,
    int16_t* dcPredictor, int32_t dcShift, int16_t* block, int32_t* last);

// _Generic: the plain reference, reading bit by bit. _Sse2: a 64-bit window
// over the current and the next word, vector clears and stores of the block.
PrimDecodeBlockMpeg2Fn primDecodeBlockMpeg2_Generic, primDecodeBlockMpeg2_Sse2;
PrimDecodeIntraBlockMpeg2Fn primDecodeIntraBlockMpeg2_Generic, primDecodeIntraBlockMpeg2_Sse2;
