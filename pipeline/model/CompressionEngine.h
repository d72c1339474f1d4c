// One usable engine: its revision, tuning parameters and, for a downloaded engine,
// the executable with its fingerprint. The built-in engine has no executable and
// compresses everything in this process.
#ifndef QUORVANE_COMPRESSION_ENGINE_H
#define QUORVANE_COMPRESSION_ENGINE_H

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "qv_engine.h"

namespace quorvane {

struct CompressionEngine {
    std::uint32_t version = 0;                                // package revision; 0 built-in or legacy
    QVStrategy parameters{};                                  // tuning parameters
    std::optional<std::filesystem::path> executable;          // none: in-process compression only
    std::optional<std::array<std::uint8_t, 32>> fingerprint;  // SHA-256 of the executable
    std::string label = "V1.0.0（内置）";                     // display text

    // Version 0, the engine's default parameters, no executable, the default label.
    static CompressionEngine builtIn();
};

}  // namespace quorvane

#endif
