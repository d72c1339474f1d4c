// Replacing an original later, from a finished report, by the output that a batch
// published as a deferred offer (a smaller same-family result that missed its
// expected saving). The stored output is copied into the replacement's work folder
// after checking that it is unchanged, and the swap follows the same checks as
// during a batch; after a successful swap the output copy and the folders it
// leaves empty are removed.
#ifndef QUORVANE_REPLACE_FROM_RESULT_H
#define QUORVANE_REPLACE_FROM_RESULT_H

#include <string>

#include "ReplaceOriginal.h"
#include "ResultReplacement.h"

namespace quorvane {

// The producer of a later replacement: copies the recorded output to
// workFolder/"result.<extension>" when a snapshot of it, taken before and after
// the copy, equals the recorded one. Otherwise one failure export
// "压缩结果已变化或无法读取，已保留原图。" (no note).
VantoResult copyResultForReplacement(OutputFormat format, const std::string& workFolder,
                                     const ResultReplacement& replacement);

// replaceOriginal for the record's input and export format, with the recorded
// original identity expected, no placement and no single-link requirement. When
// the swap happened and the output copy is still the recorded file, the copy is
// removed, then every folder it leaves empty up to (not including) the output
// root, and the root itself when it is the default "压缩结果" folder and the walk
// reached it. Never throws; usable outside any batch.
VantoResult replaceFromResult(const ResultReplacement& replacement,
                              const CancellationToken& cancellation = {},
                              const ReplacementOptions& options = {});

}  // namespace quorvane

#endif
