// The runtime against a real server module: registration by the tool, creation by CLSID,
// identity and lifetime, error information, dispatch answers, module state and unloading.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "platform/com/com.h"
#include "platform/com/registry.h"
#include "platform/com/server.h"
#include "tests/platform/com/server/test_interfaces.h"
#include "tests/support/registry_fixture.h"

// Handed to posix_spawn so that the registration tool runs with the test's own environment.
extern char** environ;

namespace {

const char* const kServerPath = COM_TEST_SERVER_PATH;
const char* const kRegsvrPath = COM_TEST_REGSVR_PATH;
const std::string kWidgetKey = "CLSID\\" + platform::guidToString(CLSID_ComTestWidget);

// Runs the tool and returns its exit code, or -1 when it could not be started or did not exit
// normally. The arguments are taken by value because argv needs writable characters that stay
// alive until the spawn.
int runRegsvr(std::vector<std::string> args) {
    // The program name goes in before any pointer is collected: inserting later could move the
    // strings and leave argv dangling.
    args.insert(args.begin(), kRegsvrPath);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t pid;
    if (::posix_spawn(&pid, kRegsvrPath, nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit code, so it is reported as -1 and cannot pass for one
    // of the tool's own codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool serverLoaded() {
    // RTLD_NOLOAD gives a handle only if the module is already in the process, so asking does not
    // load it. A handle that is returned counts as one more reference, which the dlclose below
    // gives back; without that the module would never unload.
    void* h = ::dlopen(kServerPath, RTLD_NOW | RTLD_NOLOAD);
    if (!h)
        return false;
    ::dlclose(h);
    return true;
}

// Takes the thread's error information: {description, source}; source "<none>" when unset.
std::pair<std::string, std::string> takeErrorInfo() {
    IErrorInfo* info = nullptr;
    // GetErrorInfo hands the object over and empties the thread's slot, so a second call in a row
    // finds nothing.
    if (GetErrorInfo(0, &info) != S_OK)
        return {"<no error information>", ""};
    platform::Bstr description, source;
    info->GetDescription(description.out());
    info->GetSource(source.out());
    info->Release();
    // A null source is kept apart from an empty one, so a test can tell that no ProgID was found.
    return {description.utf8(), source.get() ? source.utf8() : "<none>"};
}

template <class I> I* create(REFCLSID clsid) {
    void* p = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, I::iid, &p);
    EXPECT_EQ(hr, S_OK);
    return static_cast<I*>(p);
}

// Each test starts with a private registry into which the real tool has registered the server, and
// with its own thread initialised. A test must release its objects before it ends, so that
// TearDown can let the module go.
class ComServer : public testsupport::PrivateRegistryTest {
  protected:
    void SetUp() override {
        // S_OK and not S_FALSE: the latter would mean that an earlier test left this thread
        // initialised.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ASSERT_EQ(runRegsvr({kServerPath}), 0);
    }
    void TearDown() override {
        // Comes before CoUninitialize, while the thread is still initialised, so that the server
        // does not stay loaded into the next test.
        CoFreeUnusedLibraries();
        CoUninitialize();
    }
    // Loads the file anew on each call. The result is a snapshot, so changes made later by the
    // tool show up only after another call.
    platform::RegistryStore registry() const {
        return platform::RegistryStore::load(registry_.path());
    }
    void editRegistry(const std::function<void(platform::RegistryStore&)>& change) {
        platform::updateRegistry(registry_.path(), change);
    }
};

TEST_F(ComServer, ToolRegistersTheScriptWithTheModulePathAndUnregistersIt) {
    // A snapshot from after SetUp, which has already run the tool once.
    platform::RegistryStore r = registry();
    std::optional<std::string> module = r.value(kWidgetKey + "\\InprocServer32");
    ASSERT_TRUE(module);
    EXPECT_TRUE(std::filesystem::path(*module).is_absolute());
    // Compares the files and not the spelling of the paths, as the tool may have been given a path
    // that differs from the absolute one it stored.
    EXPECT_TRUE(std::filesystem::equivalent(*module, kServerPath));
    EXPECT_EQ(r.value(kWidgetKey + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(r.value(kWidgetKey + "\\ProgID"), kComTestWidgetProgId);
    EXPECT_EQ(r.value("ComTest.Widget\\CurVer"), kComTestWidgetProgId);
    EXPECT_TRUE(r.hasKey(kWidgetKey + "\\Programmable"));

    ASSERT_EQ(runRegsvr({"-u", kServerPath}), 0);
    // Loaded again because the earlier snapshot still holds the keys the tool has just removed.
    r = registry();
    EXPECT_FALSE(r.hasKey(kWidgetKey));
    EXPECT_FALSE(r.hasKey("ComTest.Widget.1"));
    EXPECT_FALSE(r.hasKey("ComTest.Widget"));
    // The shared parent key survives, as the script marks it kRegNoRemove.
    EXPECT_TRUE(r.hasKey("CLSID"));
    // Starts as a non-null value, so the null check below proves that a failed creation clears the
    // out pointer.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_ComTestWidget, nullptr, CLSCTX_ALL, IID_IUnknown, &p),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(p, nullptr);
}

TEST_F(ComServer, ToolReportsBadArgumentsAndFailures) {
    // The exit code tells misuse from failure: 2 for no module, an unknown option or two modules,
    // and 1 when the arguments are fine but loading or registering fails.
    EXPECT_EQ(runRegsvr({}), 2);
    EXPECT_EQ(runRegsvr({"-x", kServerPath}), 2);
    EXPECT_EQ(runRegsvr({kServerPath, kServerPath}), 2);
    EXPECT_EQ(runRegsvr({registry_.folder() + "/missing.so"}), 1);
    // A corrupt registry fails the registration and stays as it was.
    registry_.writeFile("damaged\n");
    EXPECT_EQ(runRegsvr({kServerPath}), 1);
    // The bytes are compared to show that the failed run did not replace the damaged file with a
    // fresh one.
    EXPECT_EQ(testsupport::readFileBytes(registry_.path()), "damaged\n");
}

// Runs a table of creations that must fail. Every case starts from the registry as SetUp left it,
// applies its own edit if it has one, and expects both the given code and a cleared out pointer.
TEST_F(ComServer, CreationFailures) {
    const CLSID unknownClass = platform::makeGuid("{00000000-1111-2222-3333-444444444444}");
    const IID unknownInterface = platform::makeGuid("{00000000-1111-2222-3333-555555555555}");
    const std::string unknownKey = "CLSID\\" + platform::guidToString(unknownClass);
    // The module that contains CoCreateInstance itself: a file that exists and can be loaded but
    // does not export DllGetClassObject, as the case \"module is no server\" needs.
    const std::string runtimePath =
        platform::modulePathOf(reinterpret_cast<void*>(&CoCreateInstance));
    struct Case {
        const char* name;
        // Empty when the registry stays as registered; otherwise run just before the creation.
        std::function<void()> edit;
        const CLSID* clsid;
        // Non-null asks for aggregation.
        IUnknown* outer;
        DWORD context;
        const IID* iid;
        HRESULT expected;
        std::string errorMentions; // empty: no check
    };
    // Never called: creation refuses it first.
    struct NoOuter : IUnknown {
        HRESULT QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
        // The counts are fixed because the object lives on the stack and must not be destroyed
        // through Release.
        ULONG AddRef() override { return 2; }
        ULONG Release() override { return 1; }
    } outer;
    const Case cases[] = {
        {"not registered",
         {},
         &unknownClass,
         nullptr,
         CLSCTX_ALL,
         &IID_IUnknown,
         REGDB_E_CLASSNOTREG,
         ""},
        {"no in-process context",
         {},
         &CLSID_ComTestWidget,
         nullptr,
         CLSCTX_LOCAL_SERVER,
         &IID_IUnknown,
         REGDB_E_CLASSNOTREG,
         ""},
        {"module missing",
         [&] {
             // Gives the unknown class a path to a file that does not exist. The lookup then
             // succeeds and the failure moves on to loading, with the file name in the error text.
             editRegistry([&](platform::RegistryStore& r) {
                 r.setValue(unknownKey + "\\InprocServer32", "", registry_.folder() + "/gone.so");
             });
         },
         &unknownClass, nullptr, CLSCTX_ALL, &IID_IUnknown, CO_E_DLLNOTFOUND, "gone.so"},
        {"module is no server",
         [&] {
             // Here loading succeeds and the search for the export fails, so the error text names
             // the export.
             editRegistry([&](platform::RegistryStore& r) {
                 r.setValue(unknownKey + "\\InprocServer32", "", runtimePath);
             });
         },
         &unknownClass, nullptr, CLSCTX_ALL, &IID_IUnknown, CO_E_ERRORINDLL, "DllGetClassObject"},
        {"class not in the module",
         [&] {
             // The server loads and has its export, but its class table lacks this CLSID, so the
             // refusal comes from the module and not from the runtime's registry lookup.
             editRegistry([&](platform::RegistryStore& r) {
                 r.setValue(unknownKey + "\\InprocServer32", "", kServerPath);
             });
         },
         &unknownClass, nullptr, CLSCTX_ALL, &IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE, ""},
        {"interface not answered",
         {},
         &CLSID_ComTestPlain,
         nullptr,
         CLSCTX_ALL,
         &unknownInterface,
         E_NOINTERFACE,
         ""},
        {"class refuses aggregation",
         {},
         &CLSID_ComTestPlain,
         &outer,
         CLSCTX_ALL,
         &IID_IUnknown,
         CLASS_E_NOAGGREGATION,
         ""},
        {"aggregate asked for other than IUnknown",
         {},
         &CLSID_ComTestWidget,
         &outer,
         CLSCTX_ALL,
         &IComTestWidget::iid,
         CLASS_E_NOAGGREGATION,
         ""},
        {"corrupt registry", [&] { registry_.writeFile("damaged\n"); }, &CLSID_ComTestWidget,
         nullptr, CLSCTX_ALL, &IID_IUnknown, REGDB_E_READREGDB, registry_.path()},
    };
    // Taken after SetUp, so it holds the registered server.
    const std::string saved = testsupport::readFileBytes(registry_.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the edit of the case before. Without it a class that was given a path would no
        // longer count as not registered in later cases.
        registry_.writeFile(saved);
        if (c.edit)
            c.edit();
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(*c.clsid, c.outer, c.context, *c.iid, &p), c.expected);
        EXPECT_EQ(p, nullptr);
        if (!c.errorMentions.empty()) {
            // Reading the text also empties the slot, so a later case cannot match this case's
            // message.
            EXPECT_NE(takeErrorInfo().first.find(c.errorMentions), std::string::npos);
        }
    }
    // The registry is still damaged from the last case, yet the answer is E_POINTER and not
    // REGDB_E_READREGDB: the missing out pointer takes precedence.
    EXPECT_EQ(CoCreateInstance(CLSID_ComTestWidget, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr),
              E_POINTER);
}

TEST_F(ComServer, CreationNeedsAnInitialisedThreadCountedPerThread) {
    // Needs a thread of its own, because SetUp has already initialised the test's thread.
    std::thread([] {
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(CLSID_ComTestPlain, nullptr, 0x17, IComTestCounter::iid, &p),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        // A nested call succeeds with S_FALSE and still has to be matched. The count goes 1, 2,
        // then back to 1 with the CoUninitialize below, so creation still works.
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        CoUninitialize();
        // Still initialised once.
        ASSERT_EQ(CoCreateInstance(CLSID_ComTestPlain, nullptr, 0x17, IComTestCounter::iid, &p),
                  S_OK);
        static_cast<IUnknown*>(p)->Release();
        // The count reaches 0 here, and the next creation is refused again.
        CoUninitialize();
        EXPECT_EQ(CoCreateInstance(CLSID_ComTestPlain, nullptr, 0x17, IComTestCounter::iid, &p),
                  CO_E_NOTINITIALIZED);
        CoUninitialize(); // unmatched: ignored
        // S_OK shows that the unmatched call did not push the count below zero; the thread starts
        // again from 0.
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
    }).join();
}

// An outer object that aggregates the widget and exposes whatever the inner object answers.
class Outer final : public IUnknown {
  public:
    // Passes itself as the controlling object. IID_IUnknown is the only identifier allowed here:
    // it yields the inner object's own IUnknown, whose references count on the inner object. The
    // reference is kept in inner_ until the destructor.
    HRESULT aggregate(REFCLSID clsid) {
        return CoCreateInstance(clsid, this, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&inner_));
    }
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        // The outer object answers IUnknown itself and does not forward it. Otherwise callers
        // would get the inner identity and the aggregate would appear as two objects.
        if (riid == IID_IUnknown) {
            *out = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        // Requires an earlier successful aggregate(), as inner_ is null until then. The interface
        // returned counts its references on this outer object, so no AddRef is needed here.
        return inner_->QueryInterface(riid, out);
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // Copied first, because refs_ is gone after the delete and the caller still needs the
        // count.
        ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    ULONG refs() const { return refs_; }

  private:
    // Private, so the object can only live on the heap and end through Release.
    ~Outer() {
        // Still null when aggregate() was never called or failed.
        if (inner_)
            inner_->Release();
    }
    // The creator holds the first reference.
    ULONG refs_ = 1;
    IUnknown* inner_ = nullptr;
};

TEST_F(ComServer, IdentityAndLifetime) {
    // The order matters: held below is filled in the same order, and the checks use index 1 for
    // IDispatch, 2 for the widget and 3 for the counter.
    const IID* const iids[] = {&IID_IUnknown, &IID_IDispatch, &IComTestWidget::iid,
                               &IComTestCounter::iid, &IID_ISupportErrorInfo};
    // The same checks run on a plain object and on an aggregated one, since a client must not be
    // able to tell them apart.
    for (bool aggregated : {false, true}) {
        SCOPED_TRACE(aggregated ? "aggregated" : "alone");
        Outer* outer = nullptr;
        IUnknown* identity = nullptr;
        if (aggregated) {
            outer = new Outer;
            ASSERT_EQ(outer->aggregate(CLSID_ComTestWidget), S_OK);
            // The outer object is the identity now, so queries for IUnknown from any inner
            // interface must come back to it.
            identity = outer;
        } else {
            identity = create<IUnknown>(CLSID_ComTestWidget);
            ASSERT_NE(identity, nullptr);
        }
        // Every interface reached from every other; IUnknown always gives the identity.
        std::vector<IUnknown*> held;
        for (const IID* from : iids) {
            void* p = nullptr;
            ASSERT_EQ(identity->QueryInterface(*from, &p), S_OK);
            auto* start = static_cast<IUnknown*>(p);
            // Keeps one reference per interface until the loop at the end of the pass.
            held.push_back(start);
            for (const IID* to : iids) {
                void* q = nullptr;
                ASSERT_EQ(start->QueryInterface(*to, &q), S_OK);
                auto* reached = static_cast<IUnknown*>(q);
                void* back = nullptr;
                ASSERT_EQ(reached->QueryInterface(IID_IUnknown, &back), S_OK);
                // COM identity means pointer equality of IUnknown. All 5 x 5 routes are checked,
                // since each interface has a QueryInterface entry of its own.
                EXPECT_EQ(back, identity);
                // Both references from this step are given back at once; one left over would spoil
                // the final count of 0.
                static_cast<IUnknown*>(back)->Release();
                reached->Release();
            }
            void* none = reinterpret_cast<void*>(1);
            EXPECT_EQ(start->QueryInterface(
                          platform::makeGuid("{00000000-1111-2222-3333-666666666666}"), &none),
                      E_NOINTERFACE);
            EXPECT_EQ(none, nullptr);
            EXPECT_EQ(start->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
        }
        // The dual interface answers IDispatch with its own pointer.
        EXPECT_EQ(held[1], held[2]);

        // One object behind all of them: state is shared.
        auto* counter = static_cast<IComTestCounter*>(held[3]);
        LONG value = 0;
        counter->Increment(&value);
        counter->Increment(&value);
        // Each pass creates a new object whose count starts at 0, so two calls give 2 in both
        // passes.
        EXPECT_EQ(value, 2);

        if (aggregated) {
            // Interfaces of the inner object count on the outer one.
            ULONG before = outer->refs();
            // Called on the widget's interface, yet the outer object's count has to move, from
            // before to before + 1 and back. Otherwise releasing the outer object could destroy
            // the widget under a client that still holds it.
            held[2]->AddRef();
            EXPECT_EQ(outer->refs(), before + 1);
            held[2]->Release();
            EXPECT_EQ(outer->refs(), before);
        }
        for (IUnknown* p : held)
            p->Release();
        // Still alive through the identity reference.
        LONG sum = 0;
        void* w = nullptr;
        ASSERT_EQ(identity->QueryInterface(IComTestWidget::iid, &w), S_OK);
        EXPECT_EQ(static_cast<IComTestWidget*>(w)->Add(2, 3, &sum), S_OK);
        EXPECT_EQ(sum, 5);
        static_cast<IUnknown*>(w)->Release();
        // Only the creator's reference is left by now. A result of 0 shows that every
        // QueryInterface above was matched by exactly one Release.
        EXPECT_EQ(identity->Release(), 0u);
    }
    // Everything released: the module holds no object.
    CoFreeUnusedLibraries();
    // Being unloaded shows that the inner object of the aggregated pass was destroyed too.
    EXPECT_FALSE(serverLoaded());
}

// Calls methods through the raw table, the way a client that knows only the binary layout would.
// Reordering or inserting a method in IComTestWidget moves the slots and fails here.
TEST_F(ComServer, VtableSlotsFollowDeclarationOrder) {
    IComTestWidget* widget = create<IComTestWidget>(CLSID_ComTestWidget);
    ASSERT_NE(widget, nullptr);
    // The first word of the object is the address of its method table. The slots are then called
    // as plain functions with the object as the first argument.
    void** vtable = *reinterpret_cast<void***>(widget);
    using QueryFn = HRESULT (*)(void*, REFIID, void**);
    using CountFn = ULONG (*)(void*);
    using TypeInfoCountFn = HRESULT (*)(void*, UINT*);
    using AddFn = HRESULT (*)(void*, LONG, LONG, LONG*);
    using NameFn = HRESULT (*)(void*, BSTR*);

    void* counter = nullptr;
    // The query adds a reference and the Release below takes it back, leaving the count at 1. That
    // is why AddRef in slot 1 then gives 2 and Release in slot 2 gives 1.
    ASSERT_EQ(reinterpret_cast<QueryFn>(vtable[0])(widget, IComTestCounter::iid, &counter), S_OK);
    static_cast<IUnknown*>(counter)->Release();
    EXPECT_EQ(reinterpret_cast<CountFn>(vtable[1])(widget), 2u);
    EXPECT_EQ(reinterpret_cast<CountFn>(vtable[2])(widget), 1u);
    UINT count = 0;
    EXPECT_EQ(reinterpret_cast<TypeInfoCountFn>(vtable[3])(widget, &count), S_OK);
    EXPECT_EQ(count, 1u);
    LONG sum = 0;
    EXPECT_EQ(reinterpret_cast<AddFn>(vtable[7])(widget, 40, 2, &sum), S_OK);
    EXPECT_EQ(sum, 42);
    // Set by an ordinary call and read back through slot 9, so the two ways of calling must reach
    // the same object.
    widget->put_Name(platform::Bstr("slot nine").get());
    platform::Bstr name;
    EXPECT_EQ(reinterpret_cast<NameFn>(vtable[9])(widget, name.out()), S_OK);
    EXPECT_EQ(name.utf8(), "slot nine");
    EXPECT_EQ(reinterpret_cast<NameFn>(vtable[11])(widget, name.out()), S_OK);
    EXPECT_EQ(name.utf8(), kComTestModuleStateName);
    widget->Release();
}

// GetTypeInfoCount claims one type description, while everything that would need the type library
// fails with TYPE_E_LIBNOTREGISTERED.
TEST_F(ComServer, DispatchAnswersWithoutATypeLibrary) {
    IDispatch* dispatch = create<IDispatch>(CLSID_ComTestWidget);
    ASSERT_NE(dispatch, nullptr);
    UINT count = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(dispatch->GetTypeInfoCount(nullptr), E_POINTER);
    // The missing out pointer is reported in preference to the missing library.
    EXPECT_EQ(dispatch->GetTypeInfo(0, 0, nullptr), E_POINTER);
    // A non-null start value shows that the failing call clears the pointer.
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(dispatch->GetTypeInfo(0, 0, &info), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(info, nullptr);
    // A writable array, because LPOLESTR points to non-const characters.
    char16_t name[] = u"Add";
    LPOLESTR names[] = {name};
    DISPID id = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(dispatch->Invoke(1, GUID_NULL, 0, 1, nullptr, nullptr, nullptr, nullptr),
              TYPE_E_LIBNOTREGISTERED);
    dispatch->Release();
}

TEST_F(ComServer, ErrorInformationCarriesTheProgIdAsSource) {
    IComTestWidget* widget = create<IComTestWidget>(CLSID_ComTestWidget);
    ASSERT_NE(widget, nullptr);
    void* p = nullptr;
    ASSERT_EQ(widget->QueryInterface(IID_ISupportErrorInfo, &p), S_OK);
    auto* support = static_cast<ISupportErrorInfo*>(p);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IComTestWidget::iid), S_OK);
    // The widget names only IComTestWidget::iid in SupportErrorInfoFor; the counter is answered by
    // QueryInterface but promises no error information.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IComTestCounter::iid), S_FALSE);
    support->Release();

    EXPECT_EQ(widget->Fail(), DISP_E_EXCEPTION);
    IErrorInfo* info = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    platform::Bstr description, source;
    // Starts as something other than GUID_NULL, so the comparison below proves that GetGUID wrote
    // to it.
    GUID guid = IID_IUnknown;
    EXPECT_EQ(info->GetDescription(description.out()), S_OK);
    EXPECT_EQ(info->GetSource(source.out()), S_OK);
    EXPECT_EQ(info->GetGUID(&guid), S_OK);
    info->Release();
    EXPECT_EQ(description.utf8(), kComTestWidgetFailure);
    EXPECT_EQ(source.utf8(), kComTestWidgetProgId);
    EXPECT_EQ(guid, GUID_NULL);
    // Taken once: the thread's slot is empty afterwards.
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
    // The out pointer is cleared even though S_FALSE is a success code, so callers must compare
    // with S_OK before using it.
    EXPECT_EQ(info, nullptr);

    // Error information belongs to the thread that set it.
    std::thread([widget] { EXPECT_EQ(widget->Fail(), DISP_E_EXCEPTION); }).join();
    // The failure on the other thread, already joined, must leave nothing in this thread's slot.
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);

    // Without a registered ProgID the error has no source.
    editRegistry([](platform::RegistryStore& r) { r.removeTree(kWidgetKey + "\\ProgID"); });
    // The same object reported a source before the registry edit, so the ProgID is not something
    // it keeps from its creation.
    EXPECT_EQ(widget->Fail(), DISP_E_EXCEPTION);
    EXPECT_EQ(takeErrorInfo(),
              std::make_pair(std::string(kComTestWidgetFailure), std::string("<none>")));
    widget->Release();
}

// The first path has a character that needs two UTF-16 units: F0 9F 8E AC is U+1F3AC, stored as
// D83C DFAC. The second holds E9 and FF, which are not valid UTF-8 there, and the last is empty. A
// lossy conversion on either side of the module would change at least one of them.
TEST_F(ComServer, StringsCrossTheModuleBoundaryByteExact) {
    IComTestWidget* widget = create<IComTestWidget>(CLSID_ComTestWidget);
    ASSERT_NE(widget, nullptr);
    for (std::string path :
         {"/home/jörg/Vidéos/映画 \xF0\x9F\x8E\xAC.mpg", "/tmp/latin1-\xE9\xFF.avi", ""}) {
        ASSERT_EQ(widget->put_Name(platform::Bstr(path).get()), S_OK);
        platform::Bstr back;
        ASSERT_EQ(widget->get_Name(back.out()), S_OK);
        EXPECT_EQ(back.utf8(), path);
    }
    widget->Release();
}

TEST_F(ComServer, MethodsRunInTheServersModuleState) {
    IComTestWidget* widget = create<IComTestWidget>(CLSID_ComTestWidget);
    ASSERT_NE(widget, nullptr);
    // A caller with a state of its own: the method must see the server's state inside the call,
    // and the caller must find this one again afterwards.
    platform::ModuleState mine{"caller"};
    platform::ModuleStateGuard guard(mine);
    platform::Bstr name;
    EXPECT_EQ(widget->GetModuleStateName(name.out()), S_OK);
    EXPECT_EQ(name.utf8(), kComTestModuleStateName);
    EXPECT_EQ(platform::currentModuleState(), &mine) << "restored on return";
    widget->Release();
}

TEST(ModuleState, GuardRestoresOnEveryWayOut) {
    platform::ModuleState a{"a"}, b{"b"};
    // Null stands for the program's own state, when no guard is active.
    EXPECT_EQ(platform::currentModuleState(), nullptr);
    {
        platform::ModuleStateGuard outer(a);
        try {
            platform::ModuleStateGuard inner(b);
            EXPECT_EQ(platform::currentModuleState(), &b);
            // Leaves the scope by unwinding, so only the destructor of the inner guard can bring
            // state a back.
            throw 1;
        } catch (int) {
        }
        EXPECT_EQ(platform::currentModuleState(), &a);
        // Per thread: another thread starts in the program's own state.
        std::thread([] { EXPECT_EQ(platform::currentModuleState(), nullptr); }).join();
    }
    EXPECT_EQ(platform::currentModuleState(), nullptr);
}

// Three things can hold the module here: a live object, a server lock and a factory. Each stage
// drops one and calls CoFreeUnusedLibraries to see whether the module stays.
TEST_F(ComServer, ModuleUnloadsOnlyWhenNothingHoldsIt) {
    IComTestCounter* counter = create<IComTestCounter>(CLSID_ComTestPlain);
    ASSERT_NE(counter, nullptr);
    EXPECT_TRUE(serverLoaded());
    CoFreeUnusedLibraries();
    EXPECT_TRUE(serverLoaded()) << "a live object keeps its module";

    // A locked class factory keeps it too, even once the factory itself is released.
    void* h = ::dlopen(kServerPath, RTLD_NOW | RTLD_NOLOAD);
    // The module must be loaded already, as the counter is alive. The handle serves only for
    // finding the export and is closed soon after; the runtime's own hold keeps the code mapped.
    ASSERT_NE(h, nullptr);
    auto* getClassObject = reinterpret_cast<DllGetClassObjectFn*>(::dlsym(h, "DllGetClassObject"));
    ASSERT_NE(getClassObject, nullptr);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(
        getClassObject(CLSID_ComTestPlain, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    ::dlclose(h);
    // The lock is taken first, and then the factory and the object are released, so the lock alone
    // is left to keep the module.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory->Release();
    counter->Release();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(serverLoaded()) << "locked";

    // LockServer(FALSE) needs a factory: take one more, unlock, release.
    h = ::dlopen(kServerPath, RTLD_NOW | RTLD_NOLOAD);
    // Succeeds only because the lock kept the module; RTLD_NOLOAD would not bring it back.
    ASSERT_NE(h, nullptr);
    getClassObject = reinterpret_cast<DllGetClassObjectFn*>(::dlsym(h, "DllGetClassObject"));
    ASSERT_EQ(
        getClassObject(CLSID_ComTestPlain, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    ::dlclose(h);
    // The lock belongs to the module and not to the factory that took it, so this second factory
    // can undo it. The factory is released as well before unloading is tried.
    factory->LockServer(FALSE);
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(serverLoaded()) << "unused modules are unloaded";

    // And it loads again on demand, fresh.
    counter = create<IComTestCounter>(CLSID_ComTestPlain);
    ASSERT_NE(counter, nullptr);
    LONG value = 0;
    counter->Increment(&value);
    // The count is kept per object, so a newly created one starts again at 0 and gives 1.
    EXPECT_EQ(value, 1);
    counter->Release();
}

} // namespace
