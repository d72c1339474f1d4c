// The bundle configuration file, its fallbacks, and the fixed release addresses.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "BundleConfig.h"
#include "P256PublicKey.h"
#include "ReleaseHosts.h"
#include "test_files.h"
#include "VerificationKey.h"

using namespace quorvane;

namespace {

// QV_SOURCE_DIR must be set when the tests run: getenv gives a null pointer otherwise, and a path
// cannot be built from that.
std::filesystem::path shippedShare() {
    return std::filesystem::path(std::getenv("QV_SOURCE_DIR")) / "share/quorvane";
}

TEST(BundleConfig, ShippedConfigurationHoldsUsableKeys) {
    const BundleConfig bundle = BundleConfig::load(shippedShare());
    EXPECT_TRUE(verificationKey(bundle, "TorvikEngineKey").has_value());
    EXPECT_TRUE(verificationKey(bundle, "TorvikStrategyKey").has_value());
    // Pinned to the shipped file, so raising the version there means changing it here too. An
    // absent version compares as an empty text and fails the test without throwing.
    EXPECT_EQ("1.3.20", bundle.shortVersionString().value_or(""));
    ASSERT_TRUE(bundle.bundleIdentifier().has_value());
    // A usable identifier becomes the folder name unchanged; the fallback name "Quorvane" is for
    // configurations without one.
    EXPECT_EQ(*bundle.bundleIdentifier(), bundle.dataFolderName());
    EXPECT_FALSE(bundle.isDocumentTestBuild());

    // The name and the extension are passed apart, and the result is the path of an existing file,
    // or nothing.
    const auto der = bundle.resource("EagleUpdateKey", "der");
    ASSERT_TRUE(der.has_value());
    EXPECT_TRUE(P256PublicKey::fromDer(qvtest::read_file(der->string())).has_value());

    // The running program finds the same file.
    EXPECT_TRUE(std::filesystem::exists(BundleConfig::main().directory() / BundleConfig::fileName));
}

// An installed program reads its prefix's configuration only; the source tree
// is a second place only for the build's own programs and tests.
TEST(BundleConfig, OnlyProgramsOfTheBuildTreeReadTheSourceTree) {
    // The search folders follow from the three arguments alone, which lets made-up paths stand in
    // for an installed program and a build tree.
    const std::filesystem::path build = "/src/q/build", source = "/src/q/share/quorvane";
    using Folders = std::vector<std::filesystem::path>;
    // The program's own folder is swapped for share/quorvane beside it: /usr/bin gives
    // /usr/share/quorvane. Outside the build tree that is the whole list.
    EXPECT_EQ((Folders{"/usr/share/quorvane"}), BundleConfig::searchFolders("/usr/bin", build, source));
    EXPECT_EQ((Folders{"/opt/p/share/quorvane"}), BundleConfig::searchFolders("/opt/p/bin", build, source));
    // A build tree's sibling whose name merely begins like it is outside it.
    EXPECT_EQ((Folders{"/src/q/build-other/share/quorvane"}),
              BundleConfig::searchFolders("/src/q/build-other/bin", build, source));
    // Inside the build tree the source folder is added second, so a configuration beside the
    // program comes before the one in the source tree.
    EXPECT_EQ((Folders{"/src/q/build/share/quorvane", source}),
              BundleConfig::searchFolders("/src/q/build/bin", build, source));
    // The program folder need not be called bin; tests leads to the same prefix.
    EXPECT_EQ((Folders{"/src/q/build/share/quorvane", source}),
              BundleConfig::searchFolders("/src/q/build/tests", build, source));
    // An unknown program folder must give no place at all, since joining onto an empty path would
    // give a relative one that depends on the working directory.
    EXPECT_TRUE(BundleConfig::searchFolders("", build, source).empty());
}

TEST(BundleConfig, EveryReaderFallsBackOnAbsentOrMalformedValues) {
    struct Case {
        const char* json;
        const char* folder;
        // Optional because 0 is a valid revision, distinct from having none; the second case holds
        // exactly that.
        std::optional<std::uint32_t> revision;
        bool testBuild;
        std::optional<QString> eagle;
    };
    // Values are never converted. The revision has to be a whole JSON number that fits 32 bits:
    // 4294967295 is the highest, and 4294967296 is dropped, not wrapped round to 0. The text "12",
    // the text "true" and the number 1 are of the wrong type and count as absent. A plug-in file
    // name needs its version, its extension and no folder part.
    const Case cases[] = {
        {"{}", "Quorvane", std::nullopt, false, std::nullopt},
        {R"({"CFBundleIdentifier":"com.example.q","TorvikBundledEngineRevision":0,"TorvikDocumentTestBuild":true,)"
         R"("EaglePluginFile":"Torvik-Eagle v1.2.0.eagleplugin"})",
         "com.example.q", 0u, true, QString("Torvik-Eagle v1.2.0.eagleplugin")},
        {R"({"TorvikBundledEngineRevision":4294967295})", "Quorvane", 4294967295u, false, std::nullopt},
        {R"({"TorvikBundledEngineRevision":4294967296})", "Quorvane", std::nullopt, false, std::nullopt},
        {R"({"TorvikBundledEngineRevision":-1})", "Quorvane", std::nullopt, false, std::nullopt},
        {R"({"TorvikBundledEngineRevision":1.5})", "Quorvane", std::nullopt, false, std::nullopt},
        {R"({"TorvikBundledEngineRevision":"12"})", "Quorvane", std::nullopt, false, std::nullopt},
        {R"({"TorvikDocumentTestBuild":"true"})", "Quorvane", std::nullopt, false, std::nullopt},
        {R"({"TorvikDocumentTestBuild":1})", "Quorvane", std::nullopt, false, std::nullopt},
        {R"({"CFBundleIdentifier":""})", "Quorvane", std::nullopt, false, std::nullopt},
        {R"({"CFBundleIdentifier":"../escape"})", "Quorvane", std::nullopt, false, std::nullopt},
        {R"({"CFBundleIdentifier":7})", "Quorvane", std::nullopt, false, std::nullopt},
        {R"({"EaglePluginFile":"Torvik-Eagle.eagleplugin"})", "Quorvane", std::nullopt, false, std::nullopt},
        {R"({"EaglePluginFile":"dir/Torvik-Eagle v1.0.0.eagleplugin"})", "Quorvane", std::nullopt, false,
         std::nullopt},
        {R"({"EaglePluginFile":"Torvik-Eagle v1.0.0.zip"})", "Quorvane", std::nullopt, false, std::nullopt},
        {"not json", "Quorvane", std::nullopt, false, std::nullopt},
        {"[1,2]", "Quorvane", std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        qvtest::TempDir dir;
        // The stream is a temporary, closed at the end of this statement, so the whole text is on
        // disk before load reads it.
        std::ofstream(dir.file("bundle.json")) << c.json;
        const BundleConfig bundle = BundleConfig::load(dir.path());
        EXPECT_EQ(QString(c.folder), bundle.dataFolderName());
        EXPECT_EQ(c.revision, bundle.bundledEngineRevision());
        EXPECT_EQ(c.testBuild, bundle.isDocumentTestBuild());
        EXPECT_EQ(c.eagle, bundle.eaglePluginFile());
        // None of the cases carries a version, so this holds for the good and the malformed ones
        // alike.
        EXPECT_FALSE(bundle.shortVersionString().has_value());
    }
}

TEST(BundleConfig, MissingOrOversizedFileAndResources) {
    qvtest::TempDir dir;
    // The folder is still empty here: a missing file is not an error, and the fallbacks hold.
    EXPECT_EQ("Quorvane", BundleConfig::load(dir.path()).dataFolderName());

    // The text is valid JSON with a usable identifier, so getting "Quorvane" can only be due to
    // its size. The padding alone is as long as the limit, and the rest takes it over.
    std::string big = R"({"CFBundleIdentifier":"big","pad":")";
    big += std::string(BundleConfig::maximumFileBytes, 'x') + "\"}";
    std::ofstream(dir.file("bundle.json")) << big;
    EXPECT_EQ("Quorvane", BundleConfig::load(dir.path()).dataFolderName());

    qvtest::write_file(dir.file("BundledEngine.bin"), {1, 2, 3});
    std::filesystem::create_directory(dir.file("Folder.bin"));
    // The oversized file still lies in this folder, so the lookups below also show that resources
    // are found when the configuration itself is not used.
    const BundleConfig bundle = BundleConfig::load(dir.path());
    EXPECT_EQ(std::filesystem::path(dir.file("BundledEngine.bin")), bundle.resource("BundledEngine", "bin"));
    // A folder of the right name exists but is not a resource; only a file counts.
    EXPECT_FALSE(bundle.resource("Folder", "bin").has_value());
    EXPECT_FALSE(bundle.resource("EagleUpdateKey", "der").has_value());
    // With one argument the whole file name is given. A name that leads out of the folder gives
    // nothing.
    EXPECT_FALSE(bundle.resource("../BundledEngine.bin").has_value());
}

TEST(BundleConfig, DataFolderFollowsXdgDataHome) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied, because the pointer from getenv may no longer hold the old value once setenv has
    // run.
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    // One object answers differently after the environment changes below, so the data folder is
    // worked out at each call and not kept from construction.
    const BundleConfig bundle(QJsonObject{{"CFBundleIdentifier", "com.example.q"}}, "/nonexistent");
    EXPECT_EQ(std::filesystem::path("/data/home/com.example.q"), bundle.applicationDataFolder());
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    ::setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/root", 1);
    // A relative XDG_DATA_HOME is ignored as if unset, which leaves .local/share below the home
    // folder.
    EXPECT_EQ(std::filesystem::path(std::getenv("HOME")) / ".local/share/com.example.q",
              bundle.applicationDataFolder());
    // Unset and empty are different states, so a variable that was not set before is removed, not
    // set to an empty text.
    if (saved)
        ::setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST(ReleaseHosts, FixedPathsAndFileNames) {
    // The order of the four hosts matters: Gitee, GitHub, GitHub's raw files, mirror. Each is a
    // bare host name; the scheme and the path are added by the methods.
    const ReleaseHosts h{"gitee.test", "github.test", "raw.github.test", "mirror.test"};
    // The owner is written in lower case on Gitee and with a capital on GitHub; the two spellings
    // are not interchangeable in these expectations.
    EXPECT_EQ("https://gitee.test/kelmori/torvik-image-compressor", h.giteeRepository());
    EXPECT_EQ("https://gitee.test/kelmori/torvik-image-compressor/releases", h.giteeReleasesPage());
    EXPECT_EQ("https://gitee.test/kelmori/torvik-image-compressor/releases/tag/compression-engine-linux",
              h.giteeTagPage(ReleaseHosts::giteeEngineTag));
    // The revision 12 ends up in the file name and not in the tag, so all backup engines share one
    // Gitee release.
    EXPECT_EQ(
        "https://gitee.test/kelmori/torvik-image-compressor/releases/download/compression-engine-linux/"
        "torvik-engine-linux-x86_64-backup-12.bin",
        h.giteeAssetURL(ReleaseHosts::giteeEngineTag, ReleaseHosts::backupEngineAssetName(12)));
    // On GitHub the engine's tag is passed in by the caller and used as it is, unlike the fixed
    // Gitee tag above.
    EXPECT_EQ(
        "https://github.test/Kelmori/torvik-image-compressor/releases/download/engine-V1.0.11/"
        "torvik-engine-linux-x86_64-12.bin",
        h.githubAssetURL("engine-V1.0.11", ReleaseHosts::engineAssetName(12)));
    EXPECT_EQ("https://raw.github.test/Kelmori/torvik-image-compressor/main/stable-linux.txt",
              h.primaryIndexURL());
    EXPECT_EQ("https://mirror.test/torvik-updates/stable-linux.txt", h.mirrorIndexURL());
    // On the mirror the release files lie in a folder named after the tag, while the index lies
    // one level above it.
    EXPECT_EQ("https://mirror.test/torvik-updates/v1.3.21/appcast.xml",
              h.mirrorAssetURL("v1.3.21", ReleaseHosts::appcastFileName));
    EXPECT_EQ(
        "https://github.test/Kelmori/torvik-image-compressor/releases/download/eagle-plugin/"
        "Torvik-Eagle-1.2.0.eagleplugin",
        h.githubAssetURL(ReleaseHosts::eaglePluginTag, ReleaseHosts::eaglePackageName("1.2.0")));
    EXPECT_EQ("Torvik-1.3.21-Linux.zip", ReleaseHosts::appArchiveName("1.3.21"));

    // Components are escaped, never able to add path segments or a query.
    EXPECT_EQ("https://mirror.test/torvik-updates/a%20b/%E5%8E%8B%2F..%3Fx%23y",
              h.mirrorAssetURL("a b", "压/..?x#y"));

    // The build's hosts give addresses of the same form.
    const ReleaseHosts& built = ReleaseHosts::configured();
    // The comparison below builds its expected text from the same hosts, so it would hold for an
    // empty name too; hence this separate check for one of them.
    EXPECT_FALSE(built.gitee.empty());
    EXPECT_EQ("https://" + built.githubRaw + "/Kelmori/torvik-image-compressor/main/stable-linux.txt",
              built.primaryIndexURL());
}

}  // namespace

// A configuration file, key file or shipped package is believed only when nobody
// but root and the user can change it, nor the folders it lies in; a refusal
// names the file and the reason on standard error and every fallback holds.
TEST(BundleConfig, FilesOthersCouldChangeAreRefusedWithTheReason) {
    const bool root = geteuid() == 0;
    // Reasons about the file start with "it", while those about a folder leave the words before
    // them open, as the message is searched for a part. A shared folder with the sticky bit
    // (01777) is accepted: there, only the owner of an entry or of the folder, or root, can rename
    // or delete it.
    struct Case {
        const char* name;
        mode_t fileMode, folderMode;
        uid_t fileOwner, folderOwner;  // 0: left to the test's user
        bool viaLink;
        const char* reason;  // nothing: believed
    } cases[] = {
        {"private", 0644, 0755, 0, 0, false, nullptr},
        {"group-writable file", 0664, 0755, 0, 0, false, "it is writable by group or others"},
        {"other-writable file", 0646, 0755, 0, 0, false, "it is writable by group or others"},
        {"group-writable folder", 0644, 0775, 0, 0, false, "is writable by group or others"},
        {"sticky shared folder, as /tmp", 0644, 01777, 0, 0, false, nullptr},
        {"link to a group-writable file", 0664, 0755, 0, 0, true, "it is writable by group or others"},
        {"another user's file", 0644, 0755, 65534, 0, false, "it is owned by user 65534"},
        {"another user's folder", 0644, 0755, 0, 65534, false, "is owned by user 65534"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These cases are passed over for ordinary users, so the ownership rules are covered only
        // when the tests run as root.
        if ((c.fileOwner || c.folderOwner) && !root) continue;  // only root can give files away
        qvtest::TempDir dir;
        const std::filesystem::path conf = std::filesystem::path(dir.path()) / "share";
        const std::filesystem::path real = std::filesystem::path(dir.path()) / "real.json";
        std::filesystem::create_directory(conf);
        const std::filesystem::path file = conf / BundleConfig::fileName;
        // With a link, the content goes to a file outside the configuration folder, and the
        // expected name becomes a link to it.
        std::ofstream(c.viaLink ? real : file) << R"({"CFBundleIdentifier":"com.example.q"})";
        if (c.viaLink) ASSERT_EQ(0, symlink(real.c_str(), file.c_str()));
        // The mode is set explicitly because the one given at creation depends on the umask. In
        // the link case it goes to the target, which is what has to be judged.
        ASSERT_EQ(0, chmod((c.viaLink ? real : file).c_str(), c.fileMode));
        qvtest::write_file((conf / "EagleUpdateKey.der").string(), {1, 2, 3});
        // The key file gets the same mode, so each case tests the configuration and a resource
        // under one rule.
        ASSERT_EQ(0, chmod((conf / "EagleUpdateKey.der").c_str(), c.fileMode));
        if (c.fileOwner) {
            ASSERT_EQ(0, chown(file.c_str(), c.fileOwner, c.fileOwner));
            ASSERT_EQ(0, chown((conf / "EagleUpdateKey.der").c_str(), c.fileOwner, c.fileOwner));
        }
        // The folder's mode and owner come last, after the files have been put into it.
        ASSERT_EQ(0, chmod(conf.c_str(), c.folderMode));
        if (c.folderOwner) ASSERT_EQ(0, chown(conf.c_str(), c.folderOwner, c.folderOwner));

        // The capture spans both calls, since load and resource can each write a refusal. It has
        // to end before the checks, so that their own output is not swallowed.
        testing::internal::CaptureStderr();
        const BundleConfig bundle = BundleConfig::load(conf);
        const auto key = bundle.resource("EagleUpdateKey", "der");
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.reason) {
            EXPECT_EQ("Quorvane", bundle.dataFolderName());
            EXPECT_FALSE(key.has_value());
            // The message names the path that was asked for: in the link case that is the link,
            // not the file it points to.
            EXPECT_NE(std::string::npos, said.find("quorvane: not using " + file.string() + ": ")) << said;
            EXPECT_NE(std::string::npos, said.find(c.reason)) << said;
        } else {
            EXPECT_EQ("com.example.q", bundle.dataFolderName());
            EXPECT_TRUE(key.has_value());
            // A believed file leaves no message at all, so any stray output here fails the test.
            EXPECT_EQ("", said);
        }
        chmod(conf.c_str(), 0755);  // so the temporary folder can be removed
    }
}

// Without $HOME (unset, empty or relative) the home folder comes from the user
// database; the data folder never lands in a shared folder such as /tmp.
TEST(BundleConfig, WithoutHomeTheDataFolderIsInTheUsersOwnHome) {
    const struct passwd* user = getpwuid(geteuid());
    ASSERT_NE(nullptr, user);
    // Copied into a path at once, because getpwuid returns storage that a later call may
    // overwrite.
    const std::filesystem::path expected = std::filesystem::path(user->pw_dir) / ".local/share/com.example.q";
    const char* savedHome = std::getenv("HOME");
    const std::string home = savedHome ? savedHome : "";
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const std::string data = savedData ? savedData : "";
    ::unsetenv("XDG_DATA_HOME");
    const BundleConfig bundle(QJsonObject{{"CFBundleIdentifier", "com.example.q"}}, "/nonexistent");
    // The null pointer stands for an unset variable. It is cast so that all three list elements
    // have the same type, without which the loop's list would not compile.
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        SCOPED_TRACE(value ? value : "(unset)");
        if (value)
            ::setenv("HOME", value, 1);
        else
            ::unsetenv("HOME");
        EXPECT_EQ(expected, bundle.applicationDataFolder());
        // rfind with position 0 looks only at the start of the text, so a result of 0 would mean
        // the path begins with /tmp.
        EXPECT_NE(0u, bundle.applicationDataFolder().string().rfind("/tmp", 0));
    }
    if (savedHome) ::setenv("HOME", home.c_str(), 1);
    if (savedData) ::setenv("XDG_DATA_HOME", data.c_str(), 1);
}
