// The two build levels of this copy of the library.
#include "kernels/kern_dispatch.h"
#include "kernels/prim_core.h"

std::atomic<KernCpuLevel> kernCpuLevel{KERN_LEVEL_SSE2};
std::atomic<PrimCpuLevel> primCpuLevel{PRIM_LEVEL_GENERIC};
