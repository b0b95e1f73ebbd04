// A private registry file per test: ZOLVANE_REGISTRY points into a fresh folder for the
// fixture's lifetime, so tests never see or touch the user's registry, nor each other's.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "tests/support/temp_files.h"

namespace testsupport {

class PrivateRegistry {
  public:
    // Creates the folder (the registry file itself does not exist yet) and sets
    // ZOLVANE_REGISTRY; throws std::runtime_error on failure.
    PrivateRegistry();
    // Restores the previous ZOLVANE_REGISTRY; the folder goes with its contents.
    ~PrivateRegistry();
    PrivateRegistry(const PrivateRegistry&) = delete;
    PrivateRegistry& operator=(const PrivateRegistry&) = delete;

    // The registry file.
    const std::string& path() const { return path_; }
    // The folder that holds it, free for other files of the test.
    const std::string& folder() const { return dir_.path(); }
    // Replaces the registry file with exactly these bytes (a damaged file, say).
    void writeFile(std::string_view bytes) const { dir_.writeFile("registry", bytes); }

  private:
    TempDir dir_;
    std::string path_;
    std::optional<std::string> previous_;
};

class PrivateRegistryTest : public ::testing::Test {
  protected:
    PrivateRegistry registry_;
};

} // namespace testsupport
