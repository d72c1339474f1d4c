// What the compression of one file needs from outside itself: the engine, the
// machine's facts, face detection, the document operations and the batch's
// cancellation flag. standard() wires the real ones.
#ifndef QUORVANE_COMPRESSION_SERVICES_H
#define QUORVANE_COMPRESSION_SERVICES_H

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Cancellation.h"
#include "DocumentExportProgress.h"
#include "EngineJob.h"
#include "ExportQuality.h"
#include "ExportResult.h"
#include "ImageEngine.h"
#include "SystemFacts.h"
#include "Vanto.h"
#include "VantoResult.h"

namespace quorvane {

// Exports that have just finished for one file.
using ExportsCallback = std::function<void(const std::vector<ExportResult>&)>;
// Page-by-page progress of one document.
using DocumentProgressCallback = std::function<void(const DocumentExportProgress&)>;

struct CompressionServices;

// Compression of a PDF or AI file to PDF, and export of its pages as images. Both
// are handed the services of the call (engine, faces, the batch's stop flag).
struct DocumentOperations {
    std::function<VantoResult(const Vanto&, const std::optional<std::string>& outputRoot, ExportQuality,
                              const CompressionServices&)>
        compressDocument;
    std::function<std::vector<ExportResult>(
        const Vanto&, const std::vector<OutputFormat>& formats, const std::optional<std::string>& outputRoot,
        ExportQuality, const QVStrategy&, const DocumentProgressCallback&, const CompressionServices&)>
        exportPages;
};

// Set once an engine job of the batch has run into its time-out: an engine that
// hangs on one image would hang on the next ones too, so the later images of
// that batch are compressed in this process. Copies share one flag.
class EngineTimeoutFlag {
  public:
    EngineTimeoutFlag() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
    void set() const { flag_->store(true, std::memory_order_relaxed); }
    bool isSet() const { return flag_->load(std::memory_order_relaxed); }

  private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

// Time limits of the engine executable's runs (tests shorten the job's).
struct EngineLimits {
    double jobSeconds = kEngineJobSeconds;
    double probeSeconds = kCapabilityProbeSeconds;
};

struct CompressionServices {
    const ImageEngine* engine = nullptr;  // required
    const SystemFacts* system = nullptr;  // required
    // Face rectangles of a decoded image; unset: no faces.
    std::function<std::vector<QVFaceRegion>(const QVImage&)> detectFaces;
    // Unset operations fail each document format with a fixed text.
    DocumentOperations documents;
    // The batch's stop flag.
    CancellationToken cancellation;
    // Whether an engine job of the batch has timed out; a new one every batch.
    EngineTimeoutFlag engineTimedOut;
    EngineLimits engineLimits;

    // The compression engine library, this machine, and the document operations.
    static CompressionServices standard();
};

}  // namespace quorvane

#endif
