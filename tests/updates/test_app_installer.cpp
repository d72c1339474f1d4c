// Installing an application release into a per-user versions folder over the
// loopback HTTPS server: the new release in place with "current" on it and the
// old one untouched; every refusal leaving the folder and "current" as they
// were without a staging folder; the lock, cancellation, leftovers of killed
// runs, a second copy of the same version, and pruning.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AppInstallError.h"
#include "AppInstaller.h"
#include "AppRelease.h"
#include "ProgramProbe.h"
#include "VersionsFolder.h"
#include "app_release_fixtures.h"
#include "eagle_fixtures.h"
#include "loopback_https_server.h"
#include "test_files.h"

using namespace quorvane;
using qvtest::ArchiveEntry;
using qvtest::ArchiveFormat;
using qvtest::ScriptedResponse;
namespace fs = std::filesystem;

namespace {

const char* const kArchivePath =
    "/Kelmori/torvik-image-compressor/releases/download/v1.3.21/Torvik-1.3.21-Linux.zip";
const std::string kArchiveURL = std::string("https://github.test") + kArchivePath;

class Installs : public ::testing::Test {
  protected:
    Installs() : versions_(fs::path(temp_.path()) / "data" / qvtest::kTestBundleIdentifier / "versions") {
        fs::create_directories(versions_);
        qvtest::writeRelease(versions_ / "1.3.20", "1.3.20");
        fs::create_symlink("1.3.20", versions_ / "current");
    }

    AppInstaller installer(SafeArchiveExtractor::Limits limits = {}) const {
        return AppInstaller(versions_, qvtest::kTestBundleIdentifier, *ReleaseVersion::parse("1.3.20"),
                            limits);
    }
    AppRelease release(const std::string& archive, const std::string& version = "1.3.21") const {
        return *AppRelease::verify(qvtest::signedItem(key_, version, kArchiveURL, archive),
                                   *P256PublicKey::fromRaw(key_.publicRaw()));
    }
    void serve(ScriptedResponse response) { server_.route("github.test", kArchivePath, std::move(response)); }
    void serve(const std::string& archive) { serve(ScriptedResponse::ok(archive)); }

    // Downloads and installs; the refusal's kind, or none.
    std::optional<AppInstallError::Kind> install(const AppRelease& r,
                                                 SafeArchiveExtractor::Limits limits = {},
                                                 AppInstaller::Observer observer = {},
                                                 const CancelToken& cancel = CancelToken()) {
        try {
            installer(limits).install(r, kArchiveURL, HttpClient(server_.clientSettings()), observer, cancel);
        } catch (const AppInstallError& e) {
            detail_ = e.detail();
            return e.kind();
        }
        return std::nullopt;
    }

    // The folder's entries as a snapshot; the folder's own times and the lock
    // file are left out (making and removing a staging folder touches them).
    std::map<std::string, std::string> contents() const {
        auto entries = qvtest::snapshot(versions_);
        entries.erase("versions");
        entries.erase("versions/.lock");
        return entries;
    }
    std::vector<std::string> hidden() const {
        std::vector<std::string> names;
        for (const char* prefix :
             {VersionsFolder::stagingPrefix, VersionsFolder::removalPrefix, VersionsFolder::linkPrefix})
            for (auto& name : qvtest::namesStartingWith(versions_, prefix)) names.push_back(name);
        return names;
    }
    std::string current() const { return fs::read_symlink(versions_ / "current").string(); }

    qvtest::TempDir temp_;
    qvtest::LoopbackHttpsServer server_;
    qvtest::SigningKey key_;
    fs::path versions_;
    std::string detail_;
};

}  // namespace

TEST_F(Installs, TheNewReleaseTakesOverAndTheOldOneStaysUntouched) {
    fs::create_directory(versions_ / "other-folder");
    qvtest::writeRelease(versions_ / "1.3.18", "1.3.18");
    qvtest::writeRelease(versions_ / "1.3.19", "1.3.19");
    const auto before = qvtest::snapshot(versions_ / "1.3.20");
    const std::string archive = qvtest::makeArchive(qvtest::releaseEntries("1.3.21"));
    // The host redirects, with a body of its own, to where the archive is.
    ScriptedResponse redirect = ScriptedResponse::redirect(302, "https://other.test/asset/archive.zip");
    redirect.body = "<html>You are being redirected.</html>";
    serve(redirect);
    server_.route("other.test", "/asset/archive.zip", ScriptedResponse::ok(archive));

    std::vector<AppInstaller::Phase> phases;
    std::int64_t received = 0;
    AppInstaller::Observer observer;
    observer.phase = [&](AppInstaller::Phase p) { phases.push_back(p); };
    observer.progress = [&](std::int64_t got, std::int64_t length) {
        EXPECT_EQ(static_cast<std::int64_t>(archive.size()), length);
        received = got;
    };
    ASSERT_EQ(std::nullopt, install(release(archive), {}, observer)) << detail_;

    EXPECT_EQ("1.3.21", current());
    EXPECT_TRUE(ProgramProbe::passes(versions_ / "current", temp_.path()));
    EXPECT_EQ("../libexec/quorvane/TorvikFinder", fs::read_symlink(versions_ / "1.3.21/bin/TorvikFinder"));
    EXPECT_EQ(before, qvtest::snapshot(versions_ / "1.3.20"));
    // Older releases are pruned; the previous one and other folders stay.
    EXPECT_FALSE(fs::exists(versions_ / "1.3.18"));
    EXPECT_FALSE(fs::exists(versions_ / "1.3.19"));
    EXPECT_TRUE(fs::is_directory(versions_ / "other-folder"));
    EXPECT_TRUE(hidden().empty());
    EXPECT_EQ(static_cast<std::int64_t>(archive.size()), received);
    EXPECT_EQ(
        (std::vector<AppInstaller::Phase>{AppInstaller::Phase::downloading, AppInstaller::Phase::verifying,
                                          AppInstaller::Phase::unpacking, AppInstaller::Phase::probing,
                                          AppInstaller::Phase::switching}),
        phases);
    struct stat st {};
    ASSERT_EQ(0, ::stat((versions_ / "1.3.21").c_str(), &st));
    EXPECT_EQ(0755u, st.st_mode & 07777);
}

TEST_F(Installs, EveryRefusalLeavesTheFolderAsItWas) {
    const std::string good = qvtest::makeArchive(qvtest::releaseEntries("1.3.21"));
    std::string flipped = good;
    flipped[flipped.size() / 2] ^= 0x01;
    auto withEntry = [](ArchiveEntry extra, ArchiveFormat format = ArchiveFormat::zip) {
        auto entries = qvtest::releaseEntries("1.3.21");
        entries.push_back(std::move(extra));
        return qvtest::makeArchive(entries, format);
    };
    using Kind = AppInstallError::Kind;
    SafeArchiveExtractor::Limits few;
    few.maximumEntries = 4;  // the release has five
    struct Case {
        const char* what;
        std::string served;         // what the host sends
        std::string signedArchive;  // what the release's length and digest are of
        Kind expected;
        std::string version = "1.3.21";
        SafeArchiveExtractor::Limits limits = {};
        int status = 200;
    };
    const std::vector<Case> cases{
        {"one flipped byte", flipped, good, Kind::verification},
        {"a body one byte short", good.substr(0, good.size() - 1), good, Kind::downloadLength},
        {"a body one byte long", good + "x", good, Kind::downloadLength},
        {"no archive on the host", "missing", good, Kind::downloadStatus, "1.3.21", {}, 404},
        {"a signed version that is not newer", qvtest::makeArchive(qvtest::releaseEntries("1.3.20")),
         qvtest::makeArchive(qvtest::releaseEntries("1.3.20")), Kind::notNewer, "1.3.20"},
        {"an archive of another version", qvtest::makeArchive(qvtest::releaseEntries("1.3.22")),
         qvtest::makeArchive(qvtest::releaseEntries("1.3.22")), Kind::mismatch},
        {"an archive of another application",
         qvtest::makeArchive(qvtest::releaseEntries("1.3.21", "com.example.other")),
         qvtest::makeArchive(qvtest::releaseEntries("1.3.21", "com.example.other")), Kind::mismatch},
        {"a program that does not start",
         qvtest::makeArchive(qvtest::releaseEntries("1.3.21", qvtest::kTestBundleIdentifier, 1)),
         qvtest::makeArchive(qvtest::releaseEntries("1.3.21", qvtest::kTestBundleIdentifier, 1)),
         Kind::probe},
        {"../x", withEntry(ArchiveEntry::file("../x", "x")), withEntry(ArchiveEntry::file("../x", "x")),
         Kind::unsafeArchive},
        {"/etc/x", withEntry(ArchiveEntry::file("/etc/x", "x")), withEntry(ArchiveEntry::file("/etc/x", "x")),
         Kind::unsafeArchive},
        {"a symlink pointing out", withEntry(ArchiveEntry::symlink("bin/out", "../../1.3.20")),
         withEntry(ArchiveEntry::symlink("bin/out", "../../1.3.20")), Kind::unsafeArchive},
        {"a hard link", withEntry(ArchiveEntry::hardlink("bin/copy", "bin/quorvane"), ArchiveFormat::tar),
         withEntry(ArchiveEntry::hardlink("bin/copy", "bin/quorvane"), ArchiveFormat::tar),
         Kind::unsafeArchive},
        {"a device node", withEntry(ArchiveEntry::device("dev/zero"), ArchiveFormat::tar),
         withEntry(ArchiveEntry::device("dev/zero"), ArchiveFormat::tar), Kind::unsafeArchive},
        {"a set-ID bit", withEntry(ArchiveEntry::file("bin/helper", "x", 04755)),
         withEntry(ArchiveEntry::file("bin/helper", "x", 04755)), Kind::unsafeArchive},
        {"a decompression bomb", withEntry(ArchiveEntry::file("zeros", std::string(32 << 20, '\0'))),
         withEntry(ArchiveEntry::file("zeros", std::string(32 << 20, '\0'))), Kind::unsafeArchive},
        {"too many entries", good, good, Kind::unsafeArchive, "1.3.21", few},
    };
    for (const Case& c : cases) {
        const auto before = contents();
        ScriptedResponse response = ScriptedResponse::ok(c.served);
        response.status = c.status;
        serve(response);
        EXPECT_EQ(c.expected, install(release(c.signedArchive, c.version), c.limits))
            << c.what << ": " << detail_;
        EXPECT_EQ(before, contents()) << c.what;
        EXPECT_EQ("1.3.20", current()) << c.what;
        EXPECT_TRUE(hidden().empty()) << c.what;
    }
    // After all of them the good archive installs.
    serve(good);
    EXPECT_EQ(std::nullopt, install(release(good))) << detail_;
    EXPECT_EQ("1.3.21", current());
}

TEST_F(Installs, ALockedFolderAndACancelledDownloadChangeNothing) {
    const std::string archive = qvtest::makeArchive(
        {ArchiveEntry::file("bin/quorvane", qvtest::standInProgram(), 0755),
         ArchiveEntry::file(
             "share/quorvane/bundle.json",
             "{\"CFBundleIdentifier\": \"com.kelmori.quorvane\", \"CFBundleShortVersionString\": "
             "\"1.3.21\"}"),
         ArchiveEntry::file("share/quorvane/padding", qvtest::packageBytes(300000))});
    ScriptedResponse chunked = ScriptedResponse::ok(archive);
    chunked.length = ScriptedResponse::Length::chunked;
    chunked.chunkSize = 16384;
    serve(chunked);
    const auto before = contents();
    {
        const auto held = VersionsFolder(versions_).tryLock();
        ASSERT_TRUE(held);
        EXPECT_EQ(AppInstallError::Kind::busy, install(release(archive)));
        EXPECT_EQ(before, contents());
    }
    // Cancelled once the first bytes have arrived.
    CancelToken cancel;
    AppInstaller::Observer observer;
    observer.progress = [&](std::int64_t, std::int64_t) { cancel.cancel(); };
    EXPECT_THROW(installer().install(release(archive), kArchiveURL, HttpClient(server_.clientSettings()),
                                     observer, cancel),
                 CancelledError);
    EXPECT_EQ(before, contents());
    EXPECT_TRUE(hidden().empty());
    EXPECT_EQ("1.3.20", current());
}

TEST_F(Installs, LeftoversOfKilledRunsGoAndASecondCopyOfTheVersionIsReplaced) {
    // What a killed installation may leave: a staging folder, a release on its
    // way out, a new link not renamed yet, and the new release placed but not
    // switched to (with other contents than the archive's).
    qvtest::writeRelease(versions_ / ".install-1/tree", "1.3.21");
    qvtest::writeRelease(versions_ / ".remove-2", "1.3.19");
    fs::create_symlink("1.3.21", versions_ / ".current-3");
    qvtest::writeRelease(versions_ / "1.3.21", "1.3.21");
    std::ofstream(versions_ / "1.3.21/stale") << "from before";
    const std::string archive = qvtest::makeArchive(qvtest::releaseEntries("1.3.21"));
    serve(archive);
    ASSERT_EQ(std::nullopt, install(release(archive))) << detail_;
    EXPECT_EQ("1.3.21", current());
    EXPECT_FALSE(fs::exists(versions_ / "1.3.21/stale"));
    EXPECT_TRUE(fs::is_regular_file(versions_ / "1.3.21/bin/quorvane"));
    EXPECT_TRUE(hidden().empty());
    EXPECT_TRUE(fs::is_directory(versions_ / "1.3.20"));
}
