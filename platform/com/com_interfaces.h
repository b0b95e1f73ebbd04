// The core COM interfaces.
//
// Interfaces are abstract structs with no virtual destructor, so the vtable holds exactly the
// declared operations in declaration order: clients bind by slot, and a derived interface's
// own operations follow its base's (IUnknown slots 0-2, IDispatch 3-6). Each interface names
// its identifier as the static member `iid`, which the server helpers use for their maps.
#pragma once

#include "platform/com/com_base.h"

using BSTR = OLECHAR*;

// Records of late binding that nothing in this system fills: no type library ships, so the
// dispatch operations fail before they would read them.
struct ITypeInfo;
struct DISPPARAMS;
struct VARIANT;
struct EXCEPINFO;

struct IUnknown {
    static constexpr IID iid = platform::makeGuid("{00000000-0000-0000-C000-000000000046}");

    // Slot 0. E_POINTER for a null out; E_NOINTERFACE (and *out null) for an unknown IID.
    virtual HRESULT QueryInterface(REFIID riid, void** out) = 0;
    // Slots 1 and 2: the new count (for diagnostics only).
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

struct IDispatch : IUnknown {
    static constexpr IID iid = platform::makeGuid("{00020400-0000-0000-C000-000000000046}");

    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;                        // slot 3
    virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0; // slot 4
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                  DISPID* ids) = 0; // slot 5
    virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO* exception, UINT* argError) = 0; // slot 6
};

struct IClassFactory : IUnknown {
    static constexpr IID iid = platform::makeGuid("{00000001-0000-0000-C000-000000000046}");

    // outer non-null asks for an aggregated object; riid must then be IUnknown.
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) = 0;
    // Keeps the server module loaded while locked (counted).
    virtual HRESULT LockServer(BOOL lock) = 0;
};

struct ISupportErrorInfo : IUnknown {
    static constexpr IID iid = platform::makeGuid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");

    // S_OK when the object's methods of interface riid set error information, else S_FALSE.
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;
};

// The error-information object. The getters hand out new BSTRs the caller frees (null when
// the field was never set).
struct IErrorInfo : IUnknown {
    static constexpr IID iid = platform::makeGuid("{1CF2B120-547D-101B-8E65-08002B2BD119}");

    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;
};

// Fills an error-information object made by CreateErrorInfo. The setters copy their texts
// (null clears the field).
struct ICreateErrorInfo : IUnknown {
    static constexpr IID iid = platform::makeGuid("{22F03340-547D-101B-8E65-08002B2BD119}");

    virtual HRESULT SetGUID(REFGUID guid) = 0;
    virtual HRESULT SetSource(LPOLESTR source) = 0;
    virtual HRESULT SetDescription(LPOLESTR description) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD helpContext) = 0;
};

inline constexpr const IID& IID_IUnknown = IUnknown::iid;
inline constexpr const IID& IID_IDispatch = IDispatch::iid;
inline constexpr const IID& IID_IClassFactory = IClassFactory::iid;
inline constexpr const IID& IID_ISupportErrorInfo = ISupportErrorInfo::iid;
inline constexpr const IID& IID_IErrorInfo = IErrorInfo::iid;
inline constexpr const IID& IID_ICreateErrorInfo = ICreateErrorInfo::iid;
