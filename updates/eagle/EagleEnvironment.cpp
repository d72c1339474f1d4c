/*
 * Builds the set of folders and settings the Eagle code works with from environment variables,
 * with fixed or per-user fallbacks. standard() settles the home folder first, because the data and
 * configuration folders fall back to places below it. manifestPath() then derives its result from
 * configHome alone and does not touch the disk.
 */
#include "EagleEnvironment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "EagleRelease.h"
#include "WorkFolder.h"

namespace quorvane {

namespace {

// An environment value that names an absolute path, else nothing.
std::optional<std::filesystem::path> absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    // An empty or relative value counts as unset, so a result never depends on the current
    // directory.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

std::filesystem::path homeFolder() {
    if (auto home = absoluteVariable("HOME")) return *home;
    // No usable $HOME: the user database, never a shared folder.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() gives -1 when it knows no limit; 16,384 bytes are used then. The strings of
    // `entry` lie in this buffer, so pw_dir must be copied into a path before the buffer goes.
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return std::filesystem::path(found->pw_dir);
    // Still an absolute path, so the fallbacks built on it, such as /nonexistent/.config, do not
    // become relative ones.
    return std::filesystem::path("/nonexistent");
}

}  // namespace

EagleEnvironment EagleEnvironment::standard() {
    const std::filesystem::path home = homeFolder();
    std::vector<std::filesystem::path> dirs;
    if (const char* value = std::getenv("XDG_DATA_DIRS"); value != nullptr) {
        std::string_view rest(value);
        // Splits at colons and drops empty and relative pieces: "/a::b:/c" gives /a and /c. The
        // break handles the last piece, which has no colon after it.
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            if (!entry.empty() && entry.front() == '/') dirs.emplace_back(std::string(entry));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    // Applies also when the variable is set but holds no absolute entry.
    if (dirs.empty()) dirs = {"/usr/local/share", "/usr/share"};
    return EagleEnvironment{
        absoluteVariable("XDG_DATA_HOME").value_or(home / ".local" / "share"),
        std::move(dirs),
        absoluteVariable("XDG_CONFIG_HOME").value_or(home / ".config"),
        std::filesystem::path(temporaryDirectory()),
        BundleConfig::main(),
        ReleaseHosts::configured(),
        HttpClient::Settings{},
    };
}

std::filesystem::path EagleEnvironment::manifestPath() const {
    return configHome / "Eagle" / "Plugins" / EagleRelease::pluginID / "manifest.json";
}

}  // namespace quorvane
