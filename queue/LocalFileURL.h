// File URLs and the paths they name. Paths are bytes on Linux: a name need not
// be valid UTF-8, so the path is taken from the URL's percent-encoded form byte
// for byte, never through a decoded text (which would put U+FFFD in place of
// every byte that is not UTF-8 and name another file).
#ifndef QUORVANE_LOCAL_FILE_URL_H
#define QUORVANE_LOCAL_FILE_URL_H

#include <QByteArray>
#include <QUrl>

#include <optional>
#include <string>

namespace quorvane {

// The path of a file URL as bytes. None for another scheme, a host other than
// none or "localhost" (a file on another machine), a path that is not absolute,
// or one holding a NUL byte.
std::optional<std::string> localFilePath(const QUrl& url);

// The path bytes of a URL's path, percent-escapes decoded; no checks.
std::string decodedPathBytes(const QUrl& url);

// The file URL of an absolute path, every byte outside the unreserved set and
// "/" percent-encoded.
QUrl fileURLFromPath(const std::string& path);

}  // namespace quorvane

#endif
