/*
 * Loads a strategy file from disk and proves it before its contents are used. The load function
 * finds the key, reads the file under a size cap and hands the bytes to the constructor, which
 * checks length, signature and digest in that order and only then parses. The constructor throws
 * on refusal, while load answers exceptions derived from std::exception with an empty result.
 */
#include "VerifiedCompressionStrategy.h"

#include <algorithm>
#include <cstring>

#include "CappedFile.h"
#include "EngineError.h"
#include "Sha256.h"
#include "VerificationKey.h"

namespace quorvane {

namespace {

constexpr std::size_t kShortFile = 159;
constexpr std::size_t kLongFile = 171;
constexpr std::size_t kDigestOffset = 24;    // digest in bytes 24-55
constexpr std::size_t kStrategyOffset = 56;  // QVStrategy in bytes 56-94
constexpr std::size_t kStrategySize = 39;
constexpr std::size_t kLabelBufferSize = 48;

[[noreturn]] void refuse() {
    throw EngineError(EngineError::Kind::verification);
}

}  // namespace

std::optional<VerifiedCompressionStrategy> VerifiedCompressionStrategy::load(
    const std::filesystem::path& root, const BundleConfig& bundle) {
    const auto key = verificationKey(bundle, "TorvikStrategyKey");
    if (!key) return std::nullopt;
    if (!root.is_absolute()) return std::nullopt;
    try {
        // The store's capped reader: a regular file only, opened without following
        // a link and without blocking, so a FIFO planted here cannot hang a launch.
        const std::vector<std::uint8_t> bytes =
            readFileCapped((root / fileFolder / fileName).string(), maximumFileBytes);
        return VerifiedCompressionStrategy(bytes, *key);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

VerifiedCompressionStrategy::VerifiedCompressionStrategy(const std::vector<std::uint8_t>& data,
                                                         const P256PublicKey& key) {
    // The exact length comes first because every offset below relies on it.
    if (data.size() != kLongFile && data.size() != kShortFile) refuse();
    // The short file has 159 - 64 = 95 signed bytes, ending with the strategy (56 + 39 = 95); the
    // long one has 171 - 64 = 107, so its last 12 signed bytes lie outside the digest.
    const std::size_t signed_length = data.size() - P256PublicKey::signatureSize;
    if (!key.isValidSignature(data.data() + signed_length, P256PublicKey::signatureSize, data.data(),
                              signed_length)) {
        refuse();
    }
    const Sha256::Digest digest = Sha256::digest(data.data() + kStrategyOffset, kStrategySize);
    if (!std::equal(digest.begin(), digest.end(), data.begin() + kDigestOffset)) refuse();

    QVStrategy parsed;
    std::memset(&parsed, 0, sizeof parsed);
    const std::uint32_t revision = qv_parse_strategy_file(data.data(), data.size(), &parsed);
    // Revision 0 is refused, so a constructed strategy starts with a nonzero version.
    if (revision == 0) refuse();
    char text[kLabelBufferSize] = {0};
    if (!qv_strategy_version_label(revision, data.data(), data.size(), text, sizeof text)) refuse();

    version = revision;
    parameters = parsed;
    label.assign(text, strnlen(text, sizeof text));
}

}  // namespace quorvane
