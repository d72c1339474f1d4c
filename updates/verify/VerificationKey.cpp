/*
 * Turns a configured hexadecimal text into a public key, leaving the curve check to
 * P256PublicKey::fromRaw.
 */
#include "VerificationKey.h"

#include <vector>

namespace quorvane {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<P256PublicKey> verificationKey(const BundleConfig& bundle, const QString& infoKey) {
    const auto text = bundle.string(infoKey);
    if (!text) return std::nullopt;
    const QByteArray utf8 = text->toUtf8();
    if (utf8.size() != 2 * static_cast<qsizetype>(P256PublicKey::rawSize)) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (qsizetype i = 0; i + 1 < utf8.size(); i += 2) {
        const int hi = hexDigit(utf8[i]);
        const int lo = hexDigit(utf8[i + 1]);
        // A bad pair ends the loop with too few bytes, which fromRaw refuses: a bad sixth pair
        // leaves 5 of 64.
        if (hi < 0 || lo < 0) break;
        // The pair 4f gives 4 * 16 + 15 = 79.
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return P256PublicKey::fromRaw(bytes);
}

}  // namespace quorvane
