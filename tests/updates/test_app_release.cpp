// The update feed and the signed statement of an application release: what a
// feed may hold, which items verify under "TorvikAppUpdateKey", and which
// release is chosen.
#include <gtest/gtest.h>

#include <QJsonObject>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include <string>
#include <vector>

#include "AppRelease.h"
#include "AppcastFeed.h"
#include "BundleConfig.h"
#include "app_release_fixtures.h"
#include "eagle_fixtures.h"
#include "signing_tool.h"

using namespace quorvane;

namespace {

// The items below share this address while being signed as versions from 1.3.19 to 2.0.0, so a
// release's version is shown to come from the item's own version field and not from the file name
// in the address.
const std::string kURL =
    "https://github.test/Kelmori/torvik-image-compressor/releases/download/v1.3.21/"
    "Torvik-1.3.21-Linux.zip";

// Copies the text byte for byte, with no terminating zero, so that deliberately invalid UTF-8
// reaches the parser unchanged.
std::vector<std::uint8_t> bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The text must parse: the optional is dereferenced unchecked, so this is for literals known to be
// good.
ReleaseVersion version(const char* text) {
    return *ReleaseVersion::parse(text);
}

}  // namespace

TEST(AppcastFeed, ReadsItemsAndLeavesOutIncompleteOnes) {
    qvtest::SigningKey key;
    // The notes mix angle brackets, an ampersand and Chinese text, so comparing them after parsing
    // covers both the undoing of XML escapes and the decoding of UTF-8.
    AppcastItem first = qvtest::signedItem(key, "1.3.21", kURL, "archive-a", "新增 <功能> & 修复");
    // Empty notes do not make an item incomplete; this one must still be read.
    AppcastItem second = qvtest::signedItem(key, "1.3.22", kURL, "archive-b", "");
    std::string feed = qvtest::appcast({first, second});
    // A third item without a version and a fourth with a bad length are left out.
    const std::string broken = "    <item><description>x</description><enclosure url=\"" + kURL +
                               "\" length=\"9\" torvik:sha256=\"aa\" torvik:signature=\"bb\"/></item>\n"
                               "    <item><torvik:version>1.3.23</torvik:version><enclosure url=\"" +
                               kURL +
                               "\" length=\"-9\" torvik:sha256=\"aa\" torvik:signature=\"bb\"/></item>\n";
    // The broken items go directly before the closing channel tag, behind the two good ones. The
    // search text includes the two spaces of indentation; if the fixture wrote that tag otherwise,
    // find would give npos and insert would throw std::out_of_range.
    feed.insert(feed.find("  </channel>"), broken);
    const auto items = AppcastFeed::parse(bytes(feed));
    // This has to be an ASSERT, since the next lines index both items.
    ASSERT_EQ(2u, items.size());
    // Whole items are compared, and by position: the parser keeps the order of the feed.
    EXPECT_EQ(first, items[0]);
    EXPECT_EQ(second, items[1]);
    EXPECT_EQ("新增 <功能> & 修复", items[0].notes);
}

TEST(AppcastFeed, RefusesWhatAFeedMayNotHold) {
    const std::string item = "<item><torvik:version>1.3.21</torvik:version></item>";
    // Left open on purpose, so each case can add its own content and its own way of ending. The
    // namespace declaration is what makes the torvik prefix valid XML.
    const std::string rss = "<rss version=\"2.0\" xmlns:torvik=\"urn:torvik:appcast:1\"><channel>";
    struct Case {
        const char* what;
        std::string document;
    };
    // Each document has one defect. The first declares an entity but never uses it, so the
    // document type alone is reason enough to refuse. The one that is too long has a description
    // of exactly maximumBytes characters, and the markup around it takes the whole over the limit.
    const std::vector<Case> cases{
        {"a document type",
         "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaa\">]>" + rss + item + "</channel></rss>"},
        {"an external entity",
         "<?xml version=\"1.0\"?><!DOCTYPE rss SYSTEM \"file:///etc/passwd\">" + rss + "</channel></rss>"},
        {"an undeclared entity", rss + "<item><description>&xxe;</description></item></channel></rss>"},
        {"not well-formed", rss + item + "</channel>"},
        {"another root", "<feed><channel/></feed>"},
        {"no channel", "<rss version=\"2.0\"/>"},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + rss + "</channel></rss>"},
        {"not UTF-8", rss + "<item><description>\xff\xfe</description></item></channel></rss>"},
        {"too long", rss + "<item><description>" + std::string(AppcastFeed::maximumBytes, 'x') +
                         "</description></item></channel></rss>"},
        {"text after the root", rss + "</channel></rss><extra/>"},
    };
    // A refused document must throw; an empty list would not do, because a feed whose items are
    // merely incomplete also gives a short list without an error.
    for (const Case& c : cases) EXPECT_THROW(AppcastFeed::parse(bytes(c.document)), AppcastError) << c.what;
    // The five predefined entities and character references are plain text.
    const auto items = AppcastFeed::parse(
        bytes(rss +
              "<item><torvik:version>1.3.21</torvik:version><description>&lt;&amp;&#x4E2D;</description>"
              "<enclosure url=\"" +
              kURL +
              "\" length=\"5\" torvik:sha256=\"a\" torvik:signature=\"b\"/></item>"
              "</channel></rss>"));
    // The digest "a" and the signature "b" are far too short, yet the item is read. The parser
    // leaves judging them to AppRelease::verify.
    ASSERT_EQ(1u, items.size());
    // The three references become one character each: &lt; gives <, &amp; gives & and &#x4E2D;
    // gives 中.
    EXPECT_EQ("<&中", items[0].notes);
}

TEST(AppRelease, AnItemVerifiesOnlyAsSigned) {
    qvtest::SigningKey key, other;
    const AppcastItem good = qvtest::signedItem(key, "1.3.21", kURL, "archive bytes");
    // The key makes a round trip through its raw form, so the item is checked with the public half
    // only.
    const auto release = AppRelease::verify(good, *P256PublicKey::fromRaw(key.publicRaw()));
    ASSERT_TRUE(release);
    EXPECT_EQ("1.3.21", release->version.label());
    EXPECT_EQ(kURL, release->url);
    // "archive bytes" is 13 characters long, and the signed length is that of the archive.
    EXPECT_EQ(13, release->length);
    // The item carries the digest as hex text while the release holds it as bytes, hence the
    // conversion back for the comparison.
    EXPECT_EQ(qvtest::sha256Hex("archive bytes"), Sha256::hex(release->sha256));

    struct Case {
        const char* what;
        std::function<void(AppcastItem&)> change;
        // False leaves the old signature on a changed item, so the signature check has to catch
        // it. True gives the item a fitting signature, so only a rule about the value itself can
        // refuse it.
        bool resigned;  // the changed item is signed again
    };
    // The digest and signature changes swap one hex digit for another valid one, so the text keeps
    // its form and only its meaning is wrong. The first case signs with the other key inside its
    // change, which is why it is not marked as signed again.
    const std::vector<Case> cases{
        {"another key", [&](AppcastItem& i) { qvtest::resign(other, i); }, false},
        {"another version than signed", [](AppcastItem& i) { i.version = "1.3.22"; }, false},
        {"another address than signed", [](AppcastItem& i) { i.url += "x"; }, false},
        {"another length than signed", [](AppcastItem& i) { i.length += 1; }, false},
        {"another digest than signed", [](AppcastItem& i) { i.sha256[0] = i.sha256[0] == 'a' ? 'b' : 'a'; },
         false},
        {"a flipped signature digit",
         [](AppcastItem& i) { i.signature[5] = i.signature[5] == '0' ? '1' : '0'; }, false},
        {"a version that does not parse", [](AppcastItem& i) { i.version = "1.3.21-beta"; }, true},
        {"plain http", [](AppcastItem& i) { i.url = "http://github.test/a.zip"; }, true},
        {"a length above the limit", [](AppcastItem& i) { i.length = AppRelease::maximumArchiveBytes + 1; },
         true},
        {"an upper-case digest",
         [](AppcastItem& i) {
             for (char& c : i.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         },
         true},
        {"a short signature", [](AppcastItem& i) { i.signature.pop_back(); }, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of the good item, so that changes do not add up.
        AppcastItem item = good;
        c.change(item);
        // Signing has to follow the change, or the signature would cover the old values and hide
        // the rule under test.
        if (c.resigned) qvtest::resign(key, item);
        EXPECT_FALSE(AppRelease::verify(item, *P256PublicKey::fromRaw(key.publicRaw()))) << c.what;
    }
    // Signature digits of either case are one signature.
    AppcastItem upper = good;
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    // Unlike the signature, an upper-case digest is refused even when signed, as the case above
    // shows.
    for (char& c : upper.signature) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(AppRelease::verify(upper, *P256PublicKey::fromRaw(key.publicRaw())));
}

TEST(AppRelease, TheNewestVerifiedItemNewerThanTheRunningOneIsChosen) {
    qvtest::SigningKey key, other;
    const P256PublicKey publicKey = *P256PublicKey::fromRaw(key.publicRaw());
    const AppcastItem older = qvtest::signedItem(key, "1.3.19", kURL, "a");
    const AppcastItem same = qvtest::signedItem(key, "1.3.20", kURL, "b");
    const AppcastItem newer = qvtest::signedItem(key, "1.3.21", kURL, "c");
    const AppcastItem newest = qvtest::signedItem(key, "1.4.0", kURL, "d");
    // The highest version of all, but signed with the other key: a choice made before verification
    // would pick it.
    const AppcastItem forged = qvtest::signedItem(other, "2.0.0", kURL, "e");

    // The newest good item stands neither first nor last, so taking the first or last match would
    // fail here. Of the verified versions 1.3.21 and 1.4.0 above the running 1.3.20, the higher
    // one wins.
    auto chosen = AppRelease::newest({older, newer, forged, newest, same}, publicKey, version("1.3.20"));
    ASSERT_TRUE(chosen);
    EXPECT_EQ("1.4.0", chosen->version.label());
    // No downgrade and no reinstall: only older and equal versions give nothing.
    EXPECT_FALSE(AppRelease::newest({older, same, forged}, publicKey, version("1.3.20")));
    // An empty feed gives no release and is not an error.
    EXPECT_FALSE(AppRelease::newest({}, publicKey, version("1.3.20")));
}

TEST(AppRelease, TheKeyIsReadFromTheConfiguration) {
    qvtest::SigningKey key;
    QJsonObject values;
    values.insert("TorvikAppUpdateKey", QString::fromStdString(key.publicHex()));
    // The folder does not exist, so the key can come only from the values passed in.
    const auto read = AppRelease::key(BundleConfig(values, "/nonexistent"));
    ASSERT_TRUE(read);
    // Kept in a variable so that begin and end below belong to the same object.
    const auto raw = read->raw();
    EXPECT_EQ(key.publicRaw(), std::vector<std::uint8_t>(raw.begin(), raw.end()));
    // Dropping one hex digit leaves an odd number of them, which cannot be split into bytes, so
    // the key is refused as a whole.
    values.insert("TorvikAppUpdateKey", QString::fromStdString(key.publicHex().substr(1)));
    EXPECT_FALSE(AppRelease::key(BundleConfig(values, "/nonexistent")));
    EXPECT_FALSE(AppRelease::key(BundleConfig(QJsonObject(), "/nonexistent")));
    // The shipped configuration carries a usable key.
    EXPECT_TRUE(AppRelease::key(
        BundleConfig::load(std::filesystem::path(std::getenv("QV_SOURCE_DIR")) / "share/quorvane")));
}
