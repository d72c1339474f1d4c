// The bundle configuration file, its fallbacks, and the fixed release addresses.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "BundleConfig.h"
#include "P256PublicKey.h"
#include "ReleaseHosts.h"
#include "test_files.h"
#include "VerificationKey.h"

using namespace quorvane;

namespace {

std::filesystem::path shippedShare() {
    return std::filesystem::path(std::getenv("QV_SOURCE_DIR")) / "share/quorvane";
}

TEST(BundleConfig, ShippedConfigurationHoldsUsableKeys) {
    const BundleConfig bundle = BundleConfig::load(shippedShare());
    EXPECT_TRUE(verificationKey(bundle, "TorvikEngineKey").has_value());
    EXPECT_TRUE(verificationKey(bundle, "TorvikStrategyKey").has_value());
    EXPECT_EQ("1.3.20", bundle.shortVersionString().value_or(""));
    ASSERT_TRUE(bundle.bundleIdentifier().has_value());
    EXPECT_EQ(*bundle.bundleIdentifier(), bundle.dataFolderName());
    EXPECT_FALSE(bundle.isDocumentTestBuild());

    const auto der = bundle.resource("EagleUpdateKey", "der");
    ASSERT_TRUE(der.has_value());
    EXPECT_TRUE(P256PublicKey::fromDer(qvtest::read_file(der->string())).has_value());

    // The running program finds the same file.
    EXPECT_TRUE(std::filesystem::exists(BundleConfig::main().directory() / BundleConfig::fileName));
}

// An installed program reads its prefix's configuration only; the source tree
// is a second place only for the build's own programs and tests.
TEST(BundleConfig, OnlyProgramsOfTheBuildTreeReadTheSourceTree) {
    const std::filesystem::path build = "/src/q/build", source = "/src/q/share/quorvane";
    using Folders = std::vector<std::filesystem::path>;
    EXPECT_EQ((Folders{"/usr/share/quorvane"}), BundleConfig::searchFolders("/usr/bin", build, source));
    EXPECT_EQ((Folders{"/opt/p/share/quorvane"}), BundleConfig::searchFolders("/opt/p/bin", build, source));
    // A build tree's sibling whose name merely begins like it is outside it.
    EXPECT_EQ((Folders{"/src/q/build-other/share/quorvane"}),
              BundleConfig::searchFolders("/src/q/build-other/bin", build, source));
    EXPECT_EQ((Folders{"/src/q/build/share/quorvane", source}),
              BundleConfig::searchFolders("/src/q/build/bin", build, source));
    EXPECT_EQ((Folders{"/src/q/build/share/quorvane", source}),
              BundleConfig::searchFolders("/src/q/build/tests", build, source));
    EXPECT_TRUE(BundleConfig::searchFolders("", build, source).empty());
}

TEST(BundleConfig, EveryReaderFallsBackOnAbsentOrMalformedValues) {
    struct Case {
        const char* json;
        const char* folder;
        std::optional<std::uint32_t> revision;
        bool testBuild;
        std::optional<QString> eagle;
    };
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
        std::ofstream(dir.file("bundle.json")) << c.json;
        const BundleConfig bundle = BundleConfig::load(dir.path());
        EXPECT_EQ(QString(c.folder), bundle.dataFolderName());
        EXPECT_EQ(c.revision, bundle.bundledEngineRevision());
        EXPECT_EQ(c.testBuild, bundle.isDocumentTestBuild());
        EXPECT_EQ(c.eagle, bundle.eaglePluginFile());
        EXPECT_FALSE(bundle.shortVersionString().has_value());
    }
}

TEST(BundleConfig, MissingOrOversizedFileAndResources) {
    qvtest::TempDir dir;
    EXPECT_EQ("Quorvane", BundleConfig::load(dir.path()).dataFolderName());

    std::string big = R"({"CFBundleIdentifier":"big","pad":")";
    big += std::string(BundleConfig::maximumFileBytes, 'x') + "\"}";
    std::ofstream(dir.file("bundle.json")) << big;
    EXPECT_EQ("Quorvane", BundleConfig::load(dir.path()).dataFolderName());

    qvtest::write_file(dir.file("BundledEngine.bin"), {1, 2, 3});
    std::filesystem::create_directory(dir.file("Folder.bin"));
    const BundleConfig bundle = BundleConfig::load(dir.path());
    EXPECT_EQ(std::filesystem::path(dir.file("BundledEngine.bin")), bundle.resource("BundledEngine", "bin"));
    EXPECT_FALSE(bundle.resource("Folder", "bin").has_value());
    EXPECT_FALSE(bundle.resource("EagleUpdateKey", "der").has_value());
    EXPECT_FALSE(bundle.resource("../BundledEngine.bin").has_value());
}

TEST(BundleConfig, DataFolderFollowsXdgDataHome) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    const BundleConfig bundle(QJsonObject{{"CFBundleIdentifier", "com.example.q"}}, "/nonexistent");
    EXPECT_EQ(std::filesystem::path("/data/home/com.example.q"), bundle.applicationDataFolder());
    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    ::setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/root", 1);
    EXPECT_EQ(std::filesystem::path(std::getenv("HOME")) / ".local/share/com.example.q",
              bundle.applicationDataFolder());
    if (saved)
        ::setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST(ReleaseHosts, FixedPathsAndFileNames) {
    const ReleaseHosts h{"gitee.test", "github.test", "raw.github.test", "mirror.test"};
    EXPECT_EQ("https://gitee.test/kelmori/torvik-image-compressor", h.giteeRepository());
    EXPECT_EQ("https://gitee.test/kelmori/torvik-image-compressor/releases", h.giteeReleasesPage());
    EXPECT_EQ("https://gitee.test/kelmori/torvik-image-compressor/releases/tag/compression-engine-linux",
              h.giteeTagPage(ReleaseHosts::giteeEngineTag));
    EXPECT_EQ(
        "https://gitee.test/kelmori/torvik-image-compressor/releases/download/compression-engine-linux/"
        "torvik-engine-linux-x86_64-backup-12.bin",
        h.giteeAssetURL(ReleaseHosts::giteeEngineTag, ReleaseHosts::backupEngineAssetName(12)));
    EXPECT_EQ(
        "https://github.test/Kelmori/torvik-image-compressor/releases/download/engine-V1.0.11/"
        "torvik-engine-linux-x86_64-12.bin",
        h.githubAssetURL("engine-V1.0.11", ReleaseHosts::engineAssetName(12)));
    EXPECT_EQ("https://raw.github.test/Kelmori/torvik-image-compressor/main/stable-linux.txt",
              h.primaryIndexURL());
    EXPECT_EQ("https://mirror.test/torvik-updates/stable-linux.txt", h.mirrorIndexURL());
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
    EXPECT_FALSE(built.gitee.empty());
    EXPECT_EQ("https://" + built.githubRaw + "/Kelmori/torvik-image-compressor/main/stable-linux.txt",
              built.primaryIndexURL());
}

}  // namespace
