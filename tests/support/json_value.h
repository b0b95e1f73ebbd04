// A small JSON reader for tests that read the JSON output of tools (ffprobe -of json).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    std::string text; // a string's value, or a number as written
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    // The member of an object, or a null value when there is none (or this is no object).
    const JsonValue& operator[](const std::string& key) const;
    // The scalar as text: a string's value, a number as written, "true"/"false", "" else.
    std::string str() const;
};

// Parses one JSON document; throws std::runtime_error at malformed input.
JsonValue ParseJson(std::string_view text);

} // namespace testsupport
