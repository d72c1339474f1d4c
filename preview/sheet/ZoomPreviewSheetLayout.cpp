/*
 * Derives the texts, flags and menu rows of the sheet from the model's present state. It only
 * reads: the zoom state, the page counters and the outputs of the current page go in, and one
 * filled struct comes out. A field that no branch sets keeps its default, which means absent or
 * disabled, so a new branch has to set just what it turns on.
 */
#include "ZoomPreviewSheetLayout.h"

#include <cmath>

#include "OutputFormat.h"
#include "ZoomPreviewSheetModel.h"

namespace quorvane {

namespace {

// Below this scale the percentage keeps one decimal.
constexpr double kWholePercentScale = 0.01;

QString formatTitle(OutputFormat format) {
    const auto name = title(format);
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

// A scale of 0.125 is 12.5 percent and gives 13%, while 0.004 stays below the limit and gives
// 0.4%.
QString ZoomPreviewSheetLayout::scaleTextOf(double scale) {
    if (scale < kWholePercentScale) return QString::asprintf("%.1f%%", scale * 100);
    // std::round rounds halves away from zero.
    return QString::number(static_cast<long long>(std::round(scale * 100))) + QLatin1Char('%');
}

ZoomPreviewSheetLayout ZoomPreviewSheetLayout::of(const ZoomPreviewSheetModel& model) {
    const PreviewZoom& zoom = model.zoom();
    const bool allows = model.arguments().allowsComparison;
    const bool hasImage = !zoom.image().isNull();
    const bool hasCompressed = !zoom.compressed().isNull();
    const int pageIndex = model.pageIndex();
    const int pageCount = model.pageCount();

    ZoomPreviewSheetLayout l;
    l.zoomEnabled = hasImage || hasCompressed;
    l.zoomOutEnabled = l.zoomEnabled && zoom.canShrink();
    l.zoomInEnabled = l.zoomEnabled && zoom.canEnlarge();
    if (zoom.scale()) l.scaleText = scaleTextOf(*zoom.scale());

    l.switchEnabled = allows && hasImage && hasCompressed;
    l.switchOn = zoom.comparisonToggle(allows);
    // The order matters: replacing originals rules out comparison whatever is loaded, and two
    // images at hand allow it. The source is asked about only when an image is missing, so a page
    // that has one gets the last text, also while it is still loading.
    if (!allows)
        l.switchHelp = QString::fromUtf8(kReplacingHelp);
    else if (hasImage && hasCompressed)
        l.switchHelp = QString::fromUtf8(kCompareHelp);
    else if (!model.currentPage().source)
        l.switchHelp = QString::fromUtf8(kNoOriginalHelp);
    else
        l.switchHelp = QString::fromUtf8(kExportPendingHelp);

    if (pageCount >= 1) {
        l.pageNumber = QString::asprintf("%lld / %lld", static_cast<long long>(pageIndex) + 1,
                                         static_cast<long long>(pageCount));
        l.pageNumberLabel = QStringLiteral("第 ") + QString::number(static_cast<long long>(pageIndex) + 1) +
                            QStringLiteral(" 页，共 ") + QString::number(static_cast<long long>(pageCount)) +
                            QStringLiteral(" 页");
    }

    // One image is enough to suppress the message; with neither, the spinner turns into the
    // unreadable text once loading has ended.
    if (!hasImage && !hasCompressed) l.message = zoom.loaded() ? Message::unreadable : Message::spinner;
    l.canvasComparing = allows && zoom.comparing();
    l.canvasOpenedExport = zoom.showsExport();
    const auto& active = zoom.activeComparison();
    if (active) l.canvasComparisonLabel = formatTitle(active->format) + QStringLiteral(" 压缩图");

    const std::vector<PreviewComparison> current = model.currentComparisons();
    // While a page loads no output is offered, so the chooser stays at none.
    if (zoom.loaded() && !current.empty()) {
        if (!active)
            l.chooserText = QString::fromUtf8(kChooserNone);
        else if (pageCount < 1)
            l.chooserText = formatTitle(active->format) + QStringLiteral(" 压缩图");
        else
            l.chooserText = model.comparisonLabel(*active);

        // A single output leaves nothing to choose. Its chip is left out for an unpaged image that
        // is seen as the original alone.
        if (current.size() < 2) {
            const bool shown =
                active && (pageCount >= 1 || (allows && zoom.comparing()) || zoom.showsExport());
            l.chooser = shown ? Chooser::chip : Chooser::none;
        } else {
            l.chooser = Chooser::menu;
            // The menu stays disabled until the output chosen last has been loaded or has failed.
            l.menuEnabled = !zoom.pendingComparison();
            for (const PreviewComparison& c : current)
                l.menuRows.push_back(MenuRow{model.comparisonLabel(c), active && *active == c, c});
        }
        l.showsExportError = zoom.exportError();
    }

    // A document of one page has a page number but no buttons. With no pages, index 0 makes both
    // directions false.
    l.showsPageButtons = pageCount >= 2;
    l.previousEnabled = pageIndex > 0;
    l.nextEnabled = pageIndex + 1 < pageCount;
    return l;
}

}  // namespace quorvane
