// The test side of signing: a P-256 key pair made at test time (never stored) and
// builders of signed engine packages, strategy files and Eagle update texts.
#ifndef QV_SIGNING_TOOL_H
#define QV_SIGNING_TOOL_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qv_engine.h"

namespace qvtest {

class SigningKey {
  public:
    SigningKey();                                 // a fresh key pair
    std::vector<std::uint8_t> publicRaw() const;  // X||Y, 64 bytes
    std::string publicHex() const;                // 128 lower-case digits
    std::vector<std::uint8_t> publicDer() const;  // SubjectPublicKeyInfo
    // Raw r||s signature of SHA-256 over the bytes.
    std::array<std::uint8_t, 64> sign(const std::uint8_t* data, std::size_t size) const;
    std::array<std::uint8_t, 64> sign(const std::vector<std::uint8_t>& data) const {
        return sign(data.data(), data.size());
    }

  private:
    std::shared_ptr<void> key_;  // EVP_PKEY
};

// A minimal Linux x86-64 position-independent ELF executable image of `size` bytes.
std::vector<std::uint8_t> linuxExecutable(std::size_t size = 600);

QVStrategy defaultStrategy();

struct PackageSpec {
    std::uint32_t revision = 7;
    std::uint32_t layout = 1;            // 1: no stamp, 2: a 12-digit stamp before the payload
    std::uint32_t platform = 3;          // written twice
    std::string stamp = "202612021958";  // layout 2 only
    QVStrategy strategy = defaultStrategy();
    std::vector<std::uint8_t> payload = linuxExecutable();
};

// A package with its body length, digest and signature filled in.
std::vector<std::uint8_t> makePackage(const SigningKey& key, const PackageSpec& desc);
// Recomputes digest (bytes 28-59) and signature (60-123) of package bytes.
void resignPackage(const SigningKey& key, std::vector<std::uint8_t>& package);

struct StrategySpec {
    std::uint32_t revision = 3;
    bool withStamp = false;  // true: "TORVIK02", 171 bytes; false: "TORVIK01", 159
    std::string stamp = "202612101230";
    QVStrategy strategy = defaultStrategy();
};

std::vector<std::uint8_t> makeStrategyFile(const SigningKey& key, const StrategySpec& desc);
// Recomputes digest (24-55) and the trailing signature of strategy-file bytes.
void resignStrategyFile(const SigningKey& key, std::vector<std::uint8_t>& file);

// The signature line (128 hex digits), a line feed and the body.
std::string signedUpdateText(const SigningKey& key, const std::string& body);

}  // namespace qvtest

#endif
