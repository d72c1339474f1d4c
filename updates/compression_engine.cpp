/*
 * Creates an engine whose parameters are filled in by qv_default_strategy.
 */
#include "compression_engine.h"

CompressionEngine CompressionEngine::builtIn() {
    CompressionEngine engine;
    qv_default_strategy(&engine.parameters);
    return engine;
}
