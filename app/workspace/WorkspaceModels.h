// The models of the process that the main window watches besides the queue: the
// application updater, the engine service and the engine update check. Each may
// be absent (tests, a window without update machinery): what reads it then sees
// no update, no notice and no check.
#ifndef QUORVANE_WORKSPACE_MODELS_H
#define QUORVANE_WORKSPACE_MODELS_H

namespace quorvane {

class EngineUpdateCheck;
class EngineUpdates;
class UpdateController;

struct WorkspaceModels {
    UpdateController* updater = nullptr;
    EngineUpdates* engine = nullptr;
    // Runs the user's engine check (the footer's engine button).
    EngineUpdateCheck* engineCheck = nullptr;
};

}  // namespace quorvane

#endif
