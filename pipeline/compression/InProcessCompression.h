// Compression of one queued file inside this process: decode once through the
// engine, encode each requested format, keep the original bytes where the encoding
// of its own family is not smaller, and publish every output under a free name.
#ifndef QUORVANE_IN_PROCESS_COMPRESSION_H
#define QUORVANE_IN_PROCESS_COMPRESSION_H

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "CompressionServices.h"

namespace quorvane {

// The two-way parallel encode is kept for large images on large machines.
inline constexpr uint64_t kParallelMinPixels = 8000000;
inline constexpr uint32_t kParallelMinProcessors = 8;
inline constexpr uint64_t kParallelMinMemory = 17179869184ull;  // 16 GiB
// The WebP format's side limit.
inline constexpr uint32_t kWebPMaxSide = 16383;
// The JPEG format's side limit (libjpeg's JPEG_MAX_DIMENSION).
inline constexpr uint32_t kJPEGMaxSide = 65500;

// The text of an error that ended an image's work unexpectedly: the memory text
// for an allocation failure, a file error's own description, else the unexpected
// error text followed by the error's message.
std::string unexpectedErrorText(std::exception_ptr error);

// Never throws: every failure becomes the error text of a format's entry. PDF and AI
// inputs go to the document operations; pdf among the formats of an image is left
// out (images reach PDF only through the merge). threads: 1 to 3.
VantoResult compressInProcess(const Vanto& vanto, const std::vector<OutputFormat>& formats,
                              const std::optional<std::string>& outputRoot, ExportQuality quality,
                              uint32_t threads, const QVStrategy& strategy, const ExportsCallback& onExports,
                              const DocumentProgressCallback& onDocumentProgress,
                              const CompressionServices& services);

// The per-format step: encode the decoded image as `format`, choose between the
// encoding, the original bytes and an error, and publish into the format's folder.
ExportResult encodeAndPublish(OutputFormat format, const QVImage& image, const QVStrategy& strategy,
                              InputFormat input, ExportQuality quality, const Vanto& vanto,
                              int64_t originalSize, uint32_t threads,
                              const std::optional<std::string>& outputRoot,
                              const CompressionServices& services);

// Whether the two-way parallel path is taken for these inputs on this machine.
bool usesParallelEncode(uint32_t threads, ExportQuality quality, InputFormat input,
                        const std::vector<OutputFormat>& imageFormats, uint32_t width, uint32_t height,
                        const SystemFacts& system);

// qv_verify_encoded on the bytes as a PNG; empty bytes give false.
bool isValidPNGData(const std::vector<uint8_t>& bytes, const ImageEngine& engine);

}  // namespace quorvane

#endif
