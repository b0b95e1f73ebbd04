// The registry key tree, its text file form and the atomic file replacement.
#include "platform/com/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

// First line of every registry file; a file without it is not ours (or is damaged).
constexpr std::string_view kHeader = "ZOLVANE-REGISTRY 1";
// Both escape writers index this with a nibble, so escapes come out in uppercase; hexValue accepts
// either case when they are read back.
constexpr const char* kHexDigits = "0123456789ABCDEF";

// Folds only A to Z and ignores the C locale, so map order cannot change with the locale and the
// bytes of multi-byte UTF-8 characters pass through untouched.
char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Orders both maps in Key and so decides which names are the same: "clsid" and "CLSID" match
// because neither sorts before the other. is_transparent lets find take a string_view without
// building a std::string.
struct CaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            unsigned char x = static_cast<unsigned char>(asciiLower(a[i]));
            unsigned char y = static_cast<unsigned char>(asciiLower(b[i]));
            if (x != y)
                return x < y;
        }
        // After a common prefix the shorter name sorts first, which puts the empty name, the
        // default value, ahead of the named ones.
        return a.size() < b.size();
    }
};

// Cuts a path at its backslashes: "CLSID\{X}\ProgID" gives three parts. An empty path gives none,
// which is how the root is addressed. A leading, trailing or doubled backslash leaves an empty
// part and throws. The parts are views into path, so they last only as long as its text.
std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    if (path.empty())
        return parts;
    size_t start = 0;
    for (;;) {
        size_t end = path.find('\\', start);
        std::string_view part =
            path.substr(start, end == std::string_view::npos ? end : end - start);
        if (part.empty())
            throw RegistryError("malformed registry key path \"" + std::string(path) + "\"");
        parts.push_back(part);
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// Takes an unsigned char because UTF-8 bytes held in a signed char would be negative and pass the
// test for below 0x20.
bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// Key names: control characters, '%' and backslash as %HH, so a key line is one line and its
// separators are the only backslashes in it.
void appendKeyName(std::string& out, std::string_view name) {
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        // '%' has to be escaped too, or a name containing "%41" would read back as "A". A
        // backslash becomes %5C and a tab %09.
        if (isControl(c) || c == '%' || c == '\\') {
            out += '%';
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 15];
        } else {
            out += ch;
        }
    }
}

// Value texts and names: quoted, with \\, \" and \xHH for control characters.
void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (ch == '\\' || ch == '"') {
            out += '\\';
            out += ch;
        } else if (isControl(c)) {
            out += "\\x";
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 15];
        } else {
            out += ch;
        }
    }
    out += '"';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads a quoted text starting at line[pos]; pos ends after the closing quote.
std::optional<std::string> readQuoted(std::string_view line, size_t& pos) {
    // pos advances during the scan, so after a nullopt it may point anywhere in the line and must
    // not be used.
    if (pos >= line.size() || line[pos] != '"')
        return std::nullopt;
    std::string out;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++pos >= line.size())
            return std::nullopt;
        char e = line[pos];
        if (e == '\\' || e == '"') {
            out += e;
        } else if (e == 'x' && pos + 2 < line.size() && hexValue(line[pos + 1]) >= 0 &&
                   hexValue(line[pos + 2]) >= 0) {
            out += static_cast<char>(hexValue(line[pos + 1]) * 16 + hexValue(line[pos + 2]));
            // Leaves pos on the second digit; the loop's own increment steps past it.
            pos += 2;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Reverses appendKeyName: "%5C" gives 5 * 16 + 12 = 92, a backslash. A '%' without two hex digits
// after it, such as a final "%4", makes the whole name invalid.
std::optional<std::string> readKeyName(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0)
            return std::nullopt;
        out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    return out;
}

std::string systemError(const std::string& what, const std::filesystem::path& file, int err) {
    return what + " " + file.string() + ": " + std::strerror(err);
}

// Closes a descriptor on every way out.
struct Fd {
    // -1 means there is nothing to close; save sets it after closing the descriptor by hand.
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

// write may take fewer bytes than offered, so the rest is offered again: 4096 taken of 10000
// leaves 5904. On false, errno still holds the cause for the caller to report.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace

// One node of the tree. Children are held by unique_ptr, so a Key keeps its address while siblings
// are added, which parse relies on for its current key. Erasing a map entry frees the whole
// subtree below it.
struct RegistryStore::Key {
    std::map<std::string, std::string, CaseLess> values; // "" is the default value
    std::map<std::string, std::unique_ptr<Key>, CaseLess> children;

    // Returns this key for an empty path and null for a missing one; a malformed path throws
    // instead.
    const Key* find(std::string_view path) const {
        const Key* k = this;
        for (std::string_view part : splitPath(path)) {
            auto it = k->children.find(part);
            if (it == k->children.end())
                return nullptr;
            k = it->second.get();
        }
        return k;
    }
    // Casting const away is sound because this overload only runs on a Key that is not const.
    Key* find(std::string_view path) {
        return const_cast<Key*>(static_cast<const Key*>(this)->find(path));
    }
    // The path is split in full before the first insertion, so a malformed one leaves the tree
    // unchanged. Existing keys are reused with their old spelling: with "CLSID" present,
    // "clsid\{X}" adds only {X}.
    Key& create(std::string_view path) {
        Key* k = this;
        for (std::string_view part : splitPath(path)) {
            auto it = k->children.find(part);
            if (it == k->children.end())
                it = k->children.emplace(std::string(part), std::make_unique<Key>()).first;
            k = it->second.get();
        }
        return *k;
    }
    // Walks depth first, using path as one shared buffer that holds the escaped path of the key
    // being written.
    void serialize(std::string& out, std::string& path) const {
        for (const auto& [name, child] : children) {
            size_t mark = path.size();
            if (!path.empty())
                path += '\\';
            appendKeyName(path, name);
            out += '[';
            out += path;
            out += "]\n";
            // Values must come directly after their key line, before any nested key, because parse
            // gives a value to the last key line it has read.
            for (const auto& [valueName, data] : child->values) {
                if (valueName.empty())
                    out += '@';
                else
                    appendQuoted(out, valueName);
                out += '=';
                appendQuoted(out, data);
                out += '\n';
            }
            child->serialize(out, path);
            // Drops this child's name again: with mark 5, "CLSID\{A}" shrinks to "CLSID", ready
            // for a sibling "CLSID\{B}".
            path.resize(mark);
        }
    }
};

// The other methods use root_ without a null check. A moved-from store has no root, so it may only
// be destroyed or assigned to.
RegistryStore::RegistryStore() : root_(std::make_unique<Key>()) {}
// Defaulted here rather than in the header because destroying unique_ptr<Key> needs the complete
// Key type.
RegistryStore::~RegistryStore() = default;
RegistryStore::RegistryStore(RegistryStore&&) noexcept = default;
RegistryStore& RegistryStore::operator=(RegistryStore&&) noexcept = default;

std::filesystem::path RegistryStore::defaultPath() {
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("ZOLVANE_REGISTRY"); env && *env)
        return env;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = ::getpwuid(::getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home)
        throw RegistryError("cannot find the registry file: neither ZOLVANE_REGISTRY nor a home "
                            "folder is set");
    return std::filesystem::path(home) / ".config" / "zolvane" / "registry";
}

std::string RegistryStore::serialize() const {
    std::string out(kHeader);
    out += '\n';
    std::string path;
    root_->serialize(out, path);
    return out;
}

// Reads line by line: the header first, then key lines that select the current key and value lines
// that add to it. The first fault throws, and since the store is local, no half-read tree reaches
// the caller.
RegistryStore RegistryStore::parse(std::string_view text, const std::string& origin) {
    RegistryStore store;
    Key* current = nullptr;
    size_t lineNo = 0;
    // Does not return, so the code after each call may rely on the condition just checked. lineNo
    // is captured by reference and gives the line being read.
    auto fail = [&](const std::string& what) {
        throw RegistryError("corrupt registry file " + origin + ", line " + std::to_string(lineNo) +
                            ": " + what);
    };
    bool sawHeader = false;
    while (!text.empty()) {
        ++lineNo;
        // The last line needs its newline as well, so a file cut off inside a line is rejected
        // instead of being read as complete.
        size_t nl = text.find('\n');
        if (nl == std::string_view::npos)
            fail("the file ends inside a line");
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl + 1);
        for (char c : line)
            if (isControl(static_cast<unsigned char>(c)))
                fail("control character in the text");
        if (!sawHeader) {
            if (line != kHeader)
                fail("not a registry file (the first line is not \"" + std::string(kHeader) +
                     "\")");
            sawHeader = true;
            continue;
        }
        if (line.empty())
            continue;
        if (line.front() == '[') {
            // The shortest key line is "[A]", three characters. Only the final ']' closes it, so a
            // name may itself contain brackets.
            if (line.size() < 3 || line.back() != ']')
                fail("malformed key line");
            std::vector<std::string_view> parts;
            try {
                parts = splitPath(line.substr(1, line.size() - 2));
            } catch (const RegistryError&) {
                fail("malformed key path");
            }
            // Build the tree from the unescaped names one level at a time, so a name is never
            // split again at a character it carries.
            Key* key = store.root_.get();
            for (std::string_view part : parts) {
                std::optional<std::string> name = readKeyName(part);
                if (!name)
                    fail("malformed escape in a key name");
                auto it = key->children.find(*name);
                if (it == key->children.end())
                    it = key->children.emplace(std::move(*name), std::make_unique<Key>()).first;
                key = it->second.get();
            }
            // A key line that repeats an earlier path selects the same node, and the values that
            // follow are added to it.
            current = key;
            continue;
        }
        if (!current)
            fail("a value before the first key");
        std::string name;
        size_t pos = 0;
        if (line.front() == '@') {
            pos = 1;
        } else {
            std::optional<std::string> n = readQuoted(line, pos);
            // A quoted empty name is refused because the default value is written only as '@'.
            if (!n || n->empty())
                fail("malformed value name");
            name = std::move(*n);
        }
        if (pos >= line.size() || line[pos] != '=')
            fail("missing '=' after the value name");
        ++pos;
        std::optional<std::string> data = readQuoted(line, pos);
        if (!data || pos != line.size())
            fail("malformed value text");
        // emplace leaves an existing entry alone and reports it. Names compare through CaseLess,
        // so "Path" and "PATH" under one key are a duplicate.
        if (!current->values.emplace(std::move(name), std::move(*data)).second)
            fail("value given twice");
    }
    // Only empty text gets here: any other either sets sawHeader or fails on its first line.
    if (!sawHeader) {
        lineNo = 1;
        fail("the file is empty");
    }
    return store;
}

RegistryStore RegistryStore::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // Saved before the exists call, which may change errno.
        int err = errno;
        std::error_code ec;
        // Only a file known to be absent counts as empty. Treating an unreadable one that way
        // would let updateRegistry save over the keys it still holds.
        if (!std::filesystem::exists(file, ec) && !ec)
            return RegistryStore();
        throw RegistryError(systemError("cannot read registry file", file, err));
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw RegistryError(systemError("cannot read registry file", file, errno));
    return parse(text.str(), file.string());
}

void RegistryStore::save(const std::filesystem::path& file) const {
    std::filesystem::path dir = file.parent_path();
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec)
            throw RegistryError("cannot create the folder of registry file " + file.string() +
                                ": " + ec.message());
    }
    std::string text = serialize();
    // The temporary file shares the target's folder because rename cannot move a file between file
    // systems.
    std::string tmpName = file.string() + ".XXXXXX";
    Fd fd(::mkostemp(tmpName.data(), O_CLOEXEC));
    if (fd.fd < 0)
        throw RegistryError(systemError("cannot create a temporary file beside", file, errno));
    auto failAndRemove = [&](const char* what) {
        // Taken before unlink, which may overwrite errno.
        int err = errno;
        ::unlink(tmpName.c_str());
        throw RegistryError(systemError(what, file, err));
    };
    // mkostemp makes the file private; the registry is an ordinary configuration file.
    if (::fchmod(fd.fd, 0644) != 0 || !writeAll(fd.fd, text))
        failAndRemove("cannot write registry file");
    // The data must reach the device before the rename; otherwise a crash could leave the
    // registry's name on incomplete contents.
    if (::fsync(fd.fd) != 0)
        failAndRemove("cannot flush registry file");
    int closed = ::close(fd.fd);
    // Keeps the destructor from closing the same number again, which another thread could have
    // been given by then.
    fd.fd = -1;
    if (closed != 0)
        failAndRemove("cannot write registry file");
    if (::rename(tmpName.c_str(), file.c_str()) != 0)
        failAndRemove("cannot replace registry file");
    // Make the rename itself durable.
    Fd dirFd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The new file is already in place, so a failure to flush the folder is not reported.
    if (dirFd.fd >= 0)
        ::fsync(dirFd.fd);
}

bool RegistryStore::hasKey(std::string_view path) const {
    return root_->find(path) != nullptr;
}

void RegistryStore::createKey(std::string_view path) {
    root_->create(path);
}

void RegistryStore::setValue(std::string_view path, std::string_view name, std::string_view data) {
    Key& k = root_->create(path);
    // Overwriting a value keeps the spelling its name was created with.
    auto it = k.values.find(name);
    if (it == k.values.end())
        k.values.emplace(std::string(name), std::string(data));
    else
        it->second = data;
}

std::optional<std::string> RegistryStore::value(std::string_view path,
                                                std::string_view name) const {
    const Key* k = root_->find(path);
    if (!k)
        return std::nullopt;
    auto it = k->values.find(name);
    if (it == k->values.end())
        return std::nullopt;
    return it->second;
}

bool RegistryStore::removeValue(std::string_view path, std::string_view name) {
    Key* k = root_->find(path);
    if (!k)
        return false;
    auto it = k->values.find(name);
    if (it == k->values.end())
        return false;
    k->values.erase(it);
    return true;
}

bool RegistryStore::removeTree(std::string_view path) {
    std::vector<std::string_view> parts = splitPath(path);
    // An empty path names the root, which has no parent map to be erased from.
    if (parts.empty())
        throw RegistryError("the registry root cannot be removed");
    Key* parent = root_.get();
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        auto it = parent->children.find(parts[i]);
        if (it == parent->children.end())
            return false;
        parent = it->second.get();
    }
    auto it = parent->children.find(parts.back());
    if (it == parent->children.end())
        return false;
    parent->children.erase(it);
    return true;
}

// Values do not count: a key with values but no sub-keys is still removed. A key that was already
// missing also gives true.
bool RegistryStore::removeKeyIfLeaf(std::string_view path) {
    const Key* k = root_->find(path);
    if (!k)
        return true;
    if (!k->children.empty())
        return false;
    return removeTree(path);
}

// Returns copies, so the tree may be edited while going through the result. A missing key and one
// without sub-keys both give an empty list.
std::vector<std::string> RegistryStore::subKeys(std::string_view path) const {
    std::vector<std::string> names;
    if (const Key* k = root_->find(path))
        for (const auto& entry : k->children)
            names.push_back(entry.first);
    return names;
}

std::vector<std::string> RegistryStore::valueNames(std::string_view path) const {
    std::vector<std::string> names;
    if (const Key* k = root_->find(path))
        for (const auto& entry : k->values)
            names.push_back(entry.first);
    return names;
}

void updateRegistry(const std::filesystem::path& file,
                    const std::function<void(RegistryStore&)>& change) {
    std::filesystem::path dir = file.parent_path();
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec)
            throw RegistryError("cannot create the folder of registry file " + file.string() +
                                ": " + ec.message());
    }
    std::string lockName = file.string() + ".lock";
    // The lock needs its own file because save puts a new file under the registry's name; a lock
    // on the old one would not stop a process opening the new one.
    Fd lock(::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.fd < 0)
        throw RegistryError(systemError("cannot open the lock file of", file, errno));
    while (::flock(lock.fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            throw RegistryError(systemError("cannot lock registry file", file, errno));
    }
    // Loading under the lock ensures the change starts from the last saved state. If change
    // throws, nothing is saved, and closing lock on the way out releases it.
    RegistryStore store = RegistryStore::load(file);
    change(store);
    store.save(file);
}

} // namespace platform
