// The registry stand-in: the HKEY_CLASSES_ROOT tree, kept in a text file.
//
// A key has a default value, named values and sub-keys. Key paths are names joined by '\'
// ("CLSID\{...}\InprocServer32"), relative to the root; names compare without regard to ASCII
// case, as registry names do, and keep the case they were created with. Values are text.
//
// The file is $ZOLVANE_REGISTRY when set, else ~/.config/zolvane/registry. A missing file is
// an empty registry; a file that cannot be parsed is an error naming the file and line. Every
// change is written to a temporary file in the same folder, flushed to the device and renamed
// over the old one, so a crash leaves the old or the new registry, never a mixture.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com_base.h"

namespace platform {

// A registry file that cannot be read, parsed or written, or a malformed key path.
class ZOLVANE_COM_API RegistryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ZOLVANE_COM_API RegistryStore {
  public:
    RegistryStore();
    ~RegistryStore();
    RegistryStore(RegistryStore&&) noexcept;
    RegistryStore& operator=(RegistryStore&&) noexcept;

    // $ZOLVANE_REGISTRY, else ~/.config/zolvane/registry.
    static std::filesystem::path defaultPath();

    // Parses a registry file; a missing file gives an empty store. Throws RegistryError.
    static RegistryStore load(const std::filesystem::path& file);
    // Replaces the file atomically (creating its folder when needed). Throws RegistryError.
    void save(const std::filesystem::path& file) const;

    // The text form, as written to the file.
    std::string serialize() const;
    static RegistryStore parse(std::string_view text, const std::string& origin);

    bool hasKey(std::string_view path) const;
    // Creates the key and any missing parents.
    void createKey(std::string_view path);
    // name "" is the default value; creates the key when missing.
    void setValue(std::string_view path, std::string_view name, std::string_view data);
    // Nothing when the key or the value does not exist.
    std::optional<std::string> value(std::string_view path, std::string_view name = {}) const;
    // Removes the named value; false when it did not exist.
    bool removeValue(std::string_view path, std::string_view name);
    // Removes the key with everything below it; false when it did not exist.
    bool removeTree(std::string_view path);
    // Removes the key only when it has no sub-keys; true when it is gone.
    bool removeKeyIfLeaf(std::string_view path);
    std::vector<std::string> subKeys(std::string_view path) const;
    std::vector<std::string> valueNames(std::string_view path) const;

    friend bool operator==(const RegistryStore& a, const RegistryStore& b) {
        return a.serialize() == b.serialize();
    }

  private:
    struct Key;
    std::unique_ptr<Key> root_;
};

// Reads the registry at file, lets change edit it, and saves it, all under an exclusive lock
// on a companion lock file, so two registering processes cannot lose each other's keys.
// Throws RegistryError (the file is left as it was).
ZOLVANE_COM_API void updateRegistry(const std::filesystem::path& file,
                                    const std::function<void(RegistryStore&)>& change);

} // namespace platform
