/*
 * Picks the next pop-up, or none, by asking the sources in a fixed order of priority: report,
 * application notice, engine notice, Eagle offer. Something is taken only when it can be shown at
 * once.
 */
#include "SheetRouting.h"

namespace quorvane {

std::optional<WorkspaceSheet> SheetRouting::next(bool sheetShown, SheetSources& sources) {
    if (sheetShown) return std::nullopt;
    if (sources.updateSessionInProgress()) return std::nullopt;
    if (sources.hasPendingReport()) {
        if (std::optional<CompressionReport> report = sources.takePendingReport())
            return WorkspaceSheet::report(std::move(*report));
    }
    // Stands after the report, so an updater status holds back notices and the offer but not a
    // finished batch's result.
    if (sources.updaterHasStatus()) return std::nullopt;
    if (std::optional<UpdateNotice> notice = sources.takeApplicationNotice())
        return WorkspaceSheet::update(std::move(*notice));
    if (std::optional<UpdateNotice> notice = sources.takeEngineNotice())
        return WorkspaceSheet::update(std::move(*notice));
    // Returns before the offer is taken, so it stays with its source for a later call.
    if (sources.queueWorking() || sources.engineCheckingManually()) return std::nullopt;
    std::optional<EagleRelease> release = sources.takePendingEagle();
    if (!release) return std::nullopt;
    sources.setPresentingEagle(true);
    return WorkspaceSheet::eagleUpdate(std::move(*release));
}

}  // namespace quorvane
