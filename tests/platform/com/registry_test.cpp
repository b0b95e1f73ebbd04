// The registry store: key operations, the file form, atomic replacement and corrupt files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "platform/com/registry.h"
#include "platform/com/server.h"
#include "tests/support/registry_fixture.h"

namespace {

using platform::RegistryError;
using platform::RegistryStore;

// Exercises the registry store at three levels: keys and values in memory, the text file it is
// saved to and loaded from, and the scripts that register a server. The in-memory test runs a
// table of RegOp rows against one store and then passes the result through serialize and parse.
// The file tests take their path from a private registry fixture and cover damaged text, killed
// writers, failed updates and competing threads. Stores are compared whole with ==, so a stray or
// lost key shows up as well as a wrong value.
struct RegOp {
    enum Kind { Create, Set, RemoveValue, RemoveTree, RemoveLeaf, HasKey, Value, SubKeys } kind;
    std::string path;
    std::string name = {};
    std::string data = {};           // Set: the data; Value: expected data (none: absent)
    bool expect = true;              // result of removals and HasKey; Value: present
    std::vector<std::string> keys{}; // SubKeys: expected names
};

// One sequence of operations on one store; after it, the store must survive the file form.
TEST(Registry, KeyOperations) {
    // Used in a path, the backslash in this text is a separator, so "Odd\\" + odd names three
    // nested keys; used as a value name or as data it is an ordinary character that must come back
    // unchanged.
    const std::string odd = "quote\" back\\slash\nnew line\t% [x] é";
    // Rows depend on the ones before them, so reordering or inserting changes later expectations.
    // For example, RemoveLeaf on {A} fails while InprocServer32 is below it, RemoveTree then
    // succeeds, and a second RemoveTree returns false because nothing is left.
    const RegOp ops[] = {
        {RegOp::HasKey, "CLSID", "", "", false},
        {RegOp::Create, "CLSID\\{A}\\InprocServer32"},
        {RegOp::HasKey, "CLSID\\{A}"},
        {RegOp::HasKey, "clsid\\{a}\\INPROCSERVER32"}, // names ignore ASCII case
        {RegOp::Value, "CLSID\\{A}", "", "", false},   // created keys have no default value
        {RegOp::Set, "CLSID\\{A}\\InprocServer32", "", "/lib/one.so"},
        {RegOp::Set, "CLSID\\{A}\\InprocServer32", "ThreadingModel", "Apartment"},
        {RegOp::Value, "CLSID\\{A}\\InprocServer32", "", "/lib/one.so"},
        {RegOp::Value, "CLSID\\{A}\\InprocServer32", "threadingmodel", "Apartment"},
        {RegOp::Set, "CLSID\\{A}\\InprocServer32", "", "/lib/two.so"}, // replaces
        {RegOp::Value, "CLSID\\{A}\\InprocServer32", "", "/lib/two.so"},
        {RegOp::Set, "CLSID\\{A}\\Programmable"},
        {RegOp::Value, "CLSID\\{A}\\Programmable", "", ""}, // an empty default is a value
        {RegOp::Set, "CLSID\\{B}", "", "B Class"},
        {RegOp::Set, "CLSID\\{B}\\ProgID", "", "Odd.Name"},
        {RegOp::SubKeys, "CLSID", "", "", true, {"{A}", "{B}"}},
        {RegOp::SubKeys, "", "", "", true, {"CLSID"}},
        {RegOp::RemoveLeaf, "CLSID\\{A}", "", "", false}, // has sub-keys: stays
        {RegOp::HasKey, "CLSID\\{A}\\InprocServer32"},
        {RegOp::RemoveValue, "CLSID\\{A}\\InprocServer32", "ThreadingModel"},
        {RegOp::RemoveValue, "CLSID\\{A}\\InprocServer32", "ThreadingModel", "", false},
        {RegOp::RemoveTree, "clsid\\{A}"}, // force-remove: everything below goes
        {RegOp::HasKey, "CLSID\\{A}\\InprocServer32", "", "", false},
        {RegOp::HasKey, "CLSID\\{A}", "", "", false},
        {RegOp::RemoveTree, "CLSID\\{A}", "", "", false},
        {RegOp::HasKey, "CLSID\\{B}\\ProgID"},
        {RegOp::RemoveLeaf, "CLSID\\{B}\\ProgID"},
        {RegOp::SubKeys, "CLSID\\{B}", "", "", true, {}},
        // Names and texts with characters that the file form must escape.
        {RegOp::Set, "Odd\\" + odd, odd, odd},
        {RegOp::Value, "Odd\\" + odd, odd, odd},
        {RegOp::Set, "Odd\\Ünïcode.Name", "", "/home/jörg/映画"},
    };
    RegistryStore store;
    for (size_t i = 0; i < std::size(ops); ++i) {
        const RegOp& op = ops[i];
        SCOPED_TRACE("operation " + std::to_string(i) + " on " + op.path);
        switch (op.kind) {
        case RegOp::Create:
            store.createKey(op.path);
            break;
        case RegOp::Set:
            store.setValue(op.path, op.name, op.data);
            break;
        case RegOp::RemoveValue:
            EXPECT_EQ(store.removeValue(op.path, op.name), op.expect);
            break;
        case RegOp::RemoveTree:
            EXPECT_EQ(store.removeTree(op.path), op.expect);
            break;
        case RegOp::RemoveLeaf:
            EXPECT_EQ(store.removeKeyIfLeaf(op.path), op.expect);
            break;
        case RegOp::HasKey:
            EXPECT_EQ(store.hasKey(op.path), op.expect);
            break;
        case RegOp::Value:
            // An absent value is nullopt and an empty one is an empty string; the two must stay
            // distinct, as the Programmable row shows. The row's data is ignored when the value
            // should be absent.
            if (op.expect) {
                EXPECT_EQ(store.value(op.path, op.name), op.data);
            } else {
                EXPECT_EQ(store.value(op.path, op.name), std::nullopt);
            }
            break;
        case RegOp::SubKeys:
            // Compares vectors, so the order of the names counts too: {A} must come before {B}.
            EXPECT_EQ(store.subKeys(op.path), op.keys);
            break;
        }
    }
    RegistryStore reread = RegistryStore::parse(store.serialize(), "test");
    EXPECT_EQ(reread, store);
    // Looks up "odd" although the key was written as "Odd", which shows that a parsed store
    // ignores ASCII case just as the one built in memory does.
    EXPECT_EQ(reread.value("odd\\" + odd, odd), odd);
    EXPECT_EQ(reread.value("Odd\\Ünïcode.Name"), "/home/jörg/映画");
}

TEST(Registry, MalformedKeyPathsAreErrors) {
    RegistryStore store;
    // A leading, a trailing and a doubled separator each produce an empty key name.
    for (const char* path : {"\\CLSID", "CLSID\\", "CLSID\\\\{A}"})
        EXPECT_THROW(store.createKey(path), RegistryError) << path;
    // The empty path stands for the root, which subKeys accepts, but removing the root is refused.
    EXPECT_THROW(store.removeTree(""), RegistryError);
}

using RegistryFile = testsupport::PrivateRegistryTest;

TEST_F(RegistryFile, MissingFileIsEmptyAndSaveCreatesTheFolder) {
    EXPECT_EQ(RegistryStore::defaultPath(), registry_.path());
    // A missing file loads as an empty store without an error, whereas a file that exists with no
    // content is rejected as corrupt in a later test.
    EXPECT_EQ(RegistryStore::load(registry_.path()), RegistryStore());

    std::string nested = registry_.folder() + "/a/b/registry";
    RegistryStore store;
    store.setValue("CLSID\\{A}\\InprocServer32", "", "/lib/a.so");
    store.save(nested);
    EXPECT_EQ(RegistryStore::load(nested), store);
    // rfind with position 0 can match only at the start, so this is a starts-with check on the
    // header line.
    EXPECT_EQ(testsupport::readFileBytes(nested).rfind("ZOLVANE-REGISTRY 1\n", 0), 0u);
    // Nothing is left beside the file but the file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(registry_.folder() + "/a/b"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(RegistryFile, WithoutTheVariableTheFileIsInTheUsersConfigFolder) {
    std::string home = registry_.folder() + "/home";
    const char* oldHome = std::getenv("HOME");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    std::string savedHome = oldHome ? oldHome : "";
    ::unsetenv("ZOLVANE_REGISTRY");
    ::setenv("HOME", home.c_str(), 1);
    // The path is computed while HOME is changed but checked only after HOME has been put back.
    std::filesystem::path path = RegistryStore::defaultPath();
    if (oldHome)
        ::setenv("HOME", savedHome.c_str(), 1);
    EXPECT_EQ(path, home + "/.config/zolvane/registry");
}

TEST_F(RegistryFile, CorruptFilesAreRejectedWithFileAndLine) {
    const std::string header = "ZOLVANE-REGISTRY 1\n";
    struct Case {
        const char* name;
        std::string text;
        int line;
    };
    const Case cases[] = {
        {"empty file", "", 1},
        {"foreign text", "hello\n", 1},
        {"binary",
         std::string("\x7F"
                     "ELF\0\0\x01\n",
                     8),
         1},
        {"no final newline", header + "[CLSID]", 2},
        {"cut inside a value", header + "[CLSID]\n@=\"/lib/a", 3},
        {"value before key", header + "@=\"x\"\n", 2},
        {"unterminated quote", header + "[CLSID]\n@=\"x\n", 3},
        {"unknown escape", header + "[CLSID]\n@=\"a\\qb\"\n", 3},
        {"text after value", header + "[CLSID]\n@=\"x\" y\n", 3},
        {"missing equals", header + "[CLSID]\n\"Name\"\"x\"\n", 3},
        {"empty value name", header + "[CLSID]\n\"\"=\"x\"\n", 3},
        {"value twice", header + "[CLSID]\n@=\"x\"\n@=\"y\"\n", 4},
        {"raw control character", header + "[CLSID]\n@=\"a\tb\"\n", 3},
        {"empty key name", header + "[CLSID\\\\{A}]\n", 2},
        {"unclosed key", header + "[CLSID\n", 2},
        {"bad key escape", header + "[CLSID%G0]\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        registry_.writeFile(c.text);
        try {
            RegistryStore::load(registry_.path());
            ADD_FAILURE() << "accepted";
        } catch (const RegistryError& e) {
            std::string what = e.what();
            EXPECT_NE(what.find(registry_.path()), std::string::npos) << what;
            EXPECT_NE(what.find("line " + std::to_string(c.line) + ":"), std::string::npos) << what;
        }
    }
}

// A writer killed at any moment leaves the old or the new registry, never a broken one.
TEST_F(RegistryFile, KillDuringWriteLeavesOldOrNewFile) {
    // Large enough that a save takes milliseconds, so kills can land inside one.
    constexpr int kKeys = 20000;
    // Rounds go on until this many kills have hit a write in progress (each leaves its
    // temporary file behind), within a cap.
    constexpr int kWantedMidWriteKills = 3;
    constexpr int kMaxRounds = 200;
    RegistryStore oldStore, newStore;
    for (int i = 0; i < kKeys; ++i) {
        std::string key = "CLSID\\{" + std::to_string(i) + "}\\InprocServer32";
        oldStore.setValue(key, "", "/lib/old-" + std::to_string(i) + ".so");
        newStore.setValue(key, "", "/lib/new-" + std::to_string(i) + ".so");
    }
    // Saved before the first fork, so a valid old file exists even if the child is killed before
    // it finishes any save.
    oldStore.save(registry_.path());
    int midWriteKills = 0;
    // The delay before the kill is 5000 + (round * 7919) % 60000 microseconds: 5000 in round 0,
    // 12919 in round 1, and 8352 in round 8, where the product has wrapped. It stays below 65000.
    for (int round = 0; round < kMaxRounds && midWriteKills < kWantedMidWriteKills; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child must never leave this loop, or it would go on running the tests as a
            // second process; only the signal ends it.
            for (;;) {
                newStore.save(registry_.path());
                oldStore.save(registry_.path());
            }
        }
        // Spread over several save cycles, differently each round.
        ::usleep(static_cast<useconds_t>(5000 + (round * 7919) % 60000));
        ::kill(child, SIGKILL);
        // Waiting for the child before loading ensures that no writer is active while the parent
        // reads the file and clears the folder.
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        RegistryStore now;
        ASSERT_NO_THROW(now = RegistryStore::load(registry_.path())) << "round " << round;
        // A file mixing old and new entries would still parse, but it would equal neither store.
        EXPECT_TRUE(now == oldStore || now == newStore) << "round " << round;
        for (const auto& entry : std::filesystem::directory_iterator(registry_.folder())) {
            // Whatever else is in the folder counts as the leftover of an interrupted save. It is
            // removed so that the next round does not count it again.
            if (entry.path() != registry_.path()) {
                ++midWriteKills;
                std::filesystem::remove(entry.path());
            }
        }
    }
    // Without at least one such kill the rounds would prove nothing about interrupted writes, so
    // the test fails instead of passing emptily.
    EXPECT_GE(midWriteKills, 1) << "no kill landed inside a write";
}

TEST_F(RegistryFile, UpdateLeavesTheFileAloneWhenTheChangeFails) {
    platform::updateRegistry(registry_.path(),
                             [](RegistryStore& r) { r.setValue("Kept", "", "yes"); });
    std::string before = testsupport::readFileBytes(registry_.path());
    EXPECT_THROW(platform::updateRegistry(registry_.path(),
                                          [](RegistryStore& r) {
                                              // This removal succeeds on the store before the
                                              // doubled separator in the next call throws, so
                                              // unchanged bytes show that a half-applied change is
                                              // not written out.
                                              r.removeTree("Kept");
                                              r.createKey("bad\\\\path");
                                          }),
                 RegistryError);
    EXPECT_EQ(testsupport::readFileBytes(registry_.path()), before);

    // A corrupt file is not overwritten by an update either.
    registry_.writeFile("damaged\n");
    // The callback does nothing, so the error can only come from reading the damaged text.
    EXPECT_THROW(platform::updateRegistry(registry_.path(), [](RegistryStore&) {}), RegistryError);
    EXPECT_EQ(testsupport::readFileBytes(registry_.path()), "damaged\n");
}

TEST_F(RegistryFile, ConcurrentUpdatesLoseNoKeys) {
    constexpr int kWriters = 4;
    constexpr int kKeysEach = 25;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        // w is captured by value because the loop changes it while earlier threads may still be
        // running.
        writers.emplace_back([&, w] {
            for (int k = 0; k < kKeysEach; ++k)
                platform::updateRegistry(registry_.path(), [&](RegistryStore& r) {
                    // Each writer has its own top-level key, W0 to W3, with 25 keys below it. If
                    // two updates read the same state and both saved, the later save would drop
                    // the other's key and one count would fall below 25.
                    r.createKey("W" + std::to_string(w) + "\\" + std::to_string(k));
                });
        });
    }
    for (std::thread& t : writers)
        t.join();
    RegistryStore store = RegistryStore::load(registry_.path());
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(store.subKeys("W" + std::to_string(w)).size(), size_t{kKeysEach});
}

// Registration scripts: what a server writes and what its unregistration leaves.
TEST(RegistryScript, RegisterReplacesForceRemoveKeysAndUnregisterKeepsSharedOnes) {
    // A row gives the path, the default value, a flag, and optionally one named value with its
    // data. A null default writes no default value, and %MODULE% is replaced by the module path
    // passed to registerScript.
    const platform::RegScriptKey script[] = {
        {"Srv.Cls.1", "Cls Class"},
        {"Srv.Cls.1\\CLSID", "{C}"},
        {"CLSID", nullptr, platform::kRegNoRemove},
        {"CLSID\\{C}", "Cls Class", platform::kRegForceRemove},
        {"CLSID\\{C}\\ProgID", "Srv.Cls.1"},
        {"CLSID\\{C}\\Programmable", nullptr, platform::kRegForceRemove},
        {"CLSID\\{C}\\InprocServer32", "%MODULE%", platform::kRegPlain, "ThreadingModel",
         "Apartment"},
    };
    RegistryStore store;
    // Seeds three cases: {Other} belongs to another server and must survive both operations, while
    // the two Stale keys lie under force-remove keys and must vanish on registration.
    store.setValue("CLSID\\{Other}\\InprocServer32", "", "/lib/other.so");
    store.setValue("CLSID\\{C}\\Stale", "", "from an older version");
    store.setValue("CLSID\\{C}\\Programmable\\Stale", "", "x");

    platform::registerScript(store, script, "/opt/srv/libsrv.so");
    EXPECT_EQ(store.value("CLSID\\{C}"), "Cls Class");
    EXPECT_EQ(store.value("CLSID\\{C}\\InprocServer32"), "/opt/srv/libsrv.so");
    EXPECT_EQ(store.value("CLSID\\{C}\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(store.value("Srv.Cls.1\\CLSID"), "{C}");
    EXPECT_TRUE(store.hasKey("CLSID\\{C}\\Programmable"));
    // The key exists without any value, not even an empty default, because its row has a null
    // default.
    EXPECT_EQ(store.valueNames("CLSID\\{C}\\Programmable").size(), 0u);
    EXPECT_FALSE(store.hasKey("CLSID\\{C}\\Stale")) << "force-remove replaces the key whole";
    EXPECT_FALSE(store.hasKey("CLSID\\{C}\\Programmable\\Stale"));

    // Registering twice gives the same tree.
    RegistryStore again = RegistryStore::parse(store.serialize(), "copy");
    // The copy already holds every key of the script, so this run has to remove and rebuild {C}
    // and still end with an equal tree.
    platform::registerScript(again, script, "/opt/srv/libsrv.so");
    EXPECT_EQ(again, store);

    // Srv.Cls.1 has no flag and is removed with its CLSID sub-key; the CLSID row is marked
    // kRegNoRemove and stays, together with {Other}.
    platform::unregisterScript(store, script);
    EXPECT_FALSE(store.hasKey("CLSID\\{C}"));
    EXPECT_FALSE(store.hasKey("Srv.Cls.1"));
    EXPECT_TRUE(store.hasKey("CLSID")) << "the shared CLSID key is never removed";
    EXPECT_EQ(store.value("CLSID\\{Other}\\InprocServer32"), "/lib/other.so");
}

} // namespace
