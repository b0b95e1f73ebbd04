// Processor probe of the library: CPUID queries, the processor type and the two
// setters of primCpuLevel.
#pragma once

#include <cstdint>

#include "kernels/prim_core.h"

struct PrimCpuidRegs {
    uint32_t eax, ebx, ecx, edx;
};

// Test seam: a made-up processor. While one is installed, primHasCpuid, every
// CPUID query of the library and of the kernel set (kernHasSse2,
// kernSelectCpu) see it instead of the real processor. Leaves other than 0, 1
// and 2 read as zero.
struct PrimFakeCpu {
    bool hasCpuid;
    PrimCpuidRegs leaf0, leaf1, leaf2;
};

// Installs fake (null restores the real processor); returns the previous one.
const PrimFakeCpu* primSetFakeCpu(const PrimFakeCpu* fake);

class PrimFakeCpuGuard {
  public:
    explicit PrimFakeCpuGuard(const PrimFakeCpu* fake) : saved_(primSetFakeCpu(fake)) {}
    ~PrimFakeCpuGuard() { primSetFakeCpu(saved_); }
    PrimFakeCpuGuard(const PrimFakeCpuGuard&) = delete;
    PrimFakeCpuGuard& operator=(const PrimFakeCpuGuard&) = delete;

  private:
    const PrimFakeCpu* saved_;
};

// One CPUID leaf (subleaf 0), from the fake processor when one is installed.
PrimCpuidRegs primCpuid(uint32_t leaf);

using PrimCpuType = int32_t;

inline constexpr PrimCpuType PRIM_CPU_UNKNOWN = 0;
inline constexpr PrimCpuType PRIM_CPU_F5 = 1;
inline constexpr PrimCpuType PRIM_CPU_F5_MMX = 2;
inline constexpr PrimCpuType PRIM_CPU_F6 = 3;
inline constexpr PrimCpuType PRIM_CPU_F6_MMX = 4;
inline constexpr PrimCpuType PRIM_CPU_F6_SSE = 5;
inline constexpr PrimCpuType PRIM_CPU_F15_SSE2 = 6;
inline constexpr PrimCpuType PRIM_CPU_F15_HTT = 7;
inline constexpr PrimCpuType PRIM_CPU_F15_SSE3 = 8;
inline constexpr PrimCpuType PRIM_CPU_F6_SSE2 = 9;
inline constexpr PrimCpuType PRIM_CPU_F7 = 16;
inline constexpr PrimCpuType PRIM_CPU_F15_NO_SSE2 = 17;

// What primReadCpuInfo reads from leaves 1 and 2. The family is leaf 1 EAX
// bits 8-11 only: the extended family is not consulted.
struct PrimCpuInfo {
    int32_t family;        // leaf 1 EAX bits 8-11
    int32_t stepping;      // EAX bits 0-3
    int32_t model;         // EAX bits 4-7
    int32_t processorType; // EAX bits 12-13
    int32_t features;      // leaf 1 EDX as it stands
    int32_t descriptors1;  // leaf 2 EAX
    int32_t descriptors2;  // leaf 2 EDX
    int32_t hasMmx;        // EDX bit 23
    int32_t hasSse;        // EDX bit 25
    int32_t hasSse2;       // EDX bit 26
    int32_t hasHtt;        // EDX bit 28 and more than one logical processor (EBX 16-23)
    int32_t hasSse3;       // leaf 1 ECX bit 0
};

// True when the ID flag (bit 21) of the flags register can be toggled.
bool primHasCpuid();
// Leaf 0 vendor text is "GenuineIntel". Does not test primHasCpuid itself.
bool primIsGenuineIntel();
// Fills every field from leaves 1 and 2; needs CPUID and tests nothing.
void primReadCpuInfo(PrimCpuInfo* info);
PrimCpuType primGetCpuType();
// Sets primCpuLevel from the processor. PRIM_STS_CPU_NOT_INTEL (a warning)
// without CPUID or for another vendor, with the generic level set.
PrimStatus primInitCpu();
// Sets primCpuLevel from a type in -1..9 (-1 selects PRIM_LEVEL_NONE);
// PRIM_STS_CPU_BAD_TYPE and no change for any other value.
PrimStatus primSetCpu(PrimCpuType type);

// Single queries, one CPUID each; each needs CPUID and tests nothing else.
// The flags are 0 or 1.
int32_t primCpuMaxLeaf();
int32_t primCpuHasTsc();
int32_t primCpuHasMmx();
int32_t primCpuHasSse();
int32_t primCpuHasSse2();
int32_t primCpuHasHtt();
int32_t primCpuHasSse3();

uint64_t primReadTsc();
