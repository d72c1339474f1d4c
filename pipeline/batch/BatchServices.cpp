/*
 * Builds the standard service set from the default compression services and the PDF merge task.
 */
#include "BatchRequest.h"

#include "PDFMerge.h"

namespace quorvane {

BatchServices BatchServices::standard() {
    BatchServices services;
    services.compression = CompressionServices::standard();
    services.mergeImages = mergeTask;
    return services;
}

}  // namespace quorvane
