// The release hosts and everything fixed about them: schemes, paths and file
// names. Host names are build configuration (the QV_*_HOST CMake cache
// variables); configured() holds them. Tests build their own ReleaseHosts with
// reserved test names.
//
// This edition's releases: engine packages "torvik-engine-linux-x86_64-" +
// revision + ".bin" (and "torvik-engine-linux-x86_64-backup-" + revision + ".bin")
// under the Gitee tag "compression-engine-linux"; the release index
// "stable-linux.txt" on GitHub's raw-file host and on the mirror.
#ifndef QUORVANE_RELEASE_HOSTS_H
#define QUORVANE_RELEASE_HOSTS_H

#include <cstdint>
#include <string>

namespace quorvane {

struct ReleaseHosts {
    std::string gitee;      // Gitee web host
    std::string github;     // GitHub web host
    std::string githubRaw;  // GitHub raw-file host
    std::string mirror;     // fallback mirror host

    // The hosts this build was configured with; made once, kept for the process.
    static const ReleaseHosts& configured();

    // ---- Fixed names --------------------------------------------------------
    static constexpr const char* indexFileName = "stable-linux.txt";
    static constexpr const char* giteeEngineTag = "compression-engine-linux";
    static constexpr const char* eaglePluginTag = "eagle-plugin";
    static constexpr const char* eagleUpdateFileName = "torvik-eagle-update.txt";
    static constexpr const char* appcastFileName = "appcast.xml";
    static std::string engineAssetName(std::uint32_t revision);
    static std::string backupEngineAssetName(std::uint32_t revision);
    static std::string appArchiveName(const std::string& versionLabel);  // "Torvik-" + v + "-Linux.zip"
    static std::string eaglePackageName(
        const std::string& versionLabel);  // "Torvik-Eagle-" + v + ".eagleplugin"

    // ---- Addresses (all https) ------------------------------------------------
    // Gitee: "https://" + gitee + "/kelmori/torvik-image-compressor"
    std::string giteeRepository() const;
    std::string giteeReleasesPage() const;                   // repository + "/releases"
    std::string giteeTagPage(const std::string& tag) const;  // repository + "/releases/tag/" + tag
    std::string giteeAssetURL(const std::string& tag, const std::string& file) const;
    // GitHub: ".../Kelmori/torvik-image-compressor/releases/download/" + tag + "/" + file
    std::string githubDownloadBase() const;
    std::string githubAssetURL(const std::string& tag, const std::string& file) const;
    // Release index on the raw-file host: "/Kelmori/torvik-image-compressor/main/stable-linux.txt"
    std::string primaryIndexURL() const;
    // Mirror: "https://" + mirror + "/torvik-updates/", its index and assets.
    std::string mirrorBase() const;
    std::string mirrorIndexURL() const;
    std::string mirrorAssetURL(const std::string& tag, const std::string& file) const;

    // One path component: characters that may not stand in a path segment
    // (spaces, non-ASCII, "/", "?", "#", "%"...) percent-encoded.
    static std::string pathComponent(const std::string& text);
};

}  // namespace quorvane

#endif
