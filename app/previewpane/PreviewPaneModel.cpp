/*
 * Derives everything the preview pane displays from the queue in one pass, without changing the
 * queue. The focused image decides the candidates, these decide the options and the shown output,
 * and that output decides the thumbnail and the format to open. With no focused image in the
 * queue, the model returned holds only its defaults.
 */
#include "PreviewPaneModel.h"

#include <algorithm>

#include "VantoQueue.h"

namespace quorvane {

QString PreviewPaneModel::optionTitle(const std::optional<OutputFormat>& option) {
    if (!option) return QString::fromUtf8(kOriginal);
    const auto name = title(*option);
    // The length is passed explicitly, so the title needs no terminating null.
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

PreviewPaneModel PreviewPaneModel::of(const VantoQueue& queue, std::optional<OutputFormat> previewFormat) {
    PreviewPaneModel m;
    const std::optional<std::string> focusedURL = queue.focusedURL();
    if (!focusedURL) return m;
    const auto& vantos = queue.vantos();
    const auto vanto =
        std::find_if(vantos.begin(), vantos.end(), [&](const Vanto& v) { return v.source == *focusedURL; });
    if (vanto == vantos.end()) return m;
    m.focused = *vanto;
    const std::string& source = vanto->source;

    // A document exported page by page offers its first page's image per format.
    for (const ExportResult& e : queue.previewExports(source)) {
        // For pages 0, 1 and 2 exported as png, only page 0 becomes a candidate.
        if (!e.pageIndex || *e.pageIndex == 0) m.candidates.push_back(e);
    }
    m.options.push_back(std::nullopt);
    for (OutputFormat f : allOutputFormats) {
        if (std::any_of(m.candidates.begin(), m.candidates.end(),
                        [&](const ExportResult& e) { return e.format == f; }))
            m.options.push_back(f);
    }
    m.showsPicker = !m.candidates.empty();

    if (previewFormat) {
        auto first = std::find_if(m.candidates.begin(), m.candidates.end(),
                                  [&](const ExportResult& e) { return e.format == *previewFormat; });
        if (first != m.candidates.end()) m.shown = *first;
    }

    std::optional<int> page;
    // A merged PDF has one page per source, in combinedSources order. For sources a, b and c with
    // b focused, page is 1 and full PDF resolution is on; a source outside the list leaves page
    // empty, which gives page 0 with it off.
    if (m.shown && m.shown->format == OutputFormat::pdf && queue.combinedPDF()) {
        const auto& sources = queue.combinedPDF()->combinedSources;
        const auto at = std::find(sources.begin(), sources.end(), source);
        if (at != sources.end()) page = static_cast<int>(at - sources.begin());
    }
    m.thumbnail.url = m.shown && m.shown->destination ? *m.shown->destination : source;
    m.thumbnail.pixelLimit = kPixelLimit;
    m.thumbnail.pageIndex = page.value_or(0);
    m.thumbnail.fullPDFResolution = page.has_value();

    const auto& results = queue.results();
    if (auto r = results.find(source); r != results.end()) {
        for (const ExportResult& e : r->second.exports) {
            // An export without a destination never compares equal to the path.
            if (e.destination == source) {
                m.identity = e.bytes;
                break;
            }
        }
    }
    if (m.shown) m.openFormat = m.shown->format;
    return m;
}

}  // namespace quorvane
