// The private registry fixture.
#include "tests/support/registry_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testsupport {

PrivateRegistry::PrivateRegistry() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zolvane-registry-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a folder for a private registry");
    folder_ = pattern;
    path_ = folder_ + "/registry";
    if (const char* old = std::getenv("ZOLVANE_REGISTRY"))
        previous_ = old;
    ::setenv("ZOLVANE_REGISTRY", path_.c_str(), 1);
}

PrivateRegistry::~PrivateRegistry() {
    if (previous_)
        ::setenv("ZOLVANE_REGISTRY", previous_->c_str(), 1);
    else
        ::unsetenv("ZOLVANE_REGISTRY");
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

} // namespace testsupport
