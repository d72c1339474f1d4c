// Merging the images of a batch into one PDF, one page per image in batch order.
//
// Every page is sized as if its image were printed at 300 dots per inch. Opaque
// images become JPEG pages: a JPEG original the engine cannot make smaller is
// embedded byte for byte (once libjpeg has read it whole at the decoded image's
// size), anything else is encoded through the engine's JPEG ladder. Images with
// alpha are embedded as Flate data with a soft mask. The file is written under a
// hidden name in the target folder, verified, and only then renamed to its final
// name without replacing anything.
#ifndef QUORVANE_PDF_MERGE_H
#define QUORVANE_PDF_MERGE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Cancellation.h"
#include "ExportQuality.h"
#include "ExportResult.h"
#include "PDFMergeProgress.h"
#include "Vanto.h"

namespace quorvane {

class PreviewOriginalSnapshots;

namespace merge_text {
inline constexpr const char* kCannotCreatePDF = "无法创建 PDF，请检查输出位置";
inline constexpr const char* kPageCountCheckFailed = "合成 PDF 页数校验失败";
// "无法将「" name "」加入 PDF，请检查文件是否可读取"
inline constexpr const char* kCannotAddBefore = "无法将「";
inline constexpr const char* kCannotAddAfter = "」加入 PDF，请检查文件是否可读取";
}  // namespace merge_text

// The merged file's name when more than one image is merged.
inline constexpr const char* kMergedPDFBaseName = "合成图片";
// The hidden name the merge writes under: prefix, a UUID, ".pdf".
inline constexpr const char* kMergeTemporaryPrefix = ".torvik-combined-";
// Pages are sized as if printed at this resolution.
inline constexpr double kMergePageDotsPerInch = 300.0;
// Largest side of an image that is merged.
inline constexpr int64_t kMergeMaxSide = 100000;
// An image may use at most the engine's memory budget divided by this, in pixels.
inline constexpr uint64_t kMergeBytesPerPixel = 24;

using MergeProgressCallback = std::function<void(const PDFMergeProgress&)>;

// The merge task of a batch: in replace mode it first makes private copies of the
// images whose own format family is among `formats` (what the batch will replace),
// then merges. Nothing for an empty list or a cancelled task.
std::optional<ExportResult> mergeTask(bool replacesOriginals, const std::vector<Vanto>& files,
                                      const std::vector<OutputFormat>& formats,
                                      const std::optional<std::string>& outputRoot, ExportQuality quality,
                                      const QVStrategy& parameters, const MergeProgressCallback& onProgress,
                                      const CancellationToken& cancellation);

// Merges files into "<first file's output folder>/PDF压缩/<name>.pdf": the one
// file's base name, or "合成图片" for several. Progress is reported after every
// page. Nothing for an empty list or a cancelled task; otherwise the merged PDF's
// export or a failure naming what went wrong. No partial file is ever published.
std::optional<ExportResult> mergeImagesIntoPDF(const std::vector<Vanto>& files,
                                               const std::optional<std::string>& outputRoot,
                                               ExportQuality quality, const QVStrategy& parameters,
                                               std::shared_ptr<PreviewOriginalSnapshots> snapshots,
                                               const MergeProgressCallback& onProgress,
                                               const CancellationToken& cancellation);

}  // namespace quorvane

#endif
