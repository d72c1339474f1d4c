#include "CompressionServices.h"

namespace quorvane {

CompressionServices CompressionServices::standard() {
    CompressionServices services;
    services.engine = &ImageEngine::builtin();
    services.system = &SystemFacts::host();
    return services;
}

}  // namespace quorvane
