// Engine release lookups: the asset-name parser, the Gitee tag pages, the index
// files, the race for the newest revision and the download with its fallbacks,
// all over the loopback HTTPS server.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "EngineError.h"
#include "EngineReleaseLookups.h"
#include "EngineStore.h"
#include "loopback_https_server.h"
#include "signing_tool.h"
#include "EngineTransport.h"
#include "UpdateError.h"

using namespace quorvane;

using qvtest::LoopbackHttpsServer;
using qvtest::ScriptedResponse;

namespace {

// The fields are, in order, Gitee, GitHub, the host of GitHub's raw files and the mirror. The
// index comes from the third and GitHub's packages from the second, so tests set routes on both.
const ReleaseHosts kTestHosts{"gitee.test", "github.test", "raw.github.test", "mirror.test"};
// Gitee's paths spell the owner in lower case and GitHub's with a capital, and the server tells
// them apart, so the two must not be mixed up.
const char* const kTagFolder = "/kelmori/torvik-image-compressor/releases/download/";
const char* const kSharedPage = "/kelmori/torvik-image-compressor/releases/tag/compression-engine";
const char* const kPlatformPage = "/kelmori/torvik-image-compressor/releases/tag/compression-engine-linux";
// Index file read from the raw GitHub host; the one below is its copy on the mirror.
const char* const kPrimaryIndex = "/Kelmori/torvik-image-compressor/main/stable-linux.txt";
const char* const kMirrorIndex = "/torvik-updates/stable-linux.txt";

std::string assetName(std::uint32_t revision, bool backup = false) {
    return backup ? ReleaseHosts::backupEngineAssetName(revision) : ReleaseHosts::engineAssetName(revision);
}

// The address is a path without a host, as the page links it. The quotes are passed separately so
// that a test can open with one kind and close with the other.
std::string assetLink(const std::string& tag, const std::string& file, char open = '"', char close = '"') {
    return std::string("<a href=") + open + kTagFolder + tag + "/" + file + close + ">" + file + "</a>\n";
}

// One line of an index file. indexLine(41) ends in "engine=41 engine_tag=engine-V1.4.0"; the two
// fields before it stay the same throughout.
std::string indexLine(std::uint32_t revision, const std::string& tag = "1.4.0") {
    return "linux=1.3.20 windows=1.3.19 engine=" + std::to_string(revision) + " engine_tag=engine-V" + tag +
           "\n";
}

ScriptedResponse notFound() {
    ScriptedResponse r;
    r.status = 404;
    r.reason = "Not Found";
    return r;
}

// Returns the kind of the EngineError that work throws. If it throws something else or nothing, a
// failure is recorded and unconfigured is returned, a kind that no test here expects, so the
// caller's comparison fails as well.
EngineError::Kind engineFailure(const std::function<void()>& work) {
    try {
        work();
    } catch (const EngineError& e) {
        return e.kind();
    } catch (const std::exception& e) {
        ADD_FAILURE() << "another failure: " << e.what();
        return EngineError::Kind::unconfigured;
    }
    ADD_FAILURE() << "no failure";
    return EngineError::Kind::unconfigured;
}

// Stacks the real classes on a loopback server: the store checks packages against key_, the
// transport fetches through the server and the store, and the lookups use the transport. Tests
// route pages, index files and packages, call the lookups and count the requests that arrived.
class EngineLookups : public ::testing::Test {
  protected:
    // The initialisers depend on one another, so the members must keep their order: key and
    // server, then store, transport and lookups.
    EngineLookups()
        : store_("/var/empty/Engine", P256PublicKey::fromRaw(key_.publicRaw()), qvtest::defaultStrategy()),
          transport_(HttpClient(server_.clientSettings()), store_, kTestHosts),
          lookups_(transport_) {}

    void servePages(const std::string& sharedBody, const std::string& platformBody) {
        server_.route("gitee.test", kSharedPage, ScriptedResponse::ok(sharedBody));
        server_.route("gitee.test", kPlatformPage, ScriptedResponse::ok(platformBody));
    }
    // The revision inside the package is independent of the one in the path, so a test can serve
    // revision 40 under a name that says 41. The package is signed with the key that store_ checks
    // against.
    void servePackage(const std::string& host, const std::string& path, std::uint32_t revision) {
        qvtest::PackageSpec desc;
        desc.revision = revision;
        const auto package = qvtest::makePackage(key_, desc);
        server_.route(host, path, ScriptedResponse::ok(std::string(package.begin(), package.end())));
    }
    // Counts requests by path alone, whichever host they were sent to; repeated requests add up.
    int hits(const std::string& path) const {
        int n = 0;
        for (const auto& r : server_.requests()) n += r.target == path;
        return n;
    }

    qvtest::SigningKey key_;
    LoopbackHttpsServer server_;
    EngineStore store_;
    EngineTransport transport_;
    EngineReleaseLookups lookups_;
};

TEST(EngineAssetName, Revisions) {
    struct Case {
        const char* name;
        std::uint32_t revision;
    };
    // Revision 0 means that the name is not accepted, and so 0 itself is no valid revision. The
    // number must fit 32 bits, has no leading zero and may follow one "backup-" at most.
    // 12345678901 is there because cutting it to 32 bits would give 3755744309, a plausible but
    // wrong revision. Prefix and ending must match exactly, including their case.
    const Case cases[] = {
        {"torvik-engine-linux-x86_64-41.bin", 41},
        {"torvik-engine-linux-x86_64-backup-42.bin", 42},
        {"torvik-engine-linux-x86_64-7.bin", 7},
        {"torvik-engine-linux-x86_64-backup-7.bin", 7},
        {"torvik-engine-linux-x86_64-4294967295.bin", 4294967295u},
        {"torvik-engine-linux-x86_64-07.bin", 0},
        {"torvik-engine-linux-x86_64-0.bin", 0},
        {"torvik-engine-linux-x86_64-4294967296.bin", 0},
        {"torvik-engine-linux-x86_64-12345678901.bin", 0},
        {"torvik-engine-linux-x86_64-7.bin.sig", 0},
        {"torvik-engine-linux-x86_64-7.BIN", 0},
        {"torvik-engine-linux-x86_64-7", 0},
        {"torvik-engine-linux-x86_64-.bin", 0},
        {"torvik-engine-linux-x86_64-backup-.bin", 0},
        {"torvik-engine-linux-x86_64-backup-backup-7.bin", 0},
        {"torvik-engine-linux-x86_64--7.bin", 0},
        {"torvik-engine-macos-universal-7.bin", 0},
        {"xtorvik-engine-linux-x86_64-7.bin", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.revision, EngineReleaseLookups::parseAssetRevision(c.name)) << c.name;
    }
}

// The tag decides between Gitee and the others; for an engine-V tag the mirror flag then tells
// GitHub from the mirror.
TEST(EngineLookupSource, FromTagAndMirror) {
    EXPECT_EQ("gitee", (EngineLookupResult{5, "compression-engine", false}.source()));
    EXPECT_EQ("gitee", (EngineLookupResult{5, "compression-engine-linux", false}.source()));
    EXPECT_EQ("github", (EngineLookupResult{5, "engine-V1.4.0", false}.source()));
    EXPECT_EQ("tencent", (EngineLookupResult{5, "engine-V1.4.0", true}.source()));
}

TEST_F(EngineLookups, TagPageNewestLinkedAsset) {
    const std::string tag = "compression-engine-linux";
    // The highest usable revision is 42, from a backup asset whose link has unequal quotes. The
    // decoys carry numbers above 42, so taking any one of them would change the result.
    const std::string page =
        "<html><body>\n" + assetLink(tag, assetName(41)) + assetLink(tag, assetName(42, true), '\'', '"') +
        // Not this tag's folder, not an asset name the parser takes, not a link:
        assetLink("compression-engine", assetName(90)) +
        assetLink(tag, "torvik-engine-linux-x86_64-091.bin") +
        assetLink(tag, "torvik-engine-linux-x86_64-12345678901.bin") +
        assetLink(tag, "torvik-engine-linux-x86_64-4294967296.bin") + assetLink(tag, assetName(93) + ".sig") +
        assetLink(tag, "torvik-engine-macos-universal-94.bin") + "<p>" + kTagFolder + tag + "/" +
        assetName(95) + "</p>\n</body></html>\n";
    server_.route("gitee.test", kPlatformPage, ScriptedResponse::ok(page));
    EXPECT_EQ(42u, lookups_.newestReleaseAsset(tag));

    const auto requests = server_.requests();
    // Asserted and not just expected, because the lines below index into the list.
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(kPlatformPage, requests[0].target);
    const auto accept = std::find_if(requests[0].headers.begin(), requests[0].headers.end(),
                                     [](const auto& h) { return h.first == "Accept"; });
    ASSERT_NE(requests[0].headers.end(), accept);
    EXPECT_EQ("text/html", accept->second);
}

TEST_F(EngineLookups, TagPageLimitRedirectAndCooldown) {
    const std::string tag = "compression-engine-linux";
    // A page of exactly 600,000 bytes is read; one byte more is refused.
    std::string page = assetLink(tag, assetName(41));
    // Filled up with spaces to the exact limit, so the link stays readable and the length alone
    // decides.
    page += std::string(EngineReleaseLookups::maximumTagPageBytes - page.size(), ' ');
    server_.route("gitee.test", kPlatformPage, ScriptedResponse::ok(page));
    EXPECT_EQ(41u, lookups_.newestReleaseAsset(tag));
    server_.route("gitee.test", kPlatformPage, ScriptedResponse::ok(page + " "));
    // An oversized page counts as a verification failure and not as a network one.
    EXPECT_EQ(EngineError::Kind::verification, engineFailure([&] { lookups_.newestReleaseAsset(tag); }));

    // A page that redirects, even to https on the same host, is not read.
    server_.route("gitee.test", kPlatformPage,
                  ScriptedResponse::redirect(302, "https://gitee.test/elsewhere"));
    // The target holds a perfectly good page, so the failure can come from nothing but the
    // redirect itself.
    server_.route("gitee.test", "/elsewhere", ScriptedResponse::ok(page));
    EXPECT_EQ(EngineError::Kind::network, engineFailure([&] { lookups_.newestReleaseAsset(tag); }));

    // A throttled page cools down its own key only.
    ScriptedResponse throttled = notFound();
    throttled.status = 429;
    throttled.headers = {{"Retry-After", "120"}};
    server_.route("gitee.test", kPlatformPage, throttled);
    EXPECT_EQ(EngineError::Kind::throttled, engineFailure([&] { lookups_.newestReleaseAsset(tag); }));
    // The cooldown is kept under the tag's name with "-page" added, so a throttled platform page
    // does not stop the shared one.
    EXPECT_TRUE(transport_.cooldownUntil("compression-engine-linux-page").has_value());
    EXPECT_FALSE(transport_.cooldownUntil("compression-engine-page").has_value());
    // The second call must fail from the stored cooldown, without another request reaching the
    // server.
    const int before = hits(kPlatformPage);
    EXPECT_EQ(EngineError::Kind::throttled, engineFailure([&] { lookups_.newestReleaseAsset(tag); }));
    EXPECT_EQ(before, hits(kPlatformPage));
}

TEST_F(EngineLookups, TagPageWithoutUsableAssetIsStale) {
    const std::string tag = "compression-engine-linux";
    struct Case {
        const char* name;
        std::string body;
    };
    // These pages arrive intact but offer nothing usable, which is reported as stale. The last one
    // does hold a valid link to 41; the stray bytes after it make the whole page unreadable.
    const Case cases[] = {
        {"no link", "<html>no releases</html>"},
        {"only another tag's assets", assetLink("compression-engine", assetName(41))},
        {"only a leading zero", assetLink(tag, "torvik-engine-linux-x86_64-041.bin")},
        {"not UTF-8", assetLink(tag, assetName(41)) + "\xff\xfe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.route("gitee.test", kPlatformPage, ScriptedResponse::ok(c.body));
        EXPECT_EQ(EngineError::Kind::stale, engineFailure([&] { lookups_.newestReleaseAsset(tag); }));
    }
    // A failure of the fetch itself is passed on.
    server_.route("gitee.test", kPlatformPage, notFound());
    EXPECT_EQ(EngineError::Kind::network, engineFailure([&] { lookups_.newestReleaseAsset(tag); }));
}

TEST_F(EngineLookups, ReleasePagesSharedTagThenPlatformTag) {
    const std::string shared = "compression-engine", platform = "compression-engine-linux";
    // Installed revision 40 throughout.
    servePages(assetLink(shared, assetName(39)), assetLink(platform, assetName(43)));
    EXPECT_EQ((EngineLookupResult{43, platform, false}), lookups_.releasePageRevision(40));

    servePages(assetLink(shared, assetName(39)), assetLink(platform, assetName(38)));
    EXPECT_EQ(EngineError::Kind::stale, engineFailure([&] { lookups_.releasePageRevision(40); }));

    // Earlier steps have already read the platform page, so the check below compares with this
    // count and not with zero.
    const int platformReads = hits(kPlatformPage);
    // A shared revision equal to the installed one is accepted, and that ends the search: the
    // higher 45 on the platform page is not looked at.
    servePages(assetLink(shared, assetName(40)), assetLink(platform, assetName(45)));
    EXPECT_EQ((EngineLookupResult{40, shared, false}), lookups_.releasePageRevision(40));
    EXPECT_EQ(platformReads, hits(kPlatformPage)) << "the platform tag was read";

    // The shared tag's failure is dropped; the platform tag's is passed on.
    server_.route("gitee.test", kSharedPage, notFound());
    server_.route("gitee.test", kPlatformPage, ScriptedResponse::ok(assetLink(platform, assetName(41))));
    EXPECT_EQ((EngineLookupResult{41, platform, false}), lookups_.releasePageRevision(40));
    ScriptedResponse throttled;
    throttled.status = 429;
    throttled.reason = "Too Many Requests";
    server_.route("gitee.test", kPlatformPage, throttled);
    EXPECT_EQ(EngineError::Kind::throttled, engineFailure([&] { lookups_.releasePageRevision(40); }));
}

TEST_F(EngineLookups, IndexRevisionAndMinimum) {
    server_.route("raw.github.test", kPrimaryIndex, ScriptedResponse::ok(indexLine(41)));
    server_.route("mirror.test", kMirrorIndex, ScriptedResponse::ok(indexLine(39, "1.3.9")));
    // The first argument is the lowest acceptable revision and the second chooses the mirror's
    // index. For the mirror's 39 a minimum of 40 is stale, while 39 passes.
    EXPECT_EQ((EngineLookupResult{41, "engine-V1.4.0", false}), lookups_.indexRevision(40, false));
    EXPECT_EQ(EngineError::Kind::stale, engineFailure([&] { lookups_.indexRevision(40, true); }));
    EXPECT_EQ((EngineLookupResult{39, "engine-V1.3.9", true}), lookups_.indexRevision(39, true));

    // An unreadable index raises an UpdateError and not an EngineError, which is why engineFailure
    // is not used here.
    server_.route("mirror.test", kMirrorIndex, ScriptedResponse::ok("not an index"));
    try {
        lookups_.indexRevision(1, true);
        ADD_FAILURE() << "no failure";
    } catch (const UpdateError& e) {
        EXPECT_EQ(UpdateError::Kind::invalidRelease, e.kind());
    }
}

TEST_F(EngineLookups, LatestFirstAcceptedAnswerWins) {
    // Gitee fails; both index files name 41. The one that answers first wins: the
    // other one never answers (it is held until the race gives up on it).
    server_.route("gitee.test", kSharedPage, notFound());
    server_.route("gitee.test", kPlatformPage, notFound());
    ScriptedResponse slow = ScriptedResponse::ok(indexLine(41));
    // Never completes on its own, so lookUpLatest can return just because it abandons the lookups
    // still running once it has a winner.
    slow.heldForever = true;
    server_.route("raw.github.test", kPrimaryIndex, ScriptedResponse::ok(indexLine(41)));
    server_.route("mirror.test", kMirrorIndex, slow);
    EngineLookupResult found = lookups_.lookUpLatest(40);
    EXPECT_EQ((EngineLookupResult{41, "engine-V1.4.0", false}), found);
    EXPECT_EQ("github", found.source());

    // The roles are swapped: now the primary index hangs and the mirror has to win, which shows
    // that neither source is preferred.
    server_.route("raw.github.test", kPrimaryIndex, slow);
    server_.route("mirror.test", kMirrorIndex, ScriptedResponse::ok(indexLine(41)));
    found = lookups_.lookUpLatest(40);
    EXPECT_EQ((EngineLookupResult{41, "engine-V1.4.0", true}), found);
    EXPECT_EQ("tencent", found.source());
}

TEST_F(EngineLookups, LatestNotNewerAndAllFailing) {
    // Every source names the installed revision: an answer that is not newer.
    const std::string platform = "compression-engine-linux";
    servePages("", assetLink(platform, assetName(40)));
    server_.route("raw.github.test", kPrimaryIndex, ScriptedResponse::ok(indexLine(40)));
    server_.route("mirror.test", kMirrorIndex, ScriptedResponse::ok(indexLine(40)));
    // An answer that equals the installed revision is returned and not thrown, so the caller has
    // to compare the revisions.
    EXPECT_EQ(40u, lookups_.lookUpLatest(40).revision);

    // A newer Gitee answer beats index files naming the installed revision, even
    // when it comes after both of them.
    ScriptedResponse late = ScriptedResponse::ok(assetLink(platform, assetName(44)));
    // Held back until both index files have been answered. Were the first arrival simply taken, 40
    // would be returned here; an answer that is not newer has to wait for the others.
    late.afterAnswered = {kPrimaryIndex, kMirrorIndex};
    server_.route("gitee.test", kPlatformPage, late);
    EXPECT_EQ((EngineLookupResult{44, platform, false}), lookups_.lookUpLatest(40));

    // Every lookup fails: the failure that arrived last is thrown. Gitee's pages
    // answer only once the index files' answers have been read.
    ScriptedResponse lateShared = ScriptedResponse::ok("");
    // Makes Gitee the last to fail. Its throttled platform page differs in kind from the index
    // files' 39 and 38, which are too old, so the kind thrown shows whose failure was kept.
    lateShared.afterAnswered = {kPrimaryIndex, kMirrorIndex};
    server_.route("gitee.test", kSharedPage, lateShared);
    ScriptedResponse throttle;
    throttle.status = 429;
    throttle.reason = "Too Many Requests";
    server_.route("gitee.test", kPlatformPage, throttle);
    server_.route("raw.github.test", kPrimaryIndex, ScriptedResponse::ok(indexLine(39)));
    server_.route("mirror.test", kMirrorIndex, ScriptedResponse::ok(indexLine(38)));
    EXPECT_EQ(EngineError::Kind::throttled, engineFailure([&] { lookups_.lookUpLatest(40); }));
}

TEST_F(EngineLookups, DownloadFromTheLookupsOwnSourceFirst) {
    const std::string platform = "compression-engine-linux";
    servePackage("gitee.test", kTagFolder + platform + "/" + assetName(41), 41);
    // Tag and revision already determine the asset's path, so neither a page nor an index has to
    // be read first; the zero counts below confirm it.
    const EngineDownload got = lookups_.downloadPackage({41, platform, false});
    EXPECT_EQ("gitee", got.source);
    // Verifying the bytes again shows that what was handed back really is revision 41.
    EXPECT_EQ(41u, store_.verify(got.package, "/var/empty/x").engine.version);
    EXPECT_EQ(0, hits(kPrimaryIndex) + hits(kMirrorIndex)) << "a fallback was asked";

    servePackage("mirror.test", "/torvik-updates/engine-V1.4.0/" + assetName(41), 41);
    EXPECT_EQ("tencent", lookups_.downloadPackage({41, "engine-V1.4.0", true}).source);
    servePackage("github.test",
                 "/Kelmori/torvik-image-compressor/releases/download/engine-V1.4.0/" + assetName(41), 41);
    EXPECT_EQ("github", lookups_.downloadPackage({41, "engine-V1.4.0", false}).source);
    EXPECT_EQ(0, hits(kPrimaryIndex) + hits(kMirrorIndex) + hits(kSharedPage) + hits(kPlatformPage));
}

TEST_F(EngineLookups, FailedGiteeDownloadRacesTheIndexSources) {
    const std::string platform = "compression-engine-linux";
    // Both Gitee assets missing; the primary index names another revision, the
    // mirror's names 41 and serves it (only once the primary has been asked, so
    // that both are).
    server_.route("raw.github.test", kPrimaryIndex, ScriptedResponse::ok(indexLine(42, "1.4.1")));
    // A bait: the package does exist under the tag that the primary index names. As that index
    // says 42 and 41 is wanted, it must not be fetched.
    servePackage("github.test",
                 "/Kelmori/torvik-image-compressor/releases/download/engine-V1.4.1/" + assetName(41), 41);
    ScriptedResponse slowIndex = ScriptedResponse::ok(indexLine(41));
    // Without this the mirror could win before the primary index was asked, and the count of one
    // request for it would depend on timing.
    slowIndex.afterRequested = {kPrimaryIndex};
    server_.route("mirror.test", kMirrorIndex, slowIndex);
    servePackage("mirror.test", "/torvik-updates/engine-V1.4.0/" + assetName(41), 41);
    const EngineDownload got = lookups_.downloadPackage({41, platform, false});
    EXPECT_EQ("tencent", got.source);
    EXPECT_EQ(1, hits(kPrimaryIndex));
    EXPECT_EQ(1, hits(kMirrorIndex));
    EXPECT_EQ(0, hits("/Kelmori/torvik-image-compressor/releases/download/engine-V1.4.1/" + assetName(41)))
        << "an asset was fetched for an index naming another revision";
    // On Gitee the plain asset and then its backup are each tried once before the index sources
    // are turned to.
    EXPECT_EQ(1, hits(kTagFolder + platform + "/" + assetName(41)));
    EXPECT_EQ(1, hits(kTagFolder + platform + "/" + assetName(41, true)));

    // Both fallbacks fail too: the one that ended last is reported. GitHub's
    // index answers only once the mirror's answer has been read.
    server_.route("mirror.test", kMirrorIndex, ScriptedResponse::ok(indexLine(43)));
    ScriptedResponse lateThrottle;
    lateThrottle.status = 429;
    lateThrottle.reason = "Too Many Requests";
    ScriptedResponse lateIndex = ScriptedResponse::ok(indexLine(41));
    // The mirror fails first, since its index now names 43. GitHub's index does name 41, but its
    // package is throttled, so that failure comes last and is the one reported.
    lateIndex.afterAnswered = {kMirrorIndex};
    server_.route("raw.github.test", kPrimaryIndex, lateIndex);
    server_.route("github.test",
                  "/Kelmori/torvik-image-compressor/releases/download/engine-V1.4.0/" + assetName(41),
                  lateThrottle);
    EXPECT_EQ(EngineError::Kind::throttled, engineFailure([&] {
                  lookups_.downloadPackage({41, platform, false});
              }));
}

TEST_F(EngineLookups, FailedIndexDownloadFallsBackToGiteeTags) {
    // The GitHub asset fails verification (it holds revision 40); Gitee's shared
    // tag holds 41, the mirror index names 42.
    servePackage("github.test",
                 "/Kelmori/torvik-image-compressor/releases/download/engine-V1.4.0/" + assetName(41), 40);
    const std::string shared = "compression-engine", platform = "compression-engine-linux";
    servePages(assetLink(shared, assetName(41)), assetLink(platform, assetName(41)));
    servePackage("gitee.test", kTagFolder + shared + "/" + assetName(41), 41);
    // The mirror takes part in the fallback too but names 42, which cannot serve a request for 41,
    // so Gitee has to deliver.
    server_.route("mirror.test", kMirrorIndex, ScriptedResponse::ok(indexLine(42)));
    const EngineDownload got = lookups_.downloadPackage({41, "engine-V1.4.0", false});
    EXPECT_EQ("gitee", got.source);
    EXPECT_EQ(41u, store_.verify(got.package, "/var/empty/x").engine.version);
    EXPECT_EQ(0, hits(kPrimaryIndex)) << "the first choice's own index was read again";
    // The shared tag lists the wanted revision, so there is no reason to go on to the platform
    // tag.
    EXPECT_EQ(0, hits(kPlatformPage)) << "the shared tag answered";
}

TEST_F(EngineLookups, CancelledLookupEndsWithTheCancellation) {
    ScriptedResponse slow = ScriptedResponse::ok(indexLine(41));
    slow.heldForever = true;
    // None of the three sources ever answers, so the cancellation is the one way for the lookup to
    // end.
    server_.route("gitee.test", kSharedPage, slow);
    server_.route("raw.github.test", kPrimaryIndex, slow);
    server_.route("mirror.test", kMirrorIndex, slow);
    CancelToken cancel;
    // The token is captured by value; its copies share one state, so cancelling the copy reaches
    // the lookup. The delay gives the lookup time to be waiting on its requests.
    std::thread canceller([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel.cancel();
    });
    EXPECT_THROW(lookups_.lookUpLatest(40, cancel), CancelledError);
    canceller.join();
    // A cancelled read of the shared page must not be dropped like an ordinary failure of it,
    // which would lead on to the platform page.
    EXPECT_EQ(0, hits(kPlatformPage)) << "the platform tag was asked after the cancellation";
}

}  // namespace
