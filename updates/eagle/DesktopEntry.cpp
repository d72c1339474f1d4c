/*
 * Turns the text of a desktop entry into a list of key and value pairs and looks values up in it.
 * parse goes through the lines once, stores the pairs of one group and gives up at the first
 * malformed header or group line. Values stay raw in the list: string unescapes one at each
 * lookup, and boolean goes through string. Lookups compare the whole key, so Name[de] is stored
 * but not found under Name.
 */
#include "DesktopEntry.h"

#include <QByteArrayView>
#include <QStringDecoder>

namespace quorvane {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Keys are letters, digits and "-", optionally followed by "[locale]".
bool isKey(std::string_view key) {
    if (key.empty()) return false;
    std::size_t i = 0;
    while (i < key.size() && key[i] != '[') {
        const char c = key[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
        ++i;
    }
    if (i == 0) return false;
    if (i == key.size()) return true;
    // The brackets must hold at least one character: Name[d] has 7 characters, more than 4 + 2,
    // while Name[] has 6 and is refused.
    return key.back() == ']' && key.size() > i + 2;
}

bool isUtf8(std::string_view text) {
    // With the Stateless flag a sequence cut off at the end of the text counts as an error instead
    // of waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works when its result is converted to a string.
    [[maybe_unused]] const QString decoded =
        decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
    return !decoder.hasError();
}

}  // namespace

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text) {
    if (!isUtf8(text) || text.find('\0') != std::string_view::npos) return std::nullopt;
    DesktopEntry entry;
    bool inGroup = false, found = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // On a last line without a newline, end is npos: substr then takes all the rest, and the
        // next statement empties text, which ends the loop.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string_view bare = trimmed(line);
        if (bare.empty() || bare.front() == '#') continue;
        if (bare.front() == '[') {
            if (bare.back() != ']') return std::nullopt;
            // Only the first "[Desktop Entry]" group counts.
            inGroup = !found && bare == "[Desktop Entry]";
            found = found || inGroup;
            continue;
        }
        // Lines of other groups are skipped before any check, so there only a malformed header can
        // fail the parse.
        if (!inGroup) continue;
        // The first equals sign splits the line; later ones belong to the value, as in Exec=app
        // --mode=x.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        const std::string_view key = trimmed(line.substr(0, equals));
        if (!isKey(key)) return std::nullopt;
        // Cut from line and not from bare, so blanks at the end of the value are kept.
        std::string_view value = line.substr(equals + 1);
        while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
        entry.values_.emplace_back(std::string(key), std::string(value));
    }
    if (!found) return std::nullopt;
    return entry;
}

std::optional<std::string> DesktopEntry::string(std::string_view key) const {
    for (const auto& [k, v] : values_) {
        if (k == key) return unescape(v);
    }
    return std::nullopt;
}

bool DesktopEntry::boolean(std::string_view key) const {
    const auto value = string(key);
    return value && *value == "true";
}

std::string DesktopEntry::unescape(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // A backslash at the very end has nothing to escape and is copied like any other
        // character.
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out.push_back(raw[i]);
            continue;
        }
        switch (raw[i + 1]) {
            case 's':
                out.push_back(' ');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case '\\':
                out.push_back('\\');
                break;
            default:
                // Not a general escape: left for the quoting rules of Exec.
                out.push_back('\\');
                out.push_back(raw[i + 1]);
                break;
        }
        // Steps over the second character of the pair so that it is not read again: two
        // backslashes and an s give one backslash and an s, not a space.
        ++i;
    }
    return out;
}

}  // namespace quorvane
