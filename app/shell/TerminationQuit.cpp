/*
 * Blocks the termination signals so that they stay pending until read from a descriptor, and turns
 * their arrival into an ordinary quit.
 */
#include "TerminationQuit.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/signalfd.h>
#include <unistd.h>

#include "TerminationSignals.h"

namespace quorvane {

TerminationQuit::TerminationQuit() {
    const sigset_t set = terminationSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
    fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

TerminationQuit::~TerminationQuit() {
    // The notifier goes while its descriptor is still open; the old mask returns last.
    delete notifier_;
    if (fd_ >= 0) close(fd_);
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void TerminationQuit::listen() {
    if (fd_ < 0 || notifier_ != nullptr) return;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        // Reads until the non-blocking descriptor is empty, so signals pending together cause one
        // quit.
        signalfd_siginfo info;
        while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) received_ = true;
        QCoreApplication::quit();
    });
}

}  // namespace quorvane
