// The COM runtime calls: thread initialisation, object creation from in-process servers
// found through the registry, the per-thread error-information object, and task memory.
#pragma once

#include "platform/com/com_interfaces.h"

// Class contexts. Only in-process servers exist; a request that includes one is served by one.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_ALL = 0x17;

// The four entry points an in-process server module exports by name.
using DllGetClassObjectFn = HRESULT(REFCLSID clsid, REFIID riid, void** out);
using DllCanUnloadNowFn = HRESULT();
using DllRegisterServerFn = HRESULT();
using DllUnregisterServerFn = HRESULT();

extern "C" {

// Counted per thread: S_OK for the first call on a thread, S_FALSE for each further one.
// reserved is ignored.
ZOLVANE_COM_API HRESULT CoInitialize(void* reserved);
// Undoes one CoInitialize of this thread; an unmatched call does nothing.
ZOLVANE_COM_API void CoUninitialize();

// Creates an object of class clsid from the in-process server registered for it under
// CLSID\{...}\InprocServer32, loading that module once per process. Results:
//   S_OK                  *out holds the interface riid
//   E_POINTER             out is null
//   CO_E_NOTINITIALIZED   this thread has not called CoInitialize
//   REGDB_E_CLASSNOTREG   no in-process server is registered (or context lacks INPROC_SERVER)
//   REGDB_E_READREGDB     the registry file is corrupt (error information says where)
//   CO_E_DLLNOTFOUND      the registered module cannot be loaded (error information says why)
//   CO_E_ERRORINDLL       the module does not export DllGetClassObject
//   otherwise what the module's DllGetClassObject or its factory's CreateInstance returned
// (CLASS_E_CLASSNOTAVAILABLE, CLASS_E_NOAGGREGATION, E_NOINTERFACE...). *out is null on
// failure.
ZOLVANE_COM_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context,
                                         REFIID riid, void** out);

// Unloads every loaded server module whose DllCanUnloadNow answers S_OK.
ZOLVANE_COM_API void CoFreeUnusedLibraries();

// The calling thread's error-information object. SetErrorInfo takes a reference (null
// clears); GetErrorInfo hands the object over and clears it, S_FALSE with *info null when
// there is none. reserved must be 0.
ZOLVANE_COM_API HRESULT SetErrorInfo(DWORD reserved, IErrorInfo* info);
ZOLVANE_COM_API HRESULT GetErrorInfo(DWORD reserved, IErrorInfo** info);
// A new empty error-information object; QueryInterface gives its IErrorInfo.
ZOLVANE_COM_API HRESULT CreateErrorInfo(ICreateErrorInfo** info);

// The ProgID registered for clsid (CLSID\{...}\ProgID) as a string from CoTaskMemAlloc;
// REGDB_E_CLASSNOTREG when there is none.
ZOLVANE_COM_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);

ZOLVANE_COM_API void* CoTaskMemAlloc(size_t size);
ZOLVANE_COM_API void CoTaskMemFree(void* p);
}
