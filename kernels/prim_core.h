// The checked library's shared ground: status codes, the build level and the
// dispatch table and registration record of every library entry.
#pragma once

#include <atomic>
#include <cstdint>

using PrimStatus = int32_t;

inline constexpr PrimStatus PRIM_STS_OK = 0;
inline constexpr PrimStatus PRIM_STS_NO_OVERLAP = 1;
inline constexpr PrimStatus PRIM_STS_BAD_CODE = -1;
inline constexpr PrimStatus PRIM_STS_SIZE = -6;
inline constexpr PrimStatus PRIM_STS_NULL_PTR = -8;
inline constexpr PrimStatus PRIM_STS_NO_MEMORY = -9;
inline constexpr PrimStatus PRIM_STS_ZERO_SCALE = -10;
inline constexpr PrimStatus PRIM_STS_STEP = -14;
inline constexpr PrimStatus PRIM_STS_FFT_ORDER = -15;
inline constexpr PrimStatus PRIM_STS_FFT_FLAG = -16;
inline constexpr PrimStatus PRIM_STS_BAD_SPEC = -17;
inline constexpr PrimStatus PRIM_STS_INTERPOLATION = -22;
inline constexpr PrimStatus PRIM_STS_RESIZE_FACTOR = -23;
inline constexpr PrimStatus PRIM_STS_CPU_NOT_INTEL = 20;
inline constexpr PrimStatus PRIM_STS_CPU_BAD_TYPE = 21;

using PrimCpuLevel = int32_t;

inline constexpr PrimCpuLevel PRIM_LEVEL_NONE = 0;
inline constexpr PrimCpuLevel PRIM_LEVEL_GENERIC = 1;
inline constexpr PrimCpuLevel PRIM_LEVEL_SSE = 2;
inline constexpr PrimCpuLevel PRIM_LEVEL_SSE2 = 3;
inline constexpr PrimCpuLevel PRIM_LEVEL_SSE3 = 4;

// Level of every dispatched library entry; starts generic. Relaxed atomic, see
// kernCpuLevel.
extern std::atomic<PrimCpuLevel> primCpuLevel;

inline constexpr int kPrimTableSlots = 6;

// Table of one library entry: slot 0 empty, slots 1..4 the builds for levels
// 1..4, slot 5 empty.
template <typename Fn>
struct PrimDispatchTable {
    Fn* slot[kPrimTableSlots];
};

// The build an entry runs now. Slot 0 is empty, so at PRIM_LEVEL_NONE an entry
// runs its generic build.
template <typename Fn>
inline Fn* primPick(const PrimDispatchTable<Fn>& table) {
    PrimCpuLevel level = primCpuLevel.load(std::memory_order_relaxed);
    Fn* build = (level >= 1 && level <= 4) ? table.slot[level] : nullptr;
    return build ? build : table.slot[PRIM_LEVEL_GENERIC];
}

// Forces primCpuLevel for the lifetime of the guard (tests and benchmarks).
class PrimLevelGuard {
public:
    explicit PrimLevelGuard(PrimCpuLevel level)
        : saved_(primCpuLevel.exchange(level, std::memory_order_relaxed)) {}
    ~PrimLevelGuard() { primCpuLevel.store(saved_, std::memory_order_relaxed); }
    PrimLevelGuard(const PrimLevelGuard&) = delete;
    PrimLevelGuard& operator=(const PrimLevelGuard&) = delete;

private:
    PrimCpuLevel saved_;
};

// Registration record beside each library table: name text ("s" for every
// record of the library), description (empty), the table, and the next record
// of primDispatchList (set at registration).
struct PrimDispatchRecord {
    const char* name;
    const char* description;
    const void* table;
    PrimDispatchRecord* next;
};

// Record of a table, ready for registration.
template <typename Fn>
constexpr PrimDispatchRecord primDispatchRecordOf(const PrimDispatchTable<Fn>& table) {
    return {"s", "", &table, nullptr};
}

// Head of the list of registered records, newest first; null before the first
// registration. Written during static initialisation only.
extern PrimDispatchRecord* primDispatchList;

// Makes record the head of primDispatchList and returns the previous head.
PrimDispatchRecord* primRegisterDispatch(PrimDispatchRecord* record);

// What each load-time registrar does: registers record and stores the
// previous head in its next field.
void primDispatchRegistrar(PrimDispatchRecord* record);
