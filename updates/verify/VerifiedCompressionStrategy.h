// A strategy file ("TORVIK01", 159 bytes, or "TORVIK02", 171 bytes) whose
// signature, digest and contents have been proved.
//
// Regions: bytes 24-55 hold the SHA-256 of bytes 56-94 (the QVStrategy); the last
// 64 bytes are a raw P-256 signature over every byte before them.
#ifndef QUORVANE_VERIFIED_COMPRESSION_STRATEGY_H
#define QUORVANE_VERIFIED_COMPRESSION_STRATEGY_H

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "BundleConfig.h"
#include "P256PublicKey.h"
#include "qv_engine.h"

namespace quorvane {

struct VerifiedCompressionStrategy {
    std::uint32_t version = 0;  // the file's revision
    QVStrategy parameters{};    // the verified tuning parameters
    std::string label;          // as written by qv_strategy_version_label

    // Proves the file; throws EngineError(verification) on any refusal.
    VerifiedCompressionStrategy(const std::vector<std::uint8_t>& data, const P256PublicKey& key);

    // The largest strategy file; what the reader of "Strategy/active.bin" allows.
    static constexpr std::size_t maximumFileBytes = 171;
    static constexpr const char* fileFolder = "Strategy";
    static constexpr const char* fileName = "active.bin";

    // The strategy the engine service starts with: root/"Strategy/active.bin",
    // verified with the configuration's "TorvikStrategyKey". Without that key the
    // file is not read at all. It is read like every file of the store
    // (readFileCapped: a regular file, no link followed, never blocking); any
    // failure to read (more than 171 bytes, a missing file, a FIFO, a link) or to
    // verify gives none, as does a root that is not absolute. Nothing in the
    // program writes it.
    static std::optional<VerifiedCompressionStrategy> load(const std::filesystem::path& root,
                                                           const BundleConfig& bundle);
};

}  // namespace quorvane

#endif
