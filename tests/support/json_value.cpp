// A recursive-descent reader of RFC 8259 JSON.
#include "tests/support/json_value.h"

#include <cstdint>
#include <stdexcept>

namespace testsupport {
namespace {

// A one-pass parser that turns JSON text into a tree of JsonValue nodes. ParseJson builds a Reader
// over the text and calls Document, which reads one value and rejects anything but white space
// after it. Value picks a branch by the next character and calls itself for array items and object
// members, while String decodes quoted text and its escapes. These methods share the cursor at_,
// which moves forward past what has been consumed. Malformed input found along the way leaves
// through Fail as an exception, so no partial tree reaches the caller.
class Reader {
  public:
    explicit Reader(std::string_view t) : t_(t) {}

    JsonValue Document() {
        JsonValue v = Value();
        Space();
        if (at_ != t_.size()) {
            Fail("text after the value");
        }
        return v;
    }

  private:
    // Reports the offset of the cursor at the time of the call, which may already lie past the
    // offending character, since String and Hex4 advance as they read.
    [[noreturn]] void Fail(const char* what) const {
        throw std::runtime_error(std::string("JSON: ") + what + " at offset " +
                                 std::to_string(at_));
    }
    void Space() {
        while (at_ < t_.size() &&
               (t_[at_] == ' ' || t_[at_] == '\t' || t_[at_] == '\n' || t_[at_] == '\r')) {
            ++at_;
        }
    }
    // Skips white space first and consumes c only on a match, so a false result leaves the cursor
    // on the next significant character for another test.
    bool Take(char c) {
        Space();
        if (at_ < t_.size() && t_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    void Expect(char c) {
        if (!Take(c)) {
            Fail("unexpected character");
        }
    }
    // Unlike Take, skips no white space, which lets String use it in the middle of a literal.
    // substr shortens near the end of the text, so a cut-off word just compares unequal.
    bool Word(std::string_view w) {
        if (t_.substr(at_, w.size()) == w) {
            at_ += w.size();
            return true;
        }
        return false;
    }

    JsonValue Value() {
        Space();
        if (at_ >= t_.size()) {
            Fail("missing value");
        }
        JsonValue v;
        const char c = t_[at_];
        if (c == '{') {
            ++at_;
            v.kind = JsonValue::Kind::object;
            if (!Take('}')) {
                do {
                    // String does not skip white space itself, so it has to be done here. After a
                    // comma a key must follow: in {"a":1,} String meets the brace and fails.
                    Space();
                    std::string key = String();
                    Expect(':');
                    // Assignment through the map means that a repeated key keeps its last value.
                    v.members[key] = Value();
                } while (Take(','));
                Expect('}');
            }
        } else if (c == '[') {
            ++at_;
            v.kind = JsonValue::Kind::array;
            if (!Take(']')) {
                do {
                    // A comma commits the loop to another value, so [1,] fails when Value meets
                    // the closing bracket.
                    v.items.push_back(Value());
                } while (Take(','));
                Expect(']');
            }
        } else if (c == '"') {
            v.kind = JsonValue::Kind::string;
            v.text = String();
        } else if (Word("true")) {
            v.kind = JsonValue::Kind::boolean;
            v.boolean = true;
        } else if (Word("false")) {
            // The flag already defaults to false, so setting the kind is enough.
            v.kind = JsonValue::Kind::boolean;
        } else if (Word("null")) {
            v.kind = JsonValue::Kind::null;
        } else {
            // Numbers stay text, so 1.50 keeps its final zero and no digits are lost to rounding.
            // If the cursor has not moved, the character starts no kind of value.
            const size_t from = at_;
            while (at_ < t_.size() &&
                   (std::string_view("+-.eE").find(t_[at_]) != std::string_view::npos ||
                    (t_[at_] >= '0' && t_[at_] <= '9'))) {
                ++at_;
            }
            if (at_ == from) {
                Fail("unexpected character");
            }
            v.kind = JsonValue::Kind::number;
            v.text = std::string(t_.substr(from, at_ - from));
        }
        return v;
    }

    // Appends cp as one to four UTF-8 bytes, the lead byte holding the top bits and each following
    // byte six more. U+00E9 takes the second branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
    void Utf8(uint32_t cp, std::string& out) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | cp >> 6);
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | cp >> 12);
            out += char(0x80 | (cp >> 6 & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | cp >> 18);
            out += char(0x80 | (cp >> 12 & 0x3F));
            out += char(0x80 | (cp >> 6 & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    uint32_t Hex4() {
        if (at_ + 4 > t_.size()) {
            Fail("short \\u escape");
        }
        const uint32_t v = uint32_t(std::stoul(std::string(t_.substr(at_, 4)), nullptr, 16));
        at_ += 4;
        return v;
    }
    std::string String() {
        if (at_ >= t_.size() || t_[at_] != '"') {
            Fail("expected a string");
        }
        ++at_;
        std::string out;
        while (true) {
            if (at_ >= t_.size()) {
                Fail("unterminated string");
            }
            const char c = t_[at_++];
            if (c == '"') {
                return out;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= t_.size()) {
                Fail("unterminated string");
            }
            const char e = t_[at_++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u': {
                uint32_t cp = Hex4();
                // Code points above U+FFFF arrive as two escapes, a high surrogate and then a low
                // one. For D83D DE00 the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                if (cp >= 0xD800 && cp < 0xDC00 && Word("\\u")) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (Hex4() - 0xDC00);
                }
                Utf8(cp, out);
                break;
            }
            // Covers the escapes that stand for themselves: quote, backslash and slash.
            default:
                out += e;
                break;
            }
        }
    }

    std::string_view t_;
    size_t at_ = 0;
};

} // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const {
    // One shared null value backs failed lookups, so chains such as v["a"]["b"] work when "a" is
    // absent, and the returned reference stays valid. find is used because the map's own
    // operator[] would insert and is not const.
    static const JsonValue none;
    const auto it = members.find(key);
    return it == members.end() ? none : it->second;
}

std::string JsonValue::str() const {
    switch (kind) {
    case Kind::string:
    case Kind::number:
        return text;
    case Kind::boolean:
        return boolean ? "true" : "false";
    // Null, arrays and objects have no scalar text and give an empty string, the same result as an
    // empty JSON string; check kind where the difference matters.
    default:
        return {};
    }
}

JsonValue ParseJson(std::string_view text) {
    return Reader(text).Document();
}

} // namespace testsupport
