// Waiting on the Qt event loop in tests: for a worker thread's answer, a queued
// signal, a timer. The limits keep a broken test from hanging; they are never a
// measure of speed.
#ifndef QV_TEST_EVENT_LOOP_H
#define QV_TEST_EVENT_LOOP_H

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <functional>

namespace qvtest {

// Runs the event loop until done() holds; false once `limit` has passed.
inline bool runUntil(const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Runs what is already queued on the event loop (and what that queues in turn).
inline void drainEvents() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

}  // namespace qvtest

#endif
