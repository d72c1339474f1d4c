/*
 * Turns a Linux timerfd into a callback on the Qt event loop. start arms the descriptor, the
 * notifier calls expire once it is readable, and expire runs the stored callback. armed_ and
 * fired_ change together, so a stopped timer has nothing left to run.
 */
#include "ContinuousTimer.h"

#include <QSocketNotifier>

#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>

namespace quorvane {

ContinuousTimer::ContinuousTimer(QObject* parent) : QObject(parent) {
    fd_ = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { expire(); });
}

ContinuousTimer::~ContinuousTimer() {
    // The notifier goes first because it still watches the descriptor closed next.
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
}

bool ContinuousTimer::start(std::chrono::milliseconds delay, std::function<void()> fired) {
    if (fd_ < 0) return false;
    if (delay.count() <= 0) delay = std::chrono::milliseconds(1);  // 0 would disarm
    itimerspec timeout{};
    timeout.it_value.tv_sec = static_cast<time_t>(delay.count() / 1000);
    // 1500 ms becomes 1 s and 500000000 ns.
    timeout.it_value.tv_nsec = static_cast<long>(delay.count() % 1000) * 1000000L;
    if (timerfd_settime(fd_, 0, &timeout, nullptr) != 0) return false;
    fired_ = std::move(fired);
    armed_ = true;
    return true;
}

void ContinuousTimer::stop() {
    if (fd_ >= 0) {
        itimerspec off{};
        timerfd_settime(fd_, 0, &off, nullptr);
        std::uint64_t expirations = 0;
        (void)::read(fd_, &expirations, sizeof expirations);  // drop an expiry not yet taken
    }
    armed_ = false;
    fired_ = nullptr;
}

void ContinuousTimer::expire() {
    std::uint64_t expirations = 0;
    if (::read(fd_, &expirations, sizeof expirations) != static_cast<ssize_t>(sizeof expirations)) return;
    if (!armed_) return;
    armed_ = false;
    // The callback is moved out and the timer disarmed before the call, so the callback may call
    // start again.
    auto fired = std::move(fired_);
    fired_ = nullptr;
    if (fired) fired();
}

}  // namespace quorvane
