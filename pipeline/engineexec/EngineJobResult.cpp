#include "EngineJobResult.h"

#include <cstdio>
#include <limits>
#include <variant>

#include <nlohmann/json.hpp>

namespace quorvane {

namespace {

using nlohmann::json;

// The value a known key of an entry last held (a repeated key keeps its last
// value). Anything that no key accepts (a container, a number that is no 64-bit
// integer) is only remembered as such.
struct Unusable {};
using Seen = std::variant<std::monostate, std::nullptr_t, bool, std::int64_t, std::string, Unusable>;

// The exact integer a JSON number text stands for, or nothing when it has a
// fractional part or lies outside 64 bits. Works on the digits, not on a double,
// so that "4503599627370496.5" is no integer and "9007199254740993.0" is exactly
// 9007199254740993. The text has already passed the JSON number grammar.
std::optional<std::int64_t> exactInteger(const std::string& text) {
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    std::string digits;  // integer and fraction digits, in order
    std::size_t integerDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        digits += text[i++];
        ++integerDigits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') digits += text[i++];
    }
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool minus = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Beyond this an exponent only ever means "far too large" or "a
            // fraction" (unless every digit is zero, which the clamp keeps).
            if (exponent < 1000000) exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (minus) exponent = -exponent;
    }
    // The value is 0.<digits> shifted left by integerDigits + exponent places.
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;                                  // every digit is zero
    const long long point = static_cast<long long>(integerDigits) + exponent;  // digits before the point
    const std::size_t last = digits.find_last_not_of('0');
    if (point <= static_cast<long long>(last)) return std::nullopt;       // a non-zero digit after the point
    if (point - static_cast<long long>(first) > 19) return std::nullopt;  // more than 19 digits
    unsigned long long magnitude = 0;
    for (long long k = static_cast<long long>(first); k < point; ++k) {
        const unsigned digit = k < static_cast<long long>(digits.size())
                                   ? static_cast<unsigned>(digits[static_cast<std::size_t>(k)] - '0')
                                   : 0;
        if (magnitude > (std::numeric_limits<unsigned long long>::max() - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    const unsigned long long limit =
        negative ? static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max()) + 1
                 : static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    if (magnitude > limit) return std::nullopt;
    if (!negative) return static_cast<std::int64_t>(magnitude);
    return magnitude == limit ? std::numeric_limits<std::int64_t>::min()
                              : -static_cast<std::int64_t>(magnitude);
}

// Reads the answer in one pass of the library's event parser, which keeps no
// stack of its own: nesting is limited here, before any value is kept, and only
// the three known keys of each entry are kept at all.
class AnswerReader : public json::json_sax_t {
  public:
    std::vector<EngineJobResult> entries;
    bool valid = true;

    bool null() override { return scalar(nullptr); }
    bool boolean(bool value) override { return scalar(value); }
    bool number_integer(number_integer_t value) override { return scalar(static_cast<std::int64_t>(value)); }
    bool number_unsigned(number_unsigned_t value) override {
        if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            return scalar(Unusable{});
        return scalar(static_cast<std::int64_t>(value));
    }
    bool number_float(number_float_t, const string_t& text) override {
        if (const auto exact = exactInteger(text)) return scalar(*exact);
        return scalar(Unusable{});
    }
    bool string(string_t& value) override { return scalar(std::move(value)); }
    bool binary(binary_t&) override { return refuse(); }

    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override {
        if (depth_ == 2) key_ = name;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return refuse();
    }

  private:
    bool refuse() {
        valid = false;
        return false;
    }

    // Every value, containers included, may lie inside at most kEngineReportMaxDepth
    // containers.
    bool admit() { return depth_ <= kEngineReportMaxDepth || refuse(); }

    bool scalar(Seen value) {
        if (!admit()) return false;
        if (depth_ == 0) return refuse();  // the answer is an array
        if (depth_ == 1) return refuse();  // its elements are objects
        if (depth_ == 2) remember(std::move(value));
        return true;
    }

    bool open(bool object) {
        if (!admit()) return false;
        if (depth_ == 0 && object) return refuse();
        if (depth_ == 1) {
            if (!object) return refuse();
            error_ = fallback_ = inputBytes_ = std::monostate{};
        }
        if (depth_ == 2) remember(Unusable{});
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        if (depth_ == 1) return finishEntry();
        return true;
    }

    void remember(Seen value) {
        if (key_ == "error") {
            error_ = std::move(value);
        } else if (key_ == "originalSizeFallback") {
            fallback_ = std::move(value);
        } else if (key_ == "inputBytes") {
            inputBytes_ = std::move(value);
        }
    }

    bool finishEntry() {
        EngineJobResult entry;
        if (!std::holds_alternative<bool>(fallback_)) return refuse();
        entry.originalSizeFallback = std::get<bool>(fallback_);
        if (const auto* text = std::get_if<std::string>(&error_)) {
            entry.error = *text;
        } else if (!absent(error_)) {
            return refuse();
        }
        if (const auto* number = std::get_if<std::int64_t>(&inputBytes_)) {
            entry.inputBytes = *number;
        } else if (!absent(inputBytes_)) {
            return refuse();
        }
        entries.push_back(std::move(entry));
        return true;
    }

    // A missing key and null both count as absent.
    static bool absent(const Seen& value) {
        return std::holds_alternative<std::monostate>(value) || std::holds_alternative<std::nullptr_t>(value);
    }

    int depth_ = 0;  // containers open around the next value
    std::string key_;
    Seen error_, fallback_, inputBytes_;
};

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                    out += buffer;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

}  // namespace

std::optional<std::vector<EngineJobResult>> decodeEngineReport(std::string_view text) {
    // The library would skip a byte-order mark; the answer is plain JSON text.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    AnswerReader reader;
    const bool parsed = json::sax_parse(text.begin(), text.end(), &reader,
                                        nlohmann::detail::input_format_t::json, true, false);
    if (!parsed || !reader.valid) return std::nullopt;
    return std::move(reader.entries);
}

std::string encodeEngineReport(const std::vector<EngineJobResult>& entries) {
    std::string out = "[";
    for (size_t i = 0; i < entries.size(); ++i) {
        const EngineJobResult& entry = entries[i];
        if (i) out += ",";
        out += "{";
        if (entry.error) out += "\"error\":" + quoted(*entry.error) + ",";
        out += std::string("\"originalSizeFallback\":") + (entry.originalSizeFallback ? "true" : "false");
        if (entry.inputBytes) out += ",\"inputBytes\":" + std::to_string(*entry.inputBytes);
        out += "}";
    }
    return out + "]";
}

}  // namespace quorvane
