// Scaling, work memory, destructors and frees shared by the FFT families.
#include "fft/fft_spec.h"

#include <cmath>

#include "kernels/prim_alloc.h"

// The order must lie in 0 to 30, since N is formed before the flag is looked at and a shift by 31
// does not fit a positive int32_t. Order 3 gives N = 8 and a factor of 0.125 for the flags FWD and
// INV. Flags are compared as whole values, so a combination such as 1 | 2 is refused.
bool primFftScaleOf(int32_t flag, int32_t order, PrimFftScale* out) {
    const double n = double(int32_t(1) << order);
    if (flag == PRIM_FFT_SCALE_NONE) {
        *out = {0, 0, 0.0};
    } else if (flag == PRIM_FFT_SCALE_SQRT) {
        *out = {1, 1, 1.0 / std::sqrt(n)};
    } else if (flag == PRIM_FFT_SCALE_FWD) {
        *out = {1, 0, 1.0 / n};
    } else if (flag == PRIM_FFT_SCALE_INV) {
        *out = {0, 1, 1.0 / n};
    } else {
        return false;
    }
    return true;
}

namespace {

// Factor is the type of the record's own factor field, so one body serves the double and the float
// record.
template <typename Spec, typename Factor> PrimStatus setScale(Spec* spec, int32_t flag) {
    PrimFftScale scale;
    // On failure scale has not been filled in, so the return has to come before any use of it.
    if (!primFftScaleOf(flag, spec->order, &scale)) {
        return PRIM_STS_FFT_FLAG;
    }
    spec->fwdScaled = scale.fwdScaled;
    spec->invScaled = scale.invScaled;
    // On a record that was scaled before, flag 8 resets both flags but the old factor stays.
    if (flag != PRIM_FFT_SCALE_NONE) {
        spec->factor = Factor(scale.factor);
    }
    return PRIM_STS_OK;
}

// Empty slots are skipped, so a record whose tables were only partly filled can be destroyed as
// well. The tables go first because their pointers live in the record.
template <typename Spec> void destroyTables(Spec* spec) {
    for (void*& slot : spec->tables) {
        if (slot) {
            primFree(slot);
        }
    }
    // Zero is none of the kind identifiers 4, 6, 8 and 25.
    spec->id = 0;
    primFree(spec);
}

} // namespace

PrimStatus primFftSetScale(PrimFftSpecSplit64f* spec, int32_t flag) {
    return setScale<PrimFftSpecSplit64f, double>(spec, flag);
}

PrimStatus primFftSetScale(PrimFftSpec* spec, int32_t flag) {
    return setScale<PrimFftSpec, float>(spec, flag);
}

PrimFftWork::~PrimFftWork() {
    // owned_ is set only from primMalloc in take, so a caller's buffer never gets here; without an
    // own block the argument is null.
    primFree(owned_);
}

// Intended for one call per object: a second allocation would overwrite owned_, and the first
// block would never be released.
PrimStatus PrimFftWork::take(int32_t workSize, void* callerBuffer) {
    if (workSize <= 0) {
        return PRIM_STS_OK;
    }
    if (callerBuffer) {
        // Rounds up to a multiple of 16: an address ending in 0x09 moves 7 bytes on to 0x10, an
        // aligned one stays. Up to 15 bytes are lost, which the slack counted in workSize covers.
        uintptr_t at = (reinterpret_cast<uintptr_t>(callerBuffer) + 15) & ~uintptr_t(15);
        data_ =
            static_cast<uint8_t*>(callerBuffer) + (at - reinterpret_cast<uintptr_t>(callerBuffer));
        return PRIM_STS_OK;
    }
    owned_ = primMalloc(workSize);
    if (!owned_) {
        return PRIM_STS_NO_MEMORY;
    }
    // No rounding here: the alignment promised by data() rests on primMalloc.
    data_ = static_cast<uint8_t*>(owned_);
    return PRIM_STS_OK;
}

void primFftDestroySplit64f(PrimFftSpecSplit64f* spec) {
    if (spec) {
        destroyTables(spec);
    }
}

void primFftDestroy32f(PrimFftSpec* spec) {
    if (spec) {
        destroyTables(spec);
    }
}

namespace {

struct OneDimFrees {
    // Accepts only kind 6 records, while full accepts only kind 4, though both take the same
    // struct.
    PrimFftFreeAux32fFn* aux;
    PrimFftFree32fcFn* full;
};

OneDimFrees freesOf(PrimCpuLevel build) {
    switch (build) {
    case PRIM_LEVEL_SSE:
        return {primFftFreeAux32f_Sse, primFftFree32fc_Sse};
    case PRIM_LEVEL_SSE2:
        return {primFftFreeAux32f_Sse2, primFftFree32fc_Sse2};
    case PRIM_LEVEL_SSE3:
        return {primFftFreeAux32f_Sse3, primFftFree32fc_Sse3};
    // The generic level and any other value end here, so both pointers are always set.
    default:
        return {primFftFreeAux32f_Generic, primFftFree32fc_Generic};
    }
}

// The null test must precede the read of id. destroy is a template parameter so that free2d can
// pass a lambda that carries its build.
template <typename Spec, typename Destroy>
PrimStatus freeOfKind(Spec* spec, PrimFftSpecId kind, Destroy destroy) {
    if (!spec) {
        return PRIM_STS_NULL_PTR;
    }
    if (spec->id != kind) {
        return PRIM_STS_BAD_SPEC;
    }
    destroy(spec);
    return PRIM_STS_OK;
}

PrimStatus freeSplit(PrimFftSpecSplit64f* spec) {
    return freeOfKind(spec, PRIM_FFT_ID_SPLIT64F, primFftDestroySplit64f);
}
PrimStatus free32fc(PrimFftSpec* spec) {
    return freeOfKind(spec, PRIM_FFT_ID_C32F, primFftDestroy32f);
}
// Shares struct and destructor with free32fc; only the id tells the kinds apart, and a kind 4
// record is refused here.
PrimStatus freeAux32f(PrimFftSpec* spec) {
    return freeOfKind(spec, PRIM_FFT_ID_AUX32F, primFftDestroy32f);
}
PrimStatus free2d(PrimFft2dSpec* spec, PrimCpuLevel build) {
    return freeOfKind(spec, PRIM_FFT_ID_2D32F,
                      [build](PrimFft2dSpec* s) { primFft2dDestroy32fc(s, build); });
}

} // namespace

void primFft2dDestroy32fc(PrimFft2dSpec* spec, PrimCpuLevel build) {
    if (!spec) {
        return;
    }
    OneDimFrees frees = freesOf(build);
    spec->id = 0;
    for (PrimFftSpec* aux : spec->auxSpec) {
        if (aux) {
            // The status is dropped, so a record of another kind would be refused silently and
            // stay allocated; these slots must hold kind 6, and rowSpec and colSpec kind 4.
            frees.aux(aux);
        }
    }
    if (spec->rowSpec) {
        frees.full(spec->rowSpec);
    }
    if (spec->colSpec) {
        frees.full(spec->colSpec);
    }
    // Released last, since the pointers to the inner records are read from it.
    primFree(spec);
}

PrimStatus primFftFreeSplit64f_Generic(PrimFftSpecSplit64f* spec) {
    return freeSplit(spec);
}
PrimStatus primFftFreeSplit64f_Sse(PrimFftSpecSplit64f* spec) {
    return freeSplit(spec);
}
PrimStatus primFftFreeSplit64f_Sse2(PrimFftSpecSplit64f* spec) {
    return freeSplit(spec);
}
PrimStatus primFftFreeSplit64f_Sse3(PrimFftSpecSplit64f* spec) {
    return freeSplit(spec);
}

PrimStatus primFftFree32fc_Generic(PrimFftSpec* spec) {
    return free32fc(spec);
}
PrimStatus primFftFree32fc_Sse(PrimFftSpec* spec) {
    return free32fc(spec);
}
PrimStatus primFftFree32fc_Sse2(PrimFftSpec* spec) {
    return free32fc(spec);
}
PrimStatus primFftFree32fc_Sse3(PrimFftSpec* spec) {
    return free32fc(spec);
}

PrimStatus primFftFreeAux32f_Generic(PrimFftSpec* spec) {
    return freeAux32f(spec);
}
PrimStatus primFftFreeAux32f_Sse(PrimFftSpec* spec) {
    return freeAux32f(spec);
}
PrimStatus primFftFreeAux32f_Sse2(PrimFftSpec* spec) {
    return freeAux32f(spec);
}
PrimStatus primFftFreeAux32f_Sse3(PrimFftSpec* spec) {
    return freeAux32f(spec);
}

// Unlike the one-dimensional frees, these pass their level on, because it selects the functions
// that free the inner records.
PrimStatus primFft2dFree32fc_Generic(PrimFft2dSpec* spec) {
    return free2d(spec, PRIM_LEVEL_GENERIC);
}
PrimStatus primFft2dFree32fc_Sse(PrimFft2dSpec* spec) {
    return free2d(spec, PRIM_LEVEL_SSE);
}
PrimStatus primFft2dFree32fc_Sse2(PrimFft2dSpec* spec) {
    return free2d(spec, PRIM_LEVEL_SSE2);
}
PrimStatus primFft2dFree32fc_Sse3(PrimFft2dSpec* spec) {
    return free2d(spec, PRIM_LEVEL_SSE3);
}

// The builds stand in the order generic, SSE, SSE2, SSE3 between two null entries. The extern
// declaration in the header gives this const object external linkage.
const PrimDispatchTable<PrimFftFreeSplit64fFn> primFftFreeSplit64fTable = {
    {nullptr, primFftFreeSplit64f_Generic, primFftFreeSplit64f_Sse, primFftFreeSplit64f_Sse2,
     primFftFreeSplit64f_Sse3, nullptr}};
const PrimDispatchTable<PrimFftFree32fcFn> primFftFree32fcTable = {
    {nullptr, primFftFree32fc_Generic, primFftFree32fc_Sse, primFftFree32fc_Sse2,
     primFftFree32fc_Sse3, nullptr}};
const PrimDispatchTable<PrimFft2dFree32fcFn> primFft2dFree32fcTable = {
    {nullptr, primFft2dFree32fc_Generic, primFft2dFree32fc_Sse, primFft2dFree32fc_Sse2,
     primFft2dFree32fc_Sse3, nullptr}};

// primPick chooses the entry; since the builds' frees behave alike, the choice does not affect
// which records are accepted.
PrimStatus primFftFreeSplit64f(PrimFftSpecSplit64f* spec) {
    return primPick(primFftFreeSplit64fTable)(spec);
}
PrimStatus primFftFree32fc(PrimFftSpec* spec) {
    return primPick(primFftFree32fcTable)(spec);
}
PrimStatus primFft2dFree32fc(PrimFft2dSpec* spec) {
    return primPick(primFft2dFree32fcTable)(spec);
}
