// Table-driven kernel harness: every processor build of every kernel slot runs
// against the slot's reference build on identical random and extreme inputs.
//
// How to register a family's slots (from the family's own test file in
// tests/kernels/; nothing shared is edited, and the slot becomes the test case
// KernHarness.<slot>):
//
//   #include "tests/kernels/harness.h"
//   #include "kernels/dct.h"
//
//   namespace {
//
//   // The check is the input generator and the comparator of one slot. The
//   // harness calls it once per build to test, with c.rng() reseeded to the
//   // same value each time, so every build sees the same inputs.
//   void checkFdct(harness::Check<KernFdct8x8Fn>& c) {
//       for (harness::Pattern p : harness::kPatterns) {   // random and worst cases
//           harness::Guarded<int16_t> want(64), got(64);  // guard bands on both sides
//           harness::fill(c.rng(), want.data(), 64, int16_t(-256), int16_t(255), p);
//           got.copyFrom(want);
//           int r0 = c.ref()(want.data());
//           int r1 = c.build()(got.data());
//           c.expectEqual("8x8", r0, r1);      // a failure is named kernFdct8x8_8x8_<isa>
//           c.expectSame("8x8", want, got);    // data and guard bands, byte for byte
//       }
//   }
//
//   // Kernel table: slots 0..7 (names "lib", "sse2", "l2", "mmx", "l4", "w5",
//   // "w6", "w7"), compared with the given reference build.
//   harness::KernSlot<KernFdct8x8Fn> fdct("kernFdct8x8", kernFdct8x8Table, kernFdct8x8_Generic,
//                                         checkFdct);
//   // Library table: slots 1..4 ("generic", "sse", "sse2", "sse3"); the
//   // reference is slot 1 unless one is given.
//   harness::PrimSlot<PrimQuantIntraFloatFn> quant("primQuantIntraFloat",
//                                                  primQuantIntraFloatTable, checkQuant);
//   // Builds outside a table: harness::Slot<Fn>(name, reference, {{isa, needs, fn}...}, check).
//
//   } // namespace
//
// Rules the harness applies: a build is run only where its pointer differs from
// the previous slot's and from every build already run for the slot; a build
// whose instruction set the processor lacks is skipped (and reported); the run
// seed is printed and set by ZOLVANE_KERNEL_SEED=<n>; each slot reseeds from
// the run seed and its name. Where the builds are meant to differ, the check
// applies the stated difference itself (c.isa() and c.level() say which build
// runs). Builds are called directly, at the current kernel and library levels.
// A registered table is also held to its contract: kernel slots 0..4 and
// library slots 1..4 filled, library slots 0 and 5 empty.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kernels/kern_dispatch.h"
#include "kernels/prim_core.h"

namespace harness {

// Instruction sets a build may need, in increasing order.
enum class Isa { None, Mmx, Sse, Sse2, Sse3 };

// True when the processor has isa and no cap (IsaCapGuard) excludes it.
bool processorHas(Isa isa);

// Caps the instruction sets the harness treats as present, for its own tests.
class IsaCapGuard {
  public:
    explicit IsaCapGuard(Isa cap);
    ~IsaCapGuard();
    IsaCapGuard(const IsaCapGuard&) = delete;
    IsaCapGuard& operator=(const IsaCapGuard&) = delete;

  private:
    Isa saved_;
};

// The run seed: ZOLVANE_KERNEL_SEED when set, else random; printed on first use.
inline constexpr const char* kSeedVariable = "ZOLVANE_KERNEL_SEED";
uint64_t runSeed();
// The seed of one slot, from the run seed and the slot's name.
uint64_t slotSeed(uint64_t run, std::string_view slot);

// Small reproducible generator (splitmix64): the same seed gives the same
// numbers on every platform and library version.
class Rng {
  public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    uint32_t u32() { return uint32_t(next() >> 32); }
    // Uniform in [lo, hi], both included.
    int64_t range(int64_t lo, int64_t hi) {
        uint64_t span = uint64_t(hi) - uint64_t(lo) + 1;
        return span == 0 ? int64_t(next()) : int64_t(uint64_t(lo) + next() % span);
    }
    // Uniform in [0, 1).
    double unit() { return double(next() >> 11) * 0x1.0p-53; }
    bool coin() { return (next() >> 63) != 0; }

  private:
    uint64_t state_;
};

// How fill() chooses values in [lo, hi]: uniformly random; all lo; all hi;
// lo and hi alternating (largest neighbour differences, saturation); and a mix
// of random values with runs of lo and hi.
enum class Pattern { Random, Min, Max, Alternate, Extremes };
inline constexpr Pattern kPatterns[] = {Pattern::Random, Pattern::Min, Pattern::Max,
                                        Pattern::Alternate, Pattern::Extremes};
const char* patternName(Pattern p);

template <typename T> T randomIn(Rng& rng, T lo, T hi) {
    if constexpr (std::is_floating_point_v<T>) {
        return T(lo + (hi - lo) * rng.unit());
    } else {
        return T(rng.range(int64_t(lo), int64_t(hi)));
    }
}

template <typename T>
void fill(Rng& rng, T* p, std::size_t n, T lo, T hi, Pattern pattern = Pattern::Random) {
    for (std::size_t i = 0; i < n; ++i) {
        switch (pattern) {
        case Pattern::Random:
            p[i] = randomIn(rng, lo, hi);
            break;
        case Pattern::Min:
            p[i] = lo;
            break;
        case Pattern::Max:
            p[i] = hi;
            break;
        case Pattern::Alternate:
            p[i] = (i & 1) ? hi : lo;
            break;
        case Pattern::Extremes: {
            uint32_t pick = rng.u32() % 4;
            p[i] = pick == 0 ? lo : pick == 1 ? hi : randomIn(rng, lo, hi);
            break;
        }
        }
    }
}

// A buffer of count elements with guard bands of kGuardBytes on both sides,
// filled with a fixed pattern. The data starts misalign bytes past a 64-byte
// boundary (a multiple of alignof(T)). Two buffers of one size compare equal
// only when their data and their guard bands agree.
template <typename T> class Guarded {
  public:
    static constexpr std::size_t kGuardBytes = 64;
    static_assert(std::is_trivially_copyable_v<T>);

    explicit Guarded(std::size_t count, std::size_t misalign = 0)
        : count_(count), total_(2 * kGuardBytes + misalign + count * sizeof(T)),
          storage_(new unsigned char[total_ + kAlign]) {
        assert(misalign % alignof(T) == 0);
        auto base = reinterpret_cast<uintptr_t>(storage_.get());
        begin_ = storage_.get() + ((kAlign - base % kAlign) % kAlign);
        data_ = begin_ + kGuardBytes + misalign;
        for (std::size_t i = 0; i < total_; ++i) {
            bool inData = begin_ + i >= data_ && begin_ + i < data_ + count * sizeof(T);
            begin_[i] = inData ? 0 : guardByte(i);
        }
    }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    T* data() { return reinterpret_cast<T*>(data_); }
    const T* data() const { return reinterpret_cast<const T*>(data_); }
    std::size_t size() const { return count_; }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }

    // Copies data and guard bands of a buffer of the same size and layout.
    void copyFrom(const Guarded& other) { std::memcpy(begin_, other.begin_, total_); }

    bool guardsIntact() const {
        for (std::size_t i = 0; i < total_; ++i) {
            bool inData = begin_ + i >= data_ && begin_ + i < data_ + count_ * sizeof(T);
            if (!inData && begin_[i] != guardByte(i)) {
                return false;
            }
        }
        return true;
    }

    // Byte offset from the start of the data of the first byte that differs
    // (negative in the front guard), or kNoDifference.
    static constexpr std::ptrdiff_t kNoDifference = std::numeric_limits<std::ptrdiff_t>::max();
    std::ptrdiff_t firstDifference(const Guarded& other) const {
        if (other.total_ != total_) {
            return -std::ptrdiff_t(kGuardBytes) - 1;
        }
        for (std::size_t i = 0; i < total_; ++i) {
            if (begin_[i] != other.begin_[i]) {
                return std::ptrdiff_t(begin_ + i - data_);
            }
        }
        return kNoDifference;
    }
    std::size_t dataBytes() const { return count_ * sizeof(T); }

  private:
    static constexpr std::size_t kAlign = 64;
    static unsigned char guardByte(std::size_t i) {
        return static_cast<unsigned char>(0xa5 ^ (i * 29));
    }

    std::size_t count_;
    std::size_t total_;
    std::unique_ptr<unsigned char[]> storage_;
    unsigned char* begin_;
    unsigned char* data_;
};

// "WxH" for failure names.
std::string dims(int width, int height);

// What one build's check reports through; names failures <slot>_<size>_<isa>.
class CheckBase {
  public:
    CheckBase(std::string slot, std::string isa, int level, uint64_t seed)
        : slot_(std::move(slot)), isa_(std::move(isa)), level_(level), seed_(seed), rng_(seed) {}

    Rng& rng() { return rng_; }
    const std::string& slot() const { return slot_; }
    const std::string& isa() const { return isa_; }
    // Table slot of the build under test (-1 for a build outside a table).
    int level() const { return level_; }
    int failures() const { return failures_; }
    // The seed c.rng() started from.
    uint64_t seed() const { return seed_; }
    // The failure name for a size label.
    std::string failureName(std::string_view size) const;

    // Records a failure when ok is false; returns ok.
    bool expect(bool ok, std::string_view size, std::string_view detail = {});

    template <typename T>
    bool expectEqual(std::string_view size, const T& expected, const T& actual) {
        if (expected == actual) {
            return true;
        }
        std::ostringstream s;
        s << "reference " << +expected << ", build " << +actual;
        return expect(false, size, s.str());
    }

    // Data and guard bands of both buffers agree, and both guard bands hold
    // their pattern.
    template <typename T>
    bool expectSame(std::string_view size, const Guarded<T>& expected, const Guarded<T>& actual) {
        std::ptrdiff_t at = expected.firstDifference(actual);
        if (at != Guarded<T>::kNoDifference) {
            std::ostringstream s;
            if (at < 0 || std::size_t(at) >= actual.dataBytes()) {
                s << "guard band differs at byte " << at;
            } else {
                std::size_t e = std::size_t(at) / sizeof(T);
                s << "element " << e << ": reference " << +expected[e] << ", build " << +actual[e];
            }
            return expect(false, size, s.str());
        }
        return expect(expected.guardsIntact() && actual.guardsIntact(), size,
                      "guard band overwritten");
    }

  private:
    static constexpr int kMaxReported = 10;
    std::string slot_;
    std::string isa_;
    int level_;
    uint64_t seed_;
    Rng rng_;
    int failures_ = 0;
};

template <typename Fn> class Check : public CheckBase {
  public:
    Check(std::string slot, std::string isa, int level, uint64_t seed, Fn* ref, Fn* build)
        : CheckBase(std::move(slot), std::move(isa), level, seed), ref_(ref), build_(build) {}
    Fn* ref() const { return ref_; }
    Fn* build() const { return build_; }

  private:
    Fn* ref_;
    Fn* build_;
};

// One build of a slot.
template <typename Fn> struct Candidate {
    std::string isa; // name in failures
    Isa needs;       // skipped when the processor lacks it
    int level;       // table slot, or -1
    Fn* fn;
};

// Name and instruction set of each table slot.
struct SlotIsa {
    const char* name;
    Isa needs;
};
// Kernel tables: slot 1 is the SSE2 build, slot 3 the build for processors
// without SSE2, which uses MMX and the SSE integer instructions. The slots
// never selected may hold anything up to SSE2.
inline constexpr std::array<SlotIsa, kKernTableWords> kKernSlotIsas = {{{"lib", Isa::Sse2},
                                                                        {"sse2", Isa::Sse2},
                                                                        {"l2", Isa::Sse2},
                                                                        {"mmx", Isa::Sse},
                                                                        {"l4", Isa::Sse2},
                                                                        {"w5", Isa::Sse2},
                                                                        {"w6", Isa::Sse2},
                                                                        {"w7", Isa::Sse2}}};
inline constexpr std::array<SlotIsa, kPrimTableSlots> kPrimSlotIsas = {{{"none", Isa::None},
                                                                        {"generic", Isa::None},
                                                                        {"sse", Isa::Sse},
                                                                        {"sse2", Isa::Sse2},
                                                                        {"sse3", Isa::Sse3},
                                                                        {"w5", Isa::Sse3}}};

// What a run of one slot did.
struct RunSummary {
    std::vector<std::string> tested;  // isa names run against the reference
    std::vector<std::string> skipped; // isa names the processor lacks
    int failures = 0;
};

// Runs every eligible build of a slot against the reference (the registered
// test cases call this; the harness's own tests call it directly).
template <typename Fn>
RunSummary runSlot(const std::string& name, Fn* reference, const std::vector<Candidate<Fn>>& builds,
                   const std::function<void(Check<Fn>&)>& check, uint64_t run = runSeed()) {
    RunSummary summary;
    uint64_t seed = slotSeed(run, name);
    std::vector<Fn*> done{reference};
    Fn* previous = nullptr;
    for (const Candidate<Fn>& b : builds) {
        Fn* fn = b.fn;
        bool sameAsPrevious = fn == previous;
        previous = fn;
        if (fn == nullptr || sameAsPrevious) {
            continue;
        }
        bool seen = false;
        for (Fn* d : done) {
            seen = seen || d == fn;
        }
        if (seen) {
            continue;
        }
        done.push_back(fn);
        if (!processorHas(b.needs)) {
            summary.skipped.push_back(b.isa);
            continue;
        }
        Check<Fn> c(name, b.isa, b.level, seed, reference, fn);
        check(c);
        summary.tested.push_back(b.isa);
        summary.failures += c.failures();
    }
    return summary;
}

template <typename Fn, std::size_t N>
std::vector<Candidate<Fn>> tableBuilds(Fn* const (&slots)[N], const std::array<SlotIsa, N>& isas) {
    std::vector<Candidate<Fn>> out;
    for (std::size_t i = 0; i < N; ++i) {
        out.push_back({isas[i].name, isas[i].needs, int(i), slots[i]});
    }
    return out;
}

// Adds a slot to the registry and registers its test case KernHarness.<name>.
// A name registered twice stops the program (and so the build's test
// discovery).
void registerSlot(const std::string& name, std::function<RunSummary()> run);
// Names of every registered slot, in registration order.
std::vector<std::string> registeredSlots();

// Every registered table is also checked for its contract: kernel slots 0..4
// and library slots 1..4 hold a build, library slots 0 and 5 are empty.
void reportTableFault(const std::string& name, bool fault, int slot, const char* what);

template <typename Fn>
void expectKernSlotsFilled(const std::string& name, Fn* const (&slots)[kKernTableWords]) {
    for (int i = 0; i < kKernLevels; ++i) {
        reportTableFault(name, slots[i] == nullptr, i, "is empty");
    }
}
template <typename Fn>
void expectPrimSlotsFilled(const std::string& name, Fn* const (&slots)[kPrimTableSlots]) {
    for (int i = 0; i < kPrimTableSlots; ++i) {
        bool used = i >= PRIM_LEVEL_GENERIC && i <= PRIM_LEVEL_SSE3;
        reportTableFault(name, used ? slots[i] == nullptr : slots[i] != nullptr, i,
                         used ? "is empty" : "is not empty");
    }
}

// Builds outside a table, or a table read some other way.
template <typename Fn> class Slot {
  public:
    Slot(std::string name, Fn* reference, std::vector<Candidate<Fn>> builds,
         std::function<void(Check<Fn>&)> check) {
        registerSlot(name, [name, reference, builds = std::move(builds), check = std::move(check)] {
            return runSlot(name, reference, builds, check);
        });
    }
};

// Every word of a kernel table. The table is read when the test runs, not at
// registration, so the order of static initialisation does not matter.
template <typename Fn> class KernSlot {
  public:
    KernSlot(std::string name, const KernDispatchTable<Fn>& table, Fn* reference,
             std::function<void(Check<Fn>&)> check,
             const std::array<SlotIsa, kKernTableWords>& isas = kKernSlotIsas) {
        const KernDispatchTable<Fn>* t = &table;
        registerSlot(name, [name, t, reference, check = std::move(check), isas] {
            expectKernSlotsFilled(name, t->slot);
            return runSlot(name, reference, tableBuilds(t->slot, isas), check);
        });
    }
};

// Slots 1..4 of a library table (slots 0 and 5 are empty by contract).
template <typename Fn> class PrimSlot {
  public:
    PrimSlot(std::string name, const PrimDispatchTable<Fn>& table, Fn* reference,
             std::function<void(Check<Fn>&)> check,
             const std::array<SlotIsa, kPrimTableSlots>& isas = kPrimSlotIsas) {
        const PrimDispatchTable<Fn>* t = &table;
        registerSlot(name, [name, t, reference, check = std::move(check), isas] {
            expectPrimSlotsFilled(name, t->slot);
            Fn* ref = reference ? reference : t->slot[PRIM_LEVEL_GENERIC];
            return runSlot(name, ref, tableBuilds(t->slot, isas), check);
        });
    }
    PrimSlot(std::string name, const PrimDispatchTable<Fn>& table,
             std::function<void(Check<Fn>&)> check)
        : PrimSlot(std::move(name), table, nullptr, std::move(check)) {}
};

} // namespace harness
