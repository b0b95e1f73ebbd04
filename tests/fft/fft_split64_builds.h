// The split-double builds as the tests walk them.
#pragma once

#include "fft/fft_split64f.h"
#include "tests/kernels/harness.h"

namespace fft_test {

// Ties each build's init and inverse to its level and the instruction set it needs, so tests can
// loop over the builds and skip those the processor lacks.
struct SplitBuildEntry {
    const char* name;
    PrimCpuLevel level;
    harness::Isa needs;
    PrimFftInitSplit64fFn* init;
    PrimFftInvSplit64fFn* inv;
};
// Order matters: tests index by level - 1 and take entry 0 as the reference.
inline const SplitBuildEntry kSplitBuilds[] = {
    {"generic", PRIM_LEVEL_GENERIC, harness::Isa::None, primFftInitSplit64f_Generic,
     primFftInvSplit64f_Generic},
    {"sse", PRIM_LEVEL_SSE, harness::Isa::Sse, primFftInitSplit64f_Sse, primFftInvSplit64f_Sse},
    {"sse2", PRIM_LEVEL_SSE2, harness::Isa::Sse2, primFftInitSplit64f_Sse2,
     primFftInvSplit64f_Sse2},
    {"sse3", PRIM_LEVEL_SSE3, harness::Isa::Sse3, primFftInitSplit64f_Sse3,
     primFftInvSplit64f_Sse3},
};
} // namespace fft_test
