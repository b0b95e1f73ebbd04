// The table of process-local class objects.
#include "platform/com/class_registration.h"

#include <mutex>
#include <vector>

#include "platform/com/com_runtime.h"

namespace platform {
namespace {

// Keeps the process's registered class factories in one mutex-guarded table, each entry owning a
// reference to its factory. CoRegisterClassObject adds an entry and hands out its cookie,
// processClassObject looks entries up by CLSID, and CoRevokeClassObject removes one by cookie and
// drops the reference.
struct Registration {
    DWORD cookie;
    CLSID clsid;
    IClassFactory* factory;
};

std::mutex& tableMutex() {
    // Never deleted, so calls made while static objects are being destroyed still find a live
    // mutex; the table is held the same way.
    static auto* m = new std::mutex;
    return *m;
}
std::vector<Registration>& table() {
    static auto* t = new std::vector<Registration>;
    return *t;
}
DWORD nextCookie = 1; // under tableMutex

} // namespace

IClassFactory* processClassObject(REFCLSID clsid) {
    std::lock_guard lock(tableMutex());
    auto& t = table();
    // Searched from the newest entry back, so a later registration of the same CLSID wins.
    for (auto it = t.rbegin(); it != t.rend(); ++it)
        if (it->clsid == clsid) {
            // Taken under the lock, so a concurrent revoke cannot release the table's reference
            // first.
            it->factory->AddRef();
            return it->factory;
        }
    return nullptr;
}

} // namespace platform

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD,
                              DWORD* cookie) {
    if (!factory || !cookie)
        return E_POINTER;
    *cookie = 0;
    if (!(context & CLSCTX_INPROC_SERVER))
        return E_INVALIDARG;
    void* f = nullptr;
    // The reference gained here passes to the table entry, and CoRevokeClassObject releases it.
    HRESULT hr = factory->QueryInterface(IID_IClassFactory, &f);
    if (FAILED(hr) || !f)
        return E_NOINTERFACE;
    std::lock_guard lock(platform::tableMutex());
    *cookie = platform::nextCookie++;
    platform::table().push_back({*cookie, clsid, static_cast<IClassFactory*>(f)});
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
    IClassFactory* factory = nullptr;
    {
        std::lock_guard lock(platform::tableMutex());
        auto& t = platform::table();
        for (auto it = t.begin(); it != t.end(); ++it)
            if (it->cookie == cookie) {
                factory = it->factory;
                t.erase(it);
                break;
            }
    }
    if (!factory)
        return E_INVALIDARG;
    factory->Release(); // outside the lock: the factory's teardown may call back in
    return S_OK;
}
