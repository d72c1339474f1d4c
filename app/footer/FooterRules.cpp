/*
 * Derives each footer item's state from a snapshot of inputs and picks the status text, keeping no
 * state of its own.
 */
#include "FooterRules.h"

namespace quorvane {

FooterRules::Items FooterRules::items(const Inputs& in) {
    const bool updater = updaterBusy(in);
    Items out;
    out.appUpdateShown = in.hasAvailableVersion;
    // An update found during a batch stays visible but takes no clicks until the work ends.
    out.appUpdateEnabled = !in.working && !in.engineCheckingManually && !updater;
    out.engineShown = !in.hasAvailableVersion;
    out.engineEnabled = !in.engineCheckingManually && !updater;
    out.engineHighlighted = in.engineAvailable && !in.engineCheckingManually;
    out.engineSpinner = in.engineCheckingManually;
    out.eagleShown = in.hasEagleRelease && !in.working;
    out.eagleEnabled = !updater && !in.engineCheckingManually;
    out.progressShown = in.busy;
    // During an import `busy` is false but `importing` is true, so no spinner shows even when the
    // updater has a status.
    out.updaterSpinnerShown = !in.busy && in.updaterHasStatus && !in.importing;
    out.revealShown = in.hasOutputs && !in.busy;
    out.stopShown = in.busy;
    out.startShown = !in.busy;
    out.startEnabled = in.canStart && !updater;
    return out;
}

QString FooterRules::statusLine(bool working, const QString& workingText, bool updaterHasStatus,
                                const QString& updaterStatus, const QString& queueStatus) {
    if (working) return workingText;
    if (updaterHasStatus) return updaterStatus;
    return queueStatus;
}

}  // namespace quorvane
