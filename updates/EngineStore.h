// The on-disk store of verified engine packages. This header holds the value and
// its verification of package bytes; every package the store installs, loads or
// repairs, and every fresh download, passes verify() first.
//
// Package regions (offsets from the start, integers big-endian):
//   0-59     header: magic, revision, layout, platform twice, body length, digest
//   28-59    SHA-256 of every byte from 124 to the end
//   60-123   raw P-256 signature (r||s) over bytes 0-59
//   124-162  QVStrategy, then an optional 12-digit build stamp, then the executable
// The signature covers the header and the header's digest covers the rest, so
// every byte but the signature itself is authenticated.
#ifndef QUORVANE_ENGINE_STORE_H
#define QUORVANE_ENGINE_STORE_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "CompressionEngine.h"
#include "P256PublicKey.h"
#include "qv_engine.h"

namespace quorvane {

class EngineStore {
  public:
    // Size bounds of a package, tested before any cryptography.
    static constexpr std::size_t minimumPackageBytes = 164;
    static constexpr std::size_t maximumPackageBytes = 25165824;  // 24 MiB
    // Executable kind this edition runs: a Linux x86-64 ELF executable.
    static constexpr QVPlatform enginePlatform = QV_PLATFORM_LINUX_X64;

    struct VerifiedPackage {
        CompressionEngine engine;
        std::vector<std::uint8_t> payload;  // the executable
    };

    // Stores the three fields; touches no file. Without a key nothing verifies.
    EngineStore(std::filesystem::path directory, std::optional<P256PublicKey> key, QVStrategy legacy);

    const std::filesystem::path& directory() const { return directory_; }
    const std::optional<P256PublicKey>& key() const { return key_; }
    const QVStrategy& legacy() const { return legacy_; }

    // The folder of one revision: the revision in decimal under directory().
    std::filesystem::path revisionFolder(std::uint32_t revision) const;

    // Proves a package: size bounds, signature, digest, then the engine parser.
    // The engine records `executable` as its executable. Throws
    // EngineError(verification) on any refusal, naming no reason.
    VerifiedPackage verify(const std::vector<std::uint8_t>& package,
                           const std::filesystem::path& executable) const;

    // verify() with the revision's folder as executable, and the package's revision
    // must be `revision`. Throws EngineError(verification).
    void verifyDownload(const std::vector<std::uint8_t>& package, std::uint32_t revision) const;

  private:
    std::filesystem::path directory_;
    std::optional<P256PublicKey> key_;
    QVStrategy legacy_;
};

}  // namespace quorvane

#endif
