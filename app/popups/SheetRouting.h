// Which pop-up the main window shows next, when none is shown.
#ifndef QUORVANE_SHEET_ROUTING_H
#define QUORVANE_SHEET_ROUTING_H

#include <optional>

#include "SheetSources.h"
#include "WorkspaceSheet.h"

namespace quorvane {

struct SheetRouting {
    // The rules in order; the first that applies ends the run:
    //   1. a pop-up is shown: nothing;
    //   2. the update session is at work: nothing;
    //   3. a pending report: taken and shown (when the take gives none, on to 4);
    //   4. the application updater's user check runs: nothing;
    //   5. the application's notice: taken and shown;
    //   6. the engine's notice: taken and shown;
    //   7. the queue works or the user's engine check runs: nothing;
    //   8. the pending Eagle release: taken, isPresentingEagle set, shown.
    // So a finished batch's result comes first, notices are shown once, and the
    // Eagle offer waits until the window is idle.
    static std::optional<WorkspaceSheet> next(bool sheetShown, SheetSources& sources);
};

}  // namespace quorvane

#endif
