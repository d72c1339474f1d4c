// Progress of merging images into one PDF.
#ifndef QUORVANE_PDF_MERGE_PROGRESS_H
#define QUORVANE_PDF_MERGE_PROGRESS_H

#include <cstdint>
#include <optional>

namespace quorvane {

struct PDFMergeProgress {
    int written = 0;                    // pages added so far
    int total = 0;                      // files to merge
    std::optional<int64_t> imageBytes;  // image bytes of the page just added
};

}  // namespace quorvane

#endif
