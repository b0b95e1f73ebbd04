// Process-local class objects: a class factory registered here serves CoCreateInstance for
// its CLSID in this process, ahead of the registry. Tests use it to put stand-in objects
// behind the real class identifiers without touching any registry file.
#pragma once

#include "platform/com/com_interfaces.h"

extern "C" {
// Registers factory (which must answer IClassFactory) for clsid; later registrations of the
// same CLSID take precedence until revoked. The table holds a reference until revoked.
//   S_OK          *cookie names the registration
//   E_POINTER     factory or cookie is null
//   E_INVALIDARG  context lacks CLSCTX_INPROC_SERVER
//   E_NOINTERFACE factory has no IClassFactory
// flags is accepted for the usual signature and ignored: every registration serves any
// number of creations.
ZOLVANE_COM_API HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context,
                                              DWORD flags, DWORD* cookie);
// Drops a registration and its reference; E_INVALIDARG for an unknown cookie.
ZOLVANE_COM_API HRESULT CoRevokeClassObject(DWORD cookie);
}

namespace platform {

// The factory registered for clsid, with a reference the caller releases; null when none.
IClassFactory* processClassObject(REFCLSID clsid);

} // namespace platform
