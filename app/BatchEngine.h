// The engine a batch started from the window runs with. One place, so that the
// engine service can take over the choice (re-reading its store at each start).
#ifndef QUORVANE_BATCH_ENGINE_H
#define QUORVANE_BATCH_ENGINE_H

#include "CompressionEngine.h"

namespace quorvane {

class EngineUpdates;
class VantoQueue;

// The engine service batches take their engine from; null: the built-in engine.
// Main thread only.
void setBatchEngineSource(EngineUpdates* source);

// The engine for the next batch: the service's current engine, re-read from its
// store (falling back to the previous revision when the latest has failed), or
// the built-in one without a service.
CompressionEngine batchEngine();

// The start action of the window: starts the queue with batchEngine(). The queue's
// start makes its own tests (working, empty queue, no format).
void startCompression(VantoQueue& queue);

}  // namespace quorvane

#endif
