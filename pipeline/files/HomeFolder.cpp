/*
 * Finds the user's home folder as an absolute path, from HOME first and then from the user
 * database.
 */
#include "HomeFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace quorvane {

namespace {

// Buffer for getpwuid_r when sysconf gives no hint, and the most it may grow to.
constexpr long kPasswdBufferBytes = 16384;
constexpr std::size_t kMaxPasswdBufferBytes = 1 << 20;

}  // namespace

std::optional<std::string> userDatabaseHomeFolder() {
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<std::size_t>(hint > 0 ? hint : kPasswdBufferBytes));
    for (;;) {
        struct passwd entry;
        struct passwd* found = nullptr;
        const int error = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
        // Without a hint the buffer doubles from 16384 to 1048576 in six steps; ERANGE at that
        // size gives nullopt.
        if (error == ERANGE && buffer.size() < kMaxPasswdBufferBytes) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A user without an entry gives error 0 and a null found, so both are checked.
        if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/')
            return std::nullopt;
        return std::string(found->pw_dir);
    }
}

std::optional<std::string> userHomeFolder() {
    const char* home = std::getenv("HOME");
    // An unset, empty or relative HOME falls through to the database entry of the effective user.
    if (home != nullptr && home[0] == '/') return std::string(home);
    return userDatabaseHomeFolder();
}

}  // namespace quorvane
