// Processor selection of the encoder's kernel set.
#include "kernels/kern_core.h"

#include "kernels/prim_cpu.h"

namespace {
constexpr uint32_t kEdxSse2 = 1u << 26;
}

uint8_t kernHasSse2() {
    return (primCpuid(1).edx & kEdxSse2) ? 1 : 0;
}

void kernSelectCpu() {
    kernCpuLevel.store(kernHasSse2() ? KERN_LEVEL_SSE2 : KERN_LEVEL_MMX, std::memory_order_relaxed);
}
