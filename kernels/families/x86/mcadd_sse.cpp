// Motion compensation with residual add, SSE level: a model in plain C++ of the arithmetic
// of its kernels (byte averages on half rows, lowered diagonals, saturating 16-bit words).
#include "kernels/families/mcadd_kernels.h"

constinit const PrimMcAdd8x8Table primMcAdd8x8Table_Sse = mcadd::makeTable8x8<2>();
constinit const PrimMcAdd16x16Table primMcAdd16x16Table_Sse = mcadd::makeTable16x16<2>();
