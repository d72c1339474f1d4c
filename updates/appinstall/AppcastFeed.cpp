/*
 * Reads the bytes of a release feed into plain items, in two layers. Size and encoding are checked
 * on the raw bytes, then FeedReader walks the XML once from start to end. Its advance() is the one
 * place that takes a token, so a forbidden construct is noticed even inside elements that are
 * skipped. Damage to the document throws AppcastError and ends the reading, while an unusable item
 * is merely left out. Each reading method leaves the reader on the end tag of its element, which
 * the loops of its caller depend on.
 */
#include "AppcastFeed.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <optional>

namespace quorvane {

namespace {

// A decimal number of digits only, without sign or blanks; none beyond 18 digits.
std::optional<std::int64_t> digits(const QString& text) {
    // Eighteen digits reach at most 999999999999999999, which is below the limit of a 64-bit
    // integer, so the loop needs no overflow check.
    if (text.isEmpty() || text.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        // "120" grows as 1, 12, 120. Leading zeros are accepted, so "007" gives 7.
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

bool isUtf8(const std::vector<std::uint8_t>& bytes) {
    // Stateless makes a character cut off at the very end an error, instead of something kept for
    // a following call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder's call only returns a lazy object; turning it into a QString does the decoding.
    // Without this variable, hasError() would have nothing to report.
    [[maybe_unused]] const QString decoded =
        decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !decoder.hasError();
}

// Reads the whole document with every token checked; the reader stops at the
// first refused one.
class FeedReader {
  public:
    explicit FeedReader(const std::vector<std::uint8_t>& bytes)
        : reader_(
              QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))) {
        // Nothing in a feed needs an entity of its own; the limit holds even if a
        // declaration slipped through.
        reader_.setEntityExpansionLimit(0);
    }

    // Good for one call per object: it uses up the reader and moves the collected items out.
    std::vector<AppcastItem> read() {
        if (!nextElement()) fail("the feed has no root element");
        if (reader_.name() != QLatin1String("rss") || !reader_.namespaceUri().isEmpty())
            fail("the feed is no RSS document");
        bool sawChannel = false;
        while (nextElementWithin()) {
            if (reader_.name() == QLatin1String("channel") && reader_.namespaceUri().isEmpty()) {
                sawChannel = true;
                // Several channels are accepted, and their items end up in one list in document
                // order.
                readChannel();
            } else {
                skip();
            }
        }
        // Whatever follows the root element must be well-formed too.
        while (!reader_.atEnd()) advance();
        if (!sawChannel) fail("the feed has no channel");
        return std::move(items_);
    }

  private:
    [[noreturn]] void fail(const std::string& why) { throw AppcastError(why); }

    // One token; refuses what a feed may not hold.
    QXmlStreamReader::TokenType advance() {
        const QXmlStreamReader::TokenType token = reader_.readNext();
        switch (token) {
            case QXmlStreamReader::Invalid:
                fail("the feed is not well-formed: " + reader_.errorString().toStdString());
            case QXmlStreamReader::DTD:
                fail("the feed declares a document type");
            case QXmlStreamReader::EntityReference:
                fail("the feed refers to an entity");
            case QXmlStreamReader::StartDocument: {
                // The encoding is empty when the document does not declare one, and XML then means
                // UTF-8. A different declared name is refused although the bytes passed isUtf8(),
                // since the declaration and the bytes must agree.
                const QString encoding = reader_.documentEncoding().toString();
                if (!encoding.isEmpty() && encoding.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0)
                    fail("the feed is not UTF-8");
                break;
            }
            default:
                break;
        }
        return token;
    }

    // The next start element anywhere; false at the end of the document.
    bool nextElement() {
        while (!reader_.atEnd()) {
            if (advance() == QXmlStreamReader::StartElement) return true;
        }
        return false;
    }

    // The next child element of the current element; false at its end tag.
    bool nextElementWithin() {
        // Counts no depth, so the previous child must have been consumed up to its end tag by
        // skip(), text() or a read method. Otherwise that child's end tag would be taken for the
        // parent's and the loop would stop early.
        for (;;) {
            if (reader_.atEnd()) fail("the feed ends inside an element");
            const QXmlStreamReader::TokenType token = advance();
            if (token == QXmlStreamReader::StartElement) return true;
            if (token == QXmlStreamReader::EndElement) return false;
        }
    }

    // Skips the current element with everything in it, every token checked.
    void skip() {
        while (nextElementWithin()) skip();
    }

    // The text of the current element; none when it holds an element or its text
    // is too long.
    std::optional<std::string> text() {
        // Text can arrive in several pieces, for instance around a comment, so it is collected
        // until the end tag: "a<!--x-->b" gives "ab".
        QString collected;
        bool usable = true;
        for (;;) {
            if (reader_.atEnd()) fail("the feed ends inside an element");
            const QXmlStreamReader::TokenType token = advance();
            if (token == QXmlStreamReader::Characters) {
                collected += reader_.text();
            } else if (token == QXmlStreamReader::StartElement) {
                // The verdict is already clear, but reading goes on to the end tag so that the
                // caller finds its place.
                usable = false;
                skip();
            } else if (token == QXmlStreamReader::EndElement) {
                break;
            }
        }
        std::string utf8 = collected.toStdString();
        // The limit counts UTF-8 bytes, not characters: 6000 Chinese characters of three bytes
        // each make 18000 and are too long.
        if (!usable || utf8.size() > AppcastFeed::maximumFieldBytes) return std::nullopt;
        return utf8;
    }

    void readChannel() {
        while (nextElementWithin()) {
            if (reader_.name() == QLatin1String("item") && reader_.namespaceUri().isEmpty()) {
                // An empty result drops just this item; the reader already stands behind it, so
                // the next one is read normally.
                if (auto item = readItem()) items_.push_back(std::move(*item));
            } else {
                skip();
            }
        }
    }

    std::optional<AppcastItem> readItem() {
        const QString own = QString::fromLatin1(AppcastFeed::namespaceURI);
        AppcastItem item;
        bool usable = true;
        int versions = 0, notes = 0, enclosures = 0;
        while (nextElementWithin()) {
            // Both views point into the reader and are good only until the next token, so they are
            // compared before text(), skip() or readEnclosure() moves on.
            const QStringView name = reader_.name();
            // Elements are matched by namespace address, so the prefix a feed chooses for it does
            // not matter.
            const QStringView uri = reader_.namespaceUri();
            if (name == QLatin1String("version") && uri == own) {
                ++versions;
                const auto value = text();
                if (value) item.version = *value;
                usable = usable && value.has_value();
            } else if (name == QLatin1String("description") && uri.isEmpty()) {
                ++notes;
                const auto value = text();
                if (value) item.notes = *value;
                usable = usable && value.has_value();
            } else if (name == QLatin1String("enclosure") && uri.isEmpty()) {
                ++enclosures;
                // The call stands left of && on purpose: with usable first, an earlier bad field
                // would leave the enclosure unread and the loop out of step.
                usable = readEnclosure(item) && usable;
            } else {
                skip();
            }
        }
        // Counting catches repeated fields, where the later value would otherwise silently replace
        // the earlier one. Notes may be absent, but the version and the enclosure must each appear
        // exactly once.
        if (!usable || versions != 1 || notes > 1 || enclosures != 1) return std::nullopt;
        return item;
    }

    bool readEnclosure(AppcastItem& item) {
        const QString own = QString::fromLatin1(AppcastFeed::namespaceURI);
        // Copied before skip(), because the reader's attributes belong to the current start tag
        // and are gone once it advances.
        const QXmlStreamAttributes attributes = reader_.attributes();
        skip();
        auto attribute = [&](const QString& uri, const char* name) -> std::optional<std::string> {
            if (!attributes.hasAttribute(uri, QLatin1String(name))) return std::nullopt;
            std::string value = attributes.value(uri, QLatin1String(name)).toString().toStdString();
            // An empty value counts as missing, and either one makes the whole item unusable.
            if (value.empty() || value.size() > AppcastFeed::maximumFieldBytes) return std::nullopt;
            return value;
        };
        const auto url = attribute(QString(), "url");
        const auto length = attribute(QString(), "length");
        const auto sha256 = attribute(own, "sha256");
        const auto signature = attribute(own, "signature");
        if (!url || !length || !sha256 || !signature) return false;
        const auto bytes = digits(QString::fromStdString(*length));
        // All checks come before the assignments, so a refused enclosure leaves the item's fields
        // untouched.
        if (!bytes || *bytes < 1) return false;
        item.url = *url;
        item.length = *bytes;
        item.sha256 = *sha256;
        item.signature = *signature;
        return true;
    }

    QXmlStreamReader reader_;
    std::vector<AppcastItem> items_;
};

}  // namespace

std::vector<AppcastItem> AppcastFeed::parse(const std::vector<std::uint8_t>& bytes) {
    // Checked before any decoding. As skip() calls itself once per nested level, this limit also
    // bounds its depth.
    if (bytes.size() > maximumBytes) throw AppcastError("the feed is longer than 64 KiB");
    if (!isUtf8(bytes)) throw AppcastError("the feed is not UTF-8");
    return FeedReader(bytes).read();
}

}  // namespace quorvane
