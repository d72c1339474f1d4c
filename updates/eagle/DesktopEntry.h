// The "[Desktop Entry]" group of a desktop entry file, read by the rules of the
// Desktop Entry format: UTF-8 lines, "#" comments, "[Group]" headers, "Key=Value"
// pairs with blanks around "=" ignored. Values of string type are unescaped
// ("\s", "\n", "\t", "\r", "\\"; other backslash pairs are kept for the
// quoting rules of Exec). Only unlocalised keys are looked at.
#ifndef QUORVANE_DESKTOP_ENTRY_H
#define QUORVANE_DESKTOP_ENTRY_H

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {

class DesktopEntry {
  public:
    // None when the text is not UTF-8, has no "[Desktop Entry]" group, or a
    // line of that group is neither blank, a comment, nor a key and value.
    static std::optional<DesktopEntry> parse(std::string_view text);

    // The first value of `key` in the group, unescaped; none when absent.
    std::optional<std::string> string(std::string_view key) const;
    // True only for the value "true".
    bool boolean(std::string_view key) const;

    // The general escapes of string values resolved.
    static std::string unescape(std::string_view raw);

  private:
    std::vector<std::pair<std::string, std::string>> values_;  // key, raw value
};

}  // namespace quorvane

#endif
