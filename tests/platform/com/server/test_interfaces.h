// Interfaces and identifiers of the test server module, shared by the module and its tests
// (which reach the module only through the registry and CoCreateInstance).
#pragma once

#include "platform/com/com.h"

// A dual interface: IUnknown slots 0-2, IDispatch 3-6, then these from slot 7.
struct IComTestWidget : IDispatch {
    static constexpr IID iid = platform::makeGuid("{6A1D1F3E-2B7C-4E55-9A0D-3C8E51F0B101}");

    virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0; // slot 7
    virtual HRESULT put_Name(BSTR name) = 0;            // slot 8: stored as UTF-8
    virtual HRESULT get_Name(BSTR* name) = 0;           // slot 9: a new BSTR
    virtual HRESULT Fail() = 0;                         // slot 10: sets error information
    virtual HRESULT GetModuleStateName(BSTR* name) = 0; // slot 11: seen inside the call
};

// A second interface of the same object, for identity checks.
struct IComTestCounter : IUnknown {
    static constexpr IID iid = platform::makeGuid("{6A1D1F3E-2B7C-4E55-9A0D-3C8E51F0B102}");

    virtual HRESULT Increment(LONG* value) = 0; // slot 3
};

// Aggregatable; answers IComTestWidget, IDispatch, IComTestCounter and ISupportErrorInfo.
inline constexpr CLSID CLSID_ComTestWidget =
    platform::makeGuid("{6A1D1F3E-2B7C-4E55-9A0D-3C8E51F0B201}");
// Not aggregatable; answers IComTestCounter only.
inline constexpr CLSID CLSID_ComTestPlain =
    platform::makeGuid("{6A1D1F3E-2B7C-4E55-9A0D-3C8E51F0B202}");

inline constexpr const char* kComTestWidgetProgId = "ComTest.Widget.1";
inline constexpr const char* kComTestWidgetFailure = "The widget failed on purpose";
inline constexpr const char* kComTestModuleStateName = "ComTestServer";
