// The client glue's loading and counting, each case in a process of its own (the glue's state
// is process-wide), and the toolbox's read-only import table.
#include "platform/movietoolbox/glue/qt_glue.h"
#include "platform/win/win_files.h"
#include "tests/qtreader/toolbox_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// An unset variable becomes an empty path here, because building a std::string from a null pointer
// is undefined.
std::string toolboxPath() {
    const char* p = std::getenv(kToolboxPathVariable);
    return p ? p : "";
}

// RTLD_NOLOAD makes dlopen succeed only for a module that is already in the process. A hit still
// adds a reference, so it is given back at once; kept, it would hold the module in memory and the
// checks for unloading would fail.
bool loaded(const std::string& path) {
    void* m = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (m)
        dlclose(m);
    return m != nullptr;
}

// Runs body in a freshly started copy of this test; it exits 0 when every check held.
void inFreshProcess(const std::function<void()>& body) {
    // The "threadsafe" style starts the test binary again for the child instead of going on from a
    // fork, so the child does not inherit a toolbox that the parent has loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The body has to end in an exit, since a statement that merely returns counts as not having
    // died. The empty pattern matches whatever is on stderr, so the exit code alone decides.
    EXPECT_EXIT(
        {
            body();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// An EXPECT that fails in the child would be recorded only there and the exit code would still be
// 0. Leaving with 1 carries the failure to the parent, and the condition's text on stderr tells
// which check it was.
#define CHECK_OR_EXIT(cond)                                                                        \
    if (!(cond)) {                                                                                 \
        std::fprintf(stderr, "failed: %s\n", #cond);                                               \
        std::exit(1);                                                                              \
    }

TEST(ToolboxGlue, CountsInitialisationsAndUnloadsAtTheLastTermination) {
    inFreshProcess([] {
        const std::string path = toolboxPath();
        CHECK_OR_EXIT(!loaded(path));
        CHECK_OR_EXIT(EnterMovies() == kToolboxNotLoadedErr);
        CHECK_OR_EXIT(InitializeQTML(0) == noErr);
        // The second call only raises the count to 2. The first TerminateQTML brings it to 1 and
        // the module stays; the second brings it to 0 and the module goes.
        CHECK_OR_EXIT(InitializeQTML(0) == noErr);
        CHECK_OR_EXIT(loaded(path));
        TerminateQTML();
        CHECK_OR_EXIT(loaded(path));
        CHECK_OR_EXIT(EnterMovies() == noErr);
        TerminateQTML();
        CHECK_OR_EXIT(!loaded(path));
        CHECK_OR_EXIT(EnterMovies() == kToolboxNotLoadedErr);
        TerminateQTML(); // one too many does nothing
    });
}

TEST(ToolboxGlue, MissingModuleGivesNotLoaded) {
    inFreshProcess([] {
        // The 1 replaces the path that the test support put into the environment at start-up. The
        // change lives and dies with the child process.
        setenv(kToolboxPathVariable, "/nonexistent", 1);
        // The literal pins the number callers receive, so a changed constant shows up here.
        CHECK_OR_EXIT(InitializeQTML(0) == -2093);
        CHECK_OR_EXIT(EnterMovies() == -2093);
    });
}

TEST(ToolboxGlue, ModuleWithoutAnEntryGivesEntryMissingAndIsUnloaded) {
    inFreshProcess([] {
        const char* noEntry = std::getenv("QTREADER_NOENTRY_TOOLBOX");
        CHECK_OR_EXIT(noEntry != nullptr);
        setenv(kToolboxPathVariable, noEntry, 1);
        CHECK_OR_EXIT(InitializeQTML(0) == -2092);
        // Here the module does open and only the lookup of its entries fails, so the glue has to
        // close it again itself.
        CHECK_OR_EXIT(!loaded(noEntry));
        // Only the failed initialisation reports the missing entry; later calls see a toolbox that
        // is simply not loaded.
        CHECK_OR_EXIT(EnterMovies() == -2093);
        // Nothing stays counted: the real module loads afterwards.
        setenv(kToolboxPathVariable, toolboxPath().c_str(), 1);
    });
}

// The descriptor lies inside the module, and the reference taken here is dropped before returning.
// The pointer therefore holds only while the glue keeps the toolbox loaded, up to the last
// TerminateQTML.
const ToolboxImportDescriptor* importDescriptor() {
    void* m = dlopen(kToolboxFileName, RTLD_NOW | RTLD_NOLOAD);
    if (!m)
        return nullptr;
    auto* d = static_cast<const ToolboxImportDescriptor*>(dlsym(m, kImportDescriptorSymbol));
    dlclose(m);
    return d;
}

// The permissions in /proc/self/maps of the mapping that holds addr, e.g. "r--p".
std::string permissionsOf(const void* addr) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto a = reinterpret_cast<uintptr_t>(addr);
    while (std::getline(maps, line)) {
        unsigned long lo = 0, hi = 0;
        char perms[8] = {};
        // The end of a mapping is exclusive: 1000-2000 holds 0x1fff but not 0x2000, which belongs
        // to whatever follows. The width 7 leaves room for the terminator in perms.
        if (std::sscanf(line.c_str(), "%lx-%lx %7s", &lo, &hi, perms) == 3 && a >= lo && a < hi)
            return perms;
    }
    // An empty result means that no mapping holds the address, which is how the unloading test
    // recognises that the page is gone.
    return "";
}

TEST(ToolboxGlue, ImportTableHoldsTheFileCallsOnAReadOnlyPage) {
    inFreshProcess([] {
        CHECK_OR_EXIT(InitializeQTML(0) == noErr);
        const ToolboxImportDescriptor* d = importDescriptor();
        // Magic and size come first, so that the other fields are read only once both sides agree
        // on the layout.
        CHECK_OR_EXIT(d && d->magic == kImportDescriptorMagic &&
                      d->size == sizeof(ToolboxImportDescriptor));
        CHECK_OR_EXIT(std::string(d->dllName) == "KERNEL32.DLL");
        const char* names[] = {"CreateFileA",    "WriteFile",    "ReadFile",
                               "SetFilePointer", "SetEndOfFile", "CloseHandle"};
        // The order must match names, as slot i is compared with both arrays. Equal addresses show
        // that the toolbox calls the very functions this test links.
        void* calls[] = {
            reinterpret_cast<void*>(&CreateFileA),  reinterpret_cast<void*>(&WriteFile),
            reinterpret_cast<void*>(&ReadFile),     reinterpret_cast<void*>(&SetFilePointer),
            reinterpret_cast<void*>(&SetEndOfFile), reinterpret_cast<void*>(&CloseHandle)};
        for (int i = 0; i < kImportSlotCount; ++i) {
            CHECK_OR_EXIT(std::string(d->names[i]) == names[i]);
            CHECK_OR_EXIT(d->addressTable[i] == calls[i]);
        }
        // Both arrays carry one entry more than kImportSlotCount, a null that ends the list.
        CHECK_OR_EXIT(d->names[kImportSlotCount] == nullptr);
        CHECK_OR_EXIT(d->addressTable[kImportSlotCount] == nullptr);
        const std::string perms = permissionsOf(d->addressTable);
        CHECK_OR_EXIT(perms.size() == 4 && perms[0] == 'r' && perms[1] == '-');
        // Protection works on whole pages, so the table has to begin one: an address of 0x7000
        // leaves 0, while 0x7010 leaves 16 and fails.
        CHECK_OR_EXIT(reinterpret_cast<uintptr_t>(d->addressTable) % 4096 == 0);
    });
}

// Each load maps the import table's page and each unload takes it away again. Under the leak
// checker the child's exit also shows that the loads, with a movie drawn in each, left nothing
// of FFmpeg's or the toolbox's state behind.
TEST(ToolboxGlue, UnloadingTakesTheImportTablePageAway) {
    inFreshProcess([] {
        const std::string movie = qtreadertest::fixture("h264aac.mp4");
        for (int load = 0; load < 3; ++load) {
            CHECK_OR_EXIT(InitializeQTML(0) == noErr && EnterMovies() == noErr);
            const ToolboxImportDescriptor* d = importDescriptor();
            CHECK_OR_EXIT(d != nullptr);
            // The address is copied out now because d itself may not be read after the unload.
            // Later it serves only as a number to look up.
            void** table = d->addressTable;
            CHECK_OR_EXIT(permissionsOf(table) == "r--p");
            {
                // The inner scope disposes of the movie and its offscreen while the toolbox is
                // still loaded; their destructor calls into it.
                qtreadertest::TestMovie m(movie);
                CHECK_OR_EXIT(m.openResult() == noErr);
                CHECK_OR_EXIT(!m.drawRgb(1000).empty());
            }
            ExitMovies();
            TerminateQTML();
            CHECK_OR_EXIT(permissionsOf(table).empty());
        }
    });
}

TEST(ToolboxGlue, WriteToTheImportTableDies) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // If the write succeeds, or there is no descriptor to write to, the child exits with 0, which
    // EXPECT_DEATH does not accept as dying. The volatile access keeps the compiler from dropping
    // a store that nothing reads.
    EXPECT_DEATH(
        {
            InitializeQTML(0);
            const ToolboxImportDescriptor* d = importDescriptor();
            if (d)
                *static_cast<void* volatile*>(&d->addressTable[0]) = nullptr;
            std::fprintf(stderr, "the write went through\n");
            std::exit(0);
        },
        "");
}

} // namespace
