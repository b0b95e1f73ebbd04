// COM plumbing the recording fakes share: IUnknown and IDispatch for one dual interface, a
// class factory whose creations can be scripted to fail, and registration of a factory for this
// process. Creations and final releases go to the shared event recorder (outside_fakes.h).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/com.h"
#include "tests/support/outside_fakes.h"

namespace testsupport {

// The end of QueryInterface once out is known to be writable: self with a new reference when
// the interface asked for is one it offers, otherwise nothing.
template <class Interface> HRESULT answerQuery(Interface* self, bool offered, void** out) {
    if (!offered) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    *out = self;
    self->AddRef();
    return S_OK;
}

// IUnknown and IDispatch for one dual interface. The final release records
// "<name>.release(com=1)" when the releasing thread still had COM initialised, "com=0" when not.
template <class Interface> class FakeDispatch : public Interface {
  public:
    explicit FakeDispatch(const char* name) : name_(name) {}
    virtual ~FakeDispatch() = default;

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        return answerQuery(static_cast<Interface*>(this),
                           riid == IID_IUnknown || riid == IID_IDispatch || riid == Interface::iid,
                           out);
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0) {
            // CoInitialize answers S_FALSE when the thread is already initialised.
            HRESULT probe = CoInitialize(nullptr);
            CoUninitialize();
            recorder().add(std::string(name_) + ".release(com=" + (probe == S_FALSE ? "1" : "0") +
                           ")");
            delete this;
        }
        return left;
    }
    // No type library ships: late binding is not offered.
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

  protected:
    const char* name_;

  private:
    std::atomic<ULONG> refs_{1};
};

// A class factory for one fake class. Creation fails with REGDB_E_CLASSNOTREG, recorded as
// "<name>.create(failed)", while unavailable(name) holds; a good one records "<name>.create".
class FakeFactory final : public IClassFactory {
  public:
    FakeFactory(const char* name, std::function<IUnknown*()> make,
                std::function<bool(const std::string& name)> unavailable)
        : name_(name), make_(std::move(make)), unavailable_(std::move(unavailable)) {}
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        return answerQuery(static_cast<IClassFactory*>(this),
                           riid == IID_IUnknown || riid == IID_IClassFactory, out);
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        if (unavailable_(name_)) {
            recorder().add(name_ + ".create(failed)");
            return REGDB_E_CLASSNOTREG;
        }
        IUnknown* object = make_();
        HRESULT hr = object->QueryInterface(riid, out);
        if (SUCCEEDED(hr))
            recorder().add(name_ + ".create");
        object->Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

  private:
    std::string name_;
    std::function<IUnknown*()> make_;
    std::function<bool(const std::string&)> unavailable_;
    std::atomic<ULONG> refs_{1};
};

// Registers a factory for the fake class name behind clsid in this process and keeps the
// cookie for revoking it; the class table holds the only reference to the factory.
inline void registerFakeClass(std::vector<DWORD>& cookies, const CLSID& clsid, const char* name,
                              std::function<IUnknown*()> make,
                              std::function<bool(const std::string& name)> unavailable) {
    auto* factory = new FakeFactory(name, std::move(make), std::move(unavailable));
    DWORD cookie = 0;
    CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, 0, &cookie);
    factory->Release();
    cookies.push_back(cookie);
}

} // namespace testsupport
