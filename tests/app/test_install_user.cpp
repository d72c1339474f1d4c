// `make install-user` (scripts/install-user), and the built program as a release: the build installed into
// the per-user versions folder with "current", ~/.local/bin/quorvane and a desktop entry that go through
// "current"; the installed program starts from there and is one that installs its own updates; a second run
// replaces the release in one exchange and leaves nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AppInstaller.h"
#include "AppRelease.h"
#include "BundleConfig.h"
#include "UserInstallation.h"
#include "app_release_fixtures.h"
#include "run_program.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes. A file that can't be opened gives an empty string, not an
// exception, so a missing file shows up in the checks on the text.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(InstallUser, InstallsAVersionsFolderThatUpdatesItself) {
    qvtest::TempDir temp;
    // Both the home and the data folder lie in the temporary folder. The environment is changed
    // before the script first runs, so it installs there and not into the account of whoever runs
    // the tests.
    const fs::path home = fs::path(temp.path()) / "home";
    const fs::path data = home / ".local/share";
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    // QV_SOURCE_DIR has to be set: getenv's result goes straight into a std::string, which must
    // not be built from a null pointer.
    const std::string script = std::string(std::getenv("QV_SOURCE_DIR")) + "/scripts/install-user";
    const std::string id = QV_INSTANCE_NAME;
    const fs::path versions = data / id / "versions";

    const auto first = qvtest::run_program(script, {QV_BUILD_TREE});
    ASSERT_EQ(0, first.status) << first.out << first.err;
    // The expected version comes from the source tree's own configuration, so this test needs no
    // edit when the version changes.
    const std::string version =
        quorvane::BundleConfig::load(std::string(std::getenv("QV_SOURCE_DIR")) + "/share/quorvane")
            .shortVersionString()
            ->toStdString();
    // read_symlink gives the text stored in the link. It has to be the bare version, a target
    // relative to the versions folder, not an absolute path.
    EXPECT_EQ(version, fs::read_symlink(versions / "current").string());
    EXPECT_TRUE(fs::is_regular_file(versions / version / "bin/quorvane"));
    EXPECT_TRUE(fs::is_regular_file(versions / version / "libexec/quorvane/TorvikFinder"));
    // The command's link names "current" and not a version, so switching "current" alone moves the
    // command to another release.
    EXPECT_EQ(versions / "current/bin/quorvane", fs::read_symlink(home / ".local/bin/quorvane"));
    struct stat st {};
    ASSERT_EQ(0, ::stat(versions.c_str(), &st));
    // The mask keeps the setuid, setgid and sticky bits too, so the mode must be exactly 0755 and
    // not merely include it.
    EXPECT_EQ(0755u, st.st_mode & 07777);

    const fs::path entry = data / "applications" / (id + ".desktop");
    const std::string text = slurp(entry);
    EXPECT_NE(std::string::npos, text.find("Exec=" + (versions / "current/bin/quorvane").string() + " %F"))
        << text;
    const auto valid = qvtest::run_program("/usr/bin/desktop-file-validate", {entry.string()});
    EXPECT_EQ(0, valid.status) << valid.out << valid.err;
    EXPECT_TRUE(fs::is_regular_file(data / "icons/hicolor/scalable/apps" / (id + ".svg")));

    // The installed program starts through the link, and it is a per-user
    // installation: its update session installs.
    const auto probe = qvtest::run_program((home / ".local/bin/quorvane").string(), {"--compress"});
    // Status 2 is what the program itself answers to --compress with nothing after it; getting it
    // shows that the link resolves and the program starts.
    EXPECT_EQ(2, probe.status) << probe.err;
    // This configuration is read from the installed copy, while detect is given the link in
    // ~/.local/bin and has to find the versions folder through it. The folder is compared in
    // canonical form because the temporary path may itself contain links.
    const auto bundle = quorvane::BundleConfig::load(versions / version / "share/quorvane");
    const auto installation = quorvane::UserInstallation::detect(home / ".local/bin/quorvane", bundle);
    ASSERT_TRUE(installation);
    EXPECT_EQ(fs::canonical(versions), installation->versions);

    // Again: the release is exchanged for the new copy, the link stays.
    struct stat before {};
    // The inode number tells one folder from another under the same name. Files copied over the
    // old ones would leave it as it was; an exchanged folder has a new one.
    ASSERT_EQ(0, ::stat((versions / version).c_str(), &before));
    const auto second = qvtest::run_program(script, {QV_BUILD_TREE});
    ASSERT_EQ(0, second.status) << second.out << second.err;
    struct stat after {};
    ASSERT_EQ(0, ::stat((versions / version).c_str(), &after));
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(version, fs::read_symlink(versions / "current").string());
    // Names with these prefixes must not outlast a finished run, whether they stand for a folder
    // or a link.
    for (const char* prefix : {".install-", ".current-", ".remove-"})
        EXPECT_TRUE(qvtest::namesStartingWith(versions, prefix).empty()) << prefix;
    EXPECT_EQ(2, qvtest::run_program((home / ".local/bin/quorvane").string(), {"--compress"}).status);
}

TEST(RealRelease, TheBuiltProgramInstallsAsAReleaseAndRunsFromThere) {
    // The build installed under a prefix and packed as release 1.3.21 (its
    // configuration names that version): unpacked, probed and switched to, the
    // real program then compresses from the versions folder.
    qvtest::TempDir temp;
    const fs::path prefix = fs::path(temp.path()) / "prefix";
    const auto install =
        qvtest::run_program(QV_CMAKE_COMMAND, {"--install", QV_BUILD_TREE, "--prefix", prefix.string()});
    ASSERT_EQ(0, install.status) << install.err;
    const fs::path config = prefix / "share/quorvane/bundle.json";
    // The version is replaced in the text itself, so the key, colon, space and quote must be
    // spelled as in the search string. That string is 31 characters long: found at 10, it puts the
    // value at 41, and a closing quote at 46 means 5 characters are replaced.
    std::string json = slurp(config);
    const std::string from = "\"CFBundleShortVersionString\": \"";
    const auto at = json.find(from);
    ASSERT_NE(std::string::npos, at);
    const auto end = json.find('"', at + from.size());
    json.replace(at + from.size(), end - at - from.size(), "1.3.21");
    // The stream is a temporary, closed at the end of this statement, so the new text is on disk
    // before the tree is read for packing.
    std::ofstream(config, std::ios::binary | std::ios::trunc) << json;

    std::vector<qvtest::ArchiveEntry> entries;
    for (auto it = fs::recursive_directory_iterator(prefix); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().lexically_relative(prefix).string();
        // Links are tested first because is_directory follows them: a link to a folder would
        // otherwise be packed as a folder. The iterator doesn't descend into linked folders by
        // default.
        if (it->is_symlink()) {
            entries.push_back(qvtest::ArchiveEntry::symlink(name, fs::read_symlink(it->path()).string()));
        } else if (it->is_directory()) {
            // The trailing slash is how a zip archive marks a folder.
            entries.push_back(qvtest::ArchiveEntry::folder(name + "/"));
        } else {
            struct stat st {};
            ::stat(it->path().c_str(), &st);
            // The permission bits go along with the content; without the execute bits the unpacked
            // program could not be started.
            entries.push_back(qvtest::ArchiveEntry::file(name, slurp(it->path()), st.st_mode & 0777));
        }
    }
    const std::string archive = qvtest::makeArchive(entries);
    const fs::path archiveFile = fs::path(temp.path()) / "Torvik-1.3.21-Linux.zip";
    std::ofstream(archiveFile, std::ios::binary) << archive;

    const fs::path versions = fs::path(temp.path()) / "versions";
    // Release 1.3.20 is already in place and current, so the installation has to move an existing
    // link and not just create the first one.
    qvtest::writeRelease(versions / "1.3.20", "1.3.20", QV_INSTANCE_NAME);
    fs::create_symlink("1.3.20", versions / "current");
    // Digest and size are taken from the same bytes that were written to the archive file, so the
    // release describes that file exactly.
    quorvane::Sha256::Digest digest =
        quorvane::Sha256::digest(reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size());
    const quorvane::AppRelease release{
        *quorvane::ReleaseVersion::parse("1.3.21"), "1.3.21", "https://github.test/a.zip",
        static_cast<std::int64_t>(archive.size()),  digest,   ""};
    quorvane::AppInstaller(versions, QV_INSTANCE_NAME, *quorvane::ReleaseVersion::parse("1.3.20"))
        .installArchive(release, archiveFile, {});
    EXPECT_EQ("1.3.21", fs::read_symlink(versions / "current").string());

    const std::string input = temp.file("x.png");
    qvtest::write_file(input, qvtest::png_bytes(qvtest::gradient_rgba(40, 30), 40, 30));
    const auto run =
        qvtest::run_program((versions / "current/bin/quorvane").string(), {"--compress", "png", "-", input});
    EXPECT_EQ(0, run.status) << run.err;
    // The result is expected in a folder made beside the input, which proves that the release did
    // real work and not only that it started.
    EXPECT_TRUE(fs::is_regular_file(temp.file("压缩结果/PNG压缩/x.png"))) << run.out;
}
