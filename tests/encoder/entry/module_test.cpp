// The built Tarvik module as a client sees it: registered into a private registry by the
// registration tool, created by CLSID, bound by vtable slot. This binary does not link it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "encoder/itarvikoder.h"
#include "platform/com/com.h"
#include "platform/com/registry.h"
#include "tests/support/com_server_contract.h"
#include "tests/support/registry_fixture.h"

namespace {

namespace fs = std::filesystem;

// Identity through QueryInterface, aggregation, unloading, error information and dispatch
// without a type library: the contract every in-process class keeps.
using testsupport::ComServerContract;
// The name generator returns the class name, so the cases run as
// Tarvik/ComServerContract.<case>/Tarvikoder. gtest accepts only letters, digits and underscores
// there.
INSTANTIATE_TEST_SUITE_P(Tarvik, ComServerContract,
                         ::testing::Values(testsupport::ComServerClass{
                             "Tarvikoder", TARVIK_MODULE_PATH, REGSVR_PATH, CLSID_Tarvikoder,
                             IID_ITarvikoder}),
                         [](const auto& info) { return info.param.name; });

// Calls vtable slot `slot` of interface pointer itf as a client bound by slot would.
template <class R, class... A> R CallSlot(void* itf, int slot, A... args) {
    using Fn = R (*)(void*, A...);
    // A COM interface pointer points at a word holding the vtable address. Slots 0 to 2 are
    // IUnknown, 3 to 6 IDispatch, and the interface's own members start at 7.
    void** table = *static_cast<void***>(itf);
    // The signature is built from the deduced argument types, so callers must pass exactly what
    // the slot takes, such as LONG{2} or a LONG*. A mismatch compiles and misbehaves at run time.
    // itf goes in as the explicit this.
    return reinterpret_cast<Fn>(table[slot])(itf, args...);
}

int RunRegsvr(const std::string& args) {
    // The shell splits args into words, which lets one string carry both "-u " and the module
    // path.
    const std::string command = std::string(REGSVR_PATH) + " " + args + " >/dev/null 2>&1";
    // The result is the raw status from system(), so callers compare it with 0 and read nothing
    // else into it.
    return std::system(command.c_str());
}

class EncoderEntry : public ::testing::Test {
  protected:
    // Registration has to come before any CoCreateInstance, because the class is found through the
    // registry. A failed assertion here makes gtest skip the test body.
    void SetUp() override {
        registry = privateRegistry.path();
        ASSERT_EQ(RunRegsvr(TARVIK_MODULE_PATH), 0);
        CoInitialize(nullptr);
    }
    void TearDown() override { CoUninitialize(); }
    // Returns a reference the caller must Release before TearDown uninitializes COM. A
    // value-returning function cannot use ASSERT, so tests check the pointer for null themselves.
    ITarvikoder* Make() {
        void* out = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_Tarvikoder, nullptr, CLSCTX_ALL, IID_ITarvikoder, &out),
                  S_OK);
        return static_cast<ITarvikoder*>(out);
    }

    // Built with the fixture, so it is in place before SetUp runs the tool, and destroyed after
    // TearDown.
    testsupport::PrivateRegistry privateRegistry;
    fs::path registry;
};

// From slot 7 each property takes two slots, getter first and setter right after it: 9 reads the
// format and 10 writes it.
TEST_F(EncoderEntry, ModulePropertiesThroughRawSlots) {
    ITarvikoder* coder = Make();
    ASSERT_NE(coder, nullptr);

    // DVD is kept as MPEG-2.
    EXPECT_EQ(CallSlot<HRESULT>(coder, 10, LONG{2}), S_OK);
    // Starts at a value no step here expects, so a getter that answers S_OK without writing is
    // caught.
    LONG format = -1;
    EXPECT_EQ(CallSlot<HRESULT>(coder, 9, &format), S_OK);
    EXPECT_EQ(format, 6);

    struct LongRow {
        int getSlot;
        LONG value;
    };
    // Format 5 comes back as put, unlike 2. The negative value and 1 << 30 show that sign and high
    // bits survive the trip.
    const LongRow longs[] = {{9, 5},        {11, 720}, {13, 576},  {17, -7},
                             {19, 1 << 30}, {21, 99},  {25, 48000}};
    for (const LongRow& row : longs) {
        SCOPED_TRACE(row.getSlot);
        EXPECT_EQ(CallSlot<HRESULT>(coder, row.getSlot + 1, row.value), S_OK);
        LONG back = 0;
        EXPECT_EQ(CallSlot<HRESULT>(coder, row.getSlot, &back), S_OK);
        EXPECT_EQ(back, row.value);
    }
    // Doubles need their own loop because CallSlot derives the signature from the argument type.
    // Exact comparison is right for a value that is only stored: 29.97 would change if narrowed to
    // float, while -0.125 would not.
    for (int getSlot : {15, 23}) {
        SCOPED_TRACE(getSlot);
        const double value = getSlot == 15 ? 29.97 : -0.125;
        EXPECT_EQ(CallSlot<HRESULT>(coder, getSlot + 1, value), S_OK);
        double back = 0.0;
        EXPECT_EQ(CallSlot<HRESULT>(coder, getSlot, &back), S_OK);
        EXPECT_EQ(back, value);
    }

    // Each accented letter is two bytes here but one UTF-16 unit, so 14 bytes become 12 units. A
    // byte-by-byte conversion would fail the round trip.
    const std::string path = "/tmp/\xC3\xA9/\xC3\xBC.mpg"; // "é/ü.mpg" in UTF-8
    platform::Bstr in(path);
    EXPECT_EQ(CallSlot<HRESULT>(coder, 8, in.get()), S_OK);
    platform::Bstr out;
    EXPECT_EQ(CallSlot<HRESULT>(coder, 7, out.out()), S_OK);
    EXPECT_EQ(out.utf8(), path);
    EXPECT_EQ(out.length(), in.length());

    // Every call answers S_OK, whatever the engine made of the settings; nothing has been
    // written yet.
    EXPECT_EQ(CallSlot<HRESULT>(coder, 27), S_OK);
    double size = -1.0;
    EXPECT_EQ(CallSlot<HRESULT>(coder, 29, &size), S_OK);
    EXPECT_EQ(size, 0.0);
    EXPECT_EQ(CallSlot<HRESULT>(coder, 30), S_OK);
    coder->Release();
}

// GetTypeInfoCount still reports 1 although each call that needs the type library fails. The
// registry test below expects a TypeLib value under the class but no key describing that library.
TEST_F(EncoderEntry, ModuleDispatchAndNullOutArguments) {
    ITarvikoder* coder = Make();
    ASSERT_NE(coder, nullptr);
    UINT count = 0;
    EXPECT_EQ(coder->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(coder->GetTypeInfoCount(nullptr), E_POINTER);
    // A non-null marker that is never dereferenced. Finding null afterwards proves the failing
    // call cleared its out argument.
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(coder->GetTypeInfo(0, 0, &info), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(coder->GetTypeInfo(0, 0, nullptr), E_POINTER);
    // A writable array, since LPOLESTR points to non-const characters.
    OLECHAR name[] = u"Format";
    LPOLESTR names[] = {name};
    DISPID id = 0;
    EXPECT_EQ(coder->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(coder->Invoke(1, GUID_NULL, 0, 1, nullptr, nullptr, nullptr, nullptr),
              TYPE_E_LIBNOTREGISTERED);

    EXPECT_EQ(coder->get_OutputFile(nullptr), E_POINTER);
    for (int slot : {9, 11, 13, 15, 17, 19, 21, 23, 25, 29}) {
        SCOPED_TRACE(slot);
        // The cast matters: a bare nullptr would deduce nullptr_t for the signature. One void*
        // serves the LONG and the double getters alike.
        EXPECT_EQ(CallSlot<HRESULT>(coder, slot, static_cast<void*>(nullptr)), E_POINTER);
    }
    coder->Release();
}

TEST_F(EncoderEntry, ModuleAggregation) {
    // An outer object gets the inner IUnknown only.
    struct Outer final : IUnknown {
        HRESULT QueryInterface(REFIID, void** out) override {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        // Fixed counts suffice because the outer lives on the stack and must not delete itself.
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
    } outer;
    void* out = nullptr;
    // COM lets an aggregating caller ask for IUnknown only, since it needs the inner's own unknown
    // to control its lifetime.
    EXPECT_EQ(CoCreateInstance(CLSID_Tarvikoder, &outer, CLSCTX_ALL, IID_ITarvikoder, &out),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(CoCreateInstance(CLSID_Tarvikoder, &outer, CLSCTX_ALL, IID_IUnknown, &out), S_OK);
    auto* inner = static_cast<IUnknown*>(out);
    void* coder = nullptr;
    // The inner unknown answers for the object itself. Asking the outer would give E_NOINTERFACE.
    ASSERT_EQ(inner->QueryInterface(IID_ITarvikoder, &coder), S_OK);
    static_cast<ITarvikoder*>(coder)->put_Width(64);
    LONG width = 0;
    static_cast<ITarvikoder*>(coder)->get_Width(&width);
    EXPECT_EQ(width, 64);
    // The ITarvikoder reference is counted on the outer, as aggregation requires, and its counts
    // are fixed. Releasing the inner unknown is what frees the object.
    inner->Release();
}

// Whole serialized stores are compared, so an extra key or value fails the test just as a missing
// one does.
TEST_F(EncoderEntry, ModuleRegistryContentAndUnregistration) {
    const std::string clsid = "CLSID\\{62DC9C4C-6C81-4694-9D1E-A86A7B7C890C}";
    platform::RegistryStore expected;
    expected.setValue("Tarvik.Tarvikoder.1", "", "Tarvikoder Class");
    expected.setValue("Tarvik.Tarvikoder.1\\CLSID", "", "{62DC9C4C-6C81-4694-9D1E-A86A7B7C890C}");
    expected.setValue("Tarvik.Tarvikoder", "", "Tarvikoder Class");
    expected.setValue("Tarvik.Tarvikoder\\CLSID", "", "{62DC9C4C-6C81-4694-9D1E-A86A7B7C890C}");
    expected.setValue("Tarvik.Tarvikoder\\CurVer", "", "Tarvik.Tarvikoder.1");
    expected.setValue(clsid, "", "Tarvikoder Class");
    expected.setValue(clsid + "\\ProgID", "", "Tarvik.Tarvikoder.1");
    expected.setValue(clsid + "\\VersionIndependentProgID", "", "Tarvik.Tarvikoder");
    expected.createKey(clsid + "\\Programmable");
    // The registered path must be absolute even when the build passes a relative one, so that
    // loading does not depend on the client's working directory.
    expected.setValue(clsid + "\\InprocServer32", "", fs::absolute(TARVIK_MODULE_PATH).string());
    expected.setValue(clsid + "\\InprocServer32", "ThreadingModel", "Apartment");
    expected.setValue(clsid + "\\TypeLib", "", "{F90D4B11-1E84-49FD-B1D1-FA1087916312}");
    EXPECT_EQ(platform::RegistryStore::load(registry).serialize(), expected.serialize());

    // Registering again replaces the class key whole: a stray sub-key goes.
    platform::updateRegistry(
        registry, [&](platform::RegistryStore& store) { store.createKey(clsid + "\\Stray"); });
    ASSERT_EQ(RunRegsvr(TARVIK_MODULE_PATH), 0);
    EXPECT_EQ(platform::RegistryStore::load(registry).serialize(), expected.serialize());

    // Unregistering removes both ProgID trees and the class key but leaves the shared CLSID
    // parent, now empty.
    ASSERT_EQ(RunRegsvr(std::string("-u ") + TARVIK_MODULE_PATH), 0);
    platform::RegistryStore left;
    left.createKey("CLSID");
    EXPECT_EQ(platform::RegistryStore::load(registry).serialize(), left.serialize());
    void* out = nullptr;
    // This test creates no object earlier, so the answer comes from the registry lookup and not
    // from a class already in use.
    EXPECT_EQ(CoCreateInstance(CLSID_Tarvikoder, nullptr, CLSCTX_ALL, IID_ITarvikoder, &out),
              REGDB_E_CLASSNOTREG);
}

} // namespace
