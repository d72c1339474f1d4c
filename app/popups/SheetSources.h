// What the pop-up routing reads from the models and takes from them: the queue's
// pending report and working state, the application updater's notice, status,
// update session and Eagle offer, the engine service's notice and user check.
// One implementation reads the process's models (ModelSheetSources); tests script
// their own.
#ifndef QUORVANE_SHEET_SOURCES_H
#define QUORVANE_SHEET_SOURCES_H

#include <optional>

#include "CompressionReport.h"
#include "EagleRelease.h"
#include "UpdateNotice.h"

namespace quorvane {

class SheetSources {
  public:
    virtual ~SheetSources() = default;

    // The software-update session is at work.
    virtual bool updateSessionInProgress() const = 0;
    virtual bool hasPendingReport() const = 0;
    // Returns the pending report and clears it (none when it is gone).
    virtual std::optional<CompressionReport> takePendingReport() = 0;
    // A user-started application-update check runs.
    virtual bool updaterHasStatus() const = 0;
    // The application updater's notice, cleared (none when there is none).
    virtual std::optional<UpdateNotice> takeApplicationNotice() = 0;
    // The engine service's notice, cleared.
    virtual std::optional<UpdateNotice> takeEngineNotice() = 0;
    // A batch, an import or a replacement runs.
    virtual bool queueWorking() const = 0;
    // The user's engine check runs.
    virtual bool engineCheckingManually() const = 0;
    // The Eagle release waiting to be offered, cleared and remembered as offered.
    virtual std::optional<EagleRelease> takePendingEagle() = 0;
    virtual void setPresentingEagle(bool presenting) = 0;
};

}  // namespace quorvane

#endif
