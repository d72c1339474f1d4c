// What a zoom preview sheet is built from: the queued file, its original, its
// outputs and, for a file merged into a PDF, the pages of that PDF.
#ifndef QV_PREVIEW_ZOOMPREVIEWSHEETARGUMENTS_H
#define QV_PREVIEW_ZOOMPREVIEWSHEETARGUMENTS_H

#include <optional>
#include <string>
#include <vector>

#include "CombinedPDFPreview.h"
#include "OutputFormat.h"
#include "PreviewComparison.h"

namespace quorvane {

// A value; the queued-image preview makes a new one on every change of the queue
// and hands it to the live sheet.
struct ZoomPreviewSheetArguments {
    // The queued file the sheet was opened for (an absolute path); identity of the
    // page-count task.
    std::string url;
    // The file read as that file's original image; none when the original was
    // replaced and no copy exists.
    std::optional<std::string> originalURL;
    // The file's outputs offered for comparison, in the queue's order.
    std::vector<PreviewComparison> comparisons;
    // The output the sheet was opened on; none when opened on the original.
    std::optional<OutputFormat> initialFormat;
    // Present when the file was merged into a PDF: the sheet then pages through the
    // merged PDF instead of the file.
    std::optional<CombinedPDFPreview> combined;
    // False while the queue replaces originals: no split comparison then.
    bool allowsComparison = true;

    bool operator==(const ZoomPreviewSheetArguments&) const = default;
};

}  // namespace quorvane

#endif
