// The release index: its line grammar, fetching it over loopback, and the race of
// release sources.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "FirstAcceptedResult.h"
#include "loopback_https_server.h"
#include "MirrorIndex.h"
#include "qv_mirror_index.h"
#include "TransferError.h"
#include "UpdateError.h"

using namespace quorvane;

using qvtest::LoopbackHttpsServer;
using qvtest::ScriptedResponse;

namespace {

// Filled by position. fetchMirrorIndex(false, ...) asks the third host and fetchMirrorIndex(true,
// ...) the fourth, so swapping two names here sends the requests to hosts for which no answer is
// scripted.
const ReleaseHosts kTestHosts{"gitee.test", "github.test", "raw.github.test", "mirror.test"};
// Compared with the logged request target as well as used for the route, so it must match the path
// the fetch builds, character for character.
const char* const kPrimaryPath = "/Kelmori/torvik-image-compressor/main/stable-linux.txt";
const char* const kMirrorPath = "/torvik-updates/stable-linux.txt";

std::string line(const std::string& linuxVersion = "1.3.20", const std::string& windowsVersion = "1.3.19",
                 const std::string& revision = "12", const std::string& tag = "1.0.11") {
    // The defaults give an accepted index of 64 bytes. The tag is passed without its "engine-V"
    // prefix, so "1.0.11" becomes "engine-V1.0.11". A case can then spoil one field and leave the
    // others good.
    return "linux=" + linuxVersion + " windows=" + windowsVersion + " engine=" + revision +
           " engine_tag=engine-V" + tag + "\n";
}

TEST(MirrorIndexParser, Grammar) {
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    // Boundaries come in pairs where possible: revision 4294967295 is the largest unsigned 32-bit
    // value and is accepted, one more is refused; a tag of 70 characters passes, 71 does not.
    // Blanks between fields are optional, but none may stand before "linux=". The tag is looser
    // than a version: 70 ones without a dot are accepted, while a version needs exactly three
    // parts of at most six digits without leading zeros.
    const Case cases[] = {
        {"the usual line", line(), true},
        {"no final line feed", "linux=1.3.20 windows=1.3.19 engine=12 engine_tag=engine-V1.0.11", true},
        {"carriage return and line feed",
         "linux=1.3.20 windows=1.3.19 engine=12 engine_tag=engine-V1.0.11\r\n", true},
        {"no blanks", "linux=1.3.20windows=1.3.19engine=12engine_tag=engine-V1.0.11", true},
        {"tabs", "linux=1.3.20\twindows=1.3.19\t\tengine=12\tengine_tag=engine-V1.0.11\t\n", true},
        {"blank before linux=", " " + line(), false},
        {"macos= instead of linux=", "macos=1.3.20 windows=1.3.19 engine=12 engine_tag=engine-V1.0.11\n",
         false},
        {"revision 0", line("1.3.20", "1.3.19", "0"), false},
        {"revision 012", line("1.3.20", "1.3.19", "012"), false},
        {"revision 4294967296", line("1.3.20", "1.3.19", "4294967296"), false},
        {"revision 4294967295", line("1.3.20", "1.3.19", "4294967295"), true},
        {"revision of 12 digits", line("1.3.20", "1.3.19", "100000000000"), false},
        {"version 1.3", line("1.3"), false},
        {"version 1.3.20.1", line("1.3.20.1"), false},
        {"version 01.2.3", line("01.2.3"), false},
        {"version part of 7 digits", line("1234567.0.0"), false},
        {"empty version part", line("1..3"), false},
        {"version 0.0.1", line("0.0.1"), true},
        {"Windows 1.3", line("1.3.20", "1.3"), false},
        {"Windows 01.2.3", line("1.3.20", "01.2.3"), false},
        {"Windows 1.2.3.4", line("1.3.20", "1.2.3.4"), false},
        {"Windows 1234567.0.0", line("1.3.20", "1234567.0.0"), false},
        {"version of 24 characters", line("1.3.20", "100000.100000.1000000000"), false},
        {"text after the tag", line("1.3.20", "1.3.19", "12", "1.0.11 x"), false},
        {"letter in the tag", line("1.3.20", "1.3.19", "12", "1.0.11b"), false},
        {"tag of 70 characters", line("1.3.20", "1.3.19", "12", std::string(70, '1')), true},
        {"tag of 71 characters", line("1.3.20", "1.3.19", "12", std::string(71, '1')), false},
        {"empty tag", line("1.3.20", "1.3.19", "12", ""), false},
        {"empty text", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVMirrorIndexRecord out;
        // A fixed pattern makes any write to the record visible. With a zeroed record, a parser
        // that cleared its output before refusing the text would go unnoticed.
        std::memset(&out, 0xAB, sizeof out);
        const QVMirrorIndexRecord before = out;
        const int result = qv_parse_mirror_index(c.text.c_str(), &out);
        EXPECT_EQ(c.accepted ? 1 : 0, result);
        // A refused text must leave the caller's record as it was, byte for byte, so a caller can
        // keep an earlier good record in it.
        if (!c.accepted) {
            EXPECT_EQ(0, std::memcmp(&before, &out, sizeof out)) << "output touched";
        }
    }
    QVMirrorIndexRecord out;
    ASSERT_EQ(1, qv_parse_mirror_index(line().c_str(), &out));
    EXPECT_STREQ("1.3.20", out.linux_version);
    EXPECT_STREQ("1.3.19", out.windows_version);
    // The C record holds the tag without its prefix, while MirrorIndex below gives the full
    // "engine-V1.0.11". Code that moves between the two must add or drop the prefix.
    EXPECT_STREQ("1.0.11", out.engine_tag);
    EXPECT_EQ(12u, out.engine_revision);

    const auto index = MirrorIndex::parse(line());
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ("1.3.20", index->linuxVersion.label());
    EXPECT_EQ(12u, index->engineRevision);
    EXPECT_EQ("engine-V1.0.11", index->engineTag);
}

class MirrorIndexFetch : public ::testing::Test {
  protected:
    // Must stay declared before session: members are built in declaration order, and session takes
    // its settings from the running server. Destruction goes the other way, so the client is gone
    // before the server. GoogleTest builds a new fixture for each test, so routes and the request
    // log start empty.
    LoopbackHttpsServer server;
    HttpClient session{server.clientSettings()};

    // Tests call this again for the same host and path, and count on the newest answer replacing
    // the earlier one.
    void serve(const std::string& host, const std::string& path, ScriptedResponse r) {
        server.route(host, path, std::move(r));
    }
    // True only for an UpdateError of kind invalidRelease. A normal return or another kind gives
    // false, and an exception of another type, such as TransferError, passes through and fails the
    // test instead of being mistaken for a refusal.
    static bool invalid(const std::function<void()>& f) {
        try {
            f();
        } catch (const UpdateError& e) {
            return e.kind() == UpdateError::Kind::invalidRelease;
        }
        return false;
    }
};

TEST_F(MirrorIndexFetch, PrimaryAndMirrorAddresses) {
    serve("raw.github.test", kPrimaryPath, ScriptedResponse::ok(line("1.3.21", "1.3.19", "12")));
    serve("mirror.test", kMirrorPath, ScriptedResponse::ok(line("1.3.22", "1.3.19", "13", "1.0.12")));
    const MirrorIndex primary = fetchMirrorIndex(false, session, kTestHosts);
    EXPECT_EQ("1.3.21", primary.linuxVersion.label());
    const MirrorIndex mirror = fetchMirrorIndex(true, session, kTestHosts);
    EXPECT_EQ("1.3.22", mirror.linuxVersion.label());
    EXPECT_EQ(13u, mirror.engineRevision);
    EXPECT_EQ("engine-V1.0.12", mirror.engineTag);
    const auto log = server.requests();
    // Exactly one request per fetch: neither address is tried as a fallback for the other. ASSERT
    // is needed because log[0] is read next.
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ("raw.github.test", log[0].host);
    EXPECT_EQ(kPrimaryPath, log[0].target);
}

TEST_F(MirrorIndexFetch, A512ByteIndexIsReadAnd513Refused) {
    std::string text = line();
    // The 64-byte line gets 448 blanks. Blanks after the line feed are accepted by the grammar, so
    // the padding changes the size and nothing else.
    const std::string padded = text + std::string(512 - text.size(), ' ');
    ASSERT_EQ(512u, padded.size());
    // The limit has to hold however the body is framed. A chunked body gives no total in advance,
    // so its bytes must be counted as they arrive; with chunks of 100, 512 bytes take five full
    // chunks and one of 12.
    for (auto length : {ScriptedResponse::Length::exact, ScriptedResponse::Length::chunked,
                        ScriptedResponse::Length::none}) {
        ScriptedResponse r = ScriptedResponse::ok(padded);
        r.length = length;
        r.chunkSize = 100;
        serve("mirror.test", kMirrorPath, r);
        EXPECT_EQ(12u, fetchMirrorIndex(true, session, kTestHosts).engineRevision);
        // The 513th byte is one more blank, which the grammar would allow, so the refusal can come
        // only from the size.
        r.body += " ";
        serve("mirror.test", kMirrorPath, r);
        EXPECT_TRUE(invalid([&] { fetchMirrorIndex(true, session, kTestHosts); }));
    }
}

TEST_F(MirrorIndexFetch, RedirectsStatusAndBadBytesAreRefused) {
    // A redirect is never followed, not even to the same file over https.
    serve("mirror.test", kMirrorPath,
          ScriptedResponse::redirect(
              302, "https://raw.github.test/Kelmori/torvik-image-compressor/main/stable-linux.txt"));
    // The redirect target holds a valid index. Following the redirect would therefore succeed, and
    // both the refusal and the request count of one would show it.
    serve("raw.github.test", kPrimaryPath, ScriptedResponse::ok(line()));
    EXPECT_TRUE(invalid([&] { fetchMirrorIndex(true, session, kTestHosts); }));
    EXPECT_EQ(1u, server.requests().size());

    struct Case {
        const char* name;
        ScriptedResponse response;
    };
    // The body is a good index, so the status alone has to cause the refusal.
    ScriptedResponse notFound = ScriptedResponse::ok(line());
    notFound.status = 404;
    // The explicit length 13 keeps the zero byte; without it the string would end after the 12
    // characters of "linux=1.3.20". substr(12) then continues with the blank before "windows=".
    // Passed on as a C string, this body would end early at the zero.
    ScriptedResponse zero = ScriptedResponse::ok(std::string("linux=1.3.20\0", 13) + line().substr(12));
    ScriptedResponse high = ScriptedResponse::ok(line() + "\xC3\xA9");
    ScriptedResponse malformed = ScriptedResponse::ok(line("1.3"));
    ScriptedResponse announced = ScriptedResponse::ok(line());
    // The body is still the short valid line; only the announced length, one over the limit of
    // 512, is wrong.
    announced.length = ScriptedResponse::Length::announced;
    announced.announcedLength = 513;
    const Case cases[] = {{"status 404", notFound},
                          {"a zero byte", zero},
                          {"a byte above 127", high},
                          {"a malformed line", malformed},
                          {"an announced length of 513", announced}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the good answer served above for the redirect check, and then the answer of the
        // case before.
        serve("raw.github.test", kPrimaryPath, c.response);
        EXPECT_TRUE(invalid([&] { fetchMirrorIndex(false, session, kTestHosts); }));
    }
}

TEST_F(MirrorIndexFetch, TransferFailuresPassThrough) {
    // No route is set in this test: the TLS failure and the cancellation both have to end the
    // fetch before an answer matters.
    const HttpClient untrusted(server.untrustedClientSettings());
    try {
        fetchMirrorIndex(false, untrusted, kTestHosts);
        FAIL() << "no error";
    } catch (const TransferError& e) {
        // The failure keeps its own type and outcome. Turning it into invalidRelease would make a
        // connection problem look like a bad index.
        EXPECT_EQ(HttpClient::Outcome::tls, e.outcome());
    }
    CancelToken cancelled;
    // Cancelled before the call, so the token has to be honoured even when it is already set on
    // entry.
    cancelled.cancel();
    EXPECT_THROW(fetchMirrorIndex(false, session, kTestHosts, cancelled), CancelledError);
}

// ---- The race ----------------------------------------------------------------

struct Counting {
    // Operations now inside their body. A race that returns while this is above zero has left a
    // thread using the test's local variables.
    std::atomic<int> running{0};
    // Only ever goes up, so it tells how many operations began, even those cancelled later.
    std::atomic<int> started{0};
};

// An operation that sleeps (watching its token), then returns or throws.
RaceOperation<int> after(Counting& c, int ms, std::optional<int> value, bool ignoresCancel = false) {
    // The counters are captured by reference, so they must outlive the operation; the tests can
    // keep them on the stack because the race waits for all its operations. The other arguments
    // are copied, since they end with the call to after().
    return [&c, ms, value, ignoresCancel](const CancelToken& token) {
        ++c.started;
        ++c.running;
        // Counts down in a destructor, so that a return, a cancellation and a failure all lower
        // running.
        struct Done {
            Counting& c;
            ~Done() { --c.running; }
        } done{c};
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            // Checked about every 2 ms, so a cancelled operation ends almost at once; with
            // ignoresCancel it sleeps its full time.
            if (!ignoresCancel) token.throwIfCancelled();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A plain runtime_error, so tests can tell this failure from an UpdateError thrown by
        // another operation.
        if (!value) throw std::runtime_error("source failed");
        return *value;
    };
}

TEST(FirstAcceptedResult, TableOfOutcomes) {
    // Even values are accepted, so 2 wins below while 1 and 3 are refused. A refused value is kept
    // only as a fallback for when nothing acceptable comes.
    const auto acceptEven = [](const int& v) { return v % 2 == 0; };
    Counting c;
    // A accepted but late, B refused but first, C fails: A.
    EXPECT_EQ(2, firstAcceptedResult<int>({after(c, 120, 2), after(c, 0, 1), after(c, 30, std::nullopt)},
                                          acceptEven));
    // A refused too: B's value, the first refused one.
    EXPECT_EQ(1, firstAcceptedResult<int>({after(c, 120, 3), after(c, 0, 1), after(c, 30, std::nullopt)},
                                          acceptEven));
    EXPECT_EQ(0, c.running.load());
    // All fail: the error of the one that finished last.
    try {
        firstAcceptedResult<int>({after(c, 0, std::nullopt),
                                  [](const CancelToken&) -> int {
                                      // Finishes about 60 ms after the first operation has failed
                                      // with a runtime_error. Catching an UpdateError therefore
                                      // proves that the later error was reported.
                                      std::this_thread::sleep_for(std::chrono::milliseconds(60));
                                      throw UpdateError::serviceStatus(503);
                                  }},
                                 acceptEven);
        FAIL();
    } catch (const UpdateError& e) {
        EXPECT_EQ(UpdateError::Kind::serviceStatus, e.kind());
    }
    // An empty list.
    EXPECT_THROW(firstAcceptedResult<int>({}, acceptEven), UpdateError);
}

TEST(FirstAcceptedResult, WinnerCancelsTheRestAndWaitsForThem) {
    Counting c;
    const auto acceptAll = [](const int&) { return true; };
    // The winner is fast; the others would run for a minute unless cancelled.
    EXPECT_EQ(7,
              firstAcceptedResult<int>({after(c, 60000, 1), after(c, 10, 7), after(c, 60000, 2)}, acceptAll));
    // All three were started side by side: run in turn, the first would have held up the winner
    // for a minute.
    EXPECT_EQ(3, c.started.load());
    EXPECT_EQ(0, c.running.load());

    // One that ignores cancellation is still awaited before the race returns.
    Counting slow;
    // 6 would be accepted as well, but 5 is ready at once. The race still lasts about 150 ms,
    // because the second operation does not look at its token.
    EXPECT_EQ(5, firstAcceptedResult<int>({after(slow, 0, 5), after(slow, 150, 6, true)}, acceptAll));
    EXPECT_EQ(0, slow.running.load());
}

TEST(FirstAcceptedResult, CancelledCallerGetsCancellation) {
    Counting c;
    CancelToken caller;
    // Waits until both operations have started, so the cancellation arrives in the middle of the
    // race and not before it.
    std::thread canceller([&] {
        while (c.started.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        caller.cancel();
    });
    EXPECT_THROW(firstAcceptedResult<int>(
                     {after(c, 60000, 1), after(c, 60000, 2)}, [](const int&) { return true; }, caller),
                 CancelledError);
    // Must come before the end of the test: the thread uses c and caller by reference, and
    // destroying an unjoined std::thread ends the program.
    canceller.join();
    EXPECT_EQ(0, c.running.load());
}

TEST_F(MirrorIndexFetch, RaceOverLoopbackWithScriptedDelays) {
    // Mirror: an index of the newest revision but slow; primary: fast, an older
    // revision the test refuses; a third source answers 404.
    ScriptedResponse slow = ScriptedResponse::ok(line("1.3.21", "1.3.19", "14"));
    // Long enough for the primary's refused answer to arrive first, so returning the first answer
    // would give revision 12.
    slow.headDelayMs = 200;
    serve("mirror.test", kMirrorPath, slow);
    serve("raw.github.test", kPrimaryPath, ScriptedResponse::ok(line("1.3.20", "1.3.19", "12")));
    std::atomic<int> running{0};
    auto source = [&](bool fromMirror, const std::string& otherPath) -> RaceOperation<MirrorIndex> {
        // fromMirror and otherPath are copied because they end when source() returns, before the
        // race calls the operation. running and session outlive the race and are shared by
        // reference.
        return [&, fromMirror, otherPath](const CancelToken& token) {
            ++running;
            struct Done {
                std::atomic<int>& n;
                ~Done() { --n; }
            } done{running};
            // Only the third source sets a path. Its answer is checked first, and a status other
            // than 200 ends the operation before it reaches the index.
            if (!otherPath.empty()) {
                // The lambda is called on the spot, to put the race's token on the request before
                // it is sent.
                HttpClient::Response r = session.get([&] {
                    HttpClient::Request q("https://github.test" + otherPath, 512);
                    q.cancel = token;
                    return q;
                }());
                if (r.status != 200) throw UpdateError::invalidRelease();
            }
            return fetchMirrorIndex(fromMirror, session, kTestHosts, token);
        };
    };
    // Revision 14 passes, and 12 does not.
    const auto newEnough = [](const MirrorIndex& i) { return i.engineRevision >= 13; };
    const MirrorIndex won = firstAcceptedResult<MirrorIndex>(
        {source(true, ""), source(false, ""), source(false, "/missing")}, newEnough);
    // The refusal of revision 12 and the failed third source did not end the race; it went on to
    // the slow mirror.
    EXPECT_EQ(14u, won.engineRevision);
    EXPECT_EQ(0, running.load());

    // Now the accepted answer is the fast one: the slow mirror is cancelled and
    // the race still waits for it to end.
    slow.headDelayMs = 60000;
    serve("mirror.test", kMirrorPath, slow);
    // Revision 15 passes newEnough, so the primary now wins without waiting for the mirror.
    serve("raw.github.test", kPrimaryPath, ScriptedResponse::ok(line("1.3.22", "1.3.19", "15")));
    const MirrorIndex fast =
        firstAcceptedResult<MirrorIndex>({source(true, ""), source(false, "")}, newEnough);
    EXPECT_EQ(15u, fast.engineRevision);
    // Reached quickly only if the token also ends a transfer still waiting for its response head;
    // otherwise this wait would last the mirror's full minute.
    EXPECT_EQ(0, running.load());
}

}  // namespace
