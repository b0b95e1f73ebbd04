// A small in-process server built with the server helpers, for the runtime's tests.
#include <string>

#include "platform/com/server.h"
#include "tests/platform/com/server/test_interfaces.h"

namespace {

// Both objects are shared by the exports at the end: gModule serves class objects and registration
// from kClasses, gModuleState is what the widget's methods make current, and DllCanUnloadNow asks
// both.
platform::ComModule gModule;
platform::ModuleState gModuleState{kComTestModuleStateName};

// IDispatch is mapped through IComTestWidget, so both identifiers lead to the same pointer.
// IComTestCounter is a separate base with a pointer of its own, yet name_ and count_ belong to the
// one object behind all interfaces.
class ComTestWidget : public platform::SupportErrorInfoFor<IComTestWidget::iid>,
                      public platform::DispatchWithoutTypeLib<IComTestWidget>,
                      public IComTestCounter,
                      public platform::ComObjectRoot {
  public:
    using Interfaces = platform::InterfaceMap<
        platform::Entry<IComTestWidget>, platform::Entry<IDispatch, IComTestWidget>,
        platform::Entry<IComTestCounter>, platform::Entry<ISupportErrorInfo>>;

    HRESULT Add(LONG a, LONG b, LONG* sum) override {
        // Makes gModuleState current on the calling thread until the method returns; the
        // destructor then puts the caller's state back, on the E_POINTER path as well.
        platform::ModuleStateGuard state(gModuleState);
        if (!sum)
            return E_POINTER;
        *sum = a + b;
        return S_OK;
    }
    HRESULT put_Name(BSTR name) override {
        platform::ModuleStateGuard state(gModuleState);
        // The conversion has to keep bytes that are not valid UTF-8, because get_Name must later
        // give back exactly what was put in.
        name_ = platform::utf8FromBstr(name);
        return S_OK;
    }
    HRESULT get_Name(BSTR* name) override {
        platform::ModuleStateGuard state(gModuleState);
        if (!name)
            return E_POINTER;
        *name = platform::bstrFromUtf8(name_);
        // A null BSTR counts as a failed allocation here, so an empty name must still convert to a
        // non-null, empty BSTR.
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT Fail() override {
        platform::ModuleStateGuard state(gModuleState);
        // Leaves the text as the calling thread's error information and returns DISP_E_EXCEPTION.
        // The CLSID serves to find the registered ProgID that becomes the error's source.
        return platform::reportError(CLSID_ComTestWidget, kComTestWidgetFailure);
    }
    HRESULT GetModuleStateName(BSTR* name) override {
        platform::ModuleStateGuard state(gModuleState);
        if (!name)
            return E_POINTER;
        // Read after the guard above, so it yields this module's state whatever state the caller
        // had set.
        platform::ModuleState* current = platform::currentModuleState();
        *name = platform::bstrFromUtf8(current ? current->name : "");
        return S_OK;
    }
    HRESULT Increment(LONG* value) override {
        if (!value)
            return E_POINTER;
        *value = ++count_;
        return S_OK;
    }

  private:
    std::string name_;
    LONG count_ = 0;
};

class ComTestPlain : public IComTestCounter, public platform::ComObjectRoot {
  public:
    // Creation with an outer object is refused with CLASS_E_NOAGGREGATION for this class.
    static constexpr bool kAggregatable = false;
    using Interfaces = platform::InterfaceMap<platform::Entry<IComTestCounter>>;

    HRESULT Increment(LONG* value) override {
        if (!value)
            return E_POINTER;
        *value = ++count_;
        return S_OK;
    }

  private:
    LONG count_ = 0;
};

// Macros rather than constants, because the scripts join them with neighbouring string literals.
// They must stay equal to the CLSIDs in test_interfaces.h.
#define WIDGET_CLSID "{6A1D1F3E-2B7C-4E55-9A0D-3C8E51F0B201}"
#define PLAIN_CLSID "{6A1D1F3E-2B7C-4E55-9A0D-3C8E51F0B202}"

// %MODULE% ends up as the absolute path of this module. The shared CLSID key is marked
// kRegNoRemove so that unregistering takes away only this class's subtree and not every other
// class with it.
const platform::RegScriptKey kWidgetScript[] = {
    {"ComTest.Widget.1", "ComTestWidget Class"},
    {"ComTest.Widget.1\\CLSID", WIDGET_CLSID},
    {"ComTest.Widget", "ComTestWidget Class"},
    {"ComTest.Widget\\CLSID", WIDGET_CLSID},
    {"ComTest.Widget\\CurVer", "ComTest.Widget.1"},
    {"CLSID", nullptr, platform::kRegNoRemove},
    {"CLSID\\" WIDGET_CLSID, "ComTestWidget Class", platform::kRegForceRemove},
    {"CLSID\\" WIDGET_CLSID "\\ProgID", "ComTest.Widget.1"},
    {"CLSID\\" WIDGET_CLSID "\\VersionIndependentProgID", "ComTest.Widget"},
    {"CLSID\\" WIDGET_CLSID "\\Programmable", nullptr, platform::kRegForceRemove},
    {"CLSID\\" WIDGET_CLSID "\\InprocServer32", "%MODULE%", platform::kRegPlain, "ThreadingModel",
     "Apartment"},
};

const platform::RegScriptKey kPlainScript[] = {
    {"CLSID", nullptr, platform::kRegNoRemove},
    {"CLSID\\" PLAIN_CLSID, "ComTestPlain Class", platform::kRegForceRemove},
    {"CLSID\\" PLAIN_CLSID "\\InprocServer32", "%MODULE%", platform::kRegPlain, "ThreadingModel",
     "Apartment"},
};

const platform::ClassEntry kClasses[] = {
    platform::classEntry<ComTestWidget>(CLSID_ComTestWidget, kWidgetScript),
    platform::classEntry<ComTestPlain>(CLSID_ComTestPlain, kPlainScript),
};

} // namespace

extern "C" {

// A CLSID that is not in kClasses gives CLASS_E_CLASSNOTAVAILABLE.
HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    return gModule.getClassObject(kClasses, clsid, riid, out);
}

HRESULT DllCanUnloadNow() {
    // S_OK needs the consent of both objects; a refusal by either one gives S_FALSE and keeps the
    // module loaded.
    return gModuleState.canUnload() && gModule.canUnloadNow() == S_OK ? S_OK : S_FALSE;
}

HRESULT DllRegisterServer() {
    return gModule.registerServer(kClasses);
}

HRESULT DllUnregisterServer() {
    return gModule.unregisterServer(kClasses);
}
}
