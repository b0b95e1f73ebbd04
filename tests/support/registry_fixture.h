// A private registry file per test: ZOLVANE_REGISTRY points into a fresh folder for the
// fixture's lifetime, so tests never see or touch the user's registry, nor each other's.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace testsupport {

class PrivateRegistry {
  public:
    // Creates the folder (the registry file itself does not exist yet) and sets
    // ZOLVANE_REGISTRY; throws std::runtime_error on failure.
    PrivateRegistry();
    // Restores the previous ZOLVANE_REGISTRY and removes the folder with its contents.
    ~PrivateRegistry();
    PrivateRegistry(const PrivateRegistry&) = delete;
    PrivateRegistry& operator=(const PrivateRegistry&) = delete;

    // The registry file.
    const std::string& path() const { return path_; }
    // The folder that holds it, free for other files of the test.
    const std::string& folder() const { return folder_; }

  private:
    std::string folder_;
    std::string path_;
    std::optional<std::string> previous_;
};

class PrivateRegistryTest : public ::testing::Test {
  protected:
    PrivateRegistry registry_;
};

} // namespace testsupport
