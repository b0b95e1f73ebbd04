// The COM runtime: per-thread initialisation counts and error information, the process-wide
// table of loaded server modules, and object creation through the registry.
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "platform/com/bstr.h"
#include "platform/com/class_registration.h"
#include "platform/com/com_runtime.h"
#include "platform/com/registry.h"

namespace platform {

// Turns a class id into a live object. CoCreateInstance first asks for a class object in the
// process, then looks up the server path in the registry, loads that module or reuses it from a
// shared table, and lets the factory create the instance. Initialisation counts and error
// information belong to each thread, while the module table is shared and guarded by one recursive
// mutex. Failures that an HRESULT cannot explain also leave a text in the thread's error slot, to
// be fetched with GetErrorInfo.
std::string guidToString(const GUID& g) {
    // The text has 38 characters: 32 hex digits, four hyphens and two braces. With the terminator
    // that makes 39, which fits.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), unsigned{g.Data2}, unsigned{g.Data3},
                  unsigned{g.Data4[0]}, unsigned{g.Data4[1]}, unsigned{g.Data4[2]},
                  unsigned{g.Data4[3]}, unsigned{g.Data4[4]}, unsigned{g.Data4[5]},
                  unsigned{g.Data4[6]}, unsigned{g.Data4[7]});
    return text;
}

namespace {

// ---------------------------------------------------------------------------------------------
// The error-information object.

class ErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
  public:
    // IUnknown (shared by both interfaces)
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        // Both bases derive from IUnknown, so IUnknown is answered through the IErrorInfo side
        // each time; COM identity requires the same pointer for every such query.
        if (riid == IID_IUnknown || riid == IID_IErrorInfo)
            *out = static_cast<IErrorInfo*>(this);
        else if (riid == IID_ICreateErrorInfo)
            *out = static_cast<ICreateErrorInfo*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is kept in a local because refs_ is gone once the object has deleted itself.
        ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }

    // IErrorInfo
    HRESULT GetGUID(GUID* guid) override {
        if (!guid)
            return E_POINTER;
        *guid = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* s) override { return copyOut(source_, s); }
    HRESULT GetDescription(BSTR* s) override { return copyOut(description_, s); }
    HRESULT GetHelpFile(BSTR* s) override { return copyOut(helpFile_, s); }
    HRESULT GetHelpContext(DWORD* context) override {
        if (!context)
            return E_POINTER;
        *context = helpContext_;
        return S_OK;
    }

    // ICreateErrorInfo
    HRESULT SetGUID(REFGUID guid) override {
        guid_ = guid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR s) override { return copyIn(s, source_); }
    HRESULT SetDescription(LPOLESTR s) override { return copyIn(s, description_); }
    HRESULT SetHelpFile(LPOLESTR s) override { return copyIn(s, helpFile_); }
    HRESULT SetHelpContext(DWORD context) override {
        helpContext_ = context;
        return S_OK;
    }

  private:
    using Field = std::optional<std::u16string>;

    // A field that was never set gives S_OK with a null string, so a caller must check the pointer
    // as well as the result.
    static HRESULT copyOut(const Field& field, BSTR* out) {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!field)
            return S_OK;
        *out = SysAllocStringLen(field->data(), static_cast<UINT>(field->size()));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    // Copies up to the terminating null, so the caller keeps its buffer. A null pointer unsets the
    // field, which differs from setting it to an empty text.
    static HRESULT copyIn(LPOLESTR s, Field& field) {
        if (s)
            field = std::u16string(s);
        else
            field.reset();
        return S_OK;
    }

    // Starts at 1: whoever creates the object already owns a reference and must release it.
    std::atomic<ULONG> refs_{1};
    GUID guid_{};
    Field source_, description_, helpFile_;
    DWORD helpContext_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Per-thread state.

struct ThreadState {
    int initCount = 0;
    // An owned reference, taken by SetErrorInfo, given away by GetErrorInfo and otherwise released
    // when the thread ends.
    IErrorInfo* error = nullptr;
    ~ThreadState() {
        if (error)
            error->Release();
    }
};
thread_local ThreadState tThread;

// Error information from the runtime itself, for failures whose HRESULT cannot say enough.
void setRuntimeError(const std::string& description) {
    auto* info = new ErrorInfo;
    std::u16string text = utf16FromUtf8(description);
    info->SetDescription(text.data());
    // The slot takes a second reference, so the Release below leaves the thread's slot as the only
    // owner.
    SetErrorInfo(0, info);
    info->Release();
}

// ---------------------------------------------------------------------------------------------
// Loaded server modules, one entry per registered path, kept until CoFreeUnusedLibraries finds
// them unused. Recursive, since a server may create objects of other servers while the table
// is held for its DllGetClassObject.

struct LoadedModule {
    void* handle = nullptr;
    DllGetClassObjectFn* getClassObject = nullptr;
    DllCanUnloadNowFn* canUnloadNow = nullptr;
};

std::recursive_mutex& modulesMutex() {
    static std::recursive_mutex m;
    return m;
}
// A std::map keeps its entries in place when others are added, so a LoadedModule pointer stays
// good while a nested creation loads another server.
std::map<std::string, LoadedModule>& loadedModules() {
    static std::map<std::string, LoadedModule> modules;
    return modules;
}

// Caller holds modulesMutex.
HRESULT moduleFor(const std::string& path, LoadedModule*& module) {
    auto& modules = loadedModules();
    auto it = modules.find(path);
    if (it != modules.end()) {
        module = &it->second;
        return S_OK;
    }
    // RTLD_NOW makes unresolved functions fail here instead of at a later call. RTLD_LOCAL keeps
    // the module's symbols from resolving those of modules loaded later, as servers export the
    // same names.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        setRuntimeError("cannot load server module " + path + ": " + (why ? why : "unknown"));
        return CO_E_DLLNOTFOUND;
    }
    LoadedModule loaded;
    loaded.handle = handle;
    loaded.getClassObject =
        reinterpret_cast<DllGetClassObjectFn*>(::dlsym(handle, "DllGetClassObject"));
    // This export is optional: without it the entry stays null and CoFreeUnusedLibraries keeps the
    // module loaded.
    loaded.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn*>(::dlsym(handle, "DllCanUnloadNow"));
    if (!loaded.getClassObject) {
        ::dlclose(handle);
        setRuntimeError("server module " + path + " does not export DllGetClassObject");
        return CO_E_ERRORINDLL;
    }
    module = &modules.emplace(path, loaded).first->second;
    return S_OK;
}

HRESULT classObjectFor(REFCLSID clsid, IClassFactory** factory) {
    std::string server;
    try {
        // The file is read anew for each lookup, so a server registered while the process runs is
        // found without a restart.
        RegistryStore registry = RegistryStore::load(RegistryStore::defaultPath());
        std::optional<std::string> path =
            registry.value("CLSID\\" + guidToString(clsid) + "\\InprocServer32");
        if (!path || path->empty())
            return REGDB_E_CLASSNOTREG;
        server = std::move(*path);
    } catch (const RegistryError& e) {
        setRuntimeError(e.what());
        return REGDB_E_READREGDB;
    }
    // Held until DllGetClassObject returns, so no other thread can unload the module during the
    // call.
    std::lock_guard lock(modulesMutex());
    LoadedModule* module = nullptr;
    HRESULT hr = moduleFor(server, module);
    if (FAILED(hr))
        return hr;
    return module->getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory));
}

} // namespace
} // namespace platform

using platform::tThread;

extern "C" {

HRESULT CoInitialize(void*) {
    // The old count decides: the first call sees 0 and returns S_OK, the second sees 1 and returns
    // S_FALSE.
    return tThread.initCount++ == 0 ? S_OK : S_FALSE;
}

// Only the count changes; loaded modules and the thread's error information stay.
void CoUninitialize() {
    if (tThread.initCount > 0)
        --tThread.initCount;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (tThread.initCount == 0)
        return CO_E_NOTINITIALIZED;
    // A bit test, so CLSCTX_ALL (0x17) passes because it contains 0x1, while CLSCTX_LOCAL_SERVER
    // (0x4) alone does not.
    if (!(context & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    IClassFactory* factory = nullptr;
    HRESULT hr;
    try {
        factory = platform::processClassObject(clsid);
        hr = factory ? S_OK : platform::classObjectFor(clsid, &factory);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(hr))
        return hr;
    // Covers a server that reports success but hands back no factory.
    if (!factory)
        return E_UNEXPECTED;
    hr = factory->CreateInstance(outer, riid, out);
    // The factory is needed only for this one call; the new object holds its own references.
    factory->Release();
    if (FAILED(hr))
        *out = nullptr;
    return hr;
}

void CoFreeUnusedLibraries() {
    std::lock_guard lock(platform::modulesMutex());
    auto& modules = platform::loadedModules();
    for (auto it = modules.begin(); it != modules.end();) {
        const platform::LoadedModule& m = it->second;
        if (m.canUnloadNow && m.canUnloadNow() == S_OK) {
            ::dlclose(m.handle);
            // erase returns the next entry, so the iterator advances here or in the else branch,
            // but not in both.
            it = modules.erase(it);
        } else {
            ++it;
        }
    }
}

HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info) {
    if (reserved != 0)
        return E_INVALIDARG;
    // The new reference is taken before the old one is dropped; if both are the same object, the
    // other order could destroy it first.
    if (info)
        info->AddRef();
    if (tThread.error)
        tThread.error->Release();
    tThread.error = info;
    return S_OK;
}

HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info) {
    if (!info)
        return E_POINTER;
    *info = nullptr;
    if (reserved != 0)
        return E_INVALIDARG;
    *info = std::exchange(tThread.error, nullptr);
    return *info ? S_OK : S_FALSE;
}

// The object starts with one reference, which passes to the caller.
HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
    if (!info)
        return E_POINTER;
    *info = new (std::nothrow) platform::ErrorInfo;
    return *info ? S_OK : E_OUTOFMEMORY;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
    if (!progId)
        return E_POINTER;
    *progId = nullptr;
    std::optional<std::string> name;
    try {
        platform::RegistryStore registry =
            platform::RegistryStore::load(platform::RegistryStore::defaultPath());
        name = registry.value("CLSID\\" + platform::guidToString(clsid) + "\\ProgID");
    } catch (const platform::RegistryError& e) {
        platform::setRuntimeError(e.what());
        return REGDB_E_READREGDB;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (!name || name->empty())
        return REGDB_E_CLASSNOTREG;
    std::u16string wide = platform::utf16FromUtf8(*name);
    // One extra unit holds the terminator: a ProgID of 5 units needs 6, which the copy below fills
    // including the null.
    auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (!text)
        return E_OUTOFMEMORY;
    std::memcpy(text, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
    *progId = text;
    return S_OK;
}

void* CoTaskMemAlloc(size_t size) {
    return std::malloc(size);
}

// Pairs with CoTaskMemAlloc, which uses malloc; null is accepted because free ignores it.
void CoTaskMemFree(void* p) {
    std::free(p);
}

} // extern "C"
