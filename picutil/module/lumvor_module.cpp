// The Lumvor module's four exported server entries.
#include "picutil/pictureutl.h"

namespace {

platform::ComModule gModule;

const platform::ClassEntry kClasses[] = {
    platform::classEntry<lumvor::PICTUREUTL>(CLSID_PICTUREUTL, lumvor::PictureUtlRegistryScript()),
};

} // namespace

extern "C" {

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    return gModule.getClassObject(kClasses, clsid, riid, out);
}

// The module may go once no object, factory or server lock holds it and no call is inside.
HRESULT DllCanUnloadNow() {
    return lumvor::LumvorModuleState().canUnload() && gModule.canUnloadNow() == S_OK ? S_OK
                                                                                     : S_FALSE;
}

HRESULT DllRegisterServer() {
    return gModule.registerServer(kClasses);
}

HRESULT DllUnregisterServer() {
    return gModule.unregisterServer(kClasses);
}
}
