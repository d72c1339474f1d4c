// A strategy file ("TORVIK01", 159 bytes, or "TORVIK02", 171 bytes) whose
// signature, digest and contents have been proved.
//
// Regions: bytes 24-55 hold the SHA-256 of bytes 56-94 (the QVStrategy); the last
// 64 bytes are a raw P-256 signature over every byte before them.
#ifndef QV_VERIFIED_COMPRESSION_STRATEGY_H
#define QV_VERIFIED_COMPRESSION_STRATEGY_H

#include <cstdint>
#include <string>
#include <vector>

#include "p256_public_key.h"
#include "qv_engine.h"

struct VerifiedCompressionStrategy {
    std::uint32_t version = 0;  // the file's revision
    QVStrategy parameters{};    // the verified tuning parameters
    std::string label;          // as written by qv_strategy_version_label

    // Proves the file; throws EngineError(verification) on any refusal.
    VerifiedCompressionStrategy(const std::vector<std::uint8_t>& data, const P256PublicKey& key);

    // The largest strategy file; what the reader of "Strategy/active.bin" allows.
    static constexpr std::size_t maximumFileBytes = 171;
};

#endif
