// preview-render --batch: a real batch of files into a temporary folder, then the
// queued-image preview of one of them rendered offscreen once it has loaded.
#ifndef QV_PREVIEW_TOOLS_PREVIEWBATCHRENDER_H
#define QV_PREVIEW_TOOLS_PREVIEWBATCHRENDER_H

#include "PreviewRenderOptions.h"

namespace quorvane {

// Compresses o.files into o.formats (the program's own pipeline, its built-in
// engine, quality o.quality) in a temporary folder that goes with the program,
// opens the preview of file o.previewIndex on o.openFormat in an o.size window,
// turns to page o.page and, once it has loaded, writes the window to o.output and
// prints its pixel size, then "page", "scale", "split", "message", "chooser",
// "offers" and "help" lines. Exit status 0, or 1 with a message on standard error.
int runBatchRender(const PreviewRenderOptions& o, int argc, char** argv);

}  // namespace quorvane

#endif
