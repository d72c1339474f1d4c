#include "ThreadLending.h"

#include <map>
#include <mutex>

namespace quorvane {

namespace {

// The sum of the loans made to each engine record, changed under one lock so
// that the engine hears the sums in the order they were made.
std::mutex& ledgerLock() {
    static std::mutex lock;
    return lock;
}

std::map<const ImageEngine*, uint64_t>& ledger() {
    static std::map<const ImageEngine*, uint64_t> sums;
    return sums;
}

}  // namespace

ThreadLoan::~ThreadLoan() {
    lend(0);
}

void ThreadLoan::lend(uint32_t count) {
    std::lock_guard<std::mutex> lock(ledgerLock());
    if (count == count_) return;
    auto& sums = ledger();
    uint64_t& sum = sums[&engine_];
    sum = sum - count_ + count;
    count_ = count;
    const uint32_t total = sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
    if (sum == 0) sums.erase(&engine_);
    if (engine_.setLentThreads) engine_.setLentThreads(total);
}

}  // namespace quorvane
