/*
 * Fills a services record with the real engine, machine facts, face detection and document
 * operations.
 */
#include "CompressionServices.h"

#include "Faces.h"
#include "PDFCompression.h"

namespace quorvane {

CompressionServices CompressionServices::standard() {
    CompressionServices services;
    // Both pointers refer to function-local statics, so the record owns neither.
    services.engine = &ImageEngine::builtin();
    services.system = &SystemFacts::host();
    services.detectFaces = [](const QVImage& image) { return Faces::detect(image); };
    services.documents = standardDocumentOperations();
    return services;
}

}  // namespace quorvane
