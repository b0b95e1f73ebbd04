// Process-local class objects: served ahead of the registry while registered, gone after.
#include <gtest/gtest.h>

#include "outside/include/media_info.h"
#include "platform/com/com.h"
#include "tests/support/outside_fakes.h"
#include "tests/support/registry_fixture.h"

namespace {

// Creates one class before, during and after the lifetime of the fakes, and checks that bad
// registration arguments are refused. createInfo releases whatever it obtains and hands back only
// the HRESULT, so no object outlives a check. COM is initialised around each test by the fixture.
class ClassRegistration : public testsupport::PrivateRegistryTest {
  protected:
    void SetUp() override { CoInitialize(nullptr); }
    void TearDown() override { CoUninitialize(); }
    HRESULT createInfo() {
        IMediaInfo* p = nullptr;
        HRESULT hr = CoCreateInstance(CLSID_MediaInfo, nullptr, CLSCTX_ALL, IID_IMediaInfo,
                                      reinterpret_cast<void**>(&p));
        if (p)
            p->Release();
        return hr;
    }
};

TEST_F(ClassRegistration, ServesWhileRegisteredThenFallsBackToTheRegistry) {
    EXPECT_EQ(createInfo(), REGDB_E_CLASSNOTREG);
    {
        testsupport::OutsideFakes fakes;
        EXPECT_EQ(createInfo(), S_OK);
        // The fakes are still alive here, so only the missing initialisation can explain the new
        // result. The CoInitialize after the check restores the balance that TearDown's
        // CoUninitialize expects.
        CoUninitialize();
        EXPECT_EQ(createInfo(), CO_E_NOTINITIALIZED) << "the thread check still comes first";
        CoInitialize(nullptr);
    }
    EXPECT_EQ(createInfo(), REGDB_E_CLASSNOTREG);
}

TEST_F(ClassRegistration, RefusesBadArgumentsAndUnknownCookies) {
    DWORD cookie = 7;
    EXPECT_EQ(CoRegisterClassObject(CLSID_MediaInfo, nullptr, CLSCTX_INPROC_SERVER, 0, &cookie),
              E_POINTER);
    EXPECT_EQ(CoRevokeClassObject(0), E_INVALIDARG);
    EXPECT_EQ(CoRevokeClassObject(0xFFFFFFF0u), E_INVALIDARG);
}

} // namespace
