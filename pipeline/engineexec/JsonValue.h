// A small strict JSON reader for the data files this pipeline reads from outside
// (the engine's answer file). The text must be one JSON value (RFC 8259) in
// UTF-8, with only white space around it; strings must be valid UTF-8 and their
// escapes well formed (surrogates in pairs). Nesting deeper than kMaxJsonDepth is
// refused, so hostile input cannot exhaust the stack.
#ifndef QUORVANE_JSON_VALUE_H
#define QUORVANE_JSON_VALUE_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

inline constexpr int kMaxJsonDepth = 64;

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };

    Kind kind = Kind::null;
    bool boolean = false;
    // The number as written (for exact integer reading) and as a double.
    std::string numberText;
    double number = 0;
    std::string string;
    std::vector<JsonValue> array;
    // Object members; a repeated key keeps its last value.
    std::map<std::string, JsonValue> object;

    // The member of an object, or nullptr.
    const JsonValue* member(const std::string& key) const;
    // The number as a 64-bit integer when it is one exactly (no fraction, within
    // range; "5.0" and "5e2" count); nothing otherwise.
    std::optional<int64_t> integer() const;
};

// The value of the text, or nothing when the text is not valid JSON.
std::optional<JsonValue> parseJson(std::string_view text);

}  // namespace quorvane

#endif
