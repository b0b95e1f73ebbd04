// Motion compensation with residual add, SSE2 level: a model in plain C++ of the arithmetic
// of its kernels (byte averages on whole rows, lowered diagonals, saturating 16-bit words).
#include "kernels/families/mcadd_kernels.h"

constinit const PrimMcAdd8x8Table primMcAdd8x8Table_Sse2 = mcadd::makeTable8x8<3>();
constinit const PrimMcAdd16x16Table primMcAdd16x16Table_Sse2 = mcadd::makeTable16x16<3>();
