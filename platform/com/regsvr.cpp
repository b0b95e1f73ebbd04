// Registers or unregisters an in-process server module by calling its DllRegisterServer or
// DllUnregisterServer, writing the registry at $ZOLVANE_REGISTRY (else the user's).
//   regsvr [-u] <module.so>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/com/com.h"

namespace {

// Loads one server module, calls its register or unregister export and turns the outcome into an
// exit status: 0 for success, 1 for a step that failed, 2 for bad arguments. COM is initialised
// around the load and the call, so both the load failure path and the normal end undo it.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int usage() {
    std::fprintf(stderr, "usage: regsvr [-u] <module.so>\n");
    return kExitUsage;
}

std::string errorDescription() {
    IErrorInfo* info = nullptr;
    // The object comes with a reference that must be released here. Fetching it also clears the
    // thread's slot, so a second call would return an empty string.
    if (GetErrorInfo(0, &info) != S_OK)
        return {};
    platform::Bstr text;
    info->GetDescription(text.out());
    info->Release();
    return text.utf8();
}

} // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    const char* module = nullptr;
    for (int i = 1; i < argc; ++i) {
        // A repeated -u fails this test and, because it starts with '-', the next one too, so it
        // ends in the usage message.
        if (std::strcmp(argv[i], "-u") == 0 && !unregister)
            unregister = true;
        else if (argv[i][0] != '-' && !module)
            module = argv[i];
        else
            return usage();
    }
    if (!module)
        return usage();

    // An absolute path, so the module registers the path it can be found by from anywhere.
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(module, ec);
    if (ec) {
        std::fprintf(stderr, "regsvr: %s: %s\n", module, ec.message().c_str());
        return kExitFailed;
    }
    CoInitialize(nullptr);
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "regsvr: cannot load %s: %s\n", path.c_str(), ::dlerror());
        CoUninitialize();
        return kExitFailed;
    }
    const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
    // Both entry points take no arguments and return an HRESULT, so one pointer type serves
    // either.
    auto* entry = reinterpret_cast<DllRegisterServerFn*>(::dlsym(handle, entryName));
    int status = 0;
    if (!entry) {
        std::fprintf(stderr, "regsvr: %s does not export %s\n", path.c_str(), entryName);
        status = kExitFailed;
    } else {
        HRESULT hr = entry();
        if (FAILED(hr)) {
            // Fetched before dlclose, since the error object's code may live in the module.
            std::string why = errorDescription();
            std::fprintf(stderr, "regsvr: %s in %s failed (0x%08X)%s%s\n", entryName, path.c_str(),
                         static_cast<unsigned>(hr), why.empty() ? "" : ": ", why.c_str());
            status = kExitFailed;
        }
    }
    ::dlclose(handle);
    CoUninitialize();
    return status;
}
