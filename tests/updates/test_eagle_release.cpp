// Eagle plug-in releases over the loopback HTTPS server: which release is
// offered (Eagle absent, the installed manifest, the shipped package, the three
// hosts), the strict reading of the signed update text, the streamed transfers
// with their limits and progress, and the verified download into a private
// folder, with old download folders pruned.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CappedFile.h"
#include "EagleDownloadFolders.h"
#include "EagleRelease.h"
#include "TransferError.h"
#include "UpdateError.h"
#include "eagle_fixtures.h"
#include "loopback_https_server.h"
#include "signing_tool.h"
#include "test_files.h"

using namespace quorvane;
using qvtest::LoopbackHttpsServer;
using qvtest::ScriptedResponse;
namespace fs = std::filesystem;

namespace {

// The update text has the same name on each host; serveText puts it behind the host's own folder.
const std::string kTextFile = "torvik-eagle-update.txt";

std::vector<std::uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// Joins a loopback server and a sandbox that is handed the server's client settings, so requests
// made through the sandbox's environment end at the server. Tests put answers on host and path
// pairs, call EagleRelease and then read the server's request record to see who was asked. Routing
// the same pair again replaces the earlier answer, and a host without a route is still recorded
// when it is asked.
class EagleReleases : public ::testing::Test {
  protected:
    // sandbox_ uses temp_ and server_, which are therefore declared before it.
    EagleReleases() : sandbox_(temp_.path(), server_.clientSettings()) {}

    // A signed update text for `version` announcing `package`.
    std::string updateText(const std::string& version, const std::string& package,
                           const std::string& notes = "修复了若干问题。") const {
        // Size and digest are worked out from the package itself, so text and package agree; the
        // package is not served by this, which is the job of servePackage.
        return qvtest::signedUpdateText(
            key_, qvtest::eagleUpdateBody(version, static_cast<std::int64_t>(package.size()),
                                          qvtest::sha256Hex(package), notes));
    }
    // A host that is neither of the two named ones gets the mirror's path.
    void serveText(const std::string& host, const std::string& text) {
        const std::string path = host == "gitee.test"    ? qvtest::giteeEaglePath(kTextFile)
                                 : host == "github.test" ? qvtest::githubEaglePath(kTextFile)
                                                         : qvtest::mirrorEaglePath(kTextFile);
        server_.route(host, path, ScriptedResponse::ok(text));
    }
    void servePackage(const std::string& host, const std::string& version, const std::string& package) {
        const std::string file = ReleaseHosts::eaglePackageName(version);
        const std::string path = host == "gitee.test"    ? qvtest::giteeEaglePath(file)
                                 : host == "github.test" ? qvtest::githubEaglePath(file)
                                                         : qvtest::mirrorEaglePath(file);
        server_.route(host, path, ScriptedResponse::ok(package));
    }
    // Stands in for a release read from a host, without going through an update text. source names
    // the host that download tries first; without it the fixed order applies.
    EagleRelease remoteRelease(const std::string& version, const std::string& package,
                               std::optional<std::string> source = std::nullopt) const {
        EagleRelease r;
        r.version = version;
        r.size = static_cast<std::int64_t>(package.size());
        r.hash = qvtest::sha256Hex(package);
        r.source = std::move(source);
        return r;
    }
    // Keeps the order of the requests and any repeats, so a test can compare the whole sequence.
    std::vector<std::string> requestedHosts() const {
        std::vector<std::string> hosts;
        for (const auto& r : server_.requests()) hosts.push_back(r.host);
        return hosts;
    }

    qvtest::TempDir temp_;
    LoopbackHttpsServer server_;
    qvtest::SigningKey key_;
    qvtest::EagleSandbox sandbox_;
};

// ---- Which release is offered ------------------------------------------------

TEST_F(EagleReleases, NothingWithoutEagleEvenWithAShippedPackageAndNoRequest) {
    // Package, key and a newer text on a host are all in place; what is absent is the installEagle
    // call, and that alone has to suppress the offer.
    sandbox_.shipPackage("1.2.0", "package");
    sandbox_.writeKey(key_);
    serveText("gitee.test", updateText("1.3.0", "remote"));
    EXPECT_FALSE(EagleRelease::latest(sandbox_.environment()).has_value());
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(EagleReleases, ShippedPackageIsOfferedWhenNoPluginIsInstalled) {
    sandbox_.installEagle("eagle %f");
    sandbox_.shipPackage("1.2.0", "shipped package");
    // No key: the shipped release, and no host is asked.
    const auto release = EagleRelease::latest(sandbox_.environment());
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ("1.2.0", release->version);
    EXPECT_EQ(EagleRelease::shippedNotes, release->notes);
    // The size is that of the file: "shipped package" has 15 characters. A shipped release has no
    // digest and no source; bundledPackage marks it instead.
    EXPECT_EQ(15, release->size);
    EXPECT_EQ("", release->hash);
    EXPECT_FALSE(release->source.has_value());
    EXPECT_EQ(sandbox_.bundleFolder() / "Torvik-Eagle v1.2.0.eagleplugin", release->bundledPackage);
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(EagleReleases, InstalledVersionFromTheManifest) {
    struct Case {
        std::string manifest;
        std::optional<std::string> version;
    };
    std::string exactlyAtLimit = R"({"id":"DADIZARUZIVUVU01","version":"1.1.0"})";
    // White space after the object is valid JSON, so the padded manifest differs from a short one
    // in length alone. It fills exactly 16,384 bytes, and the case with one more space must be
    // refused.
    exactlyAtLimit += std::string(16384 - exactlyAtLimit.size(), ' ');
    // A manifest counts when it is an object with the expected id and a version string of three
    // numbers. The version comes back as written, so v01.1.0 keeps its prefix and its zero, while
    // 1.1 and the number 110 give nothing.
    const Case cases[] = {
        {R"({"id":"DADIZARUZIVUVU01","version":"1.1.0","name":"Torvik"})", "1.1.0"},
        {R"({"id":"DADIZARUZIVUVU01","version":"v01.1.0"})", "v01.1.0"},  // as written
        {exactlyAtLimit, "1.1.0"},
        {exactlyAtLimit + " ", std::nullopt},  // 16,385 bytes
        {R"({"id":"SOMEOTHERPLUGIN1","version":"1.1.0"})", std::nullopt},
        {R"({"id":"DADIZARUZIVUVU01"})", std::nullopt},
        {R"({"id":"DADIZARUZIVUVU01","version":110})", std::nullopt},
        {R"({"id":"DADIZARUZIVUVU01","version":"1.1"})", std::nullopt},
        {R"(["DADIZARUZIVUVU01","1.1.0"])", std::nullopt},
        {"{not json", std::nullopt},
    };
    EXPECT_FALSE(EagleRelease::installedVersion(sandbox_.environment()).has_value());  // no manifest
    for (const Case& c : cases) {
        sandbox_.writeManifest(c.manifest);
        EXPECT_EQ(c.version, EagleRelease::installedVersion(sandbox_.environment()))
            << c.manifest.substr(0, 60);
    }
    // A FIFO in the manifest's place is refused without blocking.
    const fs::path manifest = sandbox_.environment().manifestPath();
    fs::remove(manifest);
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a plain open
    // would hang the test.
    ASSERT_EQ(0, mkfifo(manifest.c_str(), 0600));
    EXPECT_FALSE(EagleRelease::installedVersion(sandbox_.environment()).has_value());
}

TEST_F(EagleReleases, ForeignManifestCountsAsNoInstalledPlugin) {
    sandbox_.installEagle("eagle %f");
    sandbox_.shipPackage("0.0.1", "p");
    // The foreign version is far above the shipped 0.0.1. Were it taken as the installed one, the
    // shipped package would not be newer and nothing would be offered.
    sandbox_.writeManifest(R"({"id":"SOMEOTHERPLUGIN1","version":"9.0.0"})");
    const auto release = EagleRelease::latest(sandbox_.environment());
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ("0.0.1", release->version);
}

TEST_F(EagleReleases, ShippedVersionFromThePackageName) {
    struct Case {
        // Held as a JSON value so that a case can also be a number or be absent.
        QJsonValue value;
        std::optional<std::string> version;
    };
    const Case cases[] = {
        {"Plugin v1.2.0.eagleplugin", "1.2.0"},
        {"Torvik v2 Eagle v1.3.0.eagleplugin", "1.3.0"},  // the part after the last " v"
        {"Plugin v1.2.eagleplugin", std::nullopt},
        {"Plugin v1.2.0.zip", std::nullopt},
        {"Plugin 1.2.0.eagleplugin", std::nullopt},
        {QJsonValue(120), std::nullopt},
        {QJsonValue(), std::nullopt},
    };
    for (const Case& c : cases) {
        QJsonObject values;
        // A null value stands for a configuration without the key, so nothing is inserted for it.
        if (!c.value.isNull()) values.insert("EaglePluginFile", c.value);
        EXPECT_EQ(c.version, EagleRelease::shippedVersion(BundleConfig(values, sandbox_.bundleFolder())))
            << c.value.toString().toStdString();
    }
}

TEST_F(EagleReleases, ShippedPackageMustBeNewerAndPresent) {
    sandbox_.shipPackage("1.2.0", "p");
    // Taken before the package file is removed below. The later refusal thus shows that the file
    // is looked for at each call and not remembered in the configuration.
    const BundleConfig bundle = sandbox_.environment().bundle;
    // The shipped version must be strictly above the one passed in: 1.2.0 passes against 1.1.9 and
    // fails against 1.2.0.
    EXPECT_TRUE(EagleRelease::shipped(bundle, *ReleaseVersion::parse("1.1.9")).has_value());
    EXPECT_FALSE(EagleRelease::shipped(bundle, *ReleaseVersion::parse("1.2.0")).has_value());
    fs::remove(sandbox_.bundleFolder() / "Torvik-Eagle v1.2.0.eagleplugin");
    // Even against 0.0.0 nothing is offered, because the configuration names a file that is gone.
    EXPECT_FALSE(EagleRelease::shipped(bundle, *ReleaseVersion::parse("0.0.0")).has_value());
}

TEST_F(EagleReleases, HostReleaseWinsOnlyWhenNewerThanTheShippedOne) {
    sandbox_.installEagle("eagle %f");
    sandbox_.writeKey(key_);
    // With 1.0.0 installed, both the shipped 1.2.0 and the host releases below are newer than the
    // installed one, so the outcome depends on comparing them with each other.
    sandbox_.writeManifest(R"({"id":"DADIZARUZIVUVU01","version":"1.0.0"})");
    sandbox_.shipPackage("1.2.0", "shipped");

    // Equal to the shipped version, so the shipped package stays the offer and no download is
    // needed.
    serveText("gitee.test", updateText("1.2.0", "remote"));
    auto release = EagleRelease::latest(sandbox_.environment());
    ASSERT_TRUE(release.has_value());
    EXPECT_TRUE(release->bundledPackage.has_value());
    EXPECT_EQ(3u, server_.requests().size());  // every host was asked

    // Gitee goes on answering 1.2.0, and the 1.2.1 from GitHub has to win over both that and the
    // shipped package. The notes carry blank space at both ends to show that it is trimmed while
    // the line break between the two lines stays.
    serveText("github.test", updateText("1.2.1", "remote", "\n  新功能：\n第二行\n\n"));
    release = EagleRelease::latest(sandbox_.environment());
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ("1.2.1", release->version);
    EXPECT_EQ("github.test", release->source);
    EXPECT_EQ("新功能：\n第二行", release->notes);
    EXPECT_EQ(qvtest::sha256Hex("remote"), release->hash);
    // The length of "remote", as updateText announced it.
    EXPECT_EQ(6, release->size);
    EXPECT_FALSE(release->bundledPackage.has_value());
}

TEST_F(EagleReleases, AnyHostMayAnswerWhileTheOthersFail) {
    sandbox_.installEagle("eagle %f");
    sandbox_.writeKey(key_);
    ScriptedResponse unavailable;
    unavailable.status = 503;
    unavailable.body = updateText("2.0.0", "x");  // a valid text with a bad status counts for nothing
    server_.route("gitee.test", qvtest::giteeEaglePath(kTextFile), unavailable);
    // The redirect leads from https to plain http and must not be followed; the count of plain
    // connections at the end proves that the target was not contacted.
    server_.route("github.test", qvtest::githubEaglePath(kTextFile),
                  ScriptedResponse::redirect(302, "http://plain.test/torvik-eagle-update.txt"));
    // With no plug-in installed and none shipped, even 0.0.1 is new enough to be offered.
    serveText("mirror.test", updateText("0.0.1", "package"));
    const auto release = EagleRelease::latest(sandbox_.environment());
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ("0.0.1", release->version);
    EXPECT_EQ("mirror.test", release->source);
    EXPECT_EQ(0, server_.plainConnections());
}

TEST_F(EagleReleases, UnusableKeyAsksNoHost) {
    sandbox_.installEagle("eagle %f");
    // The key file exists but cannot be read as a key. That is treated like a missing one: without
    // a way to check the texts, no request is made although Gitee has an answer ready.
    std::ofstream(sandbox_.bundleFolder() / "EagleUpdateKey.der") << "not a key";
    serveText("gitee.test", updateText("1.0.0", "x"));
    EXPECT_FALSE(EagleRelease::latest(sandbox_.environment()).has_value());
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(EagleReleases, MirrorURLsInOrder) {
    // The file name is percent-encoded, so the space becomes %20, and the order of the list is the
    // order in which download tries the hosts.
    const auto urls = EagleRelease::mirrorURLs(qvtest::eagleTestHosts(), "a b.txt");
    const std::vector<std::string> expected{
        "https://gitee.test/kelmori/torvik-image-compressor/releases/download/eagle-plugin/a%20b.txt",
        "https://github.test/Kelmori/torvik-image-compressor/releases/download/eagle-plugin/a%20b.txt",
        "https://mirror.test/torvik-updates/eagle-plugin/a%20b.txt",
    };
    EXPECT_EQ(expected, urls);
    // A host text that forms no address leaves its entry out; the mirror stays.
    const auto broken = EagleRelease::mirrorURLs(ReleaseHosts{"", "git hub", "raw", "mirror.test"}, "f");
    EXPECT_EQ(std::vector<std::string>{"https://mirror.test/torvik-updates/eagle-plugin/f"}, broken);
}

// ---- Reading the update text --------------------------------------------------

TEST_F(EagleReleases, UpdateTextIsVerifiedStrictly) {
    const std::string hash(64, 'a');
    // An offered version must be strictly above this one; 1.0.0 itself is refused.
    const auto threshold = *ReleaseVersion::parse("1.0.0");
    const std::string good = qvtest::eagleUpdateBody("1.2.0", 100, hash, "说明");
    const qvtest::SigningKey otherKey;
    const auto signedText = [&](const std::string& body) { return qvtest::signedUpdateText(key_, body); };
    // Flips the lowest bit of one byte. Index 140 lies 11 bytes into the body, since the body
    // starts at 129; index 3 lies within the signature.
    const auto flip = [](std::string text, std::size_t at) {
        text[at] = static_cast<char>(text[at] ^ 0x01);
        return text;
    };
    // Signature digits may be of either case, unlike the digest in the body, which must be lower
    // case.
    std::string upperSignature = signedText(good);
    for (std::size_t i = 0; i < 128; ++i)
        upperSignature[i] = static_cast<char>(std::toupper(upperSignature[i]));
    std::string nonHexPair = signedText(good);
    nonHexPair[10] = 'g';
    std::string crlf = signedText(good);
    // The carriage return takes index 128 and pushes the line feed to 129, where it is not
    // accepted. Erasing one digit in a case below moves it to 127 instead.
    crlf.insert(128, "\r");
    // These two bytes can occur nowhere in UTF-8. The body is signed as it is, so the signature
    // matches and the refusal comes from the decoding.
    std::string invalidUtf8Body = qvtest::eagleUpdateBody("1.2.0", 100, hash, "\xff\xfe");

    struct Case {
        const char* what;
        std::string text;
        bool accepted;
    };
    // Some cases cut the good body at fixed places: substr(15) starts after the 15 characters of
    // the tag, and substr(32) after tag, line feed and the 16 characters of the id. A body with
    // four line feeds lacks the one that ends the digest and is refused, while empty notes after a
    // fifth are fine. Sizes from 1 to 16,777,216 are accepted, both ends included; +5 is read as a
    // number, but a leading space is not.
    const Case cases[] = {
        {"good", signedText(good), true},
        {"upper-case signature digits", upperSignature, true},
        {"a changed body byte", flip(signedText(good), 140), false},
        {"a changed signature byte", flip(signedText(good), 3), false},
        {"the wrong key", qvtest::signedUpdateText(otherKey, good), false},
        {"a short text", signedText(good).substr(0, 100), false},
        {"the signature line alone", signedText(good).substr(0, 129), false},
        {"line feed at 127", signedText(good).erase(5, 1), false},
        {"CR LF after the signature (line feed at 129)", crlf, false},
        {"a non-hexadecimal pair", nonHexPair, false},
        {"a body that is not UTF-8", signedText(invalidUtf8Body), false},
        {"four line feeds", signedText("torvik-eagle-v1\nDADIZARUZIVUVU01\n1.2.0\n100\n" + hash), false},
        {"empty notes", signedText(qvtest::eagleUpdateBody("1.2.0", 100, hash, "")), true},
        {"another format tag", signedText("torvik-eagle-v2" + good.substr(15)), false},
        {"another plug-in", signedText("torvik-eagle-v1\nDADIZARUZIVUVU02" + good.substr(32)), false},
        {"a carriage return in a field", signedText("torvik-eagle-v1\r\nDADIZARUZIVUVU01" + good.substr(32)),
         false},
        {"version equal to the threshold", signedText(qvtest::eagleUpdateBody("1.0.0", 100, hash)), false},
        {"version below the threshold", signedText(qvtest::eagleUpdateBody("0.9.9", 100, hash)), false},
        {"unreadable version", signedText(qvtest::eagleUpdateBody("1.2", 100, hash)), false},
        {"version with a space", signedText(qvtest::eagleUpdateBody("1.2.0 ", 100, hash)), false},
        {"size 0", signedText(qvtest::eagleUpdateBody("1.2.0", 0, hash)), false},
        {"size 1", signedText(qvtest::eagleUpdateBody("1.2.0", 1, hash)), true},
        {"size 16,777,216", signedText(qvtest::eagleUpdateBody("1.2.0", 16777216, hash)), true},
        {"size 16,777,217", signedText(qvtest::eagleUpdateBody("1.2.0", 16777217, hash)), false},
        {"size with a plus sign", signedText("torvik-eagle-v1\nDADIZARUZIVUVU01\n1.2.0\n+5\n" + hash + "\nx"),
         true},
        {"size with a space", signedText("torvik-eagle-v1\nDADIZARUZIVUVU01\n1.2.0\n 5\n" + hash + "\nx"),
         false},
        {"upper-case digest", signedText(qvtest::eagleUpdateBody("1.2.0", 100, std::string(64, 'A'))), false},
        {"63-digit digest", signedText(qvtest::eagleUpdateBody("1.2.0", 100, std::string(63, 'a'))), false},
    };
    for (const Case& c : cases) {
        const auto release = EagleRelease::readUpdateText(
            bytes(c.text), *P256PublicKey::fromDer(key_.publicDer()), threshold, "gitee.test");
        EXPECT_EQ(c.accepted, release.has_value()) << c.what;
    }

    // Trimming removes the spaces and the line feed at the end; the CR LF and the blank line
    // inside the notes must survive unchanged.
    const std::string notes = "第一行\n第二行\r\n\n第三行  \n";
    // v1.02.0 compares as 1.2.0, above the threshold, yet it is handed on in its original
    // spelling.
    const auto release =
        EagleRelease::readUpdateText(bytes(signedText(qvtest::eagleUpdateBody("v1.02.0", 100, hash, notes))),
                                     *P256PublicKey::fromDer(key_.publicDer()), threshold, "gitee.test");
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ("v1.02.0", release->version);  // as written
    EXPECT_EQ("第一行\n第二行\r\n\n第三行", release->notes);
    EXPECT_EQ(100, release->size);
    EXPECT_EQ(hash, release->hash);
    EXPECT_EQ("gitee.test", release->source);
}

// ---- Transfers -------------------------------------------------------------------

TEST_F(EagleReleases, TextLimitHoldsAtExactlyTheLimit) {
    const HttpClient session(server_.clientSettings());
    // A body as long as the limit is still returned whole.
    server_.route("gitee.test", "/limit", ScriptedResponse::ok(std::string(16384, 'x')));
    EXPECT_EQ(16384u, EagleRelease::fetchText(session, "https://gitee.test/limit", 16384).size());

    // Sent in chunks, the body announces no length, so the excess is found by counting what
    // arrives. Four chunks of 4096 bytes fill the limit exactly and the fifth brings the one byte
    // too many.
    ScriptedResponse tooLong = ScriptedResponse::ok(std::string(16385, 'x'));
    tooLong.length = ScriptedResponse::Length::chunked;
    tooLong.chunkSize = 4096;
    server_.route("gitee.test", "/over", tooLong);
    // A redirect is followed to another https address, as with /moved, but not to plain http.
    server_.route("gitee.test", "/plain", ScriptedResponse::redirect(301, "http://plain.test/x"));
    server_.route("gitee.test", "/moved", ScriptedResponse::redirect(302, "https://github.test/limit"));
    server_.route("github.test", "/limit", ScriptedResponse::ok("moved text"));
    // An oversized body, a refused redirect and a path without an answer all end in the same kind
    // of UpdateError. The kind has to be read from the exception, so a plain check that something
    // is thrown would not do.
    for (const char* path : {"/over", "/plain", "/missing"}) {
        try {
            EagleRelease::fetchText(session, std::string("https://gitee.test") + path, 16384);
            ADD_FAILURE() << path;
        } catch (const UpdateError& e) {
            EXPECT_EQ(UpdateError::Kind::invalidRelease, e.kind()) << path;
        }
    }
    EXPECT_EQ(bytes("moved text"), EagleRelease::fetchText(session, "https://gitee.test/moved", 16384));
    EXPECT_EQ(0, server_.plainConnections());
}

TEST_F(EagleReleases, PackageProgressAtEveryStepAndAtTheEnd) {
    const HttpClient session(server_.clientSettings());
    const std::string package = qvtest::packageBytes(40000);
    ScriptedResponse chunked = ScriptedResponse::ok(package);
    chunked.length = ScriptedResponse::Length::chunked;
    // With pieces of 7000 bytes the 16,384 mark falls inside the third piece and 32,768 inside the
    // fifth, while the reports must still name the marks themselves and not the piece ends at
    // 21,000 and 35,000.
    chunked.chunkSize = 7000;  // pieces that straddle the steps
    server_.route("gitee.test", "/package", chunked);
    std::vector<std::int64_t> reports;
    const auto body = EagleRelease::fetchPackage(session, "https://gitee.test/package", 40000,
                                                 [&](std::int64_t n) { reports.push_back(n); });
    EXPECT_EQ(bytes(package), body);
    // One report at each multiple of 16,384 and a last one at the end: 40,000 is two steps and
    // 7,232 bytes more.
    EXPECT_EQ((std::vector<std::int64_t>{16384, 32768, 40000}), reports);

    // One byte more than announced fails; fewer bytes are returned as they are.
    try {
        // The size passed in is the upper limit of the transfer, and a null progress callback is
        // allowed.
        EagleRelease::fetchPackage(session, "https://gitee.test/package", 39999, nullptr);
        ADD_FAILURE() << "an oversized package was accepted";
    } catch (const UpdateError& e) {
        EXPECT_EQ(UpdateError::Kind::invalidRelease, e.kind());
    }
    // A body shorter than announced is no failure at this level, so a caller has to compare the
    // size itself.
    EXPECT_EQ(40000u,
              EagleRelease::fetchPackage(session, "https://gitee.test/package", 50000, nullptr).size());
}

// ---- Downloading ---------------------------------------------------------------------

TEST_F(EagleReleases, DownloadWritesTheVerifiedPackageIntoAPrivateFolder) {
    const std::string package = qvtest::packageBytes(40000);
    servePackage("gitee.test", "1.2.1", package);
    std::vector<std::int64_t> reports;
    int verifying = 0;
    // The second callback reports that a package has arrived and its check begins; it runs once
    // per package that arrives, here once.
    const fs::path file =
        remoteRelease("1.2.1", package)
            .download(
                sandbox_.environment(), [&](std::int64_t n) { reports.push_back(n); }, [&] { ++verifying; });
    EXPECT_EQ("Torvik-Eagle-1.2.1.eagleplugin", file.filename());
    // The package lies in a folder of its own directly below the temporary folder, hence the two
    // steps up.
    EXPECT_EQ(sandbox_.temporaryFolder(), file.parent_path().parent_path());
    // The folder name must be one that the pruning of later downloads recognises, or the folder
    // would never be cleared away.
    EXPECT_TRUE(EagleDownloadFolders::isFolderName(file.parent_path().filename()));
    struct stat st;
    ASSERT_EQ(0, ::stat(file.parent_path().c_str(), &st));
    // The mask includes the set-id and sticky bits, so the mode has to be exactly 0700: no access
    // for group or others.
    EXPECT_EQ(0700u, st.st_mode & 07777);
    EXPECT_EQ(bytes(package), readFileCapped(file.string(), 1 << 20));
    EXPECT_EQ((std::vector<std::int64_t>{16384, 32768, 40000}), reports);
    EXPECT_EQ(1, verifying);
    // Nothing but the package is left in its folder.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()));
}

TEST_F(EagleReleases, DownloadTriesTheSourceFirstThenTheOthersInOrder) {
    const std::string package = qvtest::packageBytes(3000);
    // GitHub named as the source fails, Gitee sends another package, the mirror the right one.
    servePackage("gitee.test", "1.2.1", qvtest::packageBytes(3000, 2));
    servePackage("mirror.test", "1.2.1", package);
    int verifying = 0;
    const fs::path file =
        remoteRelease("1.2.1", package, "github.test").download(sandbox_.environment(), nullptr, [&] {
            ++verifying;
        });
    EXPECT_EQ(bytes(package), readFileCapped(file.string(), 1 << 20));
    // The named source comes first and is not asked a second time; the remaining hosts follow in
    // their usual order.
    EXPECT_EQ((std::vector<std::string>{"github.test", "gitee.test", "mirror.test"}), requestedHosts());
    EXPECT_EQ(2, verifying);  // the two packages that arrived were checked

    // One byte more than the size on every host: invalidRelease after the last.
    for (const char* host : {"gitee.test", "github.test", "mirror.test"})
        servePackage(host, "1.2.1", package + "!");
    try {
        remoteRelease("1.2.1", package, "mirror.test").download(sandbox_.environment(), nullptr, nullptr);
        ADD_FAILURE() << "no host delivered, yet the download succeeded";
    } catch (const UpdateError& e) {
        EXPECT_EQ(UpdateError::Kind::invalidRelease, e.kind());
    }
}

TEST_F(EagleReleases, ShippedPackageIsReturnedAsItIs) {
    EagleRelease release;
    release.version = "1.2.0";
    // The file itself is not created in this test: the path is returned without a copy, a check or
    // a request, and neither callback runs.
    release.bundledPackage = sandbox_.bundleFolder() / "Torvik-Eagle v1.2.0.eagleplugin";
    bool called = false;
    EXPECT_EQ(*release.bundledPackage,
              release.download(
                  sandbox_.environment(), [&](std::int64_t) { called = true; }, [&] { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(EagleReleases, CancelledDownloadStopsBeforeAnyRequest) {
    // cancel() can be called on a const token.
    const CancelToken cancel;
    cancel.cancel();
    // The token is cancelled beforehand, and the empty request list shows that it is looked at
    // before the first host is contacted.
    EXPECT_THROW(remoteRelease("1.2.1", "x").download(sandbox_.environment(), nullptr, nullptr, cancel),
                 CancelledError);
    EXPECT_TRUE(server_.requests().empty());
}

// Pruning happens as part of a download, so the test prepares folders of different kinds,
// downloads once and looks at what is left. A folder goes when its name has the expected form and
// it is old enough; links are neither followed nor taken for folders.
TEST_F(EagleReleases, NextDownloadPrunesOldFoldersWithoutFollowingLinks) {
    const fs::path tmp = sandbox_.temporaryFolder();
    // The times are set after the file has been written, because adding an entry renews the
    // folder's modification time. For the same reason, folders that get further content below are
    // made with old set to false and are aged afterwards.
    const auto makeFolder = [&](const std::string& name, bool old) {
        const fs::path folder = tmp / name;
        fs::create_directories(folder);
        std::ofstream(folder / "Torvik-Eagle-1.0.0.eagleplugin") << "old package";
        if (old) {
            const struct timeval times[2] = {{time(nullptr) - 2 * 86400, 0}, {time(nullptr) - 2 * 86400, 0}};
            ::utimes(folder.c_str(), times);
        }
        return folder;
    };
    // Used for both the old folder and the foreign one, so that these two differ in the prefix
    // alone.
    const std::string uuid = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    const fs::path old = makeFolder("torvik-eagle-" + uuid, true);
    // Right name but just made: it may belong to a download still in use and has to stay.
    const fs::path fresh = makeFolder("torvik-eagle-7F9619FF-8B86-D011-B42D-00C04FC964FF", false);
    const fs::path foreign = makeFolder("someone-else-" + uuid, true);
    const fs::path nested = makeFolder("torvik-eagle-8F9619FF-8B86-D011-B42D-00C04FC964FF", false);
    // Aged like the others, but it holds a sub-folder, whose contents must be left alone.
    fs::create_directories(nested / "inner");
    std::ofstream(nested / "inner" / "kept") << "kept";
    const struct timeval times[2] = {{time(nullptr) - 2 * 86400, 0}, {time(nullptr) - 2 * 86400, 0}};
    ::utimes(nested.c_str(), times);
    // An old folder holding a link to a file elsewhere, and a link with our name.
    const fs::path outside = fs::path(temp_.path()) / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "precious") << "precious";
    const fs::path linking = makeFolder("torvik-eagle-9F9619FF-8B86-D011-B42D-00C04FC964FF", false);
    fs::create_symlink(outside / "precious", linking / "link");
    ::utimes(linking.c_str(), times);
    // Carries a name that would qualify, but it is a link to a folder, so both the link and what
    // it leads to stay.
    const fs::path linkNamed = tmp / "torvik-eagle-AF9619FF-8B86-D011-B42D-00C04FC964FF";
    fs::create_directory_symlink(outside, linkNamed);

    const std::string package = "new package";
    servePackage("gitee.test", "1.2.1", package);
    const fs::path file = remoteRelease("1.2.1", package).download(sandbox_.environment(), nullptr, nullptr);

    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(old));
    // symlink_status looks at the entry itself, so this holds just when nothing of that name is
    // left.
    EXPECT_FALSE(fs::exists(fs::symlink_status(linking)));
    EXPECT_TRUE(fs::exists(fresh / "Torvik-Eagle-1.0.0.eagleplugin"));
    EXPECT_TRUE(fs::exists(foreign / "Torvik-Eagle-1.0.0.eagleplugin"));
    // One level of plain entries and links is cleared; a folder with a sub-folder therefore
    // survives together with it.
    EXPECT_TRUE(fs::exists(nested / "inner" / "kept"));  // a sub-folder is never descended into
    EXPECT_TRUE(fs::is_symlink(linkNamed));
    EXPECT_TRUE(fs::exists(outside / "precious"));
}

}  // namespace
