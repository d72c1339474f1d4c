// The Exec value of a desktop entry, split into the program and its arguments by
// the entry format's quoting rules, and expanded for one file.
//
// Arguments are separated by blanks. A double-quoted section may hold blanks; in
// it a backslash escapes only '"', '`', '$' and '\' (any other backslash is
// refused), and it may hold no field code. Outside quotes a backslash escapes the
// next character. Field codes: "%f" (the file's path) and "%u" (its file URL),
// possibly inside a longer argument; "%F" and "%U" (the path or the URL as an
// argument of its own) only as a whole argument; "%%" a percent sign. Every other
// field code, more than one file code, an unterminated quote or an empty command
// refuses the value. A command without a file code gets the path as its last
// argument. The result is an argument vector for a direct start: no shell ever
// sees it, so nothing in a file name can change what runs.
#ifndef QUORVANE_DESKTOP_EXEC_H
#define QUORVANE_DESKTOP_EXEC_H

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

class DesktopExec {
  public:
    // `exec` is the value with the general string escapes already resolved
    // (DesktopEntry::string).
    static std::optional<DesktopExec> parse(std::string_view exec);

    // The program (first element) and its arguments for opening `file`.
    std::vector<std::string> arguments(const std::filesystem::path& file) const;

  private:
    // One argument: literal text with at most one file code at `codeAt`.
    struct Argument {
        std::string text;
        char code = 0;  // 0, 'f', 'F', 'u' or 'U'
        std::size_t codeAt = 0;
    };
    std::vector<Argument> arguments_;
    bool hasFileCode_ = false;
};

}  // namespace quorvane

#endif
