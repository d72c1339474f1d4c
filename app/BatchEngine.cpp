/*
 * Starts a queue with an engine chosen at that moment through one unowned pointer, which must be
 * reset to null before its service is destroyed.
 */
#include "BatchEngine.h"

#include "EngineUpdates.h"
#include "VantoQueue.h"

namespace quorvane {

namespace {
EngineUpdates* engineSource = nullptr;
}  // namespace

void setBatchEngineSource(EngineUpdates* source) {
    engineSource = source;
}

CompressionEngine batchEngine() {
    if (engineSource == nullptr) return CompressionEngine::builtIn();
    return engineSource->reloadCurrent();
}

void startCompression(VantoQueue& queue) {
    if (!queue.canStart()) return;
    queue.start(batchEngine());
}

}  // namespace quorvane
