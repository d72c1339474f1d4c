// The files and folders this process is in the middle of writing, that it would
// leave behind if it ended now: hidden output files (".quorvane-<UUID>"), the
// merge's hidden PDF, and work and job folders. A process that ends on a
// termination signal removes them all before it exits.
//
// Creation and recording happen under one lock, and so does the removal of
// everything: a file is either created before the removal (and removed by it)
// or refused after it, never left behind in between.
#ifndef QUORVANE_TRANSIENT_FILES_H
#define QUORVANE_TRANSIENT_FILES_H

#include <functional>
#include <string>

namespace quorvane {

class TransientFiles {
  public:
    // Runs `create`, which makes `path` and answers 0 or an errno, under the
    // lock, and records the path when it succeeds. Answers ECANCELED without
    // running it once removeAll has run.
    static int create(const std::string& path, const std::function<int()>& create);
    // Forgets the path (it was published under another name, or removed).
    static void forget(const std::string& path);
    // Removes every recorded path (a folder with everything in it, never
    // following a link) and refuses every later creation. Safe from any thread.
    // holdForExit: for a process that _exits next; a later creation then waits
    // for good instead of failing (and having its failure reported).
    static void removeAll(bool holdForExit = false) noexcept;

    TransientFiles() = delete;
};

}  // namespace quorvane

#endif
