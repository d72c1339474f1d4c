/*
 * Assembles the default compression services: builtin engine and host facts, both held by address,
 * plus Faces::detect as face finder.
 */
#include "CompressionServices.h"

#include "Faces.h"

namespace quorvane {

CompressionServices CompressionServices::standard() {
    CompressionServices services;
    services.engine = &ImageEngine::builtin();
    services.system = &SystemFacts::host();
    services.detectFaces = [](const QVImage& image) { return Faces::detect(image); };
    return services;
}

}  // namespace quorvane
