// The harness's registry, seed, processor checks and failure reporting.
#include "tests/kernels/harness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace harness {
namespace {

// Plain global that processorHas reads and IsaCapGuard changes. Sse3 is the highest enumerator, so
// this initial value excludes nothing.
Isa isaCap = Isa::Sse3;

struct Entry {
    std::string name;
    std::function<RunSummary()> run;
};

// A function-local static is built on first use, so slot objects in other files can register
// during static initialisation whatever order the files run in.
std::vector<Entry>& registry() {
    static std::vector<Entry> entries;
    return entries;
}

std::string join(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) {
        out += (out.empty() ? "" : " ") + n;
    }
    return out.empty() ? "none" : out;
}

// Holds an index, not an Entry pointer, because later registrations can make the vector
// reallocate.
class SlotTest : public testing::Test {
  public:
    explicit SlotTest(std::size_t index) : index_(index) {}
    void TestBody() override {
        const Entry& e = registry()[index_];
        // The summary's failure count is not needed here: CheckBase::expect has already reported
        // the failures to gtest.
        RunSummary s = e.run();
        std::printf("[ harness  ] %s: tested %s; skipped %s\n", e.name.c_str(),
                    join(s.tested).c_str(), join(s.skipped).c_str());
    }

  private:
    std::size_t index_;
};

} // namespace

bool processorHas(Isa isa) {
    // Relies on the enumerators' increasing order. With the cap at Sse, a query for Sse2 returns
    // false without asking the processor.
    if (isa > isaCap) {
        return false;
    }
    switch (isa) {
    case Isa::None:
        return true;
    case Isa::Mmx:
        return __builtin_cpu_supports("mmx");
    case Isa::Sse:
        return __builtin_cpu_supports("sse");
    case Isa::Sse2:
        return __builtin_cpu_supports("sse2");
    case Isa::Sse3:
        return __builtin_cpu_supports("sse3");
    }
    return false;
}

// The new cap replaces the old one, even if higher. Nested guards must end in reverse order for
// each to restore the right value.
IsaCapGuard::IsaCapGuard(Isa cap) : saved_(isaCap) {
    isaCap = cap;
}
IsaCapGuard::~IsaCapGuard() {
    isaCap = saved_;
}

uint64_t runSeed() {
    // The static initialiser runs once, so every slot shares one seed and the line is printed
    // once.
    static const uint64_t seed = [] {
        uint64_t s = 0;
        const char* env = std::getenv(kSeedVariable);
        if (env != nullptr && *env != '\0') {
            // Base 0 accepts prefixes: "0x10" gives 16 and "010" gives 8.
            s = std::strtoull(env, nullptr, 0);
        } else {
            std::random_device rd;
            s = (uint64_t(rd()) << 32) ^ rd();
        }
        std::printf("[ harness  ] seed %llu (%s=%llu repeats this run)\n",
                    static_cast<unsigned long long>(s), kSeedVariable,
                    static_cast<unsigned long long>(s));
        return s;
    }();
    return seed;
}

// Depends on the name but not on registration order, so a slot run alone with the same run seed
// gets the same inputs.
uint64_t slotSeed(uint64_t run, std::string_view slot) {
    // FNV-1a of the name, mixed with the run seed through one generator step.
    uint64_t h = 0xcbf29ce484222325ull;
    for (char ch : slot) {
        // The cast keeps the hash the same whether char is signed or not.
        h = (h ^ static_cast<unsigned char>(ch)) * 0x100000001b3ull;
    }
    return Rng(run ^ h).next();
}

const char* patternName(Pattern p) {
    switch (p) {
    case Pattern::Random:
        return "random";
    case Pattern::Min:
        return "min";
    case Pattern::Max:
        return "max";
    case Pattern::Alternate:
        return "alternate";
    case Pattern::Extremes:
        return "extremes";
    }
    return "?";
}

std::string dims(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string CheckBase::failureName(std::string_view size) const {
    return slot_ + "_" + std::string(size) + "_" + isa_;
}

bool CheckBase::expect(bool ok, std::string_view size, std::string_view detail) {
    if (ok) {
        return true;
    }
    ++failures_;
    // Failures 1 to 10 are reported in full, the 11th gives the closing notice, and later ones are
    // only counted.
    if (failures_ <= kMaxReported) {
        ADD_FAILURE() << failureName(size) << ": " << (detail.empty() ? "mismatch" : detail) << " ("
                      << kSeedVariable << "=" << runSeed() << " repeats this run)";
    } else if (failures_ == kMaxReported + 1) {
        ADD_FAILURE() << failureName(size) << ": further failures of this build not shown";
    }
    return false;
}

void registerSlot(const std::string& name, std::function<RunSummary()> run) {
    for (const Entry& e : registry()) {
        if (e.name == name) {
            std::fprintf(stderr, "kernel harness: slot %s registered twice\n", name.c_str());
            std::abort();
        }
    }
    // Taken before the push, so it is the new entry's position.
    std::size_t index = registry().size();
    registry().push_back({name, std::move(run)});
    // The lambda's declared return type makes testing::Test the fixture class, which gtest
    // requires to be the same throughout a suite.
    testing::RegisterTest("KernHarness", registry().back().name.c_str(), nullptr, nullptr, __FILE__,
                          __LINE__, [index]() -> testing::Test* { return new SlotTest(index); });
}

void reportTableFault(const std::string& name, bool fault, int slot, const char* what) {
    // ADD_FAILURE is non-fatal, so the remaining slots are still checked and the builds still run.
    if (fault) {
        ADD_FAILURE() << name << ": table slot " << slot << " " << what;
    }
}

std::vector<std::string> registeredSlots() {
    std::vector<std::string> names;
    for (const Entry& e : registry()) {
        names.push_back(e.name);
    }
    return names;
}

} // namespace harness
