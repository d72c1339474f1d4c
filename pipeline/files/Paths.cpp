/*
 * Splits path strings into their parts and builds absolute or normalised paths from them. The
 * splitting and joining functions work on text alone, while those that make a path absolute depend
 * on the current folder, and resolvingSymlinks also on what exists on disk. standardizedPath makes
 * a path absolute first, then splits it with pathComponents and joins what remains.
 */
#include "Paths.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace quorvane {

std::string lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // A path of slashes only has been cut down to "/" by now, so "///" also gives "".
    if (path == "/") return "";
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string pathExtension(std::string_view path) {
    std::string name = lastPathComponent(path);
    size_t dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".png" has none, while "photo." passes
    // this test and yields an empty one.
    if (dot == std::string::npos || dot == 0) return "";
    return name.substr(dot + 1);
}

std::string baseName(std::string_view path) {
    std::string name = lastPathComponent(path);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::string parentPath(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string appendPathComponent(std::string_view folder, std::string_view component) {
    std::string out(folder);
    // An empty folder acts as the root here: "" and "b" give "/b".
    if (out.empty() || out.back() != '/') out += '/';
    out += component;
    return out;
}

std::vector<std::string> pathComponents(std::string_view path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) parts.emplace_back(path.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

std::string standardizedPath(std::string_view path) {
    const std::string absolute = absolutePath(path);
    std::vector<std::string> out;
    for (auto& part : pathComponents(absolute)) {
        if (part == ".") continue;
        if (part == "..") {
            // At the root ".." has nothing to drop and vanishes, so "/../a" becomes "/a";
            // "/a/./b/../c" becomes "/a/c".
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(std::move(part));
    }
    std::string result;
    for (const auto& part : out) result += "/" + part;
    return result.empty() ? "/" : result;
}

std::string absolutePath(std::string_view path) {
    if (!path.empty() && path.front() == '/') return std::string(path);
    char cwd[PATH_MAX];
    std::string base = getcwd(cwd, sizeof cwd) ? cwd : "/";
    return appendPathComponent(base, path);
}

std::string resolvingSymlinks(std::string_view path) {
    const std::string absolute = absolutePath(path);
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
    // When resolving fails, the result is a purely lexical one, so links may remain in it.
    if (ec) return standardizedPath(absolute);
    return standardizedPath(resolved.string());
}

std::string asciiLowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace quorvane
