// The private registry fixture.
#include "tests/support/registry_fixture.h"

#include <cstdlib>

namespace testsupport {

// Saves ZOLVANE_REGISTRY and points it at a file in the fixture's own folder; the destructor
// restores the old value, or unsets the variable if there was none.
PrivateRegistry::PrivateRegistry() : path_(dir_.file("registry")) {
    if (const char* old = std::getenv("ZOLVANE_REGISTRY"))
        previous_ = old;
    ::setenv("ZOLVANE_REGISTRY", path_.c_str(), 1);
}

PrivateRegistry::~PrivateRegistry() {
    if (previous_)
        ::setenv("ZOLVANE_REGISTRY", previous_->c_str(), 1);
    else
        ::unsetenv("ZOLVANE_REGISTRY");
}

} // namespace testsupport
