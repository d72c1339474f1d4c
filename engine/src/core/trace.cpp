// The candidate trace of test builds; empty in the product (see trace.h).
#include "trace.h"

#ifdef QV_TRACE

#include <mutex>

namespace {

// One list serves all threads; lock guards both active and entries.
struct TraceState {
    std::mutex lock;
    bool active = false;
    std::vector<qvtrace::Entry> entries;
};

TraceState& state() {
    // Built on first use, and C++ makes that initialization thread-safe, so the first call may
    // come from any thread.
    static TraceState s;
    return s;
}

// Kind 0 selects everything, which works because real kinds start at 1. Returns copies made under
// the lock, so a caller can iterate while other threads still record.
std::vector<qvtrace::Entry> entries_of_kind(int kind) {
    TraceState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    std::vector<qvtrace::Entry> out;
    for (const auto& e : s.entries) {
        if (kind == 0 || e.kind == kind) out.push_back(e);
    }
    return out;
}

}  // namespace

extern "C" void trace_record(int kind, const char* encoder, int setting, int scale, uint64_t size) {
    TraceState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // Tested under the lock, so no entry can slip in after the destructor has cleared the list.
    if (!s.active) return;
    // A std::string must not be built from null, hence the empty name.
    s.entries.push_back(qvtrace::Entry{kind, encoder != nullptr ? encoder : "", setting, scale, size});
}

namespace qvtrace {

// The state is shared, so a second live Recording would wipe the first one's entries, and
// whichever ends first stops both.
Recording::Recording() {
    TraceState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.entries.clear();
    s.active = true;
}

Recording::~Recording() {
    TraceState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.active = false;
    s.entries.clear();
}

std::vector<Entry> Recording::entries() const { return entries_of_kind(0); }
std::vector<Entry> Recording::candidates() const { return entries_of_kind(QV_TRACE_KIND_CANDIDATE); }
std::vector<Entry> Recording::choices() const { return entries_of_kind(QV_TRACE_KIND_CHOICE); }

}  // namespace qvtrace

#endif /* QV_TRACE */
