/*
 * Binds the engine library's functions into one shared, constant record.
 */
#include "ImageEngine.h"

#include "ImageProbe.h"

namespace quorvane {

const ImageEngine& ImageEngine::builtin() {
    // Filled by position: the order must match ImageEngine's fields.
    static const ImageEngine engine = {
        qv_decode_file, qv_encode,           qv_verify_encoded,   qv_memory_budget,
        qv_free,        readImageDimensions, qv_set_lent_threads,
    };
    return engine;
}

}  // namespace quorvane
