/*
 * Keeps each cancellation flag in a shared state linked upwards to its parent's, so cancelling
 * writes one flag and asking walks up the chain until it meets a set one.
 */
#include "CancelToken.h"

namespace quorvane {

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

CancelToken CancelToken::child() const {
    auto state = std::make_shared<State>();
    state->parent = state_;
    return CancelToken(std::move(state));
}

void CancelToken::cancel() const {
    state_->cancelled.store(true, std::memory_order_release);
}

bool CancelToken::isCancelled() const {
    for (const State* s = state_.get(); s != nullptr; s = s->parent.get()) {
        if (s->cancelled.load(std::memory_order_acquire)) return true;
    }
    return false;
}

void CancelToken::throwIfCancelled() const {
    if (isCancelled()) throw CancelledError();
}

}  // namespace quorvane
