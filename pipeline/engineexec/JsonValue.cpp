/*
 * Reads JSON text by recursive descent into a tree of JsonValue nodes. parseJson hands the text to
 * a one-shot Parser whose methods share one read position that only moves forward, so the first
 * failure ends the whole read with no partial result. Arrays and objects recurse through
 * parseValue, which checks the depth, while strings are validated and unescaped into UTF-8 as they
 * are copied. Afterwards member and integer look into the finished tree without changing it.
 */
#include "JsonValue.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace quorvane {

namespace {

// Holds only a view, so the text must outlive the parser. A method that returns false may leave
// its output half filled and the position in the middle of a token; callers must pass the failure
// up and not try another reading.
class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<JsonValue> document() {
        JsonValue value;
        skipSpace();
        if (!parseValue(value, 0)) return std::nullopt;
        skipSpace();
        // Anything but white space after the value refuses the text, as in "1 2".
        if (pos_ != text_.size()) return std::nullopt;
        return value;
    }

  private:
    bool atEnd() const { return pos_ >= text_.size(); }
    // At the end this yields a zero byte, which starts no JSON token, so callers can compare
    // without a bounds check. A real zero byte in the text looks the same here; only atEnd tells
    // them apart.
    char peek() const { return atEnd() ? '\0' : text_[pos_]; }

    void skipSpace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
    }

    bool literal(std::string_view word) {
        // substr stops at the end of the text, so a cut-off "tru" compares unequal. What follows
        // the word is left to the caller: "truex" passes here and fails at the "x".
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }

    bool parseValue(JsonValue& out, int depth) {
        // The outermost value has depth 0, so a value may lie inside at most 64 containers. A 65th
        // nested array still passes when empty, but an element in it would have depth 65.
        if (depth > kMaxJsonDepth) return false;
        switch (peek()) {
            case '{':
                return parseObject(out, depth);
            case '[':
                return parseArray(out, depth);
            case '"':
                out.kind = JsonValue::Kind::string;
                return parseString(out.string);
            case 't':
                out.kind = JsonValue::Kind::boolean;
                out.boolean = true;
                return literal("true");
            case 'f':
                out.kind = JsonValue::Kind::boolean;
                out.boolean = false;
                return literal("false");
            case 'n':
                out.kind = JsonValue::Kind::null;
                return literal("null");
            default:
                // Also reached at the end of the text and for stray characters such as the "]" in
                // "[1,]"; parseNumber refuses them because they start no number.
                return parseNumber(out);
        }
    }

    bool parseArray(JsonValue& out, int depth) {
        out.kind = JsonValue::Kind::array;
        ++pos_;
        skipSpace();
        if (peek() == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            JsonValue element;
            skipSpace();
            if (!parseValue(element, depth + 1)) return false;
            out.array.push_back(std::move(element));
            skipSpace();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == ']') {
                ++pos_;
                return true;
            }
            return false;
        }
    }

    bool parseObject(JsonValue& out, int depth) {
        out.kind = JsonValue::Kind::object;
        ++pos_;
        skipSpace();
        if (peek() == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            skipSpace();
            // Checked after a comma too, so the trailing comma in {"a":1,} fails here.
            if (peek() != '"') return false;
            std::string key;
            if (!parseString(key)) return false;
            skipSpace();
            if (peek() != ':') return false;
            ++pos_;
            skipSpace();
            JsonValue value;
            if (!parseValue(value, depth + 1)) return false;
            // Assigning through operator[] replaces the earlier value of a repeated key; emplace
            // would keep the first one.
            out.object[key] = std::move(value);
            skipSpace();
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            if (peek() == '}') {
                ++pos_;
                return true;
            }
            return false;
        }
    }

    bool parseNumber(JsonValue& out) {
        size_t start = pos_;
        if (peek() == '-') ++pos_;
        // A leading zero stands alone: in "01" the number ends after the 0, and the caller then
        // fails on the 1.
        if (peek() == '0') {
            ++pos_;
        } else if (peek() >= '1' && peek() <= '9') {
            while (peek() >= '0' && peek() <= '9') ++pos_;
        } else {
            return false;
        }
        if (peek() == '.') {
            ++pos_;
            if (!(peek() >= '0' && peek() <= '9')) return false;
            while (peek() >= '0' && peek() <= '9') ++pos_;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++pos_;
            if (peek() == '+' || peek() == '-') ++pos_;
            if (!(peek() >= '0' && peek() <= '9')) return false;
            while (peek() >= '0' && peek() <= '9') ++pos_;
        }
        out.kind = JsonValue::Kind::number;
        out.numberText = std::string(text_.substr(start, pos_ - start));
        // strtod needs a terminated string, which a piece of the view is not, so it reads the
        // copy. "1e999" overflows to infinity and is refused by the next line.
        out.number = std::strtod(out.numberText.c_str(), nullptr);
        return std::isfinite(out.number);
    }

    // Takes exactly four hex digits, most significant first, four bits each. The length check up
    // front covers all four reads.
    bool hex4(uint32_t& value) {
        if (pos_ + 4 > text_.size()) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[pos_++];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // Callers pass no surrogates and nothing above 0x10FFFF, so four bytes are enough. For
    // example, 0x20AC takes the three-byte form: 0xE0|0x02, 0x80|0x02, 0x80|0x2C, thus E2 82 AC.
    static void appendUTF8(std::string& out, uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // One UTF-8 sequence of the raw text, checked (no overlong forms, no
    // surrogates, nothing above U+10FFFF).
    bool copyUTF8(std::string& out) {
        auto byte = [&](size_t i) { return static_cast<unsigned char>(text_[i]); };
        // In range because parseString has already ruled out the end of the text.
        unsigned char lead = byte(pos_);
        size_t length;
        uint32_t cp;
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++pos_;
            return true;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
        } else {
            // Continuation bytes (80 to BF), C0 and C1 (overlong by nature) and F5 upward cannot
            // start a sequence.
            return false;
        }
        if (pos_ + length > text_.size()) return false;
        for (size_t i = 1; i < length; ++i) {
            unsigned char c = byte(pos_ + i);
            if ((c & 0xC0) != 0x80) return false;
            // The code point is gathered only for the range check below; the bytes are copied as
            // they stand. E0 80 80 gives 0, which is under 0x800 and so refused as overlong.
            cp = (cp << 6) | (c & 0x3F);
        }
        if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        out.append(text_.substr(pos_, length));
        pos_ += length;
        return true;
    }

    // Expects the position on the opening quote and leaves it just after the closing one. It
    // appends, so out must come in empty.
    bool parseString(std::string& out) {
        ++pos_;  // the opening quote
        for (;;) {
            if (atEnd()) return false;
            char c = peek();
            if (c == '"') {
                ++pos_;
                return true;
            }
            // Raw control characters, line breaks included, must be written as escapes. Without
            // the cast, bytes from 0x80 up would be negative where char is signed and be refused
            // here.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                if (!copyUTF8(out)) return false;
                continue;
            }
            ++pos_;
            if (atEnd()) return false;
            char e = text_[pos_++];
            switch (e) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case '/':
                    out += '/';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    uint32_t cp;
                    if (!hex4(cp)) return false;
                    // A low surrogate with no high one before it.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        uint32_t low;
                        if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                        // 0x200 = 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUTF8(out, cp);
                    break;
                }
                default:
                    return false;
            }
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
};

}  // namespace

// The pointer leads into this value's own map, so it must not be used once this value is gone or
// the member is removed. nullptr means either no object or no such key.
const JsonValue* JsonValue::member(const std::string& key) const {
    if (kind != Kind::object) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

std::optional<int64_t> JsonValue::integer() const {
    if (kind != Kind::number) return std::nullopt;
    // Plain digits are read from the text, not the double, so 9007199254740993 keeps its last
    // digit.
    if (numberText.find_first_of(".eE") == std::string::npos) {
        errno = 0;
        char* end = nullptr;
        long long value = std::strtoll(numberText.c_str(), &end, 10);
        // strtoll clamps a number outside 64 bits and reports it only through errno, which is why
        // errno is cleared first.
        if (errno == ERANGE || !end || *end != '\0') return std::nullopt;
        return static_cast<int64_t>(value);
    }
    // Written with a fraction or an exponent: exact only within 2^53.
    if (std::trunc(number) != number || std::fabs(number) > 9007199254740992.0) return std::nullopt;
    return static_cast<int64_t>(number);
}

std::optional<JsonValue> parseJson(std::string_view text) {
    return Parser(text).document();
}

}  // namespace quorvane
