// FFT spec records and the rules every FFT family shares: identifiers,
// scaling, work memory, destruction and the free operations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kernels/prim_core.h"

// Kind identifier, the first int of every spec record.
using PrimFftSpecId = int32_t;
inline constexpr PrimFftSpecId PRIM_FFT_ID_C32F = 4;     // PrimFftSpec
inline constexpr PrimFftSpecId PRIM_FFT_ID_AUX32F = 6;   // second kind with PrimFftSpec's layout
inline constexpr PrimFftSpecId PRIM_FFT_ID_SPLIT64F = 8; // PrimFftSpecSplit64f
inline constexpr PrimFftSpecId PRIM_FFT_ID_2D32F = 25;   // PrimFft2dSpec

// Scaling flag of an init.
using PrimFftScaleFlag = int32_t;
inline constexpr PrimFftScaleFlag PRIM_FFT_SCALE_FWD = 1;  // factor 1/N, inverse unscaled
inline constexpr PrimFftScaleFlag PRIM_FFT_SCALE_INV = 2;  // inverse scaled by 1/N
inline constexpr PrimFftScaleFlag PRIM_FFT_SCALE_SQRT = 4; // inverse scaled by 1/sqrt(N)
inline constexpr PrimFftScaleFlag PRIM_FFT_SCALE_NONE = 8; // factor 0, nothing scaled

inline constexpr int32_t kPrimFftMaxOrder = 30;
inline constexpr int kPrimFftTableSlots = 12;

// Split-double spec. tables[] hold primMalloc blocks owned by the record;
// level is the PrimCpuLevel of the build that filled them, since the builds
// lay their tables out differently and a transform reads only its own layout.
struct PrimFftSpecSplit64f {
    int32_t id;        // PRIM_FFT_ID_SPLIT64F
    int32_t order;     // 0..30, N = 2^order
    int32_t fwdScaled; // flags 1 and 4; recorded, read by nothing
    int32_t invScaled; // flags 2 and 4
    double factor;     // 1/N, 1/sqrt(N), or 0 for flag 8
    int32_t hint;      // stored unchanged
    int32_t workSize;  // bytes a transform needs, 16 of slack included; 0 = none
    void* tables[kPrimFftTableSlots];
    PrimCpuLevel level;
};
static_assert(offsetof(PrimFftSpecSplit64f, factor) == 16);
static_assert(offsetof(PrimFftSpecSplit64f, hint) == 24);
static_assert(offsetof(PrimFftSpecSplit64f, workSize) == 28);
static_assert(offsetof(PrimFftSpecSplit64f, tables) == 32);
static_assert(offsetof(PrimFftSpecSplit64f, level) == 128);

// Single-precision spec (kinds 4 and 6): the same fields, factor a float.
struct PrimFftSpec {
    int32_t id; // PRIM_FFT_ID_C32F or PRIM_FFT_ID_AUX32F
    int32_t order;
    int32_t fwdScaled;
    int32_t invScaled;
    float factor;
    int32_t hint;
    int32_t workSize;
    void* tables[kPrimFftTableSlots];
    PrimCpuLevel level;
};
static_assert(offsetof(PrimFftSpec, factor) == 16);
static_assert(offsetof(PrimFftSpec, hint) == 20);
static_assert(offsetof(PrimFftSpec, workSize) == 24);
static_assert(offsetof(PrimFftSpec, tables) == 32);
static_assert(offsetof(PrimFftSpec, level) == 128);

// Two-dimensional spec: rows of 2^orderX, 2^orderY rows. colSpec is null when
// the orders are equal (rowSpec serves the columns); auxSpec slots hold kind 6
// records, released by the destructor when set.
struct PrimFft2dSpec {
    int32_t id; // PRIM_FFT_ID_2D32F
    int32_t orderX;
    int32_t orderY;
    int32_t hint;
    int32_t workSize;
    PrimFftSpec* rowSpec;
    PrimFftSpec* colSpec;
    PrimFftSpec* auxSpec[2];
};
static_assert(offsetof(PrimFft2dSpec, workSize) == 16);
static_assert(offsetof(PrimFft2dSpec, rowSpec) == 24);
static_assert(offsetof(PrimFft2dSpec, colSpec) == 32);
static_assert(offsetof(PrimFft2dSpec, auxSpec) == 40);
static_assert(sizeof(PrimFft2dSpec) == 56);

// Column order b into which the large-order plan splits a transform of each
// order (0: no split). A: split double SSE2/SSE3; B: split double generic/SSE;
// C: single precision SSE2/SSE3; D: single precision generic/SSE.
using PrimFftSplitTable = std::array<int32_t, 32>;
inline constexpr PrimFftSplitTable primFftSplitTableA = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                                                         0,  0,  0,  4,  3,  3,  7,  8,  9,  10, 10,
                                                         10, 10, 10, 10, 10, 10, 10, 10, 10, 0};
inline constexpr PrimFftSplitTable primFftSplitTableB = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 5, 6, 7, 7, 8, 9, 9, 9, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9, 0};
inline constexpr PrimFftSplitTable primFftSplitTableC = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                                                         0,  0,  0,  0,  5,  4,  3,  4,  11, 12, 11,
                                                         12, 12, 12, 11, 12, 13, 14, 10, 10, 0};
inline constexpr PrimFftSplitTable primFftSplitTableD = {0,  0, 0, 0,  0,  0,  0,  0,  0,  0,  0,
                                                         0,  0, 5, 6,  7,  8,  8,  8,  10, 10, 10,
                                                         10, 8, 8, 10, 10, 10, 10, 10, 10, 0};

// What a scaling flag stores. The flag is tested in the order 8, 4, 1, 2; N is
// formed as a 32-bit int and converted exactly; for flag 4 the square root and
// the quotient are taken in double (so odd orders do not get the correctly
// rounded 1/sqrt(N): order 1 gives 0.7071067811865475). Returns false for any
// other flag.
struct PrimFftScale {
    int32_t fwdScaled;
    int32_t invScaled;
    double factor; // 0.0 for flag 8
};
bool primFftScaleOf(int32_t flag, int32_t order, PrimFftScale* out);

// Stores the scaling of flag into a record whose order is set; the float
// record takes the double factor rounded once. PRIM_STS_FFT_FLAG for a bad
// flag, leaving the record as it was (the init then destroys it). Flag 8
// leaves factor as the zero fill left it.
PrimStatus primFftSetScale(PrimFftSpecSplit64f* spec, int32_t flag);
PrimStatus primFftSetScale(PrimFftSpec* spec, int32_t flag);

// Work memory of one transform call. With workSize 0 there is none and the
// caller's buffer is ignored; otherwise the caller's buffer is used from its
// first 16-byte boundary, or workSize bytes are taken with primMalloc and
// released when the object goes, so every exit of the transform releases them.
class PrimFftWork {
  public:
    PrimFftWork() = default;
    ~PrimFftWork();
    PrimFftWork(const PrimFftWork&) = delete;
    PrimFftWork& operator=(const PrimFftWork&) = delete;

    // PRIM_STS_NO_MEMORY when a block was needed and primMalloc refused.
    PrimStatus take(int32_t workSize, void* callerBuffer);
    // 16-byte aligned, or null when the transform needs none.
    uint8_t* data() const { return data_; }

  private:
    uint8_t* data_ = nullptr;
    void* owned_ = nullptr;
};

// Destructors, shared by every build: null does nothing; otherwise every
// non-null table slot in slot order goes to primFree, id becomes 0 and the
// record is released. primFftDestroy32f serves kinds 4 and 6.
void primFftDestroySplit64f(PrimFftSpecSplit64f* spec);
void primFftDestroy32f(PrimFftSpec* spec);
// Clears id, releases the auxSpec slots with primFftFreeAux32f, then rowSpec
// and colSpec with primFftFree32fc (statuses ignored), all of the given build,
// then the record. Checks no id: the free and the init's failure paths use it.
void primFft2dDestroy32fc(PrimFft2dSpec* spec, PrimCpuLevel build = PRIM_LEVEL_GENERIC);

// Frees, every build alike: PRIM_STS_NULL_PTR for null, PRIM_STS_BAD_SPEC
// (nothing freed) when id is not the kind's, else destroy and PRIM_STS_OK.
// They accept records of any build.
using PrimFftFreeSplit64fFn = PrimStatus(PrimFftSpecSplit64f* spec);
PrimFftFreeSplit64fFn primFftFreeSplit64f, primFftFreeSplit64f_Generic, primFftFreeSplit64f_Sse,
    primFftFreeSplit64f_Sse2, primFftFreeSplit64f_Sse3;
extern const PrimDispatchTable<PrimFftFreeSplit64fFn> primFftFreeSplit64fTable;

using PrimFftFree32fcFn = PrimStatus(PrimFftSpec* spec);
PrimFftFree32fcFn primFftFree32fc, primFftFree32fc_Generic, primFftFree32fc_Sse,
    primFftFree32fc_Sse2, primFftFree32fc_Sse3;
extern const PrimDispatchTable<PrimFftFree32fcFn> primFftFree32fcTable;

// Kind 6; no stub: the 2-D destructor calls the build of its own level.
using PrimFftFreeAux32fFn = PrimStatus(PrimFftSpec* spec);
PrimFftFreeAux32fFn primFftFreeAux32f_Generic, primFftFreeAux32f_Sse, primFftFreeAux32f_Sse2,
    primFftFreeAux32f_Sse3;

using PrimFft2dFree32fcFn = PrimStatus(PrimFft2dSpec* spec);
PrimFft2dFree32fcFn primFft2dFree32fc, primFft2dFree32fc_Generic, primFft2dFree32fc_Sse,
    primFft2dFree32fc_Sse2, primFft2dFree32fc_Sse3;
extern const PrimDispatchTable<PrimFft2dFree32fcFn> primFft2dFree32fcTable;
