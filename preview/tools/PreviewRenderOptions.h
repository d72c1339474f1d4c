// The command line of preview-render.
#ifndef QV_PREVIEW_TOOLS_PREVIEWRENDEROPTIONS_H
#define QV_PREVIEW_TOOLS_PREVIEWRENDEROPTIONS_H

#include <QPointF>
#include <QSize>
#include <optional>
#include <string>
#include <vector>

#include "ExportQuality.h"
#include "OutputFormat.h"

namespace quorvane {

// main prints this after the reason when parsing fails. The defaults named in the text repeat the
// field initialisers below and the batch window constants in the parser, so a change to one must
// be made in both places.
inline constexpr const char* kPreviewRenderUsage =
    "usage: preview-render --load FILE [--full | --max N] [--page N] [--print] OUT.png\n"
    "       preview-render --canvas ORIGINAL [--compressed FILE] [--size WxH] [--dpr R]\n"
    "                      [--divider F] [--zoom S | --zoom fit] [--at X,Y] [--single] [--export]\n"
    "                      [--look light|dark] OUT.png\n"
    "       preview-render --batch FILE... --formats png,webp,jpg,pdf [--open FORMAT|original]\n"
    "                      [--preview N] [--page N] [--quality Q] [--size WxH] [--look light|dark] OUT.png\n"
    "--load decodes FILE as the previews do (default --full) and writes it; --canvas renders the\n"
    "comparison canvas of ORIGINAL (and COMPRESSED, split at F, default 0.5) at WxH points (default\n"
    "800x600) and device pixel ratio R (default 1), zoomed to S about X,Y (default: fitted, about\n"
    "the centre). Both print the output's pixel size as \"W H\". --batch compresses the FILEs into\n"
    "the formats in a temporary folder, opens the preview of the N-th file (default 1) on FORMAT\n"
    "(default: the original) in a WxH window (default 1000x760), turns to page N (from 1) and,\n"
    "once it has loaded, writes the window and prints what it shows, one \"key value\" a line.\n"
    "Exit 0 on success, 1 when nothing could be loaded, compressed or written, 2 for a usage error.\n";

// One flat value serves all three modes. The parser accepts an option that belongs to another
// mode, and its field is then simply not used by the mode that runs.
struct PreviewRenderOptions {
    enum class Mode { load, canvas, batch };
    Mode mode = Mode::load;
    std::string input;
    std::string output;
    // --load
    bool fullResolution = true;
    // Goes with fullResolution: --full sets it back to 0, and --max N sets N and turns
    // fullResolution off.
    int maxPixelSize = 0;
    // Counts from 0, unlike page below, though --page writes both.
    int pageIndex = 0;
    bool printResolution = false;
    // --canvas
    std::optional<std::string> compressed;
    QSize size{800, 600};
    // Above 0 and at most 4 when it comes from the command line.
    double devicePixelRatio = 1;
    double divider = 0.5;
    std::optional<double> zoom;  // none: fitted
    // Read only when zoom holds a scale; none means the canvas's centre.
    std::optional<QPointF> zoomPoint;
    // Only a wish: the split also needs a compressed image.
    bool comparing = true;
    bool openedExport = false;
    bool dark = false;
    // --batch (with --size and --look)
    std::vector<std::string> files;
    // Free of duplicates, in the order first named, and not empty after a successful --batch
    // parse.
    std::vector<OutputFormat> formats;
    std::optional<OutputFormat> openFormat;  // none: the original
    // For --batch, parse guarantees that it does not exceed the number of files.
    int previewIndex = 1;                    // from 1
    int page = 1;                            // from 1
    ExportQuality quality = ExportQuality::balanced;

    // The options of the arguments after the program name; none (with the reason in
    // *error) for a usage error.
    static std::optional<PreviewRenderOptions> parse(const std::vector<std::string>& args,
                                                     std::string* error);
};

}  // namespace quorvane

#endif
