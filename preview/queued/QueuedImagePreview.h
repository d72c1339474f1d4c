// The preview of one queued file, shown in the main window's pop-up panel: a zoom
// preview sheet whose arguments come from the queue. It keeps no state of its own:
// on every change the queue publishes that a preview can show (results, the merged
// PDF, the pages of a document being exported, the replace mode) it derives the
// arguments again and hands them to its live sheet, which keeps its page, zoom and
// loaded images across them. Main thread only.
#ifndef QV_PREVIEW_QUEUEDIMAGEPREVIEW_H
#define QV_PREVIEW_QUEUEDIMAGEPREVIEW_H

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CombinedPDFPreview.h"
#include "OutputFormat.h"
#include "PreviewSheetLoader.h"
#include "ZoomPreviewSheetArguments.h"

namespace quorvane {

class VantoQueue;
class ZoomPreviewSheet;

class QueuedImagePreview : public QWidget {
    Q_OBJECT
  public:
    // `source` is the queued file, `initialFormat` the output the preview was
    // opened on (none: the original); `close` closes the panel. The queue must
    // outlive the preview.
    QueuedImagePreview(VantoQueue& queue, std::string source, std::optional<OutputFormat> initialFormat,
                       std::function<void()> close,
                       std::shared_ptr<PreviewSheetLoader> loader = PreviewSheetLoader::disk(),
                       QWidget* parent = nullptr);

    const std::string& source() const { return source_; }
    ZoomPreviewSheet* sheet() const { return sheet_; }

    // The sheet's arguments for `source` now: its original (or the private copy of
    // a replaced one), its own outputs that were written (the merged PDF is not one
    // of them), the merged PDF's pages when the file is among its sources, and no
    // split while the queue replaces originals.
    static ZoomPreviewSheetArguments arguments(const VantoQueue& queue, const std::string& source,
                                               std::optional<OutputFormat> initialFormat);
    // The pages of the merged PDF that `source` went into, one per merged file in
    // page order: its original (the merged PDF's copy where it keeps one) and, to
    // compare, the merged PDF first, then that file's own written outputs other than
    // PDF; it starts at `source`'s page. None without a written merged PDF, or when
    // `source` is not among its files.
    static std::optional<CombinedPDFPreview> combinedPreview(const VantoQueue& queue,
                                                             const std::string& source);

  private:
    void update();

    VantoQueue& queue_;
    std::string source_;
    std::optional<OutputFormat> initialFormat_;
    ZoomPreviewSheet* sheet_;
};

}  // namespace quorvane

#endif
