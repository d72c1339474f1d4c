#include "BatchEngine.h"

#include "VantoQueue.h"

namespace quorvane {

CompressionEngine batchEngine() {
    return CompressionEngine::builtIn();
}

void startCompression(VantoQueue& queue) {
    if (!queue.canStart()) return;
    queue.start(batchEngine());
}

}  // namespace quorvane
