// Unpacking release archives: what comes out of a good archive (files, modes,
// folders, links inside), and every kind of hostile entry or limit that
// refuses the whole archive, in zip and in tar where the format can hold it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AppInstallError.h"
#include "SafeArchiveExtractor.h"
#include "app_release_fixtures.h"
#include "test_files.h"

using namespace quorvane;
using qvtest::ArchiveEntry;
using qvtest::ArchiveFormat;
namespace fs = std::filesystem;

namespace {

// Each test has its own temporary folder, which holds the archive file and the folder "out" side
// by side. An entry that climbs one level out of "out" thus lands where expectNothingOutside()
// looks.
class Extraction : public ::testing::Test {
  protected:
    fs::path root() const { return fs::path(temp_.path()); }

    // Unpacks into a new folder "out"; the refusal's detail, or "" when it worked.
    std::string unpack(const std::string& archive, const SafeArchiveExtractor::Limits& limits = {}) {
        const fs::path file = root() / "archive";
        // The stream is a temporary, closed at the end of this statement, so the whole archive is
        // in the file before it is opened for reading.
        std::ofstream(file, std::ios::binary) << archive;
        // Cleared on every call, so that a test looping over cases does not find files left by the
        // case before.
        fs::remove_all(out());
        fs::create_directory(out());
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        std::string detail;
        try {
            SafeArchiveExtractor::extract(fd, static_cast<std::int64_t>(archive.size()), out(), limits);
        } catch (const AppInstallError& e) {
            EXPECT_EQ(AppInstallError::Kind::unsafeArchive, e.kind()) << e.detail();
            // An empty detail is replaced, because callers read "" as success.
            detail = e.detail().empty() ? "refused" : e.detail();
        }
        ::close(fd);
        return detail;
    }
    fs::path out() const { return root() / "out"; }
    // Nothing was written outside "out".
    void expectNothingOutside() const {
        // Looks only at the top level of the temporary folder, and does not descend into "out".
        for (const auto& entry : fs::directory_iterator(root())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "out" || name == "archive") << name;
        }
    }

    qvtest::TempDir temp_;
};

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    // lstat reports a link itself and not its target. The mode returned includes the file type
    // bits, so one comparison with S_IFREG or S_IFDIR checks both type and permissions.
    EXPECT_EQ(0, ::lstat(path.c_str(), &st)) << path;
    return st.st_mode;
}

}  // namespace

TEST_F(Extraction, AGoodArchiveUnpacksWithNormalisedModes) {
    for (ArchiveFormat format : {ArchiveFormat::zip, ArchiveFormat::tar, ArchiveFormat::tarGzip}) {
        // The order and names are part of the test: a leading "./" is dropped, folders are created
        // for files that come before their own folder entry, and links that stay inside are kept,
        // even one to ".".
        const std::vector<ArchiveEntry> entries{
            ArchiveEntry::file("./bin/quorvane", "#!/bin/sh\n", 0777),  // group and others may not write
            ArchiveEntry::file("share/quorvane/bundle.json", "{}", 0666),
            ArchiveEntry::folder("share/", 0700),  // after a file inside it
            ArchiveEntry::folder("lib/"),
            ArchiveEntry::file("lib/libq.so.1", "elf"),
            ArchiveEntry::symlink("lib/libq.so", "libq.so.1"),
            ArchiveEntry::symlink("bin/share", "../share/quorvane"),
            ArchiveEntry::symlink("lib/here", "."),
        };
        ASSERT_EQ("", unpack(qvtest::makeArchive(entries, format))) << static_cast<int>(format);
        // 0777 becomes 0755 here, and 0666 becomes 0644 below: write permission for group and
        // others is dropped, and the execute bits stay.
        EXPECT_EQ(S_IFREG | 0755, modeOf(out() / "bin/quorvane"));
        EXPECT_EQ(S_IFREG | 0644, modeOf(out() / "share/quorvane/bundle.json"));
        // Recorded as 0700, yet it ends as 0755: folders do not keep the archive's mode.
        EXPECT_EQ(S_IFDIR | 0755, modeOf(out() / "share"));
        EXPECT_EQ(S_IFDIR | 0755, modeOf(out() / "lib"));
        EXPECT_EQ("libq.so.1", fs::read_symlink(out() / "lib/libq.so").string());
        // Reads through the link bin/share, whose target is resolved from bin, so the file reached
        // is share/quorvane/bundle.json.
        const std::vector<std::uint8_t> through =
            qvtest::read_file((out() / "bin/share/bundle.json").string());
        EXPECT_EQ("{}", std::string(through.begin(), through.end()));
        expectNothingOutside();
    }
}

TEST_F(Extraction, HostileEntriesRefuseTheWholeArchive) {
    // Acceptable by itself, so in the cases that add one entry to it the refusal comes from that
    // entry.
    const ArchiveEntry program = ArchiveEntry::file("bin/quorvane", "#!/bin/sh\n", 0755);
    struct Case {
        const char* what;
        std::vector<ArchiveEntry> entries;
        bool zip;  // zip can hold it too (tar can hold every case)
    };
    // Link targets are judged from the folder holding the link. For bin/up, "quorvane/../../.."
    // goes into bin/quorvane, back to bin, to the top, and then above it. In the alias case the
    // link itself stays inside; it is writing a file through it that is refused. Set-ID bits
    // refuse the archive and are not just removed like the write bits.
    const std::vector<Case> cases{
        {"../x", {program, ArchiveEntry::file("../x", "out")}, true},
        {"a ../ in the middle", {program, ArchiveEntry::file("bin/../../x", "out")}, true},
        {"/etc/x", {program, ArchiveEntry::file("/etc/x", "out")}, true},
        {"an absolute link", {program, ArchiveEntry::symlink("bin/passwd", "/etc/passwd")}, true},
        {"a link climbing out", {program, ArchiveEntry::symlink("bin/up", "../../x")}, true},
        {"a link climbing after a name",
         {program, ArchiveEntry::symlink("bin/up", "quorvane/../../..")},
         true},
        {"an entry through a link",
         {ArchiveEntry::folder("real/"), ArchiveEntry::symlink("alias", "real"),
          ArchiveEntry::file("alias/x", "through")},
         true},
        {"an entry named twice", {program, ArchiveEntry::file("bin/quorvane", "again", 0755)}, true},
        {"a file over a link", {ArchiveEntry::symlink("bin", "."), ArchiveEntry::file("bin", "x")}, true},
        {"a set-user-ID file", {ArchiveEntry::file("bin/quorvane", "#!/bin/sh\n", 04755)}, true},
        {"a set-group-ID folder", {ArchiveEntry::folder("bin/", 02755), program}, true},
        {"a hard link", {program, ArchiveEntry::hardlink("bin/copy", "bin/quorvane")}, false},
        {"a hard link out", {program, ArchiveEntry::hardlink("bin/copy", "/etc/passwd")}, false},
        {"a device node", {program, ArchiveEntry::device("dev/null")}, false},
        {"a FIFO", {program, ArchiveEntry::fifo("bin/pipe")}, false},
    };
    for (const Case& c : cases) {
        for (ArchiveFormat format : {ArchiveFormat::tar, ArchiveFormat::zip}) {
            if (format == ArchiveFormat::zip && !c.zip) continue;
            const std::string detail = unpack(qvtest::makeArchive(c.entries, format));
            // The tests ask only for a refusal, not for a certain reason, so the wording of the
            // detail may change.
            EXPECT_NE("", detail) << c.what << (format == ArchiveFormat::zip ? " (zip)" : " (tar)");
            expectNothingOutside();
        }
    }
    // The hostile entry holds "out", which is 3 bytes. Comparing the size lets the test pass on a
    // machine that has another /etc/x of its own.
    EXPECT_FALSE(fs::exists("/etc/x") && fs::file_size("/etc/x") == 3);
}

TEST_F(Extraction, LimitsHoldAsTheDataIsWritten) {
    // A decompression bomb: 64 MiB of zeros in a zip archive of about 64 KiB.
    const std::string bomb = qvtest::makeArchive({ArchiveEntry::file("zeros", std::string(64 << 20, '\0'))});
    // Makes sure the zeros really were compressed to under 1 MiB; otherwise the expansion limit
    // would not be what is tested.
    ASSERT_LT(bomb.size(), 1u << 20);
    EXPECT_NE(std::string::npos, unpack(bomb).find("too many bytes"));
    // Far fewer than 64 MiB were written before the refusal.
    EXPECT_LT(fs::file_size(out() / "zeros"),
              bomb.size() * SafeArchiveExtractor::Limits().maximumExpansion + 1);

    // The absolute limit holds for an archive that does not compress.
    SafeArchiveExtractor::Limits small;
    // Each file has 600 bytes and fits alone; the second brings the total to 1200, so the limit
    // must count across entries. The tar is larger than its contents, which keeps the expansion
    // limit out of play.
    small.maximumTotalBytes = 1000;
    const std::string plain = qvtest::makeArchive(
        {ArchiveEntry::file("a", std::string(600, 'a')), ArchiveEntry::file("b", std::string(600, 'b'))},
        ArchiveFormat::tar);
    EXPECT_NE(std::string::npos, unpack(plain, small).find("too many bytes"));

    SafeArchiveExtractor::Limits few;
    few.maximumEntries = 10;
    std::vector<ArchiveEntry> many;
    for (int i = 0; i < 11; ++i) many.push_back(ArchiveEntry::file("f" + std::to_string(i), "x"));
    EXPECT_NE(std::string::npos, unpack(qvtest::makeArchive(many), few).find("too many entries"));
    // With ten entries left the same limit accepts the archive, so maximumEntries is itself
    // allowed.
    many.pop_back();
    EXPECT_EQ("", unpack(qvtest::makeArchive(many), few));

    SafeArchiveExtractor::Limits shortNames;
    // The name below has 21 bytes, one more than allowed.
    shortNames.maximumNameBytes = 20;
    EXPECT_NE("", unpack(qvtest::makeArchive({ArchiveEntry::file(std::string(21, 'n'), "x")}), shortNames));
}

TEST_F(Extraction, DamagedAndForeignArchivesAreRefused) {
    std::string archive =
        qvtest::makeArchive({ArchiveEntry::file("bin/quorvane", std::string(5000, 'q'), 0755)});
    // Cut in half, the archive must be refused, not unpacked as far as it goes.
    EXPECT_NE("", unpack(archive.substr(0, archive.size() / 2)));
    EXPECT_NE("", unpack("not an archive at all"));
    EXPECT_NE("", unpack(""));
    // A well-formed tar without entries is refused as well, so an empty result is never reported
    // as success.
    EXPECT_NE("", unpack(qvtest::makeArchive({}, ArchiveFormat::tar)));
}
