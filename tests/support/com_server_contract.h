// What every class of an in-process server owes its clients, as one suite over the classes:
// identity through QueryInterface, aggregation through IID_IUnknown only, module unloading,
// ISupportErrorInfo and IDispatch without a type library. Each object is created with
// CoCreateInstance from a private registry the module was registered into by the registration
// tool, so the test binary need not link the module.
//
// A test binary includes this header in one file and instantiates the suite:
//   INSTANTIATE_TEST_SUITE_P(Widget, ComServerContract,
//                            ::testing::Values(testsupport::ComServerClass{...}));
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "platform/com/com.h"
#include "tests/support/registry_fixture.h"

namespace testsupport {

struct ComServerClass {
    std::string name;
    std::string modulePath;
    std::string regsvrPath;
    CLSID clsid;
    IID iid; // the class's dual interface, the one it reports error information for
};

inline void PrintTo(const ComServerClass& c, std::ostream* os) {
    *os << c.name;
}

// The in-process server context with every optional bit a client may add (0x17).
inline constexpr DWORD kAnyContext = CLSCTX_ALL;

class ComServerContract : public ::testing::TestWithParam<ComServerClass> {
  protected:
    void SetUp() override {
        const std::string command =
            GetParam().regsvrPath + " " + GetParam().modulePath + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        CoInitialize(nullptr);
    }
    void TearDown() override { CoUninitialize(); }

    IUnknown* Make(REFIID iid) {
        void* out = nullptr;
        EXPECT_EQ(CoCreateInstance(GetParam().clsid, nullptr, kAnyContext, iid, &out), S_OK);
        return static_cast<IUnknown*>(out);
    }

    PrivateRegistry registry_;
};

TEST_P(ComServerContract, EveryInterfaceLeadsBackToOneIdentity) {
    IUnknown* object = Make(GetParam().iid);
    ASSERT_NE(object, nullptr);
    const IID kOther = platform::makeGuid("{00000000-0000-0000-0000-000000000001}");
    struct Row {
        const IID* iid;
        HRESULT result;
    };
    const Row rows[] = {{&IID_IUnknown, S_OK},
                        {&IID_IDispatch, S_OK},
                        {&GetParam().iid, S_OK},
                        {&IID_ISupportErrorInfo, S_OK},
                        {&IID_IClassFactory, E_NOINTERFACE},
                        {&kOther, E_NOINTERFACE}};
    void* identity = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IUnknown, &identity), S_OK);
    // Alone, the object's identity is its dual interface, and IDispatch is that same part.
    EXPECT_EQ(identity, static_cast<void*>(object));
    for (const Row& row : rows) {
        SCOPED_TRACE(platform::guidToString(*row.iid));
        void* itf = reinterpret_cast<void*>(1);
        EXPECT_EQ(object->QueryInterface(*row.iid, &itf), row.result);
        if (row.result != S_OK) {
            EXPECT_EQ(itf, nullptr);
            continue;
        }
        if (*row.iid == IID_IDispatch) {
            EXPECT_EQ(itf, static_cast<void*>(object));
        }
        void* back = nullptr;
        auto* asUnknown = static_cast<IUnknown*>(itf);
        ASSERT_EQ(asUnknown->QueryInterface(IID_IUnknown, &back), S_OK);
        EXPECT_EQ(back, identity);
        static_cast<IUnknown*>(back)->Release();
        asUnknown->Release();
    }
    EXPECT_EQ(object->QueryInterface(GetParam().iid, nullptr), E_POINTER);
    static_cast<IUnknown*>(identity)->Release();
    // The references taken above were all given back: this is the last one.
    EXPECT_EQ(object->Release(), 0u);
}

TEST_P(ComServerContract, AggregatesThroughIUnknownOnlyAndDelegatesToTheOuterObject) {
    // An outer object that counts its references and answers IUnknown itself.
    struct Outer final : IUnknown {
        HRESULT QueryInterface(REFIID riid, void** out) override {
            ++queries;
            if (riid == IID_IUnknown) {
                *out = this;
                AddRef();
                return S_OK;
            }
            *out = nullptr;
            return E_NOINTERFACE;
        }
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override { return --refs; }
        ULONG refs = 1;
        int queries = 0;
    } outer;

    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(GetParam().clsid, &outer, kAnyContext, GetParam().iid, &out),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(CoCreateInstance(GetParam().clsid, &outer, kAnyContext, IID_IUnknown, &out), S_OK);
    auto* inner = static_cast<IUnknown*>(out);
    EXPECT_EQ(outer.refs, 1u); // the inner object does not hold its outer one

    void* itf = nullptr;
    ASSERT_EQ(inner->QueryInterface(GetParam().iid, &itf), S_OK);
    EXPECT_NE(itf, static_cast<void*>(inner));
    EXPECT_EQ(outer.refs, 2u); // counted on the outer object
    // The interface's own IUnknown operations belong to the outer object.
    void* identity = nullptr;
    ASSERT_EQ(static_cast<IUnknown*>(itf)->QueryInterface(IID_IUnknown, &identity), S_OK);
    EXPECT_EQ(identity, static_cast<void*>(&outer));
    EXPECT_EQ(outer.queries, 1);
    static_cast<IUnknown*>(identity)->Release();
    static_cast<IUnknown*>(itf)->Release();
    EXPECT_EQ(outer.refs, 1u);
    EXPECT_EQ(inner->Release(), 0u);
}

TEST_P(ComServerContract, ModuleUnloadsOnlyWhenNothingHoldsIt) {
    IUnknown* object = Make(GetParam().iid);
    ASSERT_NE(object, nullptr);
    void* handle = dlopen(GetParam().modulePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto* canUnload = reinterpret_cast<DllCanUnloadNowFn*>(dlsym(handle, "DllCanUnloadNow"));
    auto* getClassObject =
        reinterpret_cast<DllGetClassObjectFn*>(dlsym(handle, "DllGetClassObject"));
    ASSERT_NE(canUnload, nullptr);
    ASSERT_NE(getClassObject, nullptr);
    EXPECT_EQ(canUnload(), S_FALSE);
    object->Release();
    EXPECT_EQ(canUnload(), S_OK);

    void* factory = nullptr;
    ASSERT_EQ(getClassObject(GetParam().clsid, IID_IClassFactory, &factory), S_OK);
    EXPECT_EQ(canUnload(), S_FALSE);
    auto* classFactory = static_cast<IClassFactory*>(factory);
    EXPECT_EQ(classFactory->LockServer(TRUE), S_OK);
    classFactory->Release();
    EXPECT_EQ(canUnload(), S_FALSE); // the server lock alone holds it
    ASSERT_EQ(getClassObject(GetParam().clsid, IID_IClassFactory, &factory), S_OK);
    classFactory = static_cast<IClassFactory*>(factory);
    classFactory->LockServer(FALSE);
    classFactory->Release();
    EXPECT_EQ(canUnload(), S_OK);
    EXPECT_EQ(getClassObject(IID_IDispatch, IID_IClassFactory, &factory),
              CLASS_E_CLASSNOTAVAILABLE);
    dlclose(handle);
}

TEST_P(ComServerContract, SupportsErrorInfoForItsInterfaceOnly) {
    IUnknown* object = Make(IID_ISupportErrorInfo);
    ASSERT_NE(object, nullptr);
    auto* support = static_cast<ISupportErrorInfo*>(object);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(GetParam().iid), S_OK);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IUnknown), S_FALSE);
    object->Release();
}

TEST_P(ComServerContract, DispatchReportsOneTypeInfoThatCannotBeLoaded) {
    IUnknown* object = Make(IID_IDispatch);
    ASSERT_NE(object, nullptr);
    auto* dispatch = static_cast<IDispatch*>(object);
    UINT count = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(dispatch->GetTypeInfoCount(nullptr), E_POINTER);
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_TRUE(FAILED(dispatch->GetTypeInfo(0, 0, &info)));
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(dispatch->GetTypeInfo(0, 0, nullptr), E_POINTER);
    OLECHAR name[] = u"Anything";
    LPOLESTR names[] = {name};
    DISPID id = 0;
    EXPECT_TRUE(FAILED(dispatch->GetIDsOfNames(GUID_NULL, names, 1, 0, &id)));
    EXPECT_TRUE(FAILED(dispatch->Invoke(1, GUID_NULL, 0, 1, nullptr, nullptr, nullptr, nullptr)));
    object->Release();
}

} // namespace testsupport
