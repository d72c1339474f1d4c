/*
 * Runs work on detached threads and keeps one shared count of the unfinished ones. start() raises
 * the count, the body lowers it when the work has returned, and reaching zero wakes waitForAll().
 */
#include "DetachedWork.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace quorvane {

namespace {

std::mutex& lock() {
    static std::mutex instance;
    return instance;
}
std::condition_variable& ended() {
    static std::condition_variable instance;
    return instance;
}
int count = 0;

}  // namespace

void DetachedWork::start(std::function<void()> work) {
    {
        // Counted before the thread exists, so a waitForAll() that follows start() cannot miss it.
        std::lock_guard<std::mutex> guard(lock());
        ++count;
    }
    auto body = [](std::function<void()> job) {
        {
            std::function<void()> local = std::move(job);
            local();
        }
        std::lock_guard<std::mutex> guard(lock());
        if (--count == 0) ended().notify_all();
    };
    try {
        std::thread(body, work).detach();
    } catch (const std::system_error&) {
        // The thread was given a copy, so work is still whole here and runs on the caller's
        // thread.
        body(std::move(work));
    }
}

void DetachedWork::waitForAll() {
    std::unique_lock<std::mutex> guard(lock());
    ended().wait(guard, [] { return count == 0; });
}

int DetachedWork::running() {
    std::lock_guard<std::mutex> guard(lock());
    return count;
}

}  // namespace quorvane
