// The pop-up routing's sources over the process's models; an absent updater or
// engine service has no notice, no status and no offer.
#ifndef QUORVANE_MODEL_SHEET_SOURCES_H
#define QUORVANE_MODEL_SHEET_SOURCES_H

#include "SheetSources.h"
#include "WorkspaceModels.h"

namespace quorvane {

class VantoQueue;

class ModelSheetSources : public SheetSources {
  public:
    ModelSheetSources(VantoQueue& queue, WorkspaceModels models) : queue_(queue), models_(models) {}

    bool updateSessionInProgress() const override;
    bool hasPendingReport() const override;
    std::optional<CompressionReport> takePendingReport() override;
    bool updaterHasStatus() const override;
    std::optional<UpdateNotice> takeApplicationNotice() override;
    std::optional<UpdateNotice> takeEngineNotice() override;
    bool queueWorking() const override;
    bool engineCheckingManually() const override;
    std::optional<EagleRelease> takePendingEagle() override;
    void setPresentingEagle(bool presenting) override;

  private:
    VantoQueue& queue_;
    WorkspaceModels models_;
};

}  // namespace quorvane

#endif
