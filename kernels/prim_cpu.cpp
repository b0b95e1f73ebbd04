// Processor probe and the library's level setters.
#include "kernels/prim_cpu.h"

#include <cpuid.h>
#include <x86intrin.h>

#include <atomic>

namespace {

// Classifies the processor from CPUID data and turns the type into the library-wide primCpuLevel.
// Queries go through primCpuid, which answers from this pointer while a fake is installed and from
// the hardware otherwise, so detection and the single-flag queries see the same processor.
// primSetCpu skips detection and sends the caller's type through the same level mapping. The
// pointer does not own the fake, which must outlive its installation.
std::atomic<const PrimFakeCpu*> fakeCpu{nullptr};

constexpr uint32_t kFlagsIdBit = 1u << 21;

constexpr uint32_t kEdxTsc = 1u << 4;
constexpr uint32_t kEdxMmx = 1u << 23;
constexpr uint32_t kEdxSse = 1u << 25;
constexpr uint32_t kEdxSse2 = 1u << 26;
constexpr uint32_t kEdxHtt = 1u << 28;
constexpr uint32_t kEcxSse3 = 1u << 0;

int32_t bit(uint32_t word, uint32_t mask) {
    return (word & mask) ? 1 : 0;
}

// Hyper-threading counts only with more than one logical processor
// (leaf 1 EBX bits 16-23, unsigned).
int32_t httFrom(const PrimCpuidRegs& leaf1) {
    // EBX 0x00020800 holds a count of 2 and gives 1; a count of 0 or 1 gives 0 even with the EDX
    // flag set.
    return ((leaf1.edx & kEdxHtt) && ((leaf1.ebx >> 16) & 0xff) > 1) ? 1 : 0;
}

bool realHasCpuid() {
    // Flip the ID flag, read the flags back, and restore the original flags.
    // The builtins keep the stack red zone intact, which hand-written
    // push/pop would not.
    uint64_t before = __readeflags();
    __writeeflags(before ^ kFlagsIdBit);
    uint64_t after = __readeflags();
    __writeeflags(before);
    // Without CPUID the flipped bit does not stick, so both reads agree in bit 21 and the result
    // is false.
    return ((before ^ after) & kFlagsIdBit) != 0;
}

// Level that each type selects; the two setters differ only in what they do
// with types outside -1..9.
PrimCpuLevel levelFromType(PrimCpuType type) {
    switch (type) {
    case -1:
        return PRIM_LEVEL_NONE;
    case PRIM_CPU_F6_SSE:
        return PRIM_LEVEL_SSE;
    case PRIM_CPU_F15_SSE2:
    case PRIM_CPU_F15_HTT:
    case PRIM_CPU_F6_SSE2:
        return PRIM_LEVEL_SSE2;
    case PRIM_CPU_F15_SSE3:
        return PRIM_LEVEL_SSE3;
    default:
        return PRIM_LEVEL_GENERIC;
    }
}

} // namespace

const PrimFakeCpu* primSetFakeCpu(const PrimFakeCpu* fake) {
    // The release half publishes the fake's contents to the acquire loads in primCpuid and
    // primHasCpuid.
    return fakeCpu.exchange(fake, std::memory_order_acq_rel);
}

PrimCpuidRegs primCpuid(uint32_t leaf) {
    if (const PrimFakeCpu* fake = fakeCpu.load(std::memory_order_acquire)) {
        switch (leaf) {
        case 0:
            return fake->leaf0;
        case 1:
            return fake->leaf1;
        case 2:
            return fake->leaf2;
        default:
            return {0, 0, 0, 0};
        }
    }
    PrimCpuidRegs r{};
    // Leaf 0 is not consulted for the highest supported leaf; the caller must know that this one
    // exists.
    __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

bool primHasCpuid() {
    if (const PrimFakeCpu* fake = fakeCpu.load(std::memory_order_acquire)) {
        return fake->hasCpuid;
    }
    return realHasCpuid();
}

bool primIsGenuineIntel() {
    // "Genu" "ineI" "ntel" as little-endian words in EBX, EDX, ECX.
    constexpr uint32_t kGenu = 0x756e6547;
    constexpr uint32_t kIneI = 0x49656e69;
    constexpr uint32_t kNtel = 0x6c65746e;
    PrimCpuidRegs r = primCpuid(0);
    return r.ebx == kGenu && r.edx == kIneI && r.ecx == kNtel;
}

void primReadCpuInfo(PrimCpuInfo* info) {
    PrimCpuidRegs l1 = primCpuid(1);
    PrimCpuidRegs l2 = primCpuid(2);
    // EAX 0x000106a5 gives family 6, model 10, stepping 5 and type 0; the 1 in bits 16-19 is
    // dropped.
    info->family = int32_t((l1.eax >> 8) & 0xf);
    info->stepping = int32_t(l1.eax & 0xf);
    info->model = int32_t((l1.eax >> 4) & 0xf);
    info->processorType = int32_t((l1.eax >> 12) & 0x3);
    info->features = int32_t(l1.edx);
    info->descriptors1 = int32_t(l2.eax);
    info->descriptors2 = int32_t(l2.edx);
    info->hasMmx = bit(l1.edx, kEdxMmx);
    info->hasSse = bit(l1.edx, kEdxSse);
    info->hasSse2 = bit(l1.edx, kEdxSse2);
    info->hasHtt = httFrom(l1);
    info->hasSse3 = bit(l1.ecx, kEcxSse3);
}

PrimCpuType primGetCpuType() {
    // The order matters: the short circuit keeps the vendor query from executing CPUID where it
    // does not exist.
    if (!primHasCpuid() || !primIsGenuineIntel()) {
        return PRIM_CPU_UNKNOWN;
    }
    PrimCpuInfo info{};
    primReadCpuInfo(&info);
    switch (info.family) {
    case 7:
        return PRIM_CPU_F7;
    case 15:
        if (!info.hasSse2) {
            return PRIM_CPU_F15_NO_SSE2;
        }
        // SSE3 is tested before hyper-threading, so a processor with both is typed as SSE3.
        if (info.hasSse3) {
            return PRIM_CPU_F15_SSE3;
        }
        return info.hasHtt ? PRIM_CPU_F15_HTT : PRIM_CPU_F15_SSE2;
    case 5:
        return info.hasMmx ? PRIM_CPU_F5_MMX : PRIM_CPU_F5;
    case 6:
        // Tested from the newest extension down, since a processor with SSE2 normally reports SSE
        // and MMX too.
        if (info.hasSse2) {
            return PRIM_CPU_F6_SSE2;
        }
        if (info.hasSse) {
            return PRIM_CPU_F6_SSE;
        }
        return info.hasMmx ? PRIM_CPU_F6_MMX : PRIM_CPU_F6;
    default:
        return PRIM_CPU_UNKNOWN;
    }
}

PrimStatus primInitCpu() {
    // Types 16 and 17 are not in -1..9 and fall to the generic level here.
    primCpuLevel.store(levelFromType(primGetCpuType()), std::memory_order_relaxed);
    // The type cannot stand in for this test: PRIM_CPU_UNKNOWN also covers Intel families not
    // listed above. An Intel family 4 gets the generic level but still returns PRIM_STS_OK.
    if (!primHasCpuid() || !primIsGenuineIntel()) {
        primCpuLevel.store(PRIM_LEVEL_GENERIC, std::memory_order_relaxed);
        return PRIM_STS_CPU_NOT_INTEL;
    }
    return PRIM_STS_OK;
}

PrimStatus primSetCpu(PrimCpuType type) {
    // Rejects 16 and 17 although primGetCpuType can return them; levelFromType alone would quietly
    // make them generic.
    if (type < -1 || type > PRIM_CPU_F6_SSE2) {
        return PRIM_STS_CPU_BAD_TYPE;
    }
    primCpuLevel.store(levelFromType(type), std::memory_order_relaxed);
    return PRIM_STS_OK;
}

int32_t primCpuMaxLeaf() {
    return int32_t(primCpuid(0).eax);
}
int32_t primCpuHasTsc() {
    return bit(primCpuid(1).edx, kEdxTsc);
}
int32_t primCpuHasMmx() {
    return bit(primCpuid(1).edx, kEdxMmx);
}
int32_t primCpuHasSse() {
    return bit(primCpuid(1).edx, kEdxSse);
}
int32_t primCpuHasSse2() {
    return bit(primCpuid(1).edx, kEdxSse2);
}
int32_t primCpuHasHtt() {
    return httFrom(primCpuid(1));
}
int32_t primCpuHasSse3() {
    return bit(primCpuid(1).ecx, kEcxSse3);
}

uint64_t primReadTsc() {
    // Reads the real counter even while a fake is installed. The instruction is not serializing,
    // so neighbouring work may overlap the reading.
    return __rdtsc();
}
