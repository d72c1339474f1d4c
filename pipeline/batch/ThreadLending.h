// The threads the running batches lend to the engine calls of their images.
//
// A batch lends the workers it planned but leaves idle (see lentThreads in
// BatchPlanning.h). Two batches may run at once (a stopped one finishing while
// the next starts), so each lends through a ThreadLoan of its own and the
// engine gets the sum of the loans made to it.
#ifndef QUORVANE_THREAD_LENDING_H
#define QUORVANE_THREAD_LENDING_H

#include <cstdint>

#include "ImageEngine.h"

namespace quorvane {

class ThreadLoan {
  public:
    // A loan of nothing yet to the engine's encode calls.
    explicit ThreadLoan(const ImageEngine& engine) : engine_(engine) {}
    // Takes the loan's threads back.
    ~ThreadLoan();
    ThreadLoan(const ThreadLoan&) = delete;
    ThreadLoan& operator=(const ThreadLoan&) = delete;

    // Lends `count` threads from now on (0 takes them back). Safe from any thread.
    void lend(uint32_t count);

  private:
    const ImageEngine& engine_;
    uint32_t count_ = 0;
};

}  // namespace quorvane

#endif
