/*
 * Takes the member defaults and has the engine library fill in the parameters.
 */
#include "CompressionEngine.h"

namespace quorvane {

CompressionEngine CompressionEngine::builtIn() {
    CompressionEngine engine;
    qv_default_strategy(&engine.parameters);
    return engine;
}

}  // namespace quorvane
