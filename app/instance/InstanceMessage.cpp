/*
 * Turns an InstanceMessage into bytes for the socket and back, and cuts a long URL list into
 * messages that fit the caps. The caps are checked in both directions: encode gives nothing rather
 * than an oversized message, and decode accepts only a body whose fields fill it exactly. The
 * four-byte prefix is handled apart from the body: encode puts it in front, while decode expects
 * it already removed. Messages from split pass encode's checks, because split applies the same
 * limits while it fills them.
 */
#include "InstanceMessage.h"

#include <cstring>

namespace quorvane {

namespace {

void appendLength(QByteArray& out, std::uint32_t n) {
    const char bytes[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                           static_cast<char>(n)};
    out.append(bytes, 4);
}

// Reads what the body holds from `at` on, never past its end.
class BodyReader {
  public:
    explicit BodyReader(const QByteArray& body) : body_(body) {}

    // Reads one integer and moves on only when four bytes are left, so a failed read leaves the
    // position alone.
    std::optional<std::uint32_t> length() {
        if (body_.size() - at_ < 4) return std::nullopt;
        const std::uint32_t n = InstanceMessage::announcedLength(body_.constData() + at_);
        at_ += 4;
        return n;
    }
    std::optional<QByteArray> bytes(std::size_t count) {
        // The count is compared with what is left, not added to the position, so a huge announced
        // count cannot overflow. The difference is never negative, because at_ moves only after
        // such a check. A count of 0 gives an empty array, not nullopt, which is how an empty
        // token is read.
        if (static_cast<std::size_t>(body_.size() - at_) < count) return std::nullopt;
        QByteArray out = body_.mid(at_, static_cast<qsizetype>(count));
        at_ += static_cast<qsizetype>(count);
        return out;
    }
    bool atEnd() const { return at_ == body_.size(); }

  private:
    const QByteArray& body_;
    qsizetype at_ = 0;
};

}  // namespace

std::uint32_t InstanceMessage::announcedLength(const char prefix[kPrefixBytes]) {
    // Read as unsigned char, because a plain char of 0x80 or more may be negative and would spread
    // its sign over the higher bits. The bytes 00 00 01 02 give 256 + 2 = 258.
    const auto* p = reinterpret_cast<const unsigned char*>(prefix);
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::optional<QByteArray> InstanceMessage::encode() const {
    if (static_cast<std::size_t>(activationToken.size()) > kMaximumTokenBytes) return std::nullopt;
    if (static_cast<std::size_t>(urls.size()) > kMaximumURLs) return std::nullopt;
    QByteArray body(kMagic, sizeof kMagic);
    appendLength(body, static_cast<std::uint32_t>(activationToken.size()));
    body.append(activationToken);
    appendLength(body, static_cast<std::uint32_t>(urls.size()));
    for (const QByteArray& url : urls) {
        if (url.isEmpty() || static_cast<std::size_t>(url.size()) > kMaximumURLBytes) return std::nullopt;
        appendLength(body, static_cast<std::uint32_t>(url.size()));
        body.append(url);
    }
    // The URL count and sizes can each be within their caps and still add up to more than a body
    // may hold. The four prefix bytes do not count towards this limit.
    if (static_cast<std::size_t>(body.size()) > kMaximumBodyBytes) return std::nullopt;
    QByteArray out;
    out.reserve(body.size() + 4);
    appendLength(out, static_cast<std::uint32_t>(body.size()));
    out.append(body);
    return out;
}

std::optional<InstanceMessage> InstanceMessage::decode(const QByteArray& body) {
    if (static_cast<std::size_t>(body.size()) > kMaximumBodyBytes) return std::nullopt;
    BodyReader in(body);
    auto magic = in.bytes(sizeof kMagic);
    if (!magic || std::memcmp(magic->constData(), kMagic, sizeof kMagic) != 0) return std::nullopt;
    InstanceMessage message;
    auto tokenLength = in.length();
    if (!tokenLength || *tokenLength > kMaximumTokenBytes) return std::nullopt;
    auto token = in.bytes(*tokenLength);
    if (!token) return std::nullopt;
    message.activationToken = *token;
    auto count = in.length();
    // The count is only a promise: if it says 3 and two URLs follow, the third length read fails
    // and the whole message is refused.
    if (!count || *count > kMaximumURLs) return std::nullopt;
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto length = in.length();
        if (!length || *length == 0 || *length > kMaximumURLBytes) return std::nullopt;
        auto url = in.bytes(*length);
        if (!url) return std::nullopt;
        message.urls.append(*url);
    }
    if (!in.atEnd()) return std::nullopt;
    return message;
}

QList<InstanceMessage> InstanceMessage::split(const QList<QByteArray>& urls,
                                              const QByteArray& activationToken) {
    // Room for the magic, the token and the count, then each URL with its length.
    // A token past its cap is not sent: the instance still comes to the front,
    // only without the desktop's permission to take the focus.
    const QByteArray token = static_cast<std::size_t>(activationToken.size()) <= kMaximumTokenBytes
                                 ? activationToken
                                 : QByteArray();
    const std::size_t fixed = sizeof kMagic + 8 + static_cast<std::size_t>(token.size());
    QList<InstanceMessage> messages;
    InstanceMessage current{token, {}};
    std::size_t bytes = fixed;
    for (const QByteArray& url : urls) {
        if (url.isEmpty() || static_cast<std::size_t>(url.size()) > kMaximumURLBytes) continue;
        const std::size_t cost = 4 + static_cast<std::size_t>(url.size());
        // With no token, fixed is 4 + 8 = 12 and a URL of 16384 bytes costs 16388. 511 of them
        // make 8374280 bytes, and one more would pass 8388608, so the 512th opens a new message. A
        // fresh message has room for any accepted URL, even beside the longest token, so no empty
        // message is cut off here.
        if (static_cast<std::size_t>(current.urls.size()) == kMaximumURLs ||
            bytes + cost > kMaximumBodyBytes) {
            messages.append(std::move(current));
            current = InstanceMessage{token, {}};
            bytes = fixed;
        }
        current.urls.append(url);
        bytes += cost;
    }
    // Adds the last, partly filled message. When every URL was skipped or none was given, this is
    // the single message without URLs.
    if (!current.urls.isEmpty() || messages.isEmpty()) messages.append(std::move(current));
    return messages;
}

}  // namespace quorvane
