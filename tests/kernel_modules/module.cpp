// A test module with its own copy of the kernels and the dispatch list.
#include "tests/kernel_modules/module.h"

#include "kernels/kern_core.h"
#include "kernels/prim_core.h"
#include "kernels/prim_cpu.h"

namespace {

// Fills a table of function pointers through which a host test reads and changes the levels and
// walks the registration list linked into this module.
int32_t primLevel() {
    return primCpuLevel.load();
}
int32_t kernLevel() {
    return kernCpuLevel.load();
}
int32_t setCpu(int32_t type) {
    return primSetCpu(type);
}

void selectWithoutSse2() {
    // Only feature bit 23, MMX, is set on this family 6 processor; without SSE2 bit 26 the
    // selection must settle below the SSE2 level.
    static const PrimFakeCpu noSse2{true, {1, 0, 0, 0}, {0x0600, 0, 0, 1u << 23}, {}};
    PrimFakeCpuGuard cpu(&noSse2);
    kernSelectCpu();
}

const void* listHead() {
    return primDispatchList;
}

int32_t listLength() {
    int32_t n = 0;
    for (const PrimDispatchRecord* r = primDispatchList; r != nullptr; r = r->next) {
        ++n;
    }
    return n;
}

const KernelModuleApi api = {primLevel, kernLevel, setCpu, selectWithoutSse2, listHead, listLength};

} // namespace

extern "C" __attribute__((visibility("default"))) const KernelModuleApi* kernelModuleApi() {
    return &api;
}
