// The work of one image inside a batch: which formats it gets, timing, and the
// choice of how it is compressed.
#ifndef QUORVANE_IMAGE_PROCESSING_H
#define QUORVANE_IMAGE_PROCESSING_H

#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BatchRequest.h"

namespace quorvane {

inline constexpr const char* kNoOriginalFormatNote = "暂未支持原图压缩";

// The formats the result of an image carries: its own family alone in
// original-format mode, else the batch's formats, without pdf for an image
// (images reach PDF through the merge).
std::vector<OutputFormat> formatsOfImage(const Vanto& vanto, const BatchRequest& request);

// The result of an image whose work ended with an error nothing else caught: one
// failure for each of its formats, with a text that says what went wrong.
VantoResult failedImage(const Vanto& vanto, const BatchRequest& request, std::exception_ptr error);

// The body of one image's task. Its own failures become texts in the result;
// an error that still escapes is turned into failedImage by the batch.
VantoResult processFile(size_t index, const Vanto& vanto, const BatchRequest& request, uint32_t threads,
                        const std::set<size_t>& documentIndices, const BatchCallbacks& callbacks, int limit,
                        const CompressionServices& services);

// One call's choice between the engine executable and the in-process path. pdf is
// removed for images; no formats left gives an empty result.
VantoResult compressFile(const Vanto& vanto, std::vector<OutputFormat> formats,
                         const std::optional<std::string>& outputRoot, ExportQuality quality,
                         uint32_t threads, const QVStrategy& parameters,
                         const std::optional<EngineExecutable>& engine, const ExportsCallback& onExports,
                         const DocumentProgressCallback& onDocumentProgress,
                         const CompressionServices& services);

}  // namespace quorvane

#endif
