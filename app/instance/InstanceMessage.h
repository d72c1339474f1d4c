// What a second launch (or the file-manager helper) sends to the running
// instance: the URLs to open and the activation token the desktop gave it.
//
// Wire format; every integer is unsigned, 32 bits, big-endian:
//   the length of what follows (at most kMaximumBodyBytes)
//   the magic "QVI1"
//   the activation token: its length (at most kMaximumTokenBytes), its bytes
//   the URL count (at most kMaximumURLs), then per URL its length (1 to
//   kMaximumURLBytes) and its bytes (the URL in its encoded form, ASCII)
// Nothing may follow the last URL. The instance answers with one byte:
// kAccepted once it has taken the URLs, kRefused for a message it cannot read.
// An empty URL list only asks the instance to come to the front.
#ifndef QUORVANE_INSTANCE_MESSAGE_H
#define QUORVANE_INSTANCE_MESSAGE_H

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quorvane {

struct InstanceMessage {
    // The socket the messages travel over, in the runtime folder.
    static constexpr const char* kSocketName = "instance.socket";
    static constexpr char kMagic[4] = {'Q', 'V', 'I', '1'};
    // Bytes of the length prefix.
    static constexpr std::size_t kPrefixBytes = 4;
    // A path may be 4096 bytes; percent-encoded each byte can take three.
    static constexpr std::size_t kMaximumURLBytes = 16384;
    static constexpr std::size_t kMaximumURLs = 10000;
    static constexpr std::size_t kMaximumTokenBytes = 4096;
    static constexpr std::size_t kMaximumBodyBytes = 8u * 1024 * 1024;

    static constexpr char kAccepted = 'A';
    static constexpr char kRefused = 'R';

    QByteArray activationToken;
    QList<QByteArray> urls;

    // The message with its length prefix; none when a field is past its cap (or a
    // URL is empty).
    std::optional<QByteArray> encode() const;
    // A body (what follows the length prefix); none when it breaks any rule above.
    static std::optional<InstanceMessage> decode(const QByteArray& body);
    // The length a prefix announces.
    static std::uint32_t announcedLength(const char prefix[kPrefixBytes]);

    // The URLs cut into messages within the caps, in order, each carrying the
    // token; one message without URLs when there are none. URLs past
    // kMaximumURLBytes (and empty ones) are left out.
    static QList<InstanceMessage> split(const QList<QByteArray>& urls, const QByteArray& activationToken);
};

}  // namespace quorvane

#endif
