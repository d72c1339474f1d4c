// The Gitee releases page: its links, the newest release and the streamed read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GiteeReleases.h"
#include "loopback_https_server.h"
#include "TransferError.h"
#include "UpdateError.h"

using namespace quorvane;

using qvtest::LoopbackHttpsServer;
using qvtest::ScriptedResponse;

namespace {

// The names are filled in by position. The Gitee host comes first, and Addresses expects that one
// in the repository, page and feed addresses.
const ReleaseHosts kTestHosts{"gitee.test", "github.test", "raw.github.test", "mirror.test"};
// Must equal the path part of GiteeReleases::page, because the routes in GiteeFetch are set under
// it.
const char* const kPagePath = "/kelmori/torvik-image-compressor/releases";

// Copies char by char, so a byte such as 0xFF in Failures reaches the parser unchanged.
std::vector<std::uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// The two quotes are set separately so a case can open with one kind and close with the other. The
// tag goes in as given, which lets a case vary the tag alone.
std::string link(const std::string& tag, char open = '"', char close = '"') {
    return std::string("<a href=") + open + "/kelmori/torvik-image-compressor/releases/download/" + tag +
           "/appcast.xml" + close + ">feed</a>\n";
}

// The div with the releases-index class is the marker. With it and no link the parser reports no
// release; without it the same parser refuses the page as invalidRelease.
std::string page(const std::string& links) {
    return "<div class=\"releases-index\">\n" + links + "</div>\n";
}

// A page of exactly `size` bytes holding the marker and one link to v1.3.21.
std::string pageOfSize(std::size_t size) {
    // `size` must be at least the length of this one-link page, since the subtraction below is
    // unsigned and would wrap. The padding follows the link, so a refusal at 1048577 bytes is
    // about size and not about a missing link.
    std::string p = page(link("v1.3.21"));
    p += std::string(size - p.size(), ' ');
    return p;
}

UpdateError::Kind failure(const std::vector<std::uint8_t>& body, long status) {
    try {
        GiteeReleases::parse(body, status, kTestHosts);
    } catch (const UpdateError& e) {
        return e.kind();
    }
    // Reached when parse returned normally. ADD_FAILURE is used because the ASSERT macros need a
    // function returning void; the kind returned afterwards is one that no test here expects, so
    // the caller's comparison fails too.
    ADD_FAILURE() << "no error";
    return UpdateError::Kind::missingAppcast;
}

TEST(GiteeReleases, Addresses) {
    EXPECT_EQ("https://gitee.test/kelmori/torvik-image-compressor", GiteeReleases::repository(kTestHosts));
    EXPECT_EQ("https://gitee.test/kelmori/torvik-image-compressor/releases", GiteeReleases::page(kTestHosts));
    // The tag goes into the path as written, with its leading v, not as the bare version number.
    EXPECT_EQ("https://gitee.test/kelmori/torvik-image-compressor/releases/download/v1.3.21/appcast.xml",
              GiteeReleases::appcastURL("v1.3.21", kTestHosts));
}

TEST(GiteeReleases, NewestLinkedReleaseWins) {
    struct Case {
        const char* name;
        std::string body;
        const char* version;  // nullptr: no release
        // Kept apart from the version because the two can differ: v01.3.21 has the label 1.3.21,
        // but its feed address must keep v01.3.21.
        const char* tag;
    };
    // The newest of the first three links stands in the middle, so taking the first or the last
    // would fail, and so would comparing as text, where 1.3.9 sorts above 1.3.21. In the cases
    // with an ignored link, that link carries the higher version, so accepting it by mistake would
    // change the result.
    const Case cases[] = {
        {"three versions", page(link("v1.3.9") + link("v1.3.21") + link("v1.3.10")), "1.3.21", "v1.3.21"},
        {"same version twice: the first link", page(link("v01.3.21") + link("v1.3.21")), "1.3.21",
         "v01.3.21"},
        {"single quotes", page(link("v2.0.0", '\'', '\'')), "2.0.0", "v2.0.0"},
        {"mixed quotes", page(link("v2.0.1", '"', '\'') + link("v2.0.2", '\'', '"')), "2.0.2", "v2.0.2"},
        {"upper-case V ignored", page(link("V9.0.0") + link("v1.0.0")), "1.0.0", "v1.0.0"},
        {"four numbers ignored", page(link("v9.0.0.1") + link("v1.0.0")), "1.0.0", "v1.0.0"},
        {"seven digits ignored", page(link("v1.0.1000000") + link("v1.0.0")), "1.0.0", "v1.0.0"},
        {"another repository ignored",
         page("<a href=\"/someone/else/releases/download/v9.0.0/appcast.xml\">x</a>" + link("v1.0.0")),
         "1.0.0", "v1.0.0"},
        {"relative link ignored", page("<a href=\"releases/download/v9.0.0/appcast.xml\">x</a>"), nullptr,
         nullptr},
        {"marker but no link", page(""), nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = GiteeReleases::parse(bytes(c.body), 200, kTestHosts);
        ASSERT_EQ(c.version != nullptr, found.has_value());
        if (found) {
            EXPECT_EQ(c.version, found->version.label());
            // A missing address becomes an empty string and shows up as a mismatch instead of an
            // exception.
            EXPECT_EQ(GiteeReleases::appcastURL(c.tag, kTestHosts), found->appcast.value_or(""));
        }
    }
}

TEST(GiteeReleases, Failures) {
    // The page itself is good, so the status alone must cause the refusal.
    EXPECT_EQ(UpdateError::Kind::serviceStatus, failure(bytes(page(link("v1.3.21"))), 404));
    EXPECT_EQ(UpdateError::Kind::invalidRelease, failure({}, 200));
    EXPECT_EQ(UpdateError::Kind::invalidRelease, failure(bytes(link("v1.3.21")), 200));  // no marker
    // 0xFF occurs nowhere in valid UTF-8, and the 0xC3 in the next check starts a two-byte
    // character that the end of the page cuts off. Either must refuse a page whose link is
    // otherwise fine.
    EXPECT_EQ(UpdateError::Kind::invalidRelease, failure(bytes(page(link("v1.3.21")) + "\xFF"), 200));
    EXPECT_EQ(UpdateError::Kind::invalidRelease, failure(bytes(page(link("v1.3.21")) + "\xC3"), 200));
    try {
        GiteeReleases::parse({}, 404, kTestHosts);
    } catch (const UpdateError& e) {
        EXPECT_EQ(404, e.statusCode());
    }
    // 1 MiB is read; one byte more refuses the page, link or not.
    EXPECT_TRUE(GiteeReleases::parse(bytes(pageOfSize(1048576)), 200, kTestHosts).has_value());
    EXPECT_EQ(UpdateError::Kind::invalidRelease, failure(bytes(pageOfSize(1048577)), 200));
}

// Runs the same parser behind a real HTTPS transfer. The server is declared before the session
// because the session's settings are taken from it.
class GiteeFetch : public ::testing::Test {
  protected:
    LoopbackHttpsServer server;
    HttpClient session{server.clientSettings()};

    // Counterpart of failure() for a fetch. Exceptions of other types pass through and fail the
    // test.
    UpdateError::Kind fetchFailure() {
        try {
            GiteeReleases::fetchLatest(session, kTestHosts);
        } catch (const UpdateError& e) {
            return e.kind();
        }
        ADD_FAILURE() << "no error";
        return UpdateError::Kind::missingAppcast;
    }
};

TEST_F(GiteeFetch, PageIsStreamedWithItsLimit) {
    // A chunked answer gives no total in advance, so there the limit has to be applied to the
    // bytes as they arrive.
    for (auto length : {ScriptedResponse::Length::exact, ScriptedResponse::Length::chunked}) {
        ScriptedResponse r = ScriptedResponse::ok(pageOfSize(1048576));
        r.length = length;
        // 16 chunks of 65536 bytes make exactly 1048576, so the byte too many arrives in a chunk
        // of its own.
        r.chunkSize = 65536;
        server.route("gitee.test", kPagePath, r);
        const auto found = GiteeReleases::fetchLatest(session, kTestHosts);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ("1.3.21", found->version.label());

        r.body = pageOfSize(1048577);
        server.route("gitee.test", kPagePath, r);
        EXPECT_EQ(UpdateError::Kind::invalidRelease, fetchFailure());
    }
    // A host announcing a huge page is not read at all; its status still decides.
    ScriptedResponse huge = ScriptedResponse::ok("");
    huge.length = ScriptedResponse::Length::announced;
    // 1 TiB; the LL suffix is needed because the shift would overflow a 32-bit int.
    huge.announcedLength = 1LL << 40;
    server.route("gitee.test", kPagePath, huge);
    EXPECT_EQ(UpdateError::Kind::invalidRelease, fetchFailure());
    // Same announced length as before, so serviceStatus shows that the status is judged ahead of
    // the size.
    huge.status = 503;
    server.route("gitee.test", kPagePath, huge);
    EXPECT_EQ(UpdateError::Kind::serviceStatus, fetchFailure());

    const auto log = server.requests();
    ASSERT_FALSE(log.empty());
    bool accept = false, noCache = false;
    for (const auto& [n, v] : log[0].headers) {
        accept |= n == "Accept" && v == "text/html";
        noCache |= n == "Cache-Control" && v == "no-cache";
    }
    EXPECT_TRUE(accept && noCache);
}

TEST_F(GiteeFetch, AnswerMustComeFromTheGiteeHost) {
    server.route("gitee.test", kPagePath, ScriptedResponse::redirect(302, "https://other.test/releases"));
    // The foreign host serves a perfectly good page, which leaves the host as the reason for the
    // refusal.
    server.route("other.test", "/releases", ScriptedResponse::ok(page(link("v1.3.21"))));
    EXPECT_EQ(UpdateError::Kind::invalidRelease, fetchFailure());

    // Right host name, wrong scheme: the plain address must be refused without a connection being
    // opened to it.
    server.route("gitee.test", kPagePath, ScriptedResponse::redirect(302, "http://gitee.test/releases"));
    EXPECT_EQ(UpdateError::Kind::invalidRelease, fetchFailure());
    EXPECT_EQ(0, server.plainConnections());

    // A redirect within the Gitee host is fine.
    server.route("gitee.test", kPagePath,
                 ScriptedResponse::redirect(302, "/kelmori/torvik-image-compressor/releases?page=1"));
    server.route("gitee.test", "/kelmori/torvik-image-compressor/releases?page=1",
                 ScriptedResponse::ok(page(link("v1.4.0"))));
    // 1.4.0 appears only on the redirected page, so this proves that page was the one read.
    EXPECT_EQ("1.4.0", GiteeReleases::fetchLatest(session, kTestHosts)->version.label());

    // A failed certificate check surfaces as TransferError, apart from the UpdateError kinds used
    // for bad answers.
    const HttpClient untrusted(server.untrustedClientSettings());
    EXPECT_THROW(GiteeReleases::fetchLatest(untrusted, kTestHosts), TransferError);
}

}  // namespace
