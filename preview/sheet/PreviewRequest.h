// What the sheet's loading task loads: one page and the outputs offered on it.
#ifndef QV_PREVIEW_PREVIEWREQUEST_H
#define QV_PREVIEW_PREVIEWREQUEST_H

#include <vector>

#include "PreviewComparison.h"
#include "PreviewPage.h"

namespace quorvane {

// A value, equal when the page and the lists (element by element) are equal: a
// new value restarts the loading task.
struct PreviewRequest {
    PreviewPage page;
    std::vector<PreviewComparison> comparisons;

    bool operator==(const PreviewRequest&) const = default;
};

}  // namespace quorvane

#endif
