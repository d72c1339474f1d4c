// The URL through which the file-manager helper hands one selected item to the
// program: scheme "torvik-finder", host "enqueue", the item's absolute path as
// its path, nothing else. The path is the item's path bytes percent-encoded, so
// a name that is not valid UTF-8 arrives unchanged.
//
// The scheme is not registered as a URL handler of the desktop: a web page could
// otherwise fill the queue. Such URLs reach the program only as its arguments or
// over the instance socket.
#ifndef QUORVANE_HANDOFF_URL_H
#define QUORVANE_HANDOFF_URL_H

#include <QByteArray>
#include <QUrl>

#include <optional>
#include <string>

namespace quorvane {

struct HandoffURL {
    static constexpr const char* kScheme = "torvik-finder";
    static constexpr const char* kHost = "enqueue";

    // The encoded URL of an absolute path.
    static QByteArray make(const std::string& path);
    // The path a hand-off URL carries: the scheme and host match, the decoded path
    // begins with "/", is not "/" alone and holds no NUL byte. None otherwise.
    static std::optional<std::string> path(const QUrl& url);
};

}  // namespace quorvane

#endif
