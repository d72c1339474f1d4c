// The installer as a process of its own, for the kill test: installs an archive
// file into a versions folder and, when asked, kills itself with SIGKILL right
// after the Nth step that changed the disk. Prints the number of steps it took.
//
//   qv_app_installer_child VERSIONS ARCHIVE VERSION SHA256 RUNNING [KILL-AT]
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "AppInstallError.h"
#include "AppInstaller.h"
#include "AppRelease.h"
#include "app_release_fixtures.h"

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: %s VERSIONS ARCHIVE VERSION SHA256 RUNNING [KILL-AT]\n", argv[0]);
        return 2;
    }
    const std::string archive = argv[2];
    const auto version = quorvane::ReleaseVersion::parse(argv[3]);
    const auto running = quorvane::ReleaseVersion::parse(argv[5]);
    const long killAt = argc > 6 ? std::strtol(argv[6], nullptr, 10) : 0;
    if (!version || !running) return 2;

    std::error_code ec;
    const auto length = static_cast<std::int64_t>(std::filesystem::file_size(archive, ec));
    quorvane::Sha256::Digest digest{};
    const std::string hex = argv[4];
    for (std::size_t i = 0; i < digest.size() && 2 * i + 1 < hex.size(); ++i)
        digest[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    const quorvane::AppRelease release{*version, argv[3], "https://github.test/archive.zip",
                                       length,   digest,  ""};

    long steps = 0;
    quorvane::AppInstaller::Observer observer;
    observer.step = [&](const char*) {
        if (++steps == killAt) ::raise(SIGKILL);
    };
    try {
        quorvane::AppInstaller(argv[1], qvtest::kTestBundleIdentifier, *running)
            .installArchive(release, archive, observer);
    } catch (const quorvane::AppInstallError& e) {
        std::fprintf(stderr, "%s\n", e.detail().c_str());
        return 1;
    }
    std::printf("%ld\n", steps);
    return 0;
}
