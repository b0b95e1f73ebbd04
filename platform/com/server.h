// Helpers for writing in-process servers: the object base and its interface map, the
// reference-counted object with optional aggregation, the class factory, module lock counting,
// registration scripts, error reporting, dispatch without a type library and the module-state
// guard.
//
// A server class:
//
//   class Widget : public platform::SupportErrorInfoFor<IWidget::iid>,
//                  public platform::DispatchWithoutTypeLib<IWidget>,
//                  public platform::ComObjectRoot {
//   public:
//       using Interfaces = platform::InterfaceMap<platform::Entry<IWidget>,
//                                                 platform::Entry<IDispatch, IWidget>,
//                                                 platform::Entry<ISupportErrorInfo>>;
//       HRESULT FinalConstruct();            // optional
//       ...the methods of IWidget...
//   };
//
// and the module:
//
//   platform::ComModule gModule;
//   const platform::RegScriptKey kWidgetScript[] = {...};
//   const platform::ClassEntry kClasses[] = {platform::classEntry<Widget>(CLSID_Widget,
//                                                                          kWidgetScript)};
//   HRESULT DllGetClassObject(REFCLSID c, REFIID i, void** o) {
//       return gModule.getClassObject(kClasses, c, i, o); }
//   HRESULT DllCanUnloadNow() { return gModule.canUnloadNow(); }
//   HRESULT DllRegisterServer() { return gModule.registerServer(kClasses); }
//   HRESULT DllUnregisterServer() { return gModule.unregisterServer(kClasses); }
#pragma once

#include <atomic>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/com/com_runtime.h"

namespace platform {
class RegistryStore;
}

// The entry points every server module defines and exports.
extern "C" {
ZOLVANE_COM_API DllGetClassObjectFn DllGetClassObject;
ZOLVANE_COM_API DllCanUnloadNowFn DllCanUnloadNow;
ZOLVANE_COM_API DllRegisterServerFn DllRegisterServer;
ZOLVANE_COM_API DllUnregisterServerFn DllUnregisterServer;
}

namespace platform {

class ComModule;

// ---------------------------------------------------------------------------------------------
// Registration scripts: the keys a class writes under HKEY_CLASSES_ROOT, parents before their
// sub-keys. "%MODULE%" in a value stands for the module's own absolute path.

enum RegKeyFlags : unsigned {
    kRegPlain = 0,
    // Removed whole (with everything below) before it is written, and at unregistration.
    kRegForceRemove = 1,
    // Never removed at unregistration (shared keys such as CLSID).
    kRegNoRemove = 2,
};

struct RegScriptKey {
    const char* path;
    const char* defaultValue = nullptr; // null: the key gets no default value
    unsigned flags = kRegPlain;
    const char* valueName = nullptr; // one named value, such as ThreadingModel
    const char* valueData = nullptr;
};

// Writes the script's keys. Unregistration walks the script backwards: force-remove keys go
// with everything below them, no-remove keys stay, and other keys go once nothing is left
// below them.
ZOLVANE_COM_API void registerScript(RegistryStore& registry, std::span<const RegScriptKey> script,
                                    std::string_view modulePath);
ZOLVANE_COM_API void unregisterScript(RegistryStore& registry,
                                      std::span<const RegScriptKey> script);

// The absolute path of the module (shared library or program) that holds address; empty when
// it cannot be found.
ZOLVANE_COM_API std::string modulePathOf(const void* address);

// ---------------------------------------------------------------------------------------------
// Object map and module lock counting.

struct ClassEntry {
    const CLSID* clsid;
    HRESULT (*createFactory)(ComModule& module, REFIID riid, void** out);
    std::span<const RegScriptKey> script;
};

// One per server module, as a global of that module. Every live object and class factory
// and every LockServer(TRUE) holds a lock; the module may unload when none is held.
class ZOLVANE_COM_API ComModule {
  public:
    void lock() noexcept { locks_.fetch_add(1, std::memory_order_relaxed); }
    void unlock() noexcept { locks_.fetch_sub(1, std::memory_order_acq_rel); }
    long lockCount() const noexcept { return locks_.load(std::memory_order_acquire); }
    HRESULT canUnloadNow() const noexcept { return lockCount() == 0 ? S_OK : S_FALSE; }

    // The class factory for clsid; CLASS_E_CLASSNOTAVAILABLE for a class not in the map.
    HRESULT getClassObject(std::span<const ClassEntry> classes, REFCLSID clsid, REFIID riid,
                           void** out) {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        for (const ClassEntry& entry : classes)
            if (*entry.clsid == clsid)
                return entry.createFactory(*this, riid, out);
        return CLASS_E_CLASSNOTAVAILABLE;
    }

    // Runs every class's script with this module's path, in one registry update.
    // REGDB_E_WRITEREGDB with error information when the registry cannot be read or written.
    HRESULT registerServer(std::span<const ClassEntry> classes);
    HRESULT unregisterServer(std::span<const ClassEntry> classes);

    // This object lives in the module's data, so its address names the module.
    std::string modulePath() const { return modulePathOf(this); }

  private:
    std::atomic<long> locks_{0};
};

// ---------------------------------------------------------------------------------------------
// Interface maps: Entry<I> answers I with the object's I part; Entry<I, Via> answers I with the
// I part of the Via part (IDispatch through a dual interface). IUnknown is answered by the
// object itself and is never listed.

template <class I, class Via = I> struct Entry {
    using Interface = I;
    using Path = Via;
};

template <class... Entries> struct InterfaceMap {
    template <class T> static void* find(T* self, REFIID riid) {
        void* found = nullptr;
        ((found == nullptr && riid == Entries::Interface::iid
              ? (found = static_cast<typename Entries::Interface*>(
                     static_cast<typename Entries::Path*>(self)),
                 true)
              : false),
         ...);
        return found;
    }

    // The object's identity when it stands alone: its first listed interface, as a
    // dual-interface server hands out its primary interface for IUnknown.
    template <class T> static IUnknown* primary(T* self) {
        if constexpr (sizeof...(Entries) == 0) {
            return nullptr;
        } else {
            using First = std::tuple_element_t<0, std::tuple<Entries...>>;
            return static_cast<typename First::Interface*>(
                static_cast<typename First::Path*>(self));
        }
    }
};

// Base of a server class: what it may override.
class ComObjectRoot {
  public:
    // May the class be created as part of an outer object?
    static constexpr bool kAggregatable = true;
    // Runs once after construction, before any interface is handed out; a failure destroys
    // the object and is what creation returns.
    HRESULT FinalConstruct() { return S_OK; }
    // Runs before destruction.
    void FinalRelease() {}
};

// The concrete object: T with IUnknown implemented. Alone, it counts its own references; as
// part of an outer object, every interface's IUnknown operations go to the outer object and
// only the separate inner IUnknown (which the outer object holds) counts and answers for T.
template <class T> class ComObject final : public T {
  public:
    ComObject(ComModule& module, IUnknown* outer) : module_(module), outer_(outer), inner_(this) {
        module_.lock();
    }
    ~ComObject() {
        this->FinalRelease();
        module_.unlock();
    }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(REFIID riid, void** out) override {
        return outer_ ? outer_->QueryInterface(riid, out) : inner_.QueryInterface(riid, out);
    }
    ULONG AddRef() override { return outer_ ? outer_->AddRef() : inner_.AddRef(); }
    ULONG Release() override { return outer_ ? outer_->Release() : inner_.Release(); }

    // Creates an object and hands out interface riid. With outer, riid must be IUnknown and
    // the result is the inner IUnknown (CLASS_E_NOAGGREGATION otherwise, or when T is not
    // aggregatable).
    static HRESULT create(ComModule& module, IUnknown* outer, REFIID riid, void** out) {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer && (!T::kAggregatable || !(riid == IID_IUnknown)))
            return CLASS_E_NOAGGREGATION;
        auto* object = new (std::nothrow) ComObject(module, outer);
        if (!object)
            return E_OUTOFMEMORY;
        // Held across FinalConstruct, so references taken and dropped there cannot free it.
        object->inner_.AddRef();
        HRESULT hr = object->FinalConstruct();
        if (SUCCEEDED(hr))
            hr = object->inner_.QueryInterface(riid, out);
        object->inner_.Release();
        return hr;
    }

  private:
    class Inner final : public IUnknown {
      public:
        explicit Inner(ComObject* self) : self_(self) {}
        HRESULT QueryInterface(REFIID riid, void** out) override {
            if (!out)
                return E_POINTER;
            if (riid == IID_IUnknown) {
                // Aggregated, the outer object holds this inner IUnknown; alone, the object's
                // identity is its primary interface.
                IUnknown* primary =
                    self_->outer_ ? nullptr : T::Interfaces::primary(static_cast<T*>(self_));
                *out = primary ? primary : static_cast<IUnknown*>(this);
                AddRef();
                return S_OK;
            }
            *out = T::Interfaces::find(static_cast<T*>(self_), riid);
            if (!*out)
                return E_NOINTERFACE;
            // Through the found interface, so an aggregated object counts on the outer one.
            self_->AddRef();
            return S_OK;
        }
        ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
        ULONG Release() override {
            ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
            if (left == 0)
                delete self_;
            return left;
        }

      private:
        ComObject* self_;
        std::atomic<ULONG> refs_{0};
    };

    ComModule& module_;
    IUnknown* outer_; // not counted: the outer object owns this one
    Inner inner_;
};

// The class factory of T. Locks the module while it exists.
template <class T> class ClassFactory final : public IClassFactory {
  public:
    static HRESULT create(ComModule& module, REFIID riid, void** out) {
        auto* factory = new (std::nothrow) ClassFactory(module);
        if (!factory)
            return E_OUTOFMEMORY;
        HRESULT hr = factory->QueryInterface(riid, out);
        factory->Release();
        return hr;
    }

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        if (!(riid == IID_IUnknown) && !(riid == IID_IClassFactory)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        return ComObject<T>::create(module_, outer, riid, out);
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            module_.lock();
        else
            module_.unlock();
        return S_OK;
    }

  private:
    explicit ClassFactory(ComModule& module) : module_(module) { module_.lock(); }
    ~ClassFactory() { module_.unlock(); }

    ComModule& module_;
    std::atomic<ULONG> refs_{1};
};

template <class T>
constexpr ClassEntry classEntry(const CLSID& clsid, std::span<const RegScriptKey> script) {
    return {&clsid, &ClassFactory<T>::create, script};
}

// ---------------------------------------------------------------------------------------------
// Error information.

// ISupportErrorInfo answering S_OK for the listed interfaces and S_FALSE for any other.
template <const IID&... Iids> struct SupportErrorInfoFor : ISupportErrorInfo {
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
        return ((riid == Iids) || ...) ? S_OK : S_FALSE;
    }
};

// Sets the thread's error information: description, the interface iid as its GUID, and as
// source the ProgID the registry gives for clsid (no source when it has none). Returns hr,
// so a method can end with `return reportError(...)`.
ZOLVANE_COM_API HRESULT reportError(REFCLSID clsid, std::string_view description,
                                    REFIID iid = GUID_NULL, HRESULT hr = DISP_E_EXCEPTION);

// ---------------------------------------------------------------------------------------------
// Dual interfaces whose type library does not ship: clients bind through the vtable. The
// object reports one type-information block, as a dual interface does, but every attempt to
// reach it fails as a missing type library does.

template <class Itf> struct DispatchWithoutTypeLib : Itf {
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        return TYPE_E_LIBNOTREGISTERED;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return TYPE_E_LIBNOTREGISTERED;
    }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return TYPE_E_LIBNOTREGISTERED;
    }
};

// ---------------------------------------------------------------------------------------------
// Module state: what "the current module" means on a thread while a component's method runs
// (its name, and the uses that keep it loaded). Each component keeps one as a global and
// switches to it on entry of every method with a ModuleStateGuard.

struct ModuleState {
    const char* name;
    std::atomic<long> locks{0};
    bool canUnload() const noexcept { return locks.load(std::memory_order_acquire) == 0; }
};

// The calling thread's current module state (null: the program's own); exchange installs
// next and returns the one it replaced.
ZOLVANE_COM_API ModuleState* currentModuleState() noexcept;
ZOLVANE_COM_API ModuleState* exchangeModuleState(ModuleState* next) noexcept;

// Switches to a module's state for its lifetime and restores the previous one on every way
// out, returns and exceptions alike.
class ModuleStateGuard {
  public:
    explicit ModuleStateGuard(ModuleState& state) : previous_(exchangeModuleState(&state)) {}
    ~ModuleStateGuard() { exchangeModuleState(previous_); }
    ModuleStateGuard(const ModuleStateGuard&) = delete;
    ModuleStateGuard& operator=(const ModuleStateGuard&) = delete;

  private:
    ModuleState* previous_;
};

} // namespace platform
