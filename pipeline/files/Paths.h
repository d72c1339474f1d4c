// Small operations on file-system paths held as UTF-8 strings. Paths are compared
// as strings; folders carry no trailing slash (except the root "/").
#ifndef QUORVANE_PATHS_H
#define QUORVANE_PATHS_H

#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The last component ("b.png" of "/a/b.png"); "" for "/" or "".
std::string lastPathComponent(std::string_view path);
// The extension of the last component without its dot ("png" of "a.b.png"); "" when
// the component has no dot, or its only dot is the first character (".png").
std::string pathExtension(std::string_view path);
// The last component without its extension ("photo.final" of "photo.final.png").
std::string baseName(std::string_view path);
// The folder holding path ("/a" of "/a/b.png", "/" of "/a").
std::string parentPath(std::string_view path);
// folder + "/" + component (no doubled slash after "/").
std::string appendPathComponent(std::string_view folder, std::string_view component);
// The components of an absolute or relative path, without empty ones.
std::vector<std::string> pathComponents(std::string_view path);
// An absolute path (against the current folder when relative) with ".", ".." and
// repeated slashes removed lexically; symbolic links are not resolved. Only for
// paths without links, or where ".." is meant as text: with a link before it,
// ".." names another folder than the kernel would reach.
std::string standardizedPath(std::string_view path);
// The path made absolute against the current folder, otherwise as it is ("." and
// ".." kept, so that the kernel resolves them after the links before them).
std::string absolutePath(std::string_view path);
// The path resolved the way the kernel resolves it: the longest existing prefix
// with its symbolic links and ".." followed in order, the rest appended and
// standardised.
std::string resolvingSymlinks(std::string_view path);
// ASCII lower case; other bytes unchanged.
std::string asciiLowercase(std::string_view text);

}  // namespace quorvane

#endif
