// Motion compensation with residual add, SSE2 level, 8x8: kernels on MMX registers with the SSE
// integer averages and word maximum (an 8-sample row fills one register).
#include "kernels/families/x86/mcadd_ops_mmx.h"
#include "kernels/families/x86/mcadd_vector.h"

constinit const PrimMcAdd8x8Table primMcAdd8x8Table_Sse2 = mcaddvec::makeTable8x8<MmxOps, 3>();
