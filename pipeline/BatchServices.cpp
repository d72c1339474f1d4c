/*
 * Builds batch services, setting only the compression part explicitly.
 */
#include "BatchRequest.h"

namespace quorvane {

BatchServices BatchServices::standard() {
    BatchServices services;
    services.compression = CompressionServices::standard();
    return services;
}

}  // namespace quorvane
