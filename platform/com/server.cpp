// The non-template parts of the server helpers: registration, error reporting, module state.
#include "platform/com/server.h"

#include <dlfcn.h>

#include <filesystem>
#include <new>
#include <utility>

#include "platform/com/bstr.h"
#include "platform/com/registry.h"

namespace platform {

namespace {

// Turns a server module's class table into registry changes, and fills in COM error information
// and the per-thread module state. Registration and unregistration both pass through updateFor,
// which finds the module's path and then runs every class's script inside one updateRegistry call.
// Failures it handles there come back as HRESULTs, most with a description left in the thread's
// error information. The module state is separate from all this: one thread-local pointer that
// callers swap and later put back.
constexpr std::string_view kModuleMarker = "%MODULE%";

std::string expand(const char* text, std::string_view modulePath) {
    std::string out(text);
    // The search resumes after the inserted path, so a path that itself contains the marker cannot
    // loop forever. With "/a.so" put in at 0, the next search starts at 5.
    for (size_t pos = out.find(kModuleMarker); pos != std::string::npos;
         pos = out.find(kModuleMarker, pos + modulePath.size())) {
        out.replace(pos, kModuleMarker.size(), modulePath);
    }
    return out;
}

void setDescription(const std::string& text) {
    ICreateErrorInfo* create = nullptr;
    if (FAILED(CreateErrorInfo(&create)))
        return;
    std::u16string wide = utf16FromUtf8(text);
    create->SetDescription(wide.data());
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        SetErrorInfo(0, info);
        info->Release();
    }
    create->Release();
}

HRESULT updateFor(const ComModule& module, std::span<const ClassEntry> classes, bool add) {
    std::string path = module.modulePath();
    // Checked before the registry is opened, so a module without a path changes nothing, even when
    // unregistering, which does not use the path.
    if (path.empty()) {
        setDescription("cannot find the path of the server module");
        return E_UNEXPECTED;
    }
    try {
        updateRegistry(RegistryStore::defaultPath(), [&](RegistryStore& registry) {
            for (const ClassEntry& entry : classes) {
                if (add)
                    registerScript(registry, entry.script, path);
                else
                    unregisterScript(registry, entry.script);
            }
        });
    } catch (const RegistryError& e) {
        setDescription(e.what());
        return REGDB_E_WRITEREGDB;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

thread_local ModuleState* tModuleState = nullptr;

} // namespace

void registerScript(RegistryStore& registry, std::span<const RegScriptKey> script,
                    std::string_view modulePath) {
    for (const RegScriptKey& key : script) {
        // Removal has to come before createKey, so that values and sub-keys from an earlier
        // registration do not survive.
        if (key.flags & kRegForceRemove)
            registry.removeTree(key.path);
        registry.createKey(key.path);
        if (key.defaultValue)
            registry.setValue(key.path, "", expand(key.defaultValue, modulePath));
        // A named value without data is still written, as an empty string.
        if (key.valueName)
            registry.setValue(key.path, key.valueName,
                              expand(key.valueData ? key.valueData : "", modulePath));
    }
}

void unregisterScript(RegistryStore& registry, std::span<const RegScriptKey> script) {
    // Scripts list parents first, so walking backwards removes sub-keys before the parent is
    // tested for being a leaf.
    for (auto it = script.rbegin(); it != script.rend(); ++it) {
        // Tested first, so a key with both flags (3) stays here, although registerScript still
        // clears it before writing.
        if (it->flags & kRegNoRemove)
            continue;
        if (it->flags & kRegForceRemove)
            registry.removeTree(it->path);
        else
            registry.removeKeyIfLeaf(it->path);
    }
}

std::string modulePathOf(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return {};
    // The loader reports the name the module was opened by, which may be relative.
    std::error_code ec;
    // A relative name is resolved against the current directory at the time of this call.
    std::filesystem::path path = std::filesystem::absolute(info.dli_fname, ec);
    if (ec)
        return {};
    return path.lexically_normal().string();
}

HRESULT ComModule::registerServer(std::span<const ClassEntry> classes) {
    return updateFor(*this, classes, true);
}

HRESULT ComModule::unregisterServer(std::span<const ClassEntry> classes) {
    return updateFor(*this, classes, false);
}

HRESULT reportError(REFCLSID clsid, std::string_view description, REFIID iid, HRESULT hr) {
    ICreateErrorInfo* create = nullptr;
    // Failing to build the error object never replaces the caller's hr.
    if (FAILED(CreateErrorInfo(&create)))
        return hr;
    create->SetGUID(iid);
    LPOLESTR progId = nullptr;
    if (SUCCEEDED(ProgIDFromCLSID(clsid, &progId))) {
        create->SetSource(progId);
        CoTaskMemFree(progId);
    }
    std::u16string text = utf16FromUtf8(description);
    create->SetDescription(text.data());
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
        SetErrorInfo(0, info);
        info->Release();
    }
    create->Release();
    return hr;
}

ModuleState* currentModuleState() noexcept {
    return tModuleState;
}

ModuleState* exchangeModuleState(ModuleState* next) noexcept {
    // Callers must reinstall the returned pointer on the same thread, in reverse order when swaps
    // nest.
    return std::exchange(tModuleState, next);
}

} // namespace platform
