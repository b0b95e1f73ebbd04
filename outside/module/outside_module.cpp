// The ZolvaneOutside module's four exported server entries.
#include "outside/media_classes.h"

extern "C" {

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    return outside::outsideModule().getClassObject(outside::outsideClasses(), clsid, riid, out);
}

// The module may go once no object, factory or server lock holds it.
HRESULT DllCanUnloadNow() {
    return outside::outsideModule().canUnloadNow();
}

HRESULT DllRegisterServer() {
    return outside::outsideModule().registerServer(outside::outsideClasses());
}

HRESULT DllUnregisterServer() {
    return outside::outsideModule().unregisterServer(outside::outsideClasses());
}
}
