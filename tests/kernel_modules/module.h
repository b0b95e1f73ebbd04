// What each test module exports: a window onto its own copy of the levels and
// of the registration list.
#pragma once

#include <cstdint>

struct KernelModuleApi {
    int32_t (*primLevel)();
    int32_t (*kernLevel)();
    int32_t (*setCpu)(int32_t type);
    // Runs the kernel selection on a made-up processor without SSE2.
    void (*selectWithoutSse2)();
    const void* (*listHead)();
    int32_t (*listLength)();
};

// Exported under this name by both modules.
inline constexpr const char* kKernelModuleEntry = "kernelModuleApi";
