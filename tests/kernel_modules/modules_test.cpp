// Each deliverable keeps its own levels and registration list: two modules
// that both carry the kernels, loaded into one process, do not share them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "tests/kernel_modules/module.h"

namespace {

// Loads two shared modules, takes the function table from each one's exported entry, and checks
// that a level set in one leaves the other alone. Module owns the library handle, and api() stays
// null if loading or lookup fails. The table lives inside the library, so use it only while its
// Module exists.
class Module {
  public:
    // RTLD_LOCAL keeps one module's symbols out of the lookup for the other, which could otherwise
    // bind both to one set of globals.
    explicit Module(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ != nullptr) {
            auto entry =
                reinterpret_cast<const KernelModuleApi* (*)()>(dlsym(handle_, kKernelModuleEntry));
            api_ = entry ? entry() : nullptr;
        }
    }
    ~Module() {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    const KernelModuleApi* api() const { return api_; }

  private:
    void* handle_;
    const KernelModuleApi* api_ = nullptr;
};

TEST(KernDispatch, TwoModulesKeepTheirOwnLevelsAndLists) {
    Module a(KERNEL_MODULE_A);
    Module b(KERNEL_MODULE_B);
    ASSERT_NE(a.api(), nullptr) << dlerror();
    ASSERT_NE(b.api(), nullptr) << dlerror();
    const KernelModuleApi& ma = *a.api();
    const KernelModuleApi& mb = *b.api();

    EXPECT_EQ(ma.listLength(), 16);
    EXPECT_EQ(mb.listLength(), 16);
    EXPECT_NE(ma.listHead(), mb.listHead());

    // Type 8 gives primitive level 4 and the made-up processor kernel level 3, while b still reads
    // its starting level 1 for both.
    EXPECT_EQ(ma.setCpu(8), 0);
    ma.selectWithoutSse2();
    EXPECT_EQ(ma.primLevel(), 4);
    EXPECT_EQ(ma.kernLevel(), 3);
    EXPECT_EQ(mb.primLevel(), 1);
    EXPECT_EQ(mb.kernLevel(), 1);
    EXPECT_EQ(mb.listLength(), 16);

    EXPECT_EQ(mb.setCpu(-1), 0);
    EXPECT_EQ(mb.primLevel(), 0);
    EXPECT_EQ(ma.primLevel(), 4);
}

} // namespace
