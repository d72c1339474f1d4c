/*
 * Answers the pop-up routing's questions by passing each on to the queue, the updater or the
 * engine service. The queue is held by reference and must outlive this object; the other two may
 * be absent and are tested on every call.
 */
#include "ModelSheetSources.h"

#include "EngineUpdates.h"
#include "UpdateController.h"
#include "VantoQueue.h"

namespace quorvane {

bool ModelSheetSources::updateSessionInProgress() const {
    return models_.updater && models_.updater->sessionInProgress();
}

bool ModelSheetSources::hasPendingReport() const {
    // Only looks, leaving the report in place; takePendingReport is the call that hands it over.
    return queue_.pendingReport().has_value();
}

std::optional<CompressionReport> ModelSheetSources::takePendingReport() {
    return queue_.takePendingReport();
}

bool ModelSheetSources::updaterHasStatus() const {
    return models_.updater && models_.updater->hasStatus();
}

std::optional<UpdateNotice> ModelSheetSources::takeApplicationNotice() {
    // An absent updater gives the same empty result as one with nothing to tell, so the routing
    // needs no case for it.
    return models_.updater ? models_.updater->takeNotice() : std::nullopt;
}

std::optional<UpdateNotice> ModelSheetSources::takeEngineNotice() {
    return models_.engine ? models_.engine->takeNotice() : std::nullopt;
}

bool ModelSheetSources::queueWorking() const {
    return queue_.isWorking();
}

bool ModelSheetSources::engineCheckingManually() const {
    return models_.engine && models_.engine->isCheckingManually();
}

std::optional<EagleRelease> ModelSheetSources::takePendingEagle() {
    return models_.updater ? models_.updater->takePendingEagle() : std::nullopt;
}

void ModelSheetSources::setPresentingEagle(bool presenting) {
    // Without an updater there is no offer to mark, so the call does nothing.
    if (models_.updater) models_.updater->setPresentingEagle(presenting);
}

}  // namespace quorvane
