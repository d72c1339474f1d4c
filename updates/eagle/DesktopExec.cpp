/*
 * Splits a command into arguments once, in parse, and fills in a file later, in arguments, which
 * can be called for one file after another. parse scans from left to right: current collects
 * literal text, a blank outside quotes closes the argument, and a refused construct ends the parse
 * without a result. A file code is not kept in the text; its letter and position are recorded
 * beside it, and hasFileCode_ tells arguments whether to append the path itself.
 */
#include "DesktopExec.h"

#include <QString>
#include <QUrl>

namespace quorvane {

namespace {

// A newline counts as a blank because unescaping the entry's value can produce one.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

std::string fileURL(const std::filesystem::path& file) {
    return QUrl::fromLocalFile(QString::fromStdString(file.string())).toEncoded().toStdString();
}

}  // namespace

std::optional<DesktopExec> DesktopExec::parse(std::string_view exec) {
    DesktopExec result;
    Argument current;
    bool inArgument = false;
    const auto finish = [&] {
        // The flag decides and not the length of the text, so an empty pair of quotes gives an
        // empty argument.
        if (inArgument) result.arguments_.push_back(std::move(current));
        current = Argument();
        inArgument = false;
    };
    std::size_t i = 0;
    while (i < exec.size()) {
        const char c = exec[i];
        if (isBlank(c)) {
            finish();
            ++i;
            continue;
        }
        inArgument = true;
        if (c == '"') {
            ++i;
            for (;;) {
                if (i >= exec.size()) return std::nullopt;  // unterminated
                const char q = exec[i];
                if (q == '"') {
                    ++i;
                    break;
                }
                if (q == '\\') {
                    if (i + 1 >= exec.size()) return std::nullopt;
                    const char next = exec[i + 1];
                    if (next != '"' && next != '`' && next != '$' && next != '\\') return std::nullopt;
                    current.text.push_back(next);
                    i += 2;
                    continue;
                }
                if (q == '%') {
                    // Field codes may not stand in quotes; "%%" is a percent sign.
                    if (i + 1 < exec.size() && exec[i + 1] == '%') {
                        current.text.push_back('%');
                        i += 2;
                        continue;
                    }
                    return std::nullopt;
                }
                current.text.push_back(q);
                ++i;
            }
            // A closing quote does not end the argument: a"b c"d gives the single argument ab cd.
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= exec.size()) return std::nullopt;
            current.text.push_back(exec[i + 1]);
            i += 2;
            continue;
        }
        if (c == '%') {
            if (i + 1 >= exec.size()) return std::nullopt;
            const char code = exec[i + 1];
            i += 2;
            if (code == '%') {
                current.text.push_back('%');
                continue;
            }
            if (code != 'f' && code != 'F' && code != 'u' && code != 'U') return std::nullopt;
            if (result.hasFileCode_) return std::nullopt;  // one file code at most
            if (code == 'F' || code == 'U') {
                // A list code is an argument of its own.
                const bool alone = current.text.empty() && (i == exec.size() || isBlank(exec[i]));
                if (!alone) return std::nullopt;
            }
            result.hasFileCode_ = true;
            current.code = code;
            // Text read later is added behind this offset, so it stays valid: --in=%f.x is stored
            // as --in=.x with codeAt 5.
            current.codeAt = current.text.size();
            continue;
        }
        current.text.push_back(c);
        ++i;
    }
    // The last argument may have no blank behind it to close it.
    finish();
    if (result.arguments_.empty()) return std::nullopt;
    const Argument& program = result.arguments_.front();
    // The program must be literal text, so a command that begins with %f or with an empty pair of
    // quotes is refused.
    if (program.code != 0 || program.text.empty()) return std::nullopt;
    return result;
}

std::vector<std::string> DesktopExec::arguments(const std::filesystem::path& file) const {
    std::vector<std::string> out;
    out.reserve(arguments_.size() + 1);
    for (const Argument& a : arguments_) {
        if (a.code == 0) {
            out.push_back(a.text);
            continue;
        }
        const bool url = a.code == 'u' || a.code == 'U';
        std::string text = a.text;
        // With codeAt 5, --in=.x and the path /a b give --in=/a b.x, which stays one argument
        // because the result is not split again.
        text.insert(a.codeAt, url ? fileURL(file) : file.string());
        out.push_back(std::move(text));
    }
    if (!hasFileCode_) out.push_back(file.string());
    return out;
}

}  // namespace quorvane
