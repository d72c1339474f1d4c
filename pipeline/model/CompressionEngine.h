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

#include "EngineExecutable.h"
#include "qv_engine.h"

namespace quorvane {

struct CompressionEngine {
    std::uint32_t version = 0;  // package revision; 0 built-in or legacy
    QVStrategy parameters{};    // tuning parameters
    // None: in-process compression only. From the engine store it is pinned to the
    // file the store proved, and runs from that descriptor.
    std::optional<EngineExecutable> executable;
    std::optional<std::array<std::uint8_t, 32>> fingerprint;  // SHA-256 of the executable
    std::string label = "V1.0.0（内置）";                     // display text

    // Version 0, the engine's default parameters, no executable, the default label.
    static CompressionEngine builtIn();
};

}  // namespace quorvane

#endif
