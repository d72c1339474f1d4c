/*
 * Checks the bytes of an engine package and splits them into an engine description and its
 * executable payload. The checks run from the outside in: size, signature over the header, digest
 * over the rest, then the parser, and each failure ends in the same exception. A download goes
 * through the same path and must also carry the expected revision. Nothing here reads or writes a
 * file; paths are only built and recorded.
 */
#include "EngineStore.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "EngineError.h"
#include "Sha256.h"

namespace quorvane {

namespace {

constexpr std::size_t kSignedHeaderEnd = 60;  // signature covers bytes 0-59
constexpr std::size_t kDigestOffset = 28;     // digest in bytes 28-59
constexpr std::size_t kSignatureOffset = 60;  // signature in bytes 60-123
constexpr std::size_t kBodyOffset = 124;      // digest covers 124 to the end
constexpr std::size_t kLabelBufferSize = 48;

[[noreturn]] void refuse() {
    throw EngineError(EngineError::Kind::verification);
}

}  // namespace

EngineStore::EngineStore(std::filesystem::path directory, std::optional<P256PublicKey> key, QVStrategy legacy)
    : directory_(std::move(directory)), key_(std::move(key)), legacy_(legacy) {}

std::filesystem::path EngineStore::revisionFolder(std::uint32_t revision) const {
    return directory_ / std::to_string(revision);
}

EngineStore::VerifiedPackage EngineStore::verify(const std::vector<std::uint8_t>& package,
                                                 const std::filesystem::path& executable) const {
    if (!key_) refuse();
    // The minimum size also keeps the fixed offsets used below, up to 124, inside the buffer.
    if (package.size() < minimumPackageBytes || package.size() > maximumPackageBytes) refuse();
    if (!key_->isValidSignature(package.data() + kSignatureOffset, P256PublicKey::signatureSize,
                                package.data(), kSignedHeaderEnd)) {
        refuse();
    }
    const Sha256::Digest body = Sha256::digest(package.data() + kBodyOffset, package.size() - kBodyOffset);
    // The expected digest lies inside the signed header, so it means something only after the
    // signature check.
    if (!std::equal(body.begin(), body.end(), package.begin() + kDigestOffset)) refuse();

    QVStrategy parameters;
    std::memset(&parameters, 0, sizeof parameters);
    std::size_t payloadOffset = 0;
    char label[kLabelBufferSize] = {0};
    const std::uint32_t revision = qv_parse_engine_package(package.data(), package.size(), enginePlatform,
                                                           &parameters, &payloadOffset, label, sizeof label);
    // Revision 0 is the parser's rejection. The offset test keeps the payload range below within
    // the package.
    if (revision == 0 || payloadOffset > package.size()) refuse();

    VerifiedPackage result;
    result.payload.assign(package.begin() + static_cast<std::ptrdiff_t>(payloadOffset), package.end());
    result.engine.version = revision;
    result.engine.parameters = parameters;
    result.engine.executable = executable;
    result.engine.fingerprint = Sha256::digest(result.payload);
    // strnlen stops at the buffer's end even if no terminator is found.
    result.engine.label.assign(label, strnlen(label, sizeof label));
    return result;
}

void EngineStore::verifyDownload(const std::vector<std::uint8_t>& package, std::uint32_t revision) const {
    if (verify(package, revisionFolder(revision)).engine.version != revision) refuse();
}

}  // namespace quorvane
