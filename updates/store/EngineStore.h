// The on-disk store of verified engine packages: which revision is installed,
// which engine a batch uses now, and installing and repairing revisions.
//
// Layout under directory() (the data folder joined with "Engine"):
//   engine.lock          empty, 0600; only its exclusive flock matters
//   state.json           {"latest": L, "previous": P}, both UInt32, P < L; replaced
//                        atomically and durably; read with a limit of 1024 bytes
//   <revision>/          0700, the revision in decimal; never deleted
//     package.bin        the complete verified package (at most 24 MiB)
//     TorvikEngine       the executable payload, 0500
//     .repair-<UUID>     only while a repair runs
//   .install-<UUID>/     0700, the staging folder of one installation
//
// Package regions (offsets from the start, integers big-endian):
//   0-59     header: magic, revision, layout, platform twice, body length, digest
//   28-59    SHA-256 of every byte from 124 to the end
//   60-123   raw P-256 signature (r||s) over bytes 0-59
//   124-162  QVStrategy, then an optional 12-digit build stamp, then the executable
// The signature covers the header and the header's digest covers the rest, so
// every byte but the signature itself is authenticated.
//
// An executable is trusted only when all of this holds, checked through one
// descriptor opened without following a link: a regular file owned by this user,
// mode exactly 0500, one link, at most 24 MiB, its SHA-256 equal to the package's
// fingerprint and its bytes a Linux x86-64 ELF executable; and the store folder
// and the revision folder are real folders of this user that neither group nor
// others may write to (so nobody else can rename a file into them). The engine
// handed out carries that descriptor (EngineExecutable, pinned): everything that
// runs it runs the file proved, whatever its path names later. Every refusal is
// EngineError(verification).
//
// The value keeps no state in memory: two copies behave alike, and every call
// reads the disk afresh. install() and the repair of loadOrRepair() run under the
// non-blocking exclusive lock of engine.lock; a second installer, in this process
// or another, fails at once with EngineError(storage). Readers take no lock: the
// state file is replaced in one rename and a revision folder arrives in one move.
// Every descriptor the store opens is close-on-exec.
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
    // Size bounds of a package, tested before any cryptography; also the limit of
    // every package and executable read from the store.
    static constexpr std::size_t minimumPackageBytes = 164;
    static constexpr std::size_t maximumPackageBytes = 25165824;  // 24 MiB
    // Executable kind this edition runs: a Linux x86-64 ELF executable.
    static constexpr QVPlatform enginePlatform = QV_PLATFORM_LINUX_X64;

    static constexpr const char* lockFileName = "engine.lock";
    static constexpr const char* stateFileName = "state.json";
    static constexpr std::size_t maximumStateBytes = 1024;
    static constexpr const char* packageFileName = "package.bin";
    static constexpr const char* executableFileName = "TorvikEngine";
    static constexpr const char* stagingPrefix = ".install-";
    static constexpr const char* repairPrefix = ".repair-";
    // Longest run of an executable's "--self-test" before it is killed and refused.
    static constexpr double defaultSelfTestSeconds = 15.0;

    struct VerifiedPackage {
        CompressionEngine engine;
        std::vector<std::uint8_t> payload;  // the executable
    };

    // Stores the fields; touches no file. Without a key nothing verifies.
    // selfTestSeconds bounds each self-test (tests shorten it).
    EngineStore(std::filesystem::path directory, std::optional<P256PublicKey> key, QVStrategy legacy,
                double selfTestSeconds = defaultSelfTestSeconds);

    const std::filesystem::path& directory() const { return directory_; }
    const std::optional<P256PublicKey>& key() const { return key_; }
    const QVStrategy& legacy() const { return legacy_; }
    double selfTestSeconds() const { return selfTestSeconds_; }

    // The folder of one revision: the revision in decimal under directory().
    std::filesystem::path revisionFolder(std::uint32_t revision) const;

    // Proves a package: size bounds, signature, digest, then the engine parser.
    // The engine records `executable` as its executable. Throws
    // EngineError(verification) on any refusal, naming no reason. Reads no file.
    VerifiedPackage verify(const std::vector<std::uint8_t>& package,
                           const std::filesystem::path& executable) const;

    // verify() with the revision's folder as executable, and the package's revision
    // must be `revision`. Throws EngineError(verification).
    void verifyDownload(const std::vector<std::uint8_t>& package, std::uint32_t revision) const;

    // "latest" of the state file; 0 without a state file or when it cannot be read.
    std::uint32_t installedRevision() const;

    // The engine a batch uses now; never fails:
    //   state file unreadable or invalid  -> the built-in engine
    //   no state file                     -> the legacy engine (legacy() parameters)
    //   else the first of latest, previous that loads and whose executable is not
    //   marked failed (EngineJob), else the built-in engine.
    CompressionEngine current() const;

    // The legacy engine: version 0, legacy() parameters, no executable.
    CompressionEngine legacyEngine() const;

    // The installed engine of one revision, re-verified from disk: its package
    // (a read failure is thrown as FileError), the package's revision and
    // fingerprint, and the executable as above (EngineError(verification)).
    CompressionEngine load(std::uint32_t revision) const;

    // Installs a package under the lock and returns its engine:
    //   revision equal to latest       -> load(revision), nothing written
    //   revision below latest, or 0 into an empty store -> EngineError(stale)
    //   else verify, write and prove the executable, run its self-test
    //   (EngineError(selfTest)), move the staging folder into place (or reuse an
    //   identical revision folder; a different one is EngineError(verification)),
    //   load it and record {latest: revision, previous: current().version}.
    // File-system failures are thrown as FileError. The staging folder is removed
    // on every way out; state.json changes only at the very end.
    CompressionEngine install(const std::vector<std::uint8_t>& package, std::uint32_t revision) const;

    // When the latest revision does not load, re-extracts its executable from its
    // stored package under the lock (self-test included), clears its failure mark
    // and returns the repaired engine. None when there is nothing to repair (no
    // or an unreadable state, or latest loads). Failures of the repair and of the
    // lock are thrown; a failed repair leaves the old executable as it was.
    std::optional<CompressionEngine> loadOrRepair() const;

  private:
    struct State {
        std::uint32_t latest = 0;
        std::uint32_t previous = 0;
    };

    std::optional<State> readState() const;
    void writeState(const State& state) const;
    void writeExecutable(const std::vector<std::uint8_t>& payload, const CompressionEngine& engine,
                         const std::filesystem::path& target) const;
    std::optional<CompressionEngine> repair(std::uint32_t revision) const;
    bool accepted(const CompressionEngine& engine) const;

    std::filesystem::path directory_;
    std::optional<P256PublicKey> key_;
    QVStrategy legacy_;
    double selfTestSeconds_;
};

}  // namespace quorvane

#endif
