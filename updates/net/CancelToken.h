// Cooperative cancellation shared between the code that starts a piece of work and
// the work itself. A token is cheap to copy; all copies share one flag. A child
// token is cancelled when its parent is, but cancelling the child leaves the
// parent alone, so a race can stop its losers without stopping its caller.
#ifndef QUORVANE_CANCEL_TOKEN_H
#define QUORVANE_CANCEL_TOKEN_H

#include <atomic>
#include <memory>
#include <stdexcept>

namespace quorvane {

class CancelToken {
  public:
    // A fresh token that nobody has cancelled.
    CancelToken();

    // A token cancelled when this one is, or when cancel() is called on it.
    CancelToken child() const;

    void cancel() const;
    bool isCancelled() const;

    // Throws CancelledError when the token has been cancelled.
    void throwIfCancelled() const;

  private:
    struct State {
        std::atomic<bool> cancelled{false};
        std::shared_ptr<const State> parent;
    };
    explicit CancelToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// Thrown by work that stopped because its token was cancelled.
class CancelledError : public std::runtime_error {
  public:
    CancelledError() : std::runtime_error("cancelled") {}
};

}  // namespace quorvane

#endif
