// The engine a batch started from the window runs with. One place, so that the
// engine service can take over the choice (re-reading its store at each start).
#ifndef QUORVANE_BATCH_ENGINE_H
#define QUORVANE_BATCH_ENGINE_H

#include "CompressionEngine.h"

namespace quorvane {

class VantoQueue;

// The engine for the next batch: for now the built-in one.
CompressionEngine batchEngine();

// The start action of the window: starts the queue with batchEngine(). The queue's
// start makes its own tests (working, empty queue, no format).
void startCompression(VantoQueue& queue);

}  // namespace quorvane

#endif
