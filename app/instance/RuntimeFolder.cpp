/*
 * Works out where the private run-time folder belongs, creates it if needed and checks what is
 * really there before handing out its path. After mkdir, the checks and the mode change go through
 * one open descriptor, so they all concern the same folder.
 */
#include "RuntimeFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quorvane {

namespace {

void fail(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// The name must be a single path component: a slash or ".." would lead elsewhere, and a zero byte
// would cut the path short in the C calls.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

std::filesystem::path RuntimeFolder::location(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::filesystem::path(runtime) / name;
    return std::filesystem::path("/tmp") / (name + "-" + std::to_string(geteuid()));
}

std::optional<std::filesystem::path> RuntimeFolder::prepare(const std::string& name, std::string* error) {
    if (!isPlainName(name)) {
        fail(error, "invalid folder name");
        return std::nullopt;
    }
    const std::filesystem::path folder = location(name);
    // An existing entry is no failure here; the checks below decide whether it is acceptable.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        fail(error, folder.string() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    // Opened without following a link, then judged by what was opened: a link or
    // a folder of someone else planted at the name is refused.
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        fail(error, folder.string() + ": " + std::strerror(errno));
        return std::nullopt;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (ok && st.st_uid != geteuid()) {
        fail(error, folder.string() + ": owned by another user");
        ok = false;
    } else if (!ok) {
        fail(error, folder.string() + ": not a folder");
    }
    // A mode of 0755 leaves 055 under the mask, so it is set to 0700; a folder already at 0700 is
    // not touched. The owner was checked first.
    if (ok && (st.st_mode & 077) != 0 && fchmod(fd, 0700) != 0) {
        fail(error, folder.string() + ": " + std::strerror(errno));
        ok = false;
    }
    close(fd);
    if (!ok) return std::nullopt;
    return folder;
}

}  // namespace quorvane
