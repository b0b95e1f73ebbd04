// INI profile calls: the file is parsed into lines on every call; a write splices the changed
// line into the original bytes and writes the whole file back.
#include "platform/win/win_profile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/last_error.h"

namespace platform {
namespace {

// Reads and edits INI files without keeping anything between calls: readFile loads the text, parse
// cuts it into Line records, and findSection and findKey search those. The records hold byte
// offsets and views into the loaded text, so that text must outlive them and stay unchanged while
// names or values are still read. Lookups finish in copyString for a single value or copyList for
// a list. A write uses the offsets to edit the text in place, which leaves untouched lines byte
// for byte as they were, and then passes it to writeFile.
constexpr std::string_view kNewLine = "\r\n";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Folds ASCII letters only, whatever the locale; bytes of UTF-8 sequences must match exactly.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

enum class LineKind { blank, comment, section, entry };

// For "a=1\r\n" at offset 0, begin is 0, end is 3 and next is 5. On a last line without a line
// break, next equals end, which the write call tests for.
struct Line {
    size_t begin; // first byte of the line
    size_t end;   // end of its text, before the line break
    size_t next;  // first byte of the following line
    LineKind kind;
    std::string_view name; // section name or key
    std::string_view value;
};

std::vector<Line> parse(const std::string& text) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        size_t next = lf == std::string::npos ? text.size() : lf + 1;
        size_t end = lf == std::string::npos ? text.size() : lf;
        if (end > pos && text[end - 1] == '\r')
            --end;
        Line line{pos, end, next, LineKind::blank, {}, {}};
        std::string_view body = trim(std::string_view(text).substr(pos, end - pos));
        if (body.empty()) {
            line.kind = LineKind::blank;
        } else if (body.front() == ';') {
            line.kind = LineKind::comment;
        } else if (body.front() == '[') {
            line.kind = LineKind::section;
            std::string_view inner = body.substr(1);
            size_t close = inner.find(']');
            // Without a ']' close is npos and the rest of the line becomes the name, so "[abc"
            // names abc. Text after the ']' is ignored.
            line.name = trim(inner.substr(0, close));
        } else {
            line.kind = LineKind::entry;
            // Only the first '=' splits: "a=b=c" gives the key a and the value "b=c". A line
            // without one is a key with an empty value.
            size_t eq = body.find('=');
            line.name = trim(body.substr(0, eq));
            line.value =
                eq == std::string_view::npos ? std::string_view() : trim(body.substr(eq + 1));
        }
        lines.push_back(line);
        pos = next;
    }
    return lines;
}

// The whole file, or nothing with the last error set.
std::optional<std::string> readFile(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        setLastErrorFromErrno(errno);
        return std::nullopt;
    }
    std::string text;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may change errno.
    int err = errno;
    std::fclose(f);
    if (failed) {
        setLastErrorFromErrno(err);
        return std::nullopt;
    }
    return text;
}

bool writeFile(const char* path, const std::string& text) {
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        setLastErrorFromErrno(errno);
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    int err = errno;
    // Buffered bytes may reach the disk only in fclose, so a full disk can show up here first. An
    // earlier fwrite error keeps its own code.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok)
        setLastErrorFromErrno(err);
    return ok;
}

// The lines [first, last) of the first section named name: first is the header's index.
struct SectionRange {
    size_t header;
    size_t end; // index of the next header, or the line count
};

// The first section with a matching name wins; a later one with the same name is not merged in or
// searched.
std::optional<SectionRange> findSection(const std::vector<Line>& lines, std::string_view name) {
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != LineKind::section || !sameName(lines[i].name, name))
            continue;
        size_t j = i + 1;
        while (j < lines.size() && lines[j].kind != LineKind::section)
            ++j;
        return SectionRange{i, j};
    }
    return std::nullopt;
}

std::optional<size_t> findKey(const std::vector<Line>& lines, SectionRange s,
                              std::string_view key) {
    for (size_t i = s.header + 1; i < s.end; ++i)
        if (lines[i].kind == LineKind::entry && sameName(lines[i].name, key))
            return i;
    return std::nullopt;
}

std::string_view unquote(std::string_view v) {
    // Strips one matching pair. The size test keeps a lone quote character from counting as both
    // ends.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// Copies text cut to size - 1 characters and terminates it.
DWORD copyString(std::string_view text, char* buffer, DWORD size) {
    if (!buffer || size == 0)
        return 0;
    size_t n = std::min<size_t>(text.size(), size - 1);
    if (n > 0) // an empty view may have no data pointer
        std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

// Copies zero-terminated items followed by an extra zero. A list that does not fit is cut at
// size - 2 characters, still ends with two zeros, and answers size - 2.
DWORD copyList(const std::vector<std::string>& items, char* buffer, DWORD size) {
    if (!buffer || size == 0)
        return 0;
    // There is no room for two zeros here, and size - 2 below would wrap around.
    if (size == 1) {
        buffer[0] = '\0';
        return 0;
    }
    std::string all;
    for (const std::string& item : items) {
        all += item;
        all += '\0';
    }
    // Items "a" and "bc" make 5 bytes, so they need a size of 6 and answer 5. With a size of 5, n
    // is 3: the buffer gets 'a', zero, 'b' and two zeros. An empty list writes a single zero and
    // answers 0.
    if (all.size() + 1 <= size) {
        std::memcpy(buffer, all.data(), all.size());
        buffer[all.size()] = '\0';
        return static_cast<DWORD>(all.size());
    }
    size_t n = size - 2;
    std::memcpy(buffer, all.data(), n);
    buffer[n] = '\0';
    buffer[n + 1] = '\0';
    return static_cast<DWORD>(n);
}

} // namespace
} // namespace platform

using namespace platform;

extern "C" {

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                               DWORD size, LPCSTR fileName) {
    // The default loses its trailing blanks but keeps leading ones, and unlike a value from the
    // file it is not unquoted.
    std::string_view fallback = defaultValue ? std::string_view(defaultValue) : std::string_view();
    while (!fallback.empty() && isBlank(fallback.back()))
        fallback.remove_suffix(1);
    std::optional<std::string> text = fileName ? readFile(fileName) : std::nullopt;
    if (!fileName)
        SetLastError(ERROR_FILE_NOT_FOUND);
    if (!text) {
        // The default stands in for a single value only; a request for names gets an empty list
        // when the file cannot be read.
        if (!section || !key)
            return copyList({}, buffer, size);
        return copyString(fallback, buffer, size);
    }
    std::vector<Line> lines = parse(*text);
    // A null section lists the section names even when key is given. Repeated sections are listed
    // once for each header.
    if (!section) {
        std::vector<std::string> names;
        for (const Line& l : lines)
            if (l.kind == LineKind::section)
                names.emplace_back(l.name);
        return copyList(names, buffer, size);
    }
    std::optional<SectionRange> s = findSection(lines, section);
    if (!key) {
        std::vector<std::string> keys;
        if (s)
            for (size_t i = s->header + 1; i < s->end; ++i)
                if (lines[i].kind == LineKind::entry)
                    keys.emplace_back(lines[i].name);
        return copyList(keys, buffer, size);
    }
    std::optional<size_t> k = s ? findKey(lines, *s, key) : std::nullopt;
    if (!k)
        return copyString(fallback, buffer, size);
    return copyString(unquote(lines[*k].value), buffer, size);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
    // On Windows the all-null call flushes the profile cache. Nothing is cached here, so it
    // succeeds without touching a file.
    if (!section && !key && !value)
        return TRUE;
    if (!section || !fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string text;
    // A missing file starts as empty text. Any other read failure must stop here, or writing back
    // would replace contents that were never loaded. readFile sets the last error whenever it
    // fails, so the code tested is its own.
    if (std::optional<std::string> existing = readFile(fileName)) {
        text = std::move(*existing);
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return FALSE;
    }
    std::vector<Line> lines = parse(text);
    std::optional<SectionRange> s = findSection(lines, section);

    std::string entry;
    // When value is null, entry stays empty, and the replace below then deletes the key's line.
    if (key && value) {
        entry.append(key).append("=").append(value).append(kNewLine);
    }

    if (!s) {
        if (!key || !value)
            return TRUE; // nothing to remove
        if (!text.empty() && text.back() != '\n')
            text += kNewLine;
        text.append("[").append(section).append("]").append(kNewLine).append(entry);
    } else if (!key) {
        size_t from = lines[s->header].begin;
        // Removing a section takes everything up to the next header, including its comments and
        // blank lines.
        size_t to = s->end < lines.size() ? lines[s->end].begin : text.size();
        text.erase(from, to - from);
    } else if (std::optional<size_t> k = findKey(lines, *s, key)) {
        const Line& l = lines[*k];
        // The range includes the line break because entry brings its own. With the value 2,
        // "a=1\n" becomes "a=2\r\n".
        text.replace(l.begin, l.next - l.begin, entry);
    } else if (value) {
        // After the section's last entry, or right after its header; a last line without a
        // line break gets one first.
        size_t after = s->header;
        // Starting from the last entry puts the new key ahead of any blank lines or comments that
        // close the section.
        for (size_t i = s->header + 1; i < s->end; ++i)
            if (lines[i].kind == LineKind::entry)
                after = i;
        const Line& l = lines[after];
        // Equal offsets mean the file ends on this line without a break: "[s]" becomes
        // "[s]\r\na=1\r\n".
        if (l.next == l.end) {
            text.insert(l.end, std::string(kNewLine) + entry);
        } else {
            text.insert(l.next, entry);
        }
    } else {
        return TRUE; // removing a key that is not there
    }
    if (!writeFile(fileName, text))
        return FALSE;
    // Needed after creating a file, since readFile has left ERROR_FILE_NOT_FOUND behind.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Lists the section's entries as "name=value" with the blanks around both parts trimmed and quotes
// kept. Comments and blank lines are left out, and a missing file or section gives an empty list.
DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR fileName) {
    std::vector<std::string> items;
    std::optional<std::string> text = fileName ? readFile(fileName) : std::nullopt;
    if (text && section) {
        std::vector<Line> lines = parse(*text);
        if (std::optional<SectionRange> s = findSection(lines, section)) {
            for (size_t i = s->header + 1; i < s->end; ++i) {
                const Line& l = lines[i];
                if (l.kind != LineKind::entry)
                    continue;
                std::string item(l.name);
                std::string_view body = std::string_view(*text).substr(l.begin, l.end - l.begin);
                // The value is empty both for "a=" and for a bare "a", so the raw line decides
                // whether the '=' is put back.
                if (body.find('=') != std::string_view::npos)
                    item.append("=").append(l.value);
                items.push_back(std::move(item));
            }
        }
    }
    return copyList(items, buffer, size);
}

} // extern "C"
