// SIGINT and SIGTERM (the end of the desktop session, a terminal's Ctrl+C) quit
// the windowed program the way its menu does, instead of killing it in the
// middle of a batch: the signals are blocked in every thread and read from a
// signalfd on the event loop, which then asks the application to quit. The quit
// sequence of VantoApp runs afterwards as for any other quit.
#ifndef QUORVANE_TERMINATION_QUIT_H
#define QUORVANE_TERMINATION_QUIT_H

#include <QObject>

#include <signal.h>

class QSocketNotifier;

namespace quorvane {

class TerminationQuit : public QObject {
    Q_OBJECT
  public:
    // Blocks the two signals in the calling thread (and so in every thread it
    // starts from now on). To be made on the main thread before the application
    // object starts threads of its own.
    TerminationQuit();
    ~TerminationQuit() override;

    // Starts reading the signals once an event loop exists; each one quits the
    // application.
    void listen();
    // A termination signal arrived.
    bool received() const { return received_; }

  private:
    int fd_ = -1;
    bool received_ = false;
    sigset_t previous_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace quorvane

#endif
