// A P-256 public key and ECDSA-with-SHA-256 signature checks against it.
//
// Keys arrive in two forms: raw, 64 bytes (X then Y, each 32 bytes big-endian, no
// leading format byte), and DER SubjectPublicKeyInfo. A key is only ever made from
// a point of the curve; anything else gives no key. Signatures are raw too: 64
// bytes, r then s, each 32 bytes big-endian.
#ifndef QUORVANE_P256_PUBLIC_KEY_H
#define QUORVANE_P256_PUBLIC_KEY_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane {

class P256PublicKey {
  public:
    static constexpr std::size_t rawSize = 64;
    static constexpr std::size_t signatureSize = 64;

    // From the raw form; none unless exactly 64 bytes that name a point of P-256.
    static std::optional<P256PublicKey> fromRaw(const std::uint8_t* bytes, std::size_t size);
    static std::optional<P256PublicKey> fromRaw(const std::vector<std::uint8_t>& bytes) {
        return fromRaw(bytes.data(), bytes.size());
    }
    // From DER SubjectPublicKeyInfo; none unless it is a valid P-256 key.
    static std::optional<P256PublicKey> fromDer(const std::vector<std::uint8_t>& der);

    // True when signature (raw r||s, exactly 64 bytes) is a valid ECDSA signature
    // over the SHA-256 digest of message under this key.
    bool isValidSignature(const std::uint8_t* signature, std::size_t signatureLength,
                          const std::uint8_t* message, std::size_t messageLength) const;

    // The raw form: X then Y.
    std::array<std::uint8_t, rawSize> raw() const;

  private:
    explicit P256PublicKey(std::shared_ptr<void> key) : key_(std::move(key)) {}
    std::shared_ptr<void> key_;  // EVP_PKEY
};

}  // namespace quorvane

#endif
