// Dispatch of the encoder's kernel set: one eight-word table per stub, indexed
// by kernCpuLevel.
#pragma once

#include <atomic>
#include <cstdint>

using KernCpuLevel = int32_t;

inline constexpr KernCpuLevel KERN_LEVEL_LIBRARY = 0; // reference builds, never selected
inline constexpr KernCpuLevel KERN_LEVEL_SSE2 = 1;    // processors with SSE2; initial value
inline constexpr KernCpuLevel KERN_LEVEL_MMX = 3;     // processors without SSE2

// Slots 0..4 hold one build per level; words 5..7 are never selected.
inline constexpr int kKernTableWords = 8;
inline constexpr int kKernLevels = 5;

// The process-wide (per deliverable: the library is linked into each component
// with hidden visibility) slot index. Relaxed atomic: encoders may be made on
// several threads, and every one of them writes the same value.
extern std::atomic<KernCpuLevel> kernCpuLevel;

// Table of one stub. Fn is the stub's function type, declared once per
// signature with a `using` alias, so that a build whose signature drifts does
// not compile into the table.
template <typename Fn>
struct KernDispatchTable {
    Fn* slot[kKernTableWords];
};

// The build a stub runs now.
template <typename Fn>
inline Fn* kernPick(const KernDispatchTable<Fn>& table) {
    return table.slot[kernCpuLevel.load(std::memory_order_relaxed)];
}

// Forces kernCpuLevel for the lifetime of the guard (tests and benchmarks).
class KernLevelGuard {
public:
    explicit KernLevelGuard(KernCpuLevel level)
        : saved_(kernCpuLevel.exchange(level, std::memory_order_relaxed)) {}
    ~KernLevelGuard() { kernCpuLevel.store(saved_, std::memory_order_relaxed); }
    KernLevelGuard(const KernLevelGuard&) = delete;
    KernLevelGuard& operator=(const KernLevelGuard&) = delete;

private:
    KernCpuLevel saved_;
};
