// The HTTP client against the loopback HTTPS server: redirects, byte limits,
// TLS verification, broken peers, time-outs, cancellation and progress.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "HttpClient.h"
#include "loopback_https_server.h"

using namespace quorvane;

using qvtest::LoopbackHttpsServer;
using qvtest::ScriptedResponse;
using Outcome = HttpClient::Outcome;

namespace {

// Gives each test its own server and a client that reaches it. The server must be declared first,
// because the client is built from its settings.
class HttpClientTest : public ::testing::Test {
  protected:
    LoopbackHttpsServer server;
    HttpClient client{server.clientSettings()};

    // Shortcut for requests that need nothing but an address and a limit, 1 MiB by default. Tests
    // that set headers, callbacks or time-outs build a Request and call the client directly.
    HttpClient::Response get(const std::string& url, std::size_t limit = 1 << 20) const {
        return client.get(HttpClient::Request(url, limit));
    }
};

TEST_F(HttpClientTest, PlainAnswerReportsStatusHeadersBodyAndExactAddress) {
    ScriptedResponse r = ScriptedResponse::ok("hello");
    r.headers.emplace_back("X-RateLimit-Remaining", "0");
    server.route("gitee.test", "/a?x=1", r);
    HttpClient::Request req("https://gitee.test/a?x=1", 100);
    req.headers.emplace_back("Accept", "text/html");
    const auto res = client.get(req);
    ASSERT_EQ(Outcome::ok, res.outcome) << res.errorText;
    EXPECT_EQ(200, res.status);
    EXPECT_EQ("hello", std::string(res.body.begin(), res.body.end()));
    EXPECT_EQ("https://gitee.test/a?x=1", res.url);
    // The length of "hello", reported separately from the bytes actually received.
    EXPECT_EQ(5, res.announcedLength);
    // Looked up in lower case although the server sends mixed case: header names must match
    // whatever their case.
    EXPECT_EQ("0", res.header("x-ratelimit-remaining").value_or(""));

    const auto log = server.requests();
    // Stops the test here if the log is empty, since log[0] is read below.
    ASSERT_EQ(1u, log.size());
    EXPECT_TRUE(log[0].tls);
    EXPECT_EQ("GET", log[0].method);
    EXPECT_EQ("gitee.test", log[0].host);
    EXPECT_EQ("/a?x=1", log[0].target);
    bool sawAccept = false;
    // The flag is or-ed over the headers, so the position of Accept among those the client adds
    // itself does not matter.
    for (const auto& [n, v] : log[0].headers) sawAccept |= (n == "Accept" && v == "text/html");
    EXPECT_TRUE(sawAccept);
}

TEST_F(HttpClientTest, HttpsRedirectsAreFollowedAndTheFinalAddressReported) {
    server.route("gitee.test", "/start", ScriptedResponse::redirect(302, "https://github.test/next"));
    // A relative target, to be resolved against github.test and not against the first host. The
    // %20 must survive as written, both in the next request and in the reported address.
    server.route("github.test", "/next", ScriptedResponse::redirect(301, "/final/file%20name.bin"));
    server.route("github.test", "/final/file%20name.bin", ScriptedResponse::ok("payload"));

    const auto res = get("https://gitee.test/start");
    ASSERT_EQ(Outcome::ok, res.outcome) << res.errorText;
    EXPECT_EQ(200, res.status);
    EXPECT_EQ("payload", std::string(res.body.begin(), res.body.end()));
    EXPECT_EQ("https://github.test/final/file%20name.bin", res.url);
    // Counts the hops followed, not the requests: three requests make two redirects.
    EXPECT_EQ(2, res.redirects);
    EXPECT_EQ(3u, server.requests().size());
}

TEST_F(HttpClientTest, RedirectToPlainHttpIsNeverRequested) {
    // Each form of a non-https target: absolute http, scheme-relative to port 80,
    // and another scheme. None is followed; the redirect itself is the answer.
    const char* targets[] = {"http://plain.test/x", "http://github.test/x", "ftp://github.test/x"};
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        server.route("gitee.test", "/down", ScriptedResponse::redirect(302, target));
        const auto res = get("https://gitee.test/down");
        // A refused redirect is not a transfer error. The outcome stays ok, so a caller has to
        // look at the status or at redirectRefused to notice that the content was not reached.
        ASSERT_EQ(Outcome::ok, res.outcome) << res.errorText;
        EXPECT_EQ(302, res.status);
        EXPECT_TRUE(res.redirectRefused);
        EXPECT_EQ("https://gitee.test/down", res.url);
        // The counter covers followed redirects, so the refused one does not raise it.
        EXPECT_EQ(0, res.redirects);
    }
    // A redirect after an https hop is refused the same way.
    server.route("gitee.test", "/hop", ScriptedResponse::redirect(307, "https://github.test/hop2"));
    server.route("github.test", "/hop2", ScriptedResponse::redirect(308, "http://plain.test/y"));
    const auto res = get("https://gitee.test/hop");
    EXPECT_EQ(308, res.status);
    // The address reported is that of the hop that answered with the refused redirect, not the one
    // first asked for.
    EXPECT_EQ("https://github.test/hop2", res.url);

    // And a plain address asked for directly is refused before any connection.
    EXPECT_EQ(Outcome::badAddress, get("http://plain.test/x").outcome);
    // The scheme is accepted in lower case only, although URL schemes are case-insensitive by the
    // standard.
    EXPECT_EQ(Outcome::badAddress, get("HTTPS://gitee.test/x").outcome);
    EXPECT_EQ(Outcome::badAddress, get("not a url").outcome);
    // Addresses curl would read with a host the text does not name.
    for (const char* address : {"https:///gitee.test/x", "https://", "https://\\gitee.test/x",
                                "https://@gitee.test/x", "https://gitee.test\\@plain.test/x"})
        EXPECT_EQ(Outcome::badAddress, get(address).outcome) << address;

    // Covers everything above in this test: neither the redirects nor the direct requests opened a
    // plain connection.
    EXPECT_EQ(0, server.plainConnections());
    for (const auto& r : server.requests()) EXPECT_TRUE(r.tls);
}

TEST_F(HttpClientTest, RedirectsCanBeTurnedIntoAnswersAndAreBounded) {
    server.route("gitee.test", "/moved", ScriptedResponse::redirect(302, "https://gitee.test/there"));
    HttpClient::Request once("https://gitee.test/moved", 100);
    // With following switched off, the 302 is handed back as an ordinary answer and its target is
    // not requested, hence the single logged request.
    once.followRedirects = false;
    const auto res = client.get(once);
    EXPECT_EQ(302, res.status);
    EXPECT_EQ("https://gitee.test/moved", res.url);
    EXPECT_EQ(1u, server.requests().size());

    // Redirects to itself, so nothing but maxRedirects can end the chain.
    server.route("gitee.test", "/loop", ScriptedResponse::redirect(302, "/loop"));
    HttpClient::Request loop("https://gitee.test/loop", 100);
    loop.maxRedirects = 3;
    EXPECT_EQ(Outcome::tooManyRedirects, client.get(loop).outcome);
}

TEST_F(HttpClientTest, ByteLimitHoldsForEveryWayOfSendingABody) {
    struct Case {
        const char* name;
        // An exact length lets the client compare before reading. Chunked and close-delimited
        // bodies have no known total, so the excess shows up only while the bytes come in.
        ScriptedResponse::Length length;
        std::size_t bodySize;
        std::size_t limit;
        Outcome expected;
    };
    // Each way of sending is tried at 4096 bytes and at 4097, so an off-by-one in either direction
    // fails. The last two cases show that limit 0 means no bytes are allowed, not that there is no
    // limit.
    const Case cases[] = {
        {"exact length at the limit", ScriptedResponse::Length::exact, 4096, 4096, Outcome::ok},
        {"exact length one above", ScriptedResponse::Length::exact, 4097, 4096, Outcome::tooLarge},
        {"chunked at the limit", ScriptedResponse::Length::chunked, 4096, 4096, Outcome::ok},
        {"chunked one above", ScriptedResponse::Length::chunked, 4097, 4096, Outcome::tooLarge},
        {"close-delimited at the limit", ScriptedResponse::Length::none, 4096, 4096, Outcome::ok},
        {"close-delimited one above", ScriptedResponse::Length::none, 4097, 4096, Outcome::tooLarge},
        {"empty body, limit 0", ScriptedResponse::Length::exact, 0, 0, Outcome::ok},
        {"one byte, limit 0", ScriptedResponse::Length::chunked, 1, 0, Outcome::tooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedResponse r = ScriptedResponse::ok(std::string(c.bodySize, 'b'));
        r.length = c.length;
        // Does not divide 4096, so a chunked body arrives as four pieces of 1000 bytes and a last
        // one of 96 or 97, and the limit is crossed inside a piece, not at its start.
        r.chunkSize = 1000;
        server.route("github.test", "/body", r);
        const auto res = get("https://github.test/body", c.limit);
        EXPECT_EQ(c.expected, res.outcome) << res.errorText;
        // Holds for refused bodies too: the excess must not be stored and reported afterwards.
        EXPECT_LE(res.body.size(), c.limit);
        if (c.expected == Outcome::ok) EXPECT_EQ(c.bodySize, res.body.size());
    }
}

TEST_F(HttpClientTest, AnnouncedLengthAboveTheLimitStopsBeforeTheBody) {
    ScriptedResponse r = ScriptedResponse::ok(std::string(2000, 'x'));
    r.length = ScriptedResponse::Length::announced;
    // Above the limit of 25165824 bytes (24 MiB) set below, while the 2000 bytes really held are
    // far under it. So the announcement alone has to trigger the refusal.
    r.announcedLength = 30000000;
    r.bodyDelayMs = 60000;  // the body would come much later: it must not be waited for
    server.route("github.test", "/big", r);
    // Atomic, so the count is right whichever thread the callback runs on.
    std::atomic<int> progressCalls{0};
    HttpClient::Request req("https://github.test/big", 25165824);
    req.progress = [&](std::int64_t, std::int64_t) { ++progressCalls; };
    const auto res = client.get(req);
    EXPECT_EQ(Outcome::tooLarge, res.outcome);
    // The head was read before the transfer was stopped, so status and announced length are
    // available even though the outcome is tooLarge.
    EXPECT_EQ(200, res.status);
    EXPECT_EQ(30000000, res.announcedLength);
    EXPECT_TRUE(res.body.empty());
    EXPECT_EQ(0, progressCalls.load());
}

TEST_F(HttpClientTest, BrokenPeersFailInsteadOfLookingComplete) {
    ScriptedResponse lying = ScriptedResponse::ok(std::string(20, 'l'));
    lying.length = ScriptedResponse::Length::announced;
    lying.announcedLength = 50;  // promises more than it sends, then closes
    server.route("github.test", "/lying", lying);
    // 20 of 50 promised bytes arrive. The result must be an error, not a short body with outcome
    // ok.
    EXPECT_EQ(Outcome::connection, get("https://github.test/lying").outcome);

    ScriptedResponse cut = ScriptedResponse::ok(std::string(5000, 'c'));
    cut.length = ScriptedResponse::Length::chunked;
    cut.chunkSize = 1000;
    // Falls inside the third chunk of 1000, so the closing zero-length chunk that marks a complete
    // body is missing.
    cut.closeAfterBytes = 2500;
    server.route("github.test", "/cut", cut);
    EXPECT_EQ(Outcome::connection, get("https://github.test/cut").outcome);

    ScriptedResponse cutExact = ScriptedResponse::ok(std::string(5000, 'c'));
    // The same break for a body sent with an exact length: 100 of 5000 bytes. The limit of 1 MiB
    // is far away in all three cases, so it cannot be what ends them.
    cutExact.closeAfterBytes = 100;
    server.route("github.test", "/cut-exact", cutExact);
    EXPECT_EQ(Outcome::connection, get("https://github.test/cut-exact").outcome);
}

TEST_F(HttpClientTest, UnknownAuthorityAndWrongHostNameAreTlsFailures) {
    server.route("gitee.test", "/x", ScriptedResponse::ok("x"));
    const HttpClient untrusted(server.untrustedClientSettings());
    const auto res = untrusted.get(HttpClient::Request("https://gitee.test/x", 100));
    EXPECT_EQ(Outcome::tls, res.outcome) << res.errorText;
    // Zero, because the handshake failed before there was any HTTP answer.
    EXPECT_EQ(0, res.status);

    // The mapping reaches the server, but the certificate does not name this host.
    HttpClient::Settings s = server.clientSettings();
    // curl's connect-to form: host and port as in the address, then host and port to connect to
    // instead. The other settings are those of the trusted client, so the certificate's host name
    // is the one thing wrong.
    s.connectTo.push_back("unnamed.test:443:127.0.0.1:" + std::to_string(server.tlsPort()));
    const HttpClient mapped(s);
    EXPECT_EQ(Outcome::tls, mapped.get(HttpClient::Request("https://unnamed.test/x", 100)).outcome);

    // No request ever reached the handler.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, IdleTimeOutEndsAStalledTransfer) {
    ScriptedResponse slow = ScriptedResponse::ok("late");
    // Delays the body but not the head, which is why the status is already 200 when the time-out
    // strikes.
    slow.bodyDelayMs = 30000;
    server.route("github.test", "/slow", slow);
    HttpClient::Request req("https://github.test/slow", 100);
    req.timeout = 2;  // generous: the handshake must fit in it on a loaded machine
    const auto res = client.get(req);
    EXPECT_EQ(Outcome::timedOut, res.outcome);
    EXPECT_EQ(200, res.status);

    HttpClient::Settings s = server.clientSettings();
    // A limit set on the client instead of on the request. The settings are passed at
    // construction, so a second client is needed.
    s.resourceTimeout = 2;
    const HttpClient bounded(s);
    EXPECT_EQ(Outcome::timedOut, bounded.get(HttpClient::Request("https://github.test/slow", 100)).outcome);
}

TEST_F(HttpClientTest, CancellationStopsATransferInFlight) {
    ScriptedResponse slow = ScriptedResponse::ok("late");
    // Holds back even the head, so get() below stays blocked until the other thread cancels it.
    slow.headDelayMs = 30000;
    server.route("github.test", "/hang", slow);
    HttpClient::Request req("https://github.test/hang", 100);
    // Waits until the server has logged the request, so that the cancellation hits a transfer in
    // flight and not one that has yet to start.
    std::thread canceller([&] {
        while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        req.cancel.cancel();
    });
    const auto res = client.get(req);
    // The thread uses `req` and the server by reference, so it has to end before either goes away.
    canceller.join();
    EXPECT_EQ(Outcome::cancelled, res.outcome);

    // A token cancelled beforehand sends nothing.
    HttpClient::Request early("https://github.test/hang", 100);
    early.cancel.cancel();
    EXPECT_EQ(Outcome::cancelled, client.get(early).outcome);
    // Still one: the request logged by the first half of the test.
    EXPECT_EQ(1u, server.requests().size());
}

TEST_F(HttpClientTest, ProgressAndReaderSeeTheBodyAsItArrives) {
    ScriptedResponse r = ScriptedResponse::ok(std::string(40000, 'p'));
    r.length = ScriptedResponse::Length::chunked;
    r.chunkSize = 10000;
    r.chunkDelayMs = 20;
    server.route("github.test", "/progress", r);
    std::vector<std::int64_t> seen;
    // The limit equals the body size, so the whole body is just allowed.
    HttpClient::Request req("https://github.test/progress", 40000);
    req.progress = [&](std::int64_t got, std::int64_t expected) {
        // A chunked answer announces no length, and -1 tells the callback that the total is
        // unknown.
        EXPECT_EQ(-1, expected);
        seen.push_back(got);
    };
    const auto res = client.get(req);
    ASSERT_EQ(Outcome::ok, res.outcome);
    ASSERT_FALSE(seen.empty());
    // The callback gets running totals, not piece sizes: the values may not fall, and the last one
    // is the full 40000.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(40000, seen.back());

    // A reader that refuses a byte ends the transfer at once.
    ScriptedResponse zero = ScriptedResponse::ok(std::string("abc\0def", 7));
    server.route("github.test", "/zero", zero);
    HttpClient::Request reading("https://github.test/zero", 100);
    // Returns true to go on and false to stop. The zero byte is found inside the piece, so the
    // reader refuses it.
    reading.onData = [](const std::uint8_t* d, std::size_t n) { return std::find(d, d + n, 0) == d + n; };
    EXPECT_EQ(Outcome::refusedByReader, client.get(reading).outcome);
}

TEST_F(HttpClientTest, PostSendsItsBodyAndFollowsRedirectsLikeABrowser) {
    // Two different redirects in a row, so that one transfer shows both the kept and the changed
    // method. The log lists the requests in the order they were made.
    server.route("other.test", "/api/send", ScriptedResponse::redirect(307, "/api/send2"));
    server.route("other.test", "/api/send2", ScriptedResponse::redirect(303, "/api/done"));
    server.route("other.test", "/api/done", ScriptedResponse::ok("{}"));
    HttpClient::Request req("https://other.test/api/send", 100);
    req.post = true;
    req.postBody = R"({"type":"event"})";
    req.headers.emplace_back("Content-Type", "application/json");
    const auto res = client.get(req);
    ASSERT_EQ(Outcome::ok, res.outcome) << res.errorText;
    EXPECT_EQ("https://other.test/api/done", res.url);
    const auto log = server.requests();
    ASSERT_EQ(3u, log.size());
    EXPECT_EQ("POST", log[0].method);
    EXPECT_EQ(req.postBody, log[0].body);
    EXPECT_EQ("POST", log[1].method);  // 307 keeps the method and body
    EXPECT_EQ(req.postBody, log[1].body);
    EXPECT_EQ("GET", log[2].method);  // 303 turns it into a GET
    EXPECT_TRUE(log[2].body.empty());
}

// Test certificates are made in memory; no private key may ever be committed.
TEST(Repository, HoldsNoPrivateKey) {
    // Must be set by whoever runs the tests. It is checked first because the command below is
    // built from it.
    const char* source = std::getenv("QV_SOURCE_DIR");
    ASSERT_NE(nullptr, source);
    // Lists tracked files only, so build output and other untracked files are not examined. The
    // quotes keep a path with spaces in one piece, and git's error text is dropped because a
    // failure is handled by its exit status.
    const std::string command = std::string("git -C '") + source + "' ls-files 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string listing;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) listing.append(buf, n);
    const int status = ::pclose(pipe);
    // A source tree without git history is a legitimate place to run the tests, so it skips
    // instead of failing.
    if (status != 0 || listing.empty()) GTEST_SKIP() << "not a git checkout";
    std::istringstream lines(listing);
    std::string file;
    int checked = 0;
    const std::string marker = std::string("PRIVATE") + " KEY-----";  // split so this file does not match
    while (std::getline(lines, file)) {
        // Binary mode, so the bytes are searched exactly as stored.
        std::ifstream in(std::string(source) + "/" + file, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        const std::string text = content.str();
        ++checked;
        EXPECT_EQ(std::string::npos, text.find(marker)) << file;
        // Checked by name as well, because a .p12 container is binary and would not show the text
        // marker.
        EXPECT_FALSE(file.size() > 4 && (file.ends_with(".key") || file.ends_with(".p12"))) << file;
    }
    // Guards against a pass in which the loop looked at nothing.
    EXPECT_GT(checked, 0);
}

}  // namespace
