// The fake-file hooks: the import patch, the process-wide table of fake files and the six
// replacements of the toolbox's file imports.
#include "qtreader/fake_file_hooks.h"

#include "platform/movietoolbox/glue/qt_glue.h"
#include "platform/win/win_paths.h"

#include <array>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kImportedDll[] = "KERNEL32.DLL";
// What follows the private folder in every fake name.
constexpr char kFakeFileTag[] = "$$FILEFILTER$$";
// Names this long or longer are never fake: the toolbox keeps file names below this size.
constexpr size_t kMaxFakeNameBytes = 1024;
// The longest decimal text of a signed 64-bit id.
constexpr size_t kMaxIdDigits = 20;
constexpr uint32_t kFakeHandleCapacity = 200;

constexpr std::array<const char*, kImportSlotCount> kHookedImports = {
    "CreateFileA", "WriteFile", "ReadFile", "SetFilePointer", "SetEndOfFile", "CloseHandle"};

// Guards everything in FakeFileState and the position, size and write count of every sink.
// Released before a hook calls a sink's Write or a saved function.
std::mutex fakeFileLock;

struct FakeFileState {
    std::string fakeFilePrefix; // empty while no private folder exists
    std::string privateFolder;
    std::array<HANDLE, kFakeHandleCapacity> fakeHandleTable{};
    uint32_t fakeHandleCount = 0;
    uint32_t sinkCount = 0;
    std::vector<const SoundExportSink*> liveSinks;
    // The tables the hooks were installed in and the slots actually swapped there.
    ImportPatch installed;
    std::array<bool, kImportSlotCount> swapped{};
    // Signalled when a sink's last write in progress ends.
    std::condition_variable writeEnded;
};

FakeFileState*& statePointer() {
    static FakeFileState* s = new FakeFileState;
    return s;
}

FakeFileState& state() {
    return *statePointer();
}

// Frees the state when the module is unloaded or the process ends. Made at load, before any
// other static object of this module uses the state, so it goes after them all; while a sink
// still lives (one owned by another module's static object) the state stays for it.
struct StateReaper {
    ~StateReaper() {
        std::lock_guard lock(fakeFileLock);
        FakeFileState*& s = statePointer();
        if (s->sinkCount == 0) {
            delete s;
            s = nullptr;
        }
    }
} const stateReaper;

// What the toolbox's slots held before the patch; read without the lock by the hooks. Until
// a patch is installed they are the functions the toolbox's table is filled with at load.
std::array<std::atomic<void*>, kImportSlotCount> savedImports = {
    reinterpret_cast<void*>(&::CreateFileA),  reinterpret_cast<void*>(&::WriteFile),
    reinterpret_cast<void*>(&::ReadFile),     reinterpret_cast<void*>(&::SetFilePointer),
    reinterpret_cast<void*>(&::SetEndOfFile), reinterpret_cast<void*>(&::CloseHandle)};

template <class Fn> Fn* saved(ImportSlot slot) {
    return reinterpret_cast<Fn*>(savedImports[slot].load(std::memory_order_acquire));
}

int64_t objectId(const SoundExportSink* sink) {
    return int64_t(reinterpret_cast<intptr_t>(sink));
}

// The protection of the mapping holding address, from /proc/self/maps.
bool pageProtection(uintptr_t address, int* prot) {
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return false;
    bool found = false;
    char* line = nullptr;
    size_t capacity = 0;
    while (!found && getline(&line, &capacity, maps) > 0) {
        unsigned long begin = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line, "%lx-%lx %4s", &begin, &end, perms) != 3)
            continue;
        if (address < begin || address >= end)
            continue;
        *prot = (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) |
                (perms[2] == 'x' ? PROT_EXEC : 0);
        found = true;
    }
    std::free(line);
    std::fclose(maps);
    return found;
}

// The canonical form of a folder path (see GetShortPathNameA), however long.
std::string shortFolder(const std::string& folder) {
    std::string out(folder.size() + 1, '\0');
    DWORD n = GetShortPathNameA(folder.c_str(), out.data(), DWORD(out.size()));
    if (n >= out.size()) {
        out.assign(n, '\0');
        n = GetShortPathNameA(folder.c_str(), out.data(), DWORD(out.size()));
        if (n >= out.size())
            return folder;
    }
    out.resize(n);
    return out;
}

std::string tempFolder() {
    std::string path(GetTempPathA(0, nullptr), '\0');
    const DWORD n = path.empty() ? 0 : GetTempPathA(DWORD(path.size()), path.data());
    path.resize(n < path.size() ? n : 0);
    if (path.empty())
        path = "/";
    if (path.back() != '/')
        path += '/';
    return shortFolder(path);
}

// Makes the private folder and the prefix of fake names in it. Caller holds the lock. Leaves
// both empty when the folder cannot be made or its names would be too long to be fake.
void makePrivateFolder(FakeFileState& s) {
    std::string folder = tempFolder() + "qelbrin-XXXXXX";
    if (!mkdtemp(folder.data()))
        return;
    char* real = realpath(folder.c_str(), nullptr);
    std::string prefix = real ? std::string(real) + "/" + kFakeFileTag : std::string();
    std::free(real);
    if (prefix.empty() || prefix.size() + kMaxIdDigits >= kMaxFakeNameBytes) {
        rmdir(folder.c_str());
        return;
    }
    s.privateFolder = folder;
    s.fakeFilePrefix = prefix;
}

void removePrivateFolder(FakeFileState& s) {
    if (!s.privateFolder.empty()) {
        // Our own folder: only a real file an export made when no fake handle was free can
        // be left in it.
        std::error_code ignored;
        std::filesystem::remove_all(s.privateFolder, ignored);
    }
    s.privateFolder.clear();
    s.fakeFilePrefix.clear();
}

void installHooks(FakeFileState& s, const ImportPatch& patch) {
    void* const hooks[kImportSlotCount] = {
        reinterpret_cast<void*>(&HookCreateFileA),  reinterpret_cast<void*>(&HookWriteFile),
        reinterpret_cast<void*>(&HookReadFile),     reinterpret_cast<void*>(&HookSetFilePointer),
        reinterpret_cast<void*>(&HookSetEndOfFile), reinterpret_cast<void*>(&HookCloseHandle)};
    s.installed = patch;
    for (int i = 0; i < kImportSlotCount; ++i) {
        void* old = nullptr;
        s.swapped[i] = s.installed.Swap(kHookedImports[i], hooks[i], &old);
        if (s.swapped[i])
            savedImports[i].store(old, std::memory_order_release);
    }
}

// current: the toolbox's tables as located now, so that tables of a module that has gone
// since the install are never written.
void removeHooks(FakeFileState& s, const ImportPatch& current) {
    const bool sameTables = current.AddressTable() == s.installed.AddressTable();
    for (int i = 0; i < kImportSlotCount; ++i) {
        if (s.swapped[i] && sameTables)
            s.installed.Restore(kHookedImports[i], savedImports[i].load(std::memory_order_relaxed));
        s.swapped[i] = false;
    }
    s.installed = ImportPatch();
}

int findFake(const FakeFileState& s, HANDLE handle) {
    for (uint32_t i = 0; i < s.fakeHandleCount; ++i) {
        if (s.fakeHandleTable[i] == handle)
            return int(i);
    }
    return -1;
}

// The number after a fake name's prefix: leading blanks, an optional sign, then decimal
// digits up to the first other character. False without digits or past 64 bits.
bool parseId(const char* text, int64_t* id) {
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    const bool negative = *text == '-';
    if (*text == '+' || *text == '-')
        ++text;
    if (!std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    // Accumulated negatively, so that INT64_MIN parses too.
    int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        const int digit = *text - '0';
        if (value < (INT64_MIN + digit) / 10)
            return false;
        value = value * 10 - digit;
    }
    if (!negative && value == INT64_MIN)
        return false;
    *id = negative ? value : -value;
    return true;
}

} // namespace

// The hooks' access to a sink's file state.
struct FakeFileAccess {
    static uint32_t& position(SoundExportSink* s) { return s->position_; }
    static uint32_t& size(SoundExportSink* s) { return s->size_; }
    static uint32_t& writes(SoundExportSink* s) { return s->writesInProgress_; }

    // The sink behind a handle when it is an open fake handle. Caller holds the lock.
    static SoundExportSink* sinkOf(const FakeFileState& s, HANDLE handle) {
        return findFake(s, handle) >= 0 ? static_cast<SoundExportSink*>(handle) : nullptr;
    }
};

// ---- ImportPatch ----

void ImportPatch::Locate(const char* module, const char* dll) {
    *this = ImportPatch();
    if (!module || !dll)
        return;
    void* handle = dlopen(module, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return;
    const auto* desc =
        static_cast<const ToolboxImportDescriptor*>(dlsym(handle, kImportDescriptorSymbol));
    dlclose(handle); // the module stays loaded by whoever loaded it
    if (!desc || desc->magic != kImportDescriptorMagic ||
        desc->size != sizeof(ToolboxImportDescriptor) || !desc->dllName ||
        strcasecmp(desc->dllName, dll) != 0 || !desc->names || !desc->addressTable)
        return;
    base_ = desc;
    addressTable_ = desc->addressTable;
    nameTable_ = desc->names;
}

bool ImportPatch::Swap(const char* function, void* newPointer, void** oldPointer) {
    if (!addressTable_ || !nameTable_ || !function)
        return false;
    for (size_t i = 0; nameTable_[i]; ++i) {
        if (std::strcmp(nameTable_[i], function) != 0)
            continue;
        void** slot = &addressTable_[i];
        const auto pageSize = uintptr_t(sysconf(_SC_PAGESIZE));
        void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(slot) & ~(pageSize - 1));
        int prot = 0;
        if (!pageProtection(reinterpret_cast<uintptr_t>(slot), &prot) ||
            mprotect(page, pageSize, PROT_READ | PROT_WRITE) != 0)
            return false;
        void* old = std::atomic_ref<void*>(*slot).exchange(newPointer, std::memory_order_acq_rel);
        mprotect(page, pageSize, prot);
        if (oldPointer)
            *oldPointer = old;
        return true;
    }
    return false;
}

bool ImportPatch::Restore(const char* function, void* saved) {
    void* ignored = nullptr;
    return Swap(function, saved, &ignored);
}

// ---- SoundExportSink ----

SoundExportSink::SoundExportSink() {
    patch_.Locate(kToolboxFileName, kImportedDll);
    std::lock_guard lock(fakeFileLock);
    FakeFileState& s = state();
    if (s.sinkCount++ == 0) {
        makePrivateFolder(s);
        installHooks(s, patch_);
    }
    s.liveSinks.push_back(this);
}

SoundExportSink::~SoundExportSink() {
    ImportPatch current;
    current.Locate(kToolboxFileName, kImportedDll);
    std::unique_lock lock(fakeFileLock);
    FakeFileState& s = state();
    std::erase(s.liveSinks, this);
    // No handle may reach this sink once it is gone.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < s.fakeHandleCount; ++i) {
        if (s.fakeHandleTable[i] != static_cast<HANDLE>(this))
            s.fakeHandleTable[kept++] = s.fakeHandleTable[i];
    }
    s.fakeHandleCount = kept;
    s.writeEnded.wait(lock, [&] { return writesInProgress_ == 0; });
    if (--s.sinkCount == 0) {
        removeHooks(s, current);
        removePrivateFolder(s);
    }
}

bool SoundExportSink::Write(uint32_t, const void*, uint32_t) {
    return true;
}

std::string FakeFileName(const SoundExportSink& sink) {
    std::lock_guard lock(fakeFileLock);
    const FakeFileState& s = state();
    return s.fakeFilePrefix.empty() ? std::string()
                                    : s.fakeFilePrefix + std::to_string(objectId(&sink));
}

int FindFakeHandle(HANDLE handle) {
    std::lock_guard lock(fakeFileLock);
    return findFake(state(), handle);
}

uint32_t FakeHandleCount() {
    std::lock_guard lock(fakeFileLock);
    return state().fakeHandleCount;
}

// ---- the hooks ----

namespace {

// The handle of a new fake file when name is the fake name of a live sink and a table entry
// is free; null otherwise.
HANDLE openFake(LPCSTR name) {
    if (!name)
        return nullptr;
    const size_t length = strnlen(name, kMaxFakeNameBytes);
    if (length >= kMaxFakeNameBytes)
        return nullptr;
    const std::string path(name, length);
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return nullptr;
    const std::string full = shortFolder(path.substr(0, slash + 1)) + path.substr(slash + 1);

    std::lock_guard lock(fakeFileLock);
    FakeFileState& s = state();
    const std::string& prefix = s.fakeFilePrefix;
    if (prefix.empty() || full.size() < prefix.size() ||
        strncasecmp(full.c_str(), prefix.c_str(), prefix.size()) != 0 ||
        s.fakeHandleCount >= kFakeHandleCapacity)
        return nullptr;
    int64_t id = 0;
    if (!parseId(full.c_str() + prefix.size(), &id))
        return nullptr;
    for (const SoundExportSink* sink : s.liveSinks) {
        if (objectId(sink) == id) {
            HANDLE handle = const_cast<SoundExportSink*>(sink);
            s.fakeHandleTable[s.fakeHandleCount++] = handle;
            return handle;
        }
    }
    return nullptr;
}

} // namespace

HANDLE HookCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                       DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    if (HANDLE fake = openFake(name))
        return fake;
    return saved<CreateFileAFn>(kImportCreateFileA)(name, access, share, security, disposition,
                                                    flagsAndAttributes, templateFile);
}

BOOL HookWriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD written,
                   LPOVERLAPPED overlapped) {
    std::unique_lock lock(fakeFileLock);
    FakeFileState& s = state();
    SoundExportSink* sink = FakeFileAccess::sinkOf(s, file);
    if (!sink) {
        lock.unlock();
        return saved<WriteFileFn>(kImportWriteFile)(file, buffer, count, written, overlapped);
    }
    if (overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint32_t position = FakeFileAccess::position(sink);
    ++FakeFileAccess::writes(sink); // holds off the sink's destruction
    lock.unlock();
    const bool accepted = sink->Write(position, buffer, count);
    lock.lock();
    if (--FakeFileAccess::writes(sink) == 0)
        s.writeEnded.notify_all();
    if (!accepted)
        return FALSE;
    if (written)
        *written = count;
    uint32_t& now = FakeFileAccess::position(sink);
    now = position + count;
    uint32_t& size = FakeFileAccess::size(sink);
    if (now > size)
        size = now;
    return TRUE;
}

BOOL HookReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED overlapped) {
    std::unique_lock lock(fakeFileLock);
    SoundExportSink* sink = FakeFileAccess::sinkOf(state(), file);
    if (!sink) {
        lock.unlock();
        return saved<ReadFileFn>(kImportReadFile)(file, buffer, count, read, overlapped);
    }
    if (overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (FakeFileAccess::position(sink) != 0)
        return FALSE;
    if (read)
        *read = 0;
    return TRUE;
}

DWORD HookSetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    std::unique_lock lock(fakeFileLock);
    SoundExportSink* sink = FakeFileAccess::sinkOf(state(), file);
    if (!sink) {
        lock.unlock();
        return saved<SetFilePointerFn>(kImportSetFilePointer)(file, distance, distanceHigh, method);
    }
    if (distanceHigh && *distanceHigh != 0) {
        SetLastError(ERROR_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    uint32_t& position = FakeFileAccess::position(sink);
    const uint32_t before = position;
    switch (method) {
    case FILE_BEGIN:
        position = uint32_t(distance);
        break;
    case FILE_CURRENT:
        position = before + uint32_t(distance);
        break;
    case FILE_END:
        position = FakeFileAccess::size(sink) + uint32_t(distance);
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh)
        *distanceHigh = 0;
    if (int32_t(position) < 0) {
        position = before;
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    return position;
}

BOOL HookSetEndOfFile(HANDLE file) {
    std::unique_lock lock(fakeFileLock);
    SoundExportSink* sink = FakeFileAccess::sinkOf(state(), file);
    if (!sink) {
        lock.unlock();
        return saved<SetEndOfFileFn>(kImportSetEndOfFile)(file);
    }
    FakeFileAccess::size(sink) = FakeFileAccess::position(sink);
    return TRUE;
}

BOOL HookCloseHandle(HANDLE object) {
    std::unique_lock lock(fakeFileLock);
    FakeFileState& s = state();
    const int index = findFake(s, object);
    if (index < 0) {
        lock.unlock();
        return saved<CloseHandleFn>(kImportCloseHandle)(object);
    }
    for (uint32_t i = uint32_t(index) + 1; i < s.fakeHandleCount; ++i)
        s.fakeHandleTable[i - 1] = s.fakeHandleTable[i];
    --s.fakeHandleCount;
    return TRUE;
}
