// SIGINT and SIGTERM during a command-line batch. The process does not just die
// (which would leave the children running and half-written files behind): the
// batch is stopped the orderly way, at once — every child process's group is
// ended, the work folders and hidden files being written are removed, what was
// printed so far is flushed — and the process exits with status 1. Outputs
// already published stay; nothing under a final name is ever partial.
#ifndef QUORVANE_TERMINATION_SIGNALS_H
#define QUORVANE_TERMINATION_SIGNALS_H

#include <csignal>
#include <cstdio>
#include <thread>

namespace quorvane {

// The exit status of a batch ended by a termination signal.
inline constexpr int kTerminatedStatus = 1;

// The signals that end the program the orderly way: SIGINT and SIGTERM.
sigset_t terminationSignalSet();

class TerminationSignals {
  public:
    // Blocks SIGINT and SIGTERM in the calling thread, so in every thread it
    // starts from now on, and starts the thread that waits for them. To be made
    // before the batch starts any thread. `out` is flushed before the exit.
    explicit TerminationSignals(FILE* out);
    // Stops waiting and gives the calling thread its signal mask back.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

  private:
    void wait();

    FILE* out_;
    int signals_ = -1;  // signalfd of SIGINT and SIGTERM
    int stop_ = -1;     // eventfd that ends the wait
    bool restoreMask_ = false;
    sigset_t previousMask_;
    std::thread waiter_;
};

// What a termination does: ends every child group, removes every transient file
// and folder, flushes `out` when it can be had without waiting, then _exit(1).
[[noreturn]] void terminateBatch(FILE* out);

}  // namespace quorvane

#endif
