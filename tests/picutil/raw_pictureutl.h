// PICTUREUTL as a client bound by vtable slot sees it: the methods called through slots 7-12
// of the interface pointer, with the created object from a private registry.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "picutil/ipictureutl.h"
#include "platform/com/bstr.h"
#include "platform/com/com.h"
#include "tests/support/registry_fixture.h"

namespace picutiltest {

// Calls an object through numbered entries of its function table, and supplies the gtest fixture
// that registers the module and creates such an object. The pointer from the fixture's Create
// carries one reference; the wrapper takes it over and releases it in its destructor, which is why
// copying is deleted. Each wrapper method only fixes a slot and the parameter types, then goes
// through the private call.
class RawPictureUtl {
  public:
    explicit RawPictureUtl(void* itf) : itf_(itf) {}
    ~RawPictureUtl() {
        if (itf_)
            static_cast<IUnknown*>(itf_)->Release();
    }
    RawPictureUtl(const RawPictureUtl&) = delete;
    RawPictureUtl& operator=(const RawPictureUtl&) = delete;
    explicit operator bool() const { return itf_ != nullptr; }

    HRESULT DibToYuv420(BYTE* pixels, int width, int height, BYTE* y, BYTE* u, BYTE* v) {
        return call<BYTE*, int, int, BYTE*, BYTE*, BYTE*>(7, pixels, width, height, y, u, v);
    }
    HRESULT Yuv420ToDib(int width, int height, BYTE* y, BYTE* u, BYTE* v, BYTE* dib) {
        return call<int, int, BYTE*, BYTE*, BYTE*, BYTE*>(8, width, height, y, u, v, dib);
    }
    HRESULT GetYuv420Sizes(int width, int height, int* ySize, int* uSize, int* vSize) {
        return call<int, int, int*, int*, int*>(9, width, height, ySize, uSize, vSize);
    }
    HRESULT GetDibSize(int width, int height, int bitCount, int* size) {
        return call<int, int, int, int*>(10, width, height, bitCount, size);
    }
    HRESULT ResizeDib(BYTE* srcDib, int newWidth, int newHeight, BYTE* dstDib) {
        return call<BYTE*, int, int, BYTE*>(11, srcDib, newWidth, newHeight, dstDib);
    }
    HRESULT ResizeYuv420(int srcWidth, int srcHeight, BYTE* srcY, BYTE* srcU, BYTE* srcV,
                         int dstWidth, int dstHeight, BYTE* dstY, BYTE* dstU, BYTE* dstV) {
        return call<int, int, BYTE*, BYTE*, BYTE*, int, int, BYTE*, BYTE*, BYTE*>(
            12, srcWidth, srcHeight, srcY, srcU, srcV, dstWidth, dstHeight, dstY, dstU, dstV);
    }

  private:
    // Needs a non-null itf_, so test operator bool first. The object begins with the pointer to
    // its table, and the object itself is passed as the leading argument, where a member function
    // expects this. The cast is unchecked: a slot or parameter list that disagrees with the
    // interface still compiles.
    template <class... A> HRESULT call(int slot, A... args) {
        using Fn = HRESULT (*)(void*, A...);
        void** table = *static_cast<void***>(itf_);
        return reinterpret_cast<Fn>(table[slot])(itf_, args...);
    }
    void* itf_;
};

// Registers the module into a private registry with the registration tool and creates the
// object through CoCreateInstance.
class PictureUtlModule : public ::testing::Test {
  protected:
    static int RunRegsvr(const std::string& args) {
        const std::string command = std::string(REGSVR_PATH) + " " + args + " >/dev/null 2>&1";
        return std::system(command.c_str());
    }
    void SetUp() override {
        ASSERT_EQ(RunRegsvr(LUMVOR_MODULE_PATH), 0);
        CoInitialize(nullptr);
    }
    void TearDown() override { CoUninitialize(); }
    // Uses EXPECT because an ASSERT cannot return from a function with a result; a failure is
    // recorded and the caller still gets out.
    void* Create() {
        void* out = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_PICTUREUTL, nullptr, CLSCTX_ALL, IID_IPICTUREUTL, &out),
                  S_OK);
        return out;
    }

    // As a member it exists before SetUp runs the registration tool and lasts until after
    // TearDown.
    testsupport::PrivateRegistry registry_;
};

} // namespace picutiltest
