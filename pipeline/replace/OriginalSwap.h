// The last step of replacing an original: the verified candidate and the original
// trade places in one atomic exchange (renameat2 with RENAME_EXCHANGE), so some
// complete file stands at the original's path at every instant. The file that the
// exchange displaced is then checked against the original's identity; when it is
// not the file that was checked before (it was rewritten, re-linked or replaced in
// the moment between the last check and the exchange), the two are exchanged back
// and the changed original stands at its path again.
#ifndef QUORVANE_ORIGINAL_SWAP_H
#define QUORVANE_ORIGINAL_SWAP_H

#include <cstdint>
#include <functional>
#include <string>

#include "ReplacementFileSnapshot.h"

namespace quorvane {

enum class SwapOutcome {
    // The candidate stands at the original's path; the original lies at the
    // candidate's old path, to be removed with the work folder.
    replaced,
    // The original was not the expected file (before or during the exchange) and
    // stands at its path; nothing was replaced.
    originalChanged,
};

struct SwapResult {
    SwapOutcome outcome = SwapOutcome::originalChanged;
    // A file that must not be lost is still inside the candidate's folder (it could
    // not be moved next to the original): the folder must be kept.
    bool keepFolder = false;
};

// The file operations of a swap, replaceable so tests can refuse the exchange or
// act in the moment before it. Unset members use the system's.
struct SwapSteps {
    // Exchanges two paths atomically: 0 or an errno (EINVAL, ENOSYS or EOPNOTSUPP
    // when the file system cannot).
    std::function<int(const std::string&, const std::string&)> exchange;
    // A plain rename that replaces its target: 0 or an errno.
    std::function<int(const std::string&, const std::string&)> rename;
    // Called after the last check of the original, right before the exchange.
    std::function<void()> beforeSwap;
};

// renameat2(a, b, RENAME_EXCHANGE): 0 or the errno.
int exchangePaths(const std::string& a, const std::string& b);

// Puts `candidate` (a regular file of `candidateBytes` bytes in a private folder
// on the original's volume) at the path of `original`, which must still match
// `expected` in every field.
//
// 1. The candidate's data is flushed to disk, and its size checked once more.
// 2. A fresh lstat of the original must equal `expected`, else originalChanged.
// 3. Exchange. The displaced file must still be the original: same device, inode,
//    size, link count, modification time, mode and owner (its change time moves
//    with the exchange itself). Otherwise, when the original's path still holds
//    the candidate, the two are exchanged back; originalChanged.
// 4. A file system without the exchange gets a plain rename right after the check
//    of step 2; the moment between that check and the rename is then not covered.
//
// Nothing is ever lost: a file found where the candidate should be after an
// exchange back, or a changed original that cannot be exchanged back (then the
// candidate stays at the path), is moved next to the original under the first free
// numbered name ("photo (2).png"), and where even that fails, keepFolder is set.
// The folder is flushed after a rename. Throws FileError when the candidate cannot
// be flushed or is not as expected, or the exchange or rename fails; the original
// then stands untouched at its path.
SwapResult swapIntoPlace(const std::string& candidate, int64_t candidateBytes, const std::string& original,
                         const ReplacementFileSnapshot& expected, const SwapSteps& steps = {});

}  // namespace quorvane

#endif
