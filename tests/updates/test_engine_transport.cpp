// The engine service's transport over a loopback HTTPS server: cooldowns from
// rate-limited answers, the response check, the byte limits of both fetch modes
// and the two package downloads with their verification.
#include <gtest/gtest.h>

#include <QJsonObject>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "EngineError.h"
#include "EngineUpdates.h"
#include "TransferError.h"
#include "loopback_https_server.h"
#include "signing_tool.h"
#include "test_files.h"

using namespace quorvane;
using qvtest::LoopbackHttpsServer;
using qvtest::ScriptedResponse;
namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

// The four names reach the loopback server through the client settings it hands out. A route
// serves a request only when it is registered under the same host name, so the tests repeat these
// literals in serve().
const ReleaseHosts kTestHosts{"gitee.test", "github.test", "raw.github.test", "mirror.test"};
// The two download folders differ in the case of the owner's name. Request targets are compared as
// plain strings, so the Gitee and GitHub spellings cannot be swapped.
const std::string kGiteeDownloads = "/kelmori/torvik-image-compressor/releases/download/";
const std::string kGithubDownloads = "/Kelmori/torvik-image-compressor/releases/download/";
constexpr std::size_t kPageLimit = 600000;

// Runs f and returns the kind of the EngineError it threw. A normal return and an exception of
// another type both give nullopt, so an expectation that names a kind fails in either case.
// TransferError and CancelledError are checked with EXPECT_THROW instead.
std::optional<EngineError::Kind> engineErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EngineError& e) {
        return e.kind();
    } catch (...) {
    }
    return std::nullopt;
}

// Counts in fractional seconds, because a cooldown such as 2.5 would be cut to 2 by a whole-second
// duration.
double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

std::string bodyOf(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Runs one EngineUpdates against the loopback server with the clock, the random source and the
// signing key under the test's control. A test registers answers with serve(), fetches through
// page() or a download method, then reads server.requests() and cooldown() to see what was sent
// and what was remembered. Time passes for the cooldowns only when a test adds to now.
class EngineTransportTest : public ::testing::Test {
  protected:
    LoopbackHttpsServer server;
    qvtest::TempDir temp;
    qvtest::SigningKey key;
    // A still clock at 07:26:30 GMT on 21 October 2026, moved by the tests.
    Clock::time_point now = Clock::time_point(std::chrono::seconds(1792567590));
    // The bounds of each call to the random source, in order, so that a test can tell whether a
    // random wait was drawn and from which range.
    std::vector<std::pair<double, double>> randomRanges;
    // No Retry-After value in the tests equals 52.25, so a cooldown of exactly this length shows
    // that it came from the random source.
    double randomAnswer = 52.25;
    // Declared last so that it is destroyed first: its clock and random callbacks use the members
    // above through this.
    std::unique_ptr<EngineUpdates> updates;

    void SetUp() override {
        EngineUpdatesOptions options;
        options.root = fs::path(temp.path()) / "data";
        options.session = server.clientSettings();
        // The idle limit is shorter than the 20-second delays some tests put into an answer. A
        // transfer that wrongly waits for such an answer therefore ends as a network failure
        // instead of passing slowly.
        options.session.idleTimeout = 7;
        options.session.resourceTimeout = 30;
        options.hosts = kTestHosts;
        // Reads the member at each call, so a later change to now takes effect in the service
        // without building it again.
        options.now = [this] { return now; };
        options.random = [this](double low, double high) {
            randomRanges.emplace_back(low, high);
            return randomAnswer;
        };
        // Only the public half goes into the configuration. Packages signed with key verify, and
        // those signed with another SigningKey do not.
        const QJsonObject values{{"TorvikEngineKey", QString::fromStdString(key.publicHex())}};
        updates = std::make_unique<EngineUpdates>(BundleConfig(values, temp.path()), options);
    }

    void serve(const std::string& host, const std::string& path, ScriptedResponse r) {
        server.route(host, path, std::move(r));
    }
    // Fetches from the Gitee host. The key parameter is the cooldown key and hides the fixture's
    // signing key of the same name. The last two arguments stand in the opposite order to those of
    // fetch(), which takes the limit before the download flag.
    std::vector<std::uint8_t> page(const std::string& path, const std::string& key, bool download = false,
                                   std::size_t limit = kPageLimit) {
        return updates->fetch("https://gitee.test" + path, "text/html", key, limit, download);
    }
    std::string giteeAsset(const std::string& tag, const std::string& file) const {
        return kGiteeDownloads + tag + "/" + file;
    }
    // The cooldown of a key in seconds from now, or -1 without one.
    double cooldown(const std::string& key) const {
        // The end of a cooldown is stored as a moment, so the result shrinks as now moves on. Read
        // straight after the answer, with the clock still, it is exactly the length that was set.
        const auto until = updates->transport().cooldownUntil(key);
        return until ? secondsBetween(now, *until) : -1;
    }
    // Builds an answer with a small body and exactly the given headers, so that a test decides
    // alone whether Retry-After or a rate-limit header is present.
    static ScriptedResponse status(int code, std::vector<std::pair<std::string, std::string>> headers = {}) {
        ScriptedResponse r = ScriptedResponse::ok("x");
        r.status = code;
        r.reason = "Status";
        r.headers = std::move(headers);
        return r;
    }
};

// Follows one key through its cooldown, with the number of requests at the server as proof of what
// was sent and what was refused locally.
TEST_F(EngineTransportTest, RateLimitedKeyCoolsDownWithoutTraffic) {
    serve("gitee.test", "/limited", status(429, {{"Retry-After", "120"}}));
    serve("gitee.test", "/fine", ScriptedResponse::ok("page"));

    EXPECT_EQ(EngineError::Kind::throttled,
              engineErrorOf([&] { page("/limited", "compression-engine-page"); }));
    EXPECT_DOUBLE_EQ(120, cooldown("compression-engine-page"));
    ASSERT_EQ(1u, server.requests().size());

    // Within the 120 seconds the same key is refused before any request...
    now += std::chrono::seconds(119);
    // The address is /fine, which would answer normally, so the refusal can only come from the
    // key. Cooldowns belong to keys, not to addresses.
    EXPECT_EQ(EngineError::Kind::throttled, engineErrorOf([&] { page("/fine", "compression-engine-page"); }));
    EXPECT_EQ(1u, server.requests().size());
    // ...while another key goes through.
    EXPECT_EQ("page", bodyOf(page("/fine", "other-page")));
    EXPECT_EQ(2u, server.requests().size());

    // Once the moment has passed the key is asked again.
    now += std::chrono::seconds(2);
    // 119 + 2 = 121 seconds have passed since the answer, one more than the 120 it asked for.
    EXPECT_EQ("page", bodyOf(page("/fine", "compression-engine-page")));
    EXPECT_EQ(3u, server.requests().size());

    // The request carried the service's headers.
    const auto log = server.requests();
    // The server may log other headers around these two, in an order the test does not rely on, so
    // each flag is gathered over the whole list.
    bool accept = false, noCache = false;
    for (const auto& [name, value] : log[0].headers) {
        accept = accept || (name == "Accept" && value == "text/html");
        noCache = noCache || (name == "Cache-Control" && value == "no-cache");
    }
    EXPECT_TRUE(accept);
    EXPECT_TRUE(noCache);
}

// How long a throttled key waits, and which answers are throttling at all.
TEST_F(EngineTransportTest, CooldownLengthsAndThrottlingRules) {
    // One answer and what it must lead to: the kind of error thrown and the cooldown left on the
    // key, in seconds.
    struct Case {
        const char* name;
        int status;
        std::vector<std::pair<std::string, std::string>> headers;
        std::optional<EngineError::Kind> error;
        double cooldown;  // -1: none set
    };
    // The rows show these rules. A readable number is held between 1 and 3600 seconds: 0 and -30
    // become 1, and 86400 becomes 3600. Infinity and NaN give 60. A date counts from the clock, so
    // 07:28:00 seen at 07:26:30 gives 90, and a past date gives 1. A missing or unreadable value
    // gives a random wait. A 403 is throttling only with Retry-After or with zero requests
    // remaining, and a 404 is not throttling even with Retry-After.
    const std::vector<Case> cases = {
        {"Retry-After 0", 429, {{"Retry-After", "0"}}, EngineError::Kind::throttled, 1},
        {"Retry-After a day", 429, {{"Retry-After", "86400"}}, EngineError::Kind::throttled, 3600},
        {"Retry-After 120", 429, {{"Retry-After", "120"}}, EngineError::Kind::throttled, 120},
        {"Retry-After fraction", 429, {{"Retry-After", "2.5"}}, EngineError::Kind::throttled, 2.5},
        {"Retry-After exponent", 429, {{"Retry-After", "1.5e2"}}, EngineError::Kind::throttled, 150},
        {"Retry-After negative", 429, {{"Retry-After", "-30"}}, EngineError::Kind::throttled, 1},
        {"Retry-After signed", 429, {{"Retry-After", "+30"}}, EngineError::Kind::throttled, 30},
        {"Retry-After infinite", 429, {{"Retry-After", "inf"}}, EngineError::Kind::throttled, 60},
        {"Retry-After not a number", 429, {{"Retry-After", "nan"}}, EngineError::Kind::throttled, 60},
        {"date 90 s ahead",
         429,
         {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}},
         EngineError::Kind::throttled,
         90},
        {"date in the past",
         429,
         {{"Retry-After", "Wed, 21 Oct 2026 07:00:00 GMT"}},
         EngineError::Kind::throttled,
         1},
        {"no Retry-After", 429, {}, EngineError::Kind::throttled, 52.25},
        {"unreadable Retry-After", 429, {{"Retry-After", "soon"}}, EngineError::Kind::throttled, 52.25},
        {"403 with Retry-After", 403, {{"Retry-After", "10"}}, EngineError::Kind::throttled, 10},
        {"403 with no requests left",
         403,
         {{"X-RateLimit-Remaining", "0"}},
         EngineError::Kind::throttled,
         52.25},
        {"403 with requests left", 403, {{"X-RateLimit-Remaining", "5"}}, EngineError::Kind::network, -1},
        {"403 alone", 403, {}, EngineError::Kind::network, -1},
        {"404", 404, {{"Retry-After", "10"}}, EngineError::Kind::network, -1},
        {"500", 500, {}, EngineError::Kind::network, -1},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a path and a key of its own. With a shared key, the cooldown of one case
        // would refuse the request of the next before it was sent.
        const std::string path = "/case" + std::to_string(++i);
        const std::string key = "key" + std::to_string(i);
        serve("gitee.test", path, status(c.status, c.headers));
        randomRanges.clear();
        EXPECT_EQ(c.error, engineErrorOf([&] { page(path, key); }));
        EXPECT_DOUBLE_EQ(c.cooldown, cooldown(key));
        // Comparing doubles for equality works here because both sides are the same literal. These
        // are the rows that must draw a random wait, exactly once and from 45 to 75 seconds; the
        // other rows must not draw one at all.
        if (c.cooldown == 52.25) {
            ASSERT_EQ(1u, randomRanges.size());
            EXPECT_EQ(std::make_pair(45.0, 75.0), randomRanges[0]);
        } else {
            EXPECT_TRUE(randomRanges.empty());
        }
    }
    // A new throttled answer overwrites an older cooldown.
    serve("gitee.test", "/again", status(429, {{"Retry-After", "5"}}));
    // key2 belongs to the second row, whose wait was cut to 3600 seconds. The clock has to pass
    // that moment first, or the request would be refused locally and the new Retry-After never
    // read.
    now += std::chrono::seconds(3601);
    EXPECT_EQ(EngineError::Kind::throttled, engineErrorOf([&] { page("/again", "key2"); }));
    EXPECT_DOUBLE_EQ(5, cooldown("key2"));
}

// Calls the check directly with a hand-made response, changing one property at a time, so that
// each refusal has a single cause.
TEST_F(EngineTransportTest, ResponseCheckOfFinalAddressAndAnnouncedLength) {
    HttpClient::Response r;
    r.outcome = HttpClient::Outcome::ok;
    r.status = 200;
    r.url = "https://gitee.test/page";
    r.announcedLength = 600;
    // An announced length equal to the limit passes; 600 against 599 just below does not. The last
    // argument is the address the answer must have come from, and nullopt leaves that open.
    EXPECT_NO_THROW(updates->validateResponse(r, "k", 600, std::string("https://gitee.test/page")));
    EXPECT_EQ(EngineError::Kind::verification,
              engineErrorOf([&] { updates->validateResponse(r, "k", 599, std::nullopt); }));
    EXPECT_EQ(EngineError::Kind::network, engineErrorOf([&] {
                  updates->validateResponse(r, "k", 600, std::string("https://gitee.test/other"));
              }));
    r.announcedLength = -1;  // not announced: passes
    // The limit of 1 shows that an unknown length is not compared at all. Such a body can only be
    // limited while it is being read.
    EXPECT_NO_THROW(updates->validateResponse(r, "k", 1, std::nullopt));
    // Plain http is refused even though no particular final address is required here.
    r.url = "http://gitee.test/page";
    EXPECT_EQ(EngineError::Kind::network,
              engineErrorOf([&] { updates->validateResponse(r, "k", 600, std::nullopt); }));
    // The https address is put back so that the missing status is the only thing wrong.
    r.url = "https://gitee.test/page";
    r.status = 0;  // no HTTP answer
    EXPECT_EQ(EngineError::Kind::network,
              engineErrorOf([&] { updates->validateResponse(r, "k", 600, std::nullopt); }));
}

// Covers the limit on received bytes and the redirect rules, which differ between page mode and
// download mode.
TEST_F(EngineTransportTest, ByteStreamLimitAndRedirects) {
    serve("gitee.test", "/exact", ScriptedResponse::ok(std::string(1000, 'a')));
    // One byte over the limit of 1000 and sent in chunks, so no length is announced. Only counting
    // the bytes as they arrive can catch it.
    ScriptedResponse chunked = ScriptedResponse::ok(std::string(1001, 'a'));
    chunked.length = ScriptedResponse::Length::chunked;
    chunked.chunkSize = 100;
    serve("gitee.test", "/over", chunked);
    serve("gitee.test", "/moved", ScriptedResponse::redirect(302, "https://gitee.test/exact"));
    serve("gitee.test", "/to-plain", ScriptedResponse::redirect(302, "http://plain.test/exact"));
    serve("gitee.test", "/to-other-host", ScriptedResponse::redirect(302, "https://other.test/asset"));
    serve("other.test", "/asset", ScriptedResponse::ok("moved asset"));

    EXPECT_EQ(1000u, page("/exact", "k1", false, 1000).size());
    EXPECT_EQ(EngineError::Kind::verification, engineErrorOf([&] { page("/over", "k2", false, 1000); }));
    // A page must come from the address asked for.
    EXPECT_EQ(EngineError::Kind::network, engineErrorOf([&] { page("/moved", "k3"); }));
    // A download may end on another https host, never on plain http.
    EXPECT_EQ("moved asset", bodyOf(page("/to-other-host", "k4", true)));
    EXPECT_EQ(EngineError::Kind::network, engineErrorOf([&] { page("/to-plain", "k5", true); }));
    // The redirect to plain http is refused before a connection is opened, not after the answer
    // has come.
    EXPECT_EQ(0, server.plainConnections());
    // An address that is no https address is refused without traffic.
    const auto before = server.requests().size();
    // The request count is compared before and after, because a network error alone would not show
    // whether anything was sent.
    EXPECT_EQ(EngineError::Kind::network,
              engineErrorOf([&] { updates->fetch("not an address", "text/html", "k6", kPageLimit, false); }));
    EXPECT_EQ(before, server.requests().size());
}

// The head arrives intact and the connection closes after 100 of 5000 bytes. Page mode lets the
// TransferError through, while download mode turns the same break into an EngineError, so callers
// of the two modes must expect different types.
TEST_F(EngineTransportTest, ByteStreamBrokenAfterTheHeadIsATransferFailure) {
    ScriptedResponse broken = ScriptedResponse::ok(std::string(5000, 'a'));
    broken.closeAfterBytes = 100;
    serve("gitee.test", "/broken", broken);
    EXPECT_THROW(page("/broken", "k"), TransferError);
    // The same in download mode is the network error.
    EXPECT_EQ(EngineError::Kind::network, engineErrorOf([&] { page("/broken", "k", true); }));
}

TEST_F(EngineTransportTest, OversizedPackageIsStoppedBeforeItsBody) {
    // The real body is only 4096 bytes. The announced 30000000 is what has to exceed the package
    // limit, so the refusal must come from the head alone.
    ScriptedResponse huge = ScriptedResponse::ok(std::string(4096, 'a'));
    huge.length = ScriptedResponse::Length::announced;
    huge.announcedLength = 30000000;
    // Were the body waited for, the 7-second idle limit would end the transfer
    // as a network failure instead.
    huge.bodyDelayMs = 20000;
    serve("github.test", kGithubDownloads + "engine-V1.0.4/torvik-engine-linux-x86_64-5.bin", huge);
    EXPECT_EQ(EngineError::Kind::verification,
              engineErrorOf([&] { updates->indexAssetDownload(5, "engine-V1.0.4", false); }));
    // The same for a plain download with a smaller limit of its own.
    serve("gitee.test", "/announced", huge);
    EXPECT_EQ(EngineError::Kind::verification, engineErrorOf([&] { page("/announced", "k", true, 1000); }));
}

TEST_F(EngineTransportTest, GiteeBackupAssetIsUsedWhenTheFirstFailsVerification) {
    const std::string tag = "compression-engine-linux";
    // Both packages are built from the same description and differ in the signing key, so the
    // signature is the only reason for the first asset to fail.
    qvtest::SigningKey stranger;
    qvtest::PackageSpec desc;
    desc.revision = 8;
    const auto good = qvtest::makePackage(key, desc);
    const auto foreign = qvtest::makePackage(stranger, desc);
    serve("gitee.test", giteeAsset(tag, "torvik-engine-linux-x86_64-8.bin"),
          ScriptedResponse::ok(bodyOf(foreign)));
    serve("gitee.test", giteeAsset(tag, "torvik-engine-linux-x86_64-backup-8.bin"),
          ScriptedResponse::ok(bodyOf(good)));

    EXPECT_EQ(good, updates->giteeAssetDownload(8, tag));
    const auto log = server.requests();
    // The normal name is asked first, and the backup name only after the downloaded bytes have
    // failed verification.
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(giteeAsset(tag, "torvik-engine-linux-x86_64-8.bin"), log[0].target);
    EXPECT_EQ(giteeAsset(tag, "torvik-engine-linux-x86_64-backup-8.bin"), log[1].target);
    for (const auto& [name, value] : log[1].headers) {
        if (name == "Accept") {
            EXPECT_EQ("application/octet-stream", value);
        }
    }

    // The normal asset first when it verifies.
    serve("gitee.test", giteeAsset(tag, "torvik-engine-linux-x86_64-8.bin"),
          ScriptedResponse::ok(bodyOf(good)));
    EXPECT_EQ(good, updates->giteeAssetDownload(8, tag));
    // One request more than before: the backup is not fetched when the normal asset verifies.
    EXPECT_EQ(3u, server.requests().size());

    // Both failing: the backup's failure is the one reported. Each asset has a
    // cooldown key of its own.
    serve("gitee.test", giteeAsset(tag, "torvik-engine-linux-x86_64-9.bin"),
          ScriptedResponse::ok(bodyOf(good)));
    // The file served under the name for revision 9 holds the revision 8 package, so it fails
    // verification. The backup is throttled, and throttled is the error expected below.
    serve("gitee.test", giteeAsset(tag, "torvik-engine-linux-x86_64-backup-9.bin"),
          status(429, {{"Retry-After", "30"}}));
    EXPECT_EQ(EngineError::Kind::throttled, engineErrorOf([&] { updates->giteeAssetDownload(9, tag); }));
    // The key is the tag with the asset's position added, 0 for the normal file and 1 for the
    // backup. Only the asset that answered 429 is left waiting.
    EXPECT_DOUBLE_EQ(30, cooldown(tag + "-asset1"));
    EXPECT_DOUBLE_EQ(-1, cooldown(tag + "-asset0"));
    // Moves past the 30-second cooldown so that the backup is really asked again. Its 404 then
    // replaces the throttling as the reported failure.
    now += std::chrono::seconds(31);
    serve("gitee.test", giteeAsset(tag, "torvik-engine-linux-x86_64-backup-9.bin"), status(404));
    EXPECT_EQ(EngineError::Kind::network, engineErrorOf([&] { updates->giteeAssetDownload(9, tag); }));
}

// The same revision and tag lead to GitHub or to the mirror depending on the last argument, each
// with its own folder and cooldown key.
TEST_F(EngineTransportTest, IndexAssetFromGithubOrTheMirror) {
    qvtest::PackageSpec desc;
    desc.revision = 12;
    const auto package = qvtest::makePackage(key, desc);
    const std::string tag = "engine-V1.0.11";
    serve("github.test", kGithubDownloads + tag + "/torvik-engine-linux-x86_64-12.bin",
          ScriptedResponse::ok(bodyOf(package)));
    serve("mirror.test", "/torvik-updates/" + tag + "/torvik-engine-linux-x86_64-12.bin",
          status(429, {{"Retry-After", "600"}}));

    EXPECT_EQ(package, updates->indexAssetDownload(12, tag, false));
    EXPECT_EQ(EngineError::Kind::throttled,
              engineErrorOf([&] { updates->indexAssetDownload(12, tag, true); }));
    EXPECT_DOUBLE_EQ(600, cooldown("tencent-engine"));
    // A throttled mirror must not block downloads from GitHub, which the next download relies on.
    EXPECT_DOUBLE_EQ(-1, cooldown("github-engine"));
    // A package of another revision than the one asked for is refused.
    serve("github.test", kGithubDownloads + tag + "/torvik-engine-linux-x86_64-13.bin",
          ScriptedResponse::ok(bodyOf(package)));
    EXPECT_EQ(EngineError::Kind::verification,
              engineErrorOf([&] { updates->indexAssetDownload(13, tag, false); }));
}

// A cancellation has to come out as CancelledError in download mode, where other transfer failures
// become an EngineError.
TEST_F(EngineTransportTest, CancelledDownloadIsTheCancellation) {
    ScriptedResponse slow = ScriptedResponse::ok("x");
    slow.headDelayMs = 20000;
    serve("gitee.test", "/slow", slow);
    CancelToken token;
    // Cancelled before the fetch begins, so the result does not depend on timing. Without the
    // cancellation the 20-second head delay would run into the idle limit.
    token.cancel();
    EXPECT_THROW(updates->fetch("https://gitee.test/slow", "text/html", "k", kPageLimit, true, token),
                 CancelledError);
    // The two-asset download must pass the cancellation on as well, and not report it as the
    // failure of an asset.
    EXPECT_THROW(updates->giteeAssetDownload(5, "compression-engine-linux", token), CancelledError);
}

}  // namespace
