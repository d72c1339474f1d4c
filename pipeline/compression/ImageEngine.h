// The engine calls the pipeline makes, gathered in one record so that a caller can
// hand in another engine (tests pose as an engine that cannot shrink a file, or
// that fails). builtin() is the compression engine library itself.
#ifndef QUORVANE_IMAGE_ENGINE_H
#define QUORVANE_IMAGE_ENGINE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "qv_engine.h"

namespace quorvane {

// Width and height of image 0 of a file, before orientation.
struct ImageDimensions {
    int64_t width = 0;
    int64_t height = 0;
};

struct ImageEngine {
    // qv_decode_file: path, expected type identifier, output image.
    std::function<QVDecodeStatus(const char*, const char*, QVImage*)> decodeFile;
    // qv_encode with its ten arguments.
    std::function<QVBuffer(const QVImage*, QVFormat, QVFormat, QVQuality, const uint8_t*, size_t,
                           const QVFaceRegion*, size_t, uint32_t, const QVStrategy*)>
        encode;
    // qv_verify_encoded.
    std::function<bool(const uint8_t*, size_t, QVFormat)> verifyEncoded;
    // qv_memory_budget.
    std::function<uint64_t()> memoryBudget;
    // qv_free: releases QVImage.rgba and QVBuffer.data.
    std::function<void(void*)> release;
    // The size of image 0 read through the image source; nothing when the file
    // cannot be opened or its properties read.
    std::function<std::optional<ImageDimensions>(const std::string&)> imageDimensions;
    // qv_set_lent_threads: threads lent to the running encode calls (never changes
    // an output). May be empty: the engine then gets none.
    std::function<void(uint32_t)> setLentThreads;

    // The compression engine library and the shared image source.
    static const ImageEngine& builtin();
};

}  // namespace quorvane

#endif
