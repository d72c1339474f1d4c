#include "VerifiedCompressionStrategy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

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

// At most `limit` bytes of a file; none when it cannot be opened, is empty or is
// longer. Reads limit + 1 bytes at most, whatever the file's size.
std::optional<std::vector<std::uint8_t>> readCapped(const std::filesystem::path& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::vector<std::uint8_t> bytes(limit + 1);
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (have == 0 || have > limit) return std::nullopt;
    bytes.resize(have);
    return bytes;
}

}  // namespace

std::optional<VerifiedCompressionStrategy> VerifiedCompressionStrategy::load(
    const std::filesystem::path& root, const BundleConfig& bundle) {
    const auto key = verificationKey(bundle, "TorvikStrategyKey");
    if (!key) return std::nullopt;
    const auto bytes = readCapped(root / "Strategy" / "active.bin", maximumFileBytes);
    if (!bytes) return std::nullopt;
    try {
        return VerifiedCompressionStrategy(*bytes, *key);
    } catch (const EngineError&) {
        return std::nullopt;
    }
}

VerifiedCompressionStrategy::VerifiedCompressionStrategy(const std::vector<std::uint8_t>& data,
                                                         const P256PublicKey& key) {
    if (data.size() != kLongFile && data.size() != kShortFile) refuse();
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
    if (revision == 0) refuse();
    char text[kLabelBufferSize] = {0};
    if (!qv_strategy_version_label(revision, data.data(), data.size(), text, sizeof text)) refuse();

    version = revision;
    parameters = parsed;
    label.assign(text, strnlen(text, sizeof text));
}

}  // namespace quorvane
