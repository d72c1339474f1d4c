// A one-shot timer on the boot-time clock: time the computer spends suspended
// counts, so a wait of 30 minutes ends 30 minutes of wall time after it began,
// asleep or not. It fires exactly once, with no tolerance, on the thread of the
// event loop that owns it; destroying or stopping it before then means it never
// fires.
#ifndef QUORVANE_CONTINUOUS_TIMER_H
#define QUORVANE_CONTINUOUS_TIMER_H

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace quorvane {

class ContinuousTimer : public QObject {
  public:
    explicit ContinuousTimer(QObject* parent = nullptr);
    ~ContinuousTimer() override;

    // Arms the timer to run `fired` once after `delay`; replaces an armed wait.
    // Returns false (and never fires) when the clock cannot be used.
    bool start(std::chrono::milliseconds delay, std::function<void()> fired);
    void stop();
    bool isActive() const { return armed_; }

  private:
    void expire();

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> fired_;
    bool armed_ = false;
};

}  // namespace quorvane

#endif
