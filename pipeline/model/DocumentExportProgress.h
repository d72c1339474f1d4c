// Progress of a page-by-page export of a PDF or AI document.
#ifndef QUORVANE_DOCUMENT_EXPORT_PROGRESS_H
#define QUORVANE_DOCUMENT_EXPORT_PROGRESS_H

#include <optional>

#include "ExportResult.h"

namespace quorvane {

struct DocumentExportProgress {
    OutputFormat format = OutputFormat::png;   // the format being exported
    int processed = 0;                         // pages processed
    int written = 0;                           // pages written
    int total = 0;                             // page count
    std::optional<ExportResult> exportResult;  // the page just exported; absent at first
};

}  // namespace quorvane

#endif
