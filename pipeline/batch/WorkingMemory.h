// The working-memory model of one image: 40 bytes a pixel when PNG or WebP is
// asked for, 24 otherwise.
#ifndef QUORVANE_WORKING_MEMORY_H
#define QUORVANE_WORKING_MEMORY_H

#include <cstdint>
#include <optional>
#include <vector>

#include "ImageEngine.h"

namespace quorvane {

enum class OutputFormat;

// Largest side the estimate accepts; beyond it the size counts as unreadable.
inline constexpr int64_t kMaxEstimatedSide = 100000;
// An estimate at or above this reserves the whole memory budget.
inline constexpr uint64_t kLargeRasterBytes = 805306368;  // 768 MiB

// width * height * (40 or 24); nothing when a side is outside 1..100000 or the
// size is unknown.
std::optional<uint64_t> estimatedWorkingBytes(const std::optional<ImageDimensions>& size,
                                              const std::vector<OutputFormat>& formats);

}  // namespace quorvane

#endif
