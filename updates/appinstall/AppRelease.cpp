/*
 * Turns untrusted feed items into releases whose signature has been checked. verify() tests the
 * plain fields first, rebuilds the signed text from the item's own strings and then asks the key;
 * newest() runs each item through it and keeps the highest version above the running one. An item
 * that fails is simply passed over, without an exception or a reason.
 */
#include "AppRelease.h"

#include <array>

#include "HttpClient.h"
#include "VerificationKey.h"

namespace quorvane {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exactly 2 × size hexadecimal digits into bytes; lower case only when asked.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> hexBytes(const std::string& text, bool lowerCaseOnly) {
    // The exact length is checked first, which keeps both indexes in the loop within the text.
    if (text.size() != 2 * N) return std::nullopt;
    std::array<std::uint8_t, N> bytes{};
    for (std::size_t i = 0; i < N; ++i) {
        const char a = text[2 * i], b = text[2 * i + 1];
        if (lowerCaseOnly && ((a >= 'A' && a <= 'F') || (b >= 'A' && b <= 'F'))) return std::nullopt;
        const int hi = hexValue(a), lo = hexValue(b);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "a3" gives 10 * 16 + 3 = 163; the highest pair, "ff", gives 255 and still fits the byte.
        bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return bytes;
}

}  // namespace

std::string AppRelease::statement(const std::string& version, const std::string& url, std::int64_t length,
                                  const std::string& sha256Hex) {
    // The signature covers these bytes exactly, so any change of order or separator, or a newline
    // added at the end, makes existing signatures fail.
    return std::string(statementPrefix) + "\n" + version + "\n" + url + "\n" + std::to_string(length) + "\n" +
           sha256Hex;
}

std::optional<AppRelease> AppRelease::verify(const AppcastItem& item, const P256PublicKey& key) {
    const auto version = ReleaseVersion::parse(item.version);
    if (!version) return std::nullopt;
    if (item.url.size() > maximumURLBytes || !HttpClient::isHttpsAddress(item.url)) return std::nullopt;
    if (item.length < 1 || item.length > maximumArchiveBytes) return std::nullopt;
    const auto digest = hexBytes<32>(item.sha256, true);
    const auto signature = hexBytes<P256PublicKey::signatureSize>(item.signature, false);
    if (!digest || !signature) return std::nullopt;
    // Uses the strings as the feed wrote them, not the parsed version or digest, because a
    // spelling made anew could differ from the signed one.
    const std::string signedText = statement(item.version, item.url, item.length, item.sha256);
    if (!key.isValidSignature(signature->data(), signature->size(),
                              reinterpret_cast<const std::uint8_t*>(signedText.data()), signedText.size()))
        return std::nullopt;
    return AppRelease{*version, item.version, item.url, item.length, *digest, item.notes};
}

std::optional<AppRelease> AppRelease::newest(const std::vector<AppcastItem>& items, const P256PublicKey& key,
                                             const ReleaseVersion& running) {
    std::optional<AppRelease> best;
    for (const AppcastItem& item : items) {
        auto release = verify(item, key);
        if (!release || !(release->version > running)) continue;
        // The strict comparison keeps the earlier of two items with equal versions.
        if (!best || release->version > best->version) best = std::move(release);
    }
    return best;
}

std::optional<P256PublicKey> AppRelease::key(const BundleConfig& bundle) {
    return verificationKey(bundle, QString::fromLatin1(keyName));
}

}  // namespace quorvane
