// Motion compensation with residual add, SSE3 level, 8x8: the SSE2 level's MMX kernels, in
// copies and a table of their own.
#include "kernels/families/x86/mcadd_ops_mmx.h"
#include "kernels/families/x86/mcadd_vector.h"

constinit const PrimMcAdd8x8Table primMcAdd8x8Table_Sse3 = mcaddvec::makeTable8x8<MmxOps, 4>();
