// Racing several sources for the first acceptable answer.
//
// Every operation runs at once on a thread of its own with a child of the
// caller's token. Results are taken in the order they finish: an accepted value
// ends the race (the others are cancelled), a refused value is kept as the
// fall-back when it is the first one, an error becomes the last error. When all
// have finished without an accepted value, the fall-back is returned, else the
// last error is thrown (UpdateError::invalidRelease for an empty list). A
// cancelled caller gets CancelledError. The race returns or throws only after
// every operation has ended: an operation that ignores its token delays it.
#ifndef QUORVANE_FIRST_ACCEPTED_RESULT_H
#define QUORVANE_FIRST_ACCEPTED_RESULT_H

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "CancelToken.h"
#include "UpdateError.h"

namespace quorvane {

template <typename T>
using RaceOperation = std::function<T(const CancelToken&)>;

template <typename T>
T firstAcceptedResult(const std::vector<RaceOperation<T>>& operations,
                      const std::function<bool(const T&)>& accept,
                      const CancelToken& caller = CancelToken()) {
    if (operations.empty()) throw UpdateError::invalidRelease();

    struct Finished {
        std::optional<T> value;
        std::exception_ptr error;
    };
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Finished> finished;
    std::vector<CancelToken> tokens;
    std::vector<std::thread> children;
    tokens.reserve(operations.size());
    for (std::size_t i = 0; i < operations.size(); ++i) tokens.push_back(caller.child());

    // Cancels every child and waits for all of them, on every way out.
    struct Joiner {
        std::vector<CancelToken>& tokens;
        std::vector<std::thread>& children;
        ~Joiner() {
            for (const auto& t : tokens) t.cancel();
            for (auto& c : children) c.join();
        }
    } joiner{tokens, children};

    for (std::size_t i = 0; i < operations.size(); ++i) {
        children.emplace_back([&, i] {
            Finished result;
            try {
                result.value.emplace(operations[i](tokens[i]));
            } catch (...) {
                result.error = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(mutex);
            finished.push_back(std::move(result));
            arrived.notify_one();
        });
    }
    std::optional<T> fallback;
    std::exception_ptr lastError = std::make_exception_ptr(UpdateError::invalidRelease());
    for (std::size_t taken = 0; taken < operations.size(); ++taken) {
        Finished next;
        {
            std::unique_lock<std::mutex> lock(mutex);
            arrived.wait(lock, [&] { return !finished.empty(); });
            next = std::move(finished.front());
            finished.pop_front();
        }
        if (caller.isCancelled()) throw CancelledError();
        if (next.error) {
            lastError = next.error;
        } else if (accept(*next.value)) {
            return std::move(*next.value);
        } else if (!fallback) {
            fallback = std::move(next.value);
        }
    }
    if (fallback) return std::move(*fallback);
    std::rethrow_exception(lastError);
}

}  // namespace quorvane

#endif
