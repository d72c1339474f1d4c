// Candidate trace: a record of what the encoders and searches try, in order.
//
// Tests use it to check the order in which a search tries its candidates (which
// encoder, which quality or colour count, at which scale, and how large the
// result was) without comparing encoded bytes, which differ between library
// versions.
//
// The trace exists only in builds compiled with QV_TRACE defined. The product
// library is built without it: there QV_TRACE_CANDIDATE and QV_TRACE_CHOICE
// expand to nothing and their arguments are not even evaluated. The test
// variant of the engine (CMake target qv_engine_traced, used by the programs in
// tests/engine) defines QV_TRACE=1.
//
// Recording from engine code:
//
//   QV_TRACE_CANDIDATE("png_palette", colours, scale_percent, result.size);
//       one attempt that produced a file of the given size (0 = nothing);
//   QV_TRACE_CHOICE("encode_png_balanced", quality, target);
//       a decision of a dispatcher: the path it took and the size target (or
//       cap) it handed on, 0 when there is none.
//
//   Setting is the attempt's own knob (a quality, a colour count, a posterize
//   step); scale is the percentage of each side of the encoded image, or 0 where
//   the code that records does not know it (the PNG writer).
//
// Reading in a test (only in code compiled with QV_TRACE):
//
//   qvtrace::Recording rec;            // clears the trace and starts recording
//   QVBuffer out = qv_encode(...);
//   for (const qvtrace::Entry& e : rec.entries()) ...
//                                      // recording stops when rec goes away
//
// Entries from every thread go into one list under a lock, in the order they
// are recorded; tests that need a strict order run the encoder with one thread.
#ifndef QV_TRACE_H
#define QV_TRACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef QV_TRACE

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of entries. */
enum { QV_TRACE_KIND_CANDIDATE = 1, QV_TRACE_KIND_CHOICE = 2 };

/* Appends one entry when a recording is active; otherwise does nothing. */
void trace_record(int kind, const char* encoder, int setting, int scale, uint64_t size);

#ifdef __cplusplus
}
#endif

#define QV_TRACE_CANDIDATE(encoder, setting, scale, size) \
    trace_record(QV_TRACE_KIND_CANDIDATE, (encoder), (int)(setting), (int)(scale), (uint64_t)(size))
#define QV_TRACE_CHOICE(encoder, setting, size) \
    trace_record(QV_TRACE_KIND_CHOICE, (encoder), (int)(setting), 100, (uint64_t)(size))

#ifdef __cplusplus
#include <string>
#include <vector>

namespace qvtrace {

struct Entry {
    int kind;             // QV_TRACE_KIND_CANDIDATE or QV_TRACE_KIND_CHOICE
    std::string encoder;  // name of the encoder, attempt or path
    int setting;          // quality, colour count or posterize step
    int scale;            // percent of each side; 0 = not known where recorded
    uint64_t size;        // candidate size, or the size target of a choice
};

// Clears the trace and records until destroyed. One recording at a time.
class Recording {
public:
    Recording();
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // A copy of everything recorded so far.
    std::vector<Entry> entries() const;
    // Only the entries of one kind.
    std::vector<Entry> candidates() const;
    std::vector<Entry> choices() const;
};

}  // namespace qvtrace
#endif /* __cplusplus */

#else /* !QV_TRACE */

#define QV_TRACE_CANDIDATE(encoder, setting, scale, size) ((void)0)
#define QV_TRACE_CHOICE(encoder, setting, size) ((void)0)

#endif /* QV_TRACE */

#endif /* QV_TRACE_H */
