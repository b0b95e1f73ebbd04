// Motion compensation with residual add, SSE3 level: the SSE2 level's arithmetic, in tables of
// its own.
#include "kernels/families/mcadd_kernels.h"

constinit const PrimMcAdd8x8Table primMcAdd8x8Table_Sse3 = mcadd::makeTable8x8<4>();
constinit const PrimMcAdd16x16Table primMcAdd16x16Table_Sse3 = mcadd::makeTable16x16<4>();
