// Motion compensation with residual add, SSE level: 8x8 and 16x16 kernels on MMX registers
// with the SSE integer averages and word maximum, a 16x16 row as two halves.
#include "kernels/families/x86/mcadd_ops_mmx.h"
#include "kernels/families/x86/mcadd_vector.h"

constinit const PrimMcAdd8x8Table primMcAdd8x8Table_Sse = mcaddvec::makeTable8x8<MmxOps, 2>();
constinit const PrimMcAdd16x16Table primMcAdd16x16Table_Sse =
    mcaddvec::makeTable16x16<MmxOps, 2, false>();
