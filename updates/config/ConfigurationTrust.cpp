/*
 * Accepts or refuses a configuration file by who could change it. configurationFileDistrust
 * resolves the path, then tests the file and the folders above it, and stops at the first failure
 * with its reason as text; no reason means the file is accepted. isTrustedConfigurationFile turns
 * that answer into a bool and reports a refusal. Nothing is remembered between calls, so each call
 * looks at the disk again.
 */
#include "ConfigurationTrust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorvane {

namespace {

bool ownedByRootOrUser(const struct stat& st) {
    return st.st_uid == 0 || st.st_uid == ::geteuid();
}

// Either bit is enough: mode 0664 counts, 0644 does not.
bool writableByOthers(const struct stat& st) {
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The path as one line of text: control characters shown as "?".
std::string printable(const std::string& path) {
    std::string out = path;
    // The cast keeps UTF-8 bytes from 0x80 up, which a signed char would make negative and so
    // below 0x20.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

}  // namespace

std::optional<std::string> configurationFileDistrust(const std::filesystem::path& file) {
    char resolved[PATH_MAX];
    if (::realpath(file.c_str(), resolved) == nullptr)
        return std::string("it cannot be resolved (") + std::strerror(errno) + ")";
    // From here on only the resolved path is examined, so the folders walked are the real ones and
    // not those of a link.
    const std::filesystem::path real(resolved);

    struct stat st;
    if (::stat(real.c_str(), &st) != 0)
        return std::string("it cannot be examined (") + std::strerror(errno) + ")";
    if (!S_ISREG(st.st_mode)) return std::string("it is not a regular file");
    if (!ownedByRootOrUser(st)) return "it is owned by user " + std::to_string(st.st_uid);
    if (writableByOthers(st)) return std::string("it is writable by group or others");

    for (std::filesystem::path folder = real.parent_path();; folder = folder.parent_path()) {
        if (::stat(folder.c_str(), &st) != 0)
            return "its folder " + printable(folder.string()) + " cannot be examined (" +
                   std::strerror(errno) + ")";
        if (!ownedByRootOrUser(st))
            return "its folder " + printable(folder.string()) + " is owned by user " +
                   std::to_string(st.st_uid);
        // A folder of mode 1777 passes this test and one of mode 0777 does not; the owner has
        // already been tested in both cases.
        if (writableByOthers(st) && (st.st_mode & S_ISVTX) == 0)
            return "its folder " + printable(folder.string()) + " is writable by group or others";
        // The break comes after the tests, so the root is examined too: /opt/a/b.json visits
        // /opt/a, /opt and /.
        if (folder == folder.root_path() || folder.empty()) break;
    }
    return std::nullopt;
}

bool isTrustedConfigurationFile(const std::filesystem::path& file) {
    const std::optional<std::string> reason = configurationFileDistrust(file);
    if (!reason) return true;
    const std::string line = "quorvane: not using " + printable(file.string()) + ": " + *reason + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return false;
}

}  // namespace quorvane
