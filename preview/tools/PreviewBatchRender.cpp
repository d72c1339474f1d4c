/*
 * Takes files through import, compression and preview without a display, then writes a picture of
 * the preview as PNG and prints its state to standard output. The phases run strictly in turn on
 * one thread, and each is waited for by pumping the event loop, through which background results
 * arrive. A single clock covers all the waits together. A phase that fails prints a reason to
 * standard error and ends the run with 1.
 */
#include "PreviewBatchRender.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>

#include "AppearanceContext.h"
#include "CompressionEngine.h"
#include "FloatingPanelMaterial.h"
#include "PreviewZoom.h"
#include "QueuedImagePreview.h"
#include "SettingsStore.h"
#include "VantoQueue.h"
#include "WorkspaceMenu.h"
#include "WorkspaceSwitch.h"
#include "WorkspaceTheme.h"
#include "ZoomPreviewSheet.h"
#include "ZoomPreviewSheetLayout.h"
#include "ZoomPreviewSheetModel.h"

namespace quorvane {

namespace {

// How long the import, the batch and the preview's loading may take in all before
// the program gives up (a slow machine compressing large files).
constexpr qint64 kBatchRenderTimeoutMs = 600000;

// The condition is tested before the clock, so one that already holds succeeds even when the time
// is up. The clock is read only between rounds of events, so a long handler can overrun the limit.
bool runUntil(const std::function<bool()>& done, const QElapsedTimer& clock) {
    while (!done()) {
        if (clock.elapsed() > kBatchRenderTimeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void print(const char* key, const QString& value) {
    std::printf("%s %s\n", key, value.toUtf8().constData());
}

const char* messageName(ZoomPreviewSheetLayout::Message message) {
    switch (message) {
        case ZoomPreviewSheetLayout::Message::spinner:
            return "spinner";
        case ZoomPreviewSheetLayout::Message::unreadable:
            return "unreadable";
        case ZoomPreviewSheetLayout::Message::none:
            break;
    }
    return "none";
}

}  // namespace

int runBatchRender(const PreviewRenderOptions& o, int argc, char** argv) {
    // Must come before the QApplication is constructed, which picks its platform plugin then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    AppearanceContext::shared().setOverride(o.dark ? Appearance::Dark : Appearance::Light);
    QElapsedTimer clock;
    clock.start();

    // Removed with its contents when the function returns. It and the settings store are declared
    // before the queue that uses them, so they are destroyed after it.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/preview-render-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "preview-render: cannot make a temporary folder\n");
        return 1;
    }
    MemorySettingsStore store;
    VantoQueue queue(work.filePath(QStringLiteral("history")), store);
    queue.setQuality(o.quality);
    queue.setOutput(work.filePath(QStringLiteral("out")).toStdString());

    std::vector<std::string> paths;
    for (const std::string& f : o.files)
        paths.push_back(QFileInfo(QString::fromStdString(f)).absoluteFilePath().toStdString());
    queue.importURLs(paths);
    // The counts must match, because previewIndex refers to positions in the given list and a file
    // left out would shift them.
    if (!runUntil([&] { return !queue.importing(); }, clock) || queue.vantos().size() != o.files.size()) {
        std::fprintf(stderr, "preview-render: the files could not all be queued\n");
        return 1;
    }
    // After the import, which may have suggested the files' own format.
    queue.setFormats(FormatSet(o.formats.begin(), o.formats.end()));
    queue.start(CompressionEngine::builtIn());
    // The queue has to be busy right after start(); otherwise the wait would end at once and a
    // batch that never began would pass for a finished one.
    if (!queue.busy() || !runUntil([&] { return !queue.busy(); }, clock)) {
        std::fprintf(stderr, "preview-render: the batch did not run\n");
        return 1;
    }

    // previewIndex counts from 1, so 1 selects element 0. The index is not checked here; it must
    // lie between 1 and the number of files.
    const std::string source = queue.vantos()[static_cast<size_t>(o.previewIndex - 1)].source;
    // The sheet on the floating panel's surface, as the window shows it.
    FloatingPanelMaterial window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Created without a parent; adding it to the layout hands it to the window, which deletes it.
    // The window is declared after the queue and so goes first, while the queue the preview refers
    // to still exists.
    auto* preview = new QueuedImagePreview(queue, source, o.openFormat, [] {});
    layout->addWidget(preview);
    // The colours the panel presenter gives its content.
    QPalette palette = window.palette();
    palette.setColor(QPalette::WindowText, WorkspaceTheme::primaryText().resolve());
    palette.setColor(QPalette::Text, WorkspaceTheme::primaryText().resolve());
    window.setPalette(palette);
    window.resize(o.size);
    window.show();

    ZoomPreviewSheetModel& model = preview->sheet()->model();
    PreviewZoom& zoom = model.zoom();
    // A document shows its pages once they are counted.
    if (o.page > 1 && !runUntil([&] { return model.pageCount() >= o.page; }, clock)) {
        std::fprintf(stderr, "preview-render: the preview has no page %d\n", o.page);
        return 1;
    }
    while (model.pageIndex() + 1 < o.page) model.turnPage(false);
    // Right after a page turn the zoom state may still name the page before, hence the index
    // comparison. A scale is required only if there is an image, since a page where nothing could
    // be read would otherwise wait until the timeout.
    const auto settled = [&] {
        return zoom.loaded() && zoom.displayedPage() && zoom.displayedPage()->index == model.pageIndex() &&
               !zoom.pendingComparison() &&
               (zoom.scale() || (zoom.image().isNull() && zoom.compressed().isNull()));
    };
    if (!runUntil(settled, clock)) {
        std::fprintf(stderr, "preview-render: the preview did not load\n");
        return 1;
    }
    // The settled state says nothing about painting; these rounds let layout and repaint events
    // already queued run before the grab.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();

    const QImage shot = window.grab().toImage();
    if (shot.isNull() || !shot.save(QString::fromStdString(o.output), "PNG")) {
        std::fprintf(stderr, "preview-render: cannot write %s\n", o.output.c_str());
        return 1;
    }

    // No events are processed after the grab, so the printed lines describe the same state as the
    // picture.
    const ZoomPreviewSheetLayout l = ZoomPreviewSheetLayout::of(model);
    std::printf("%d %d\n", shot.width(), shot.height());
    print("page", l.pageNumber.value_or(QStringLiteral("-")));
    print("scale", l.scaleText.value_or(QStringLiteral("-")));
    print("split", l.canvasComparing ? QStringLiteral("on") : QStringLiteral("off"));
    print("message", QString::fromLatin1(messageName(l.message)));
    const char* chooser = l.chooser == ZoomPreviewSheetLayout::Chooser::menu   ? "menu"
                          : l.chooser == ZoomPreviewSheetLayout::Chooser::chip ? "chip"
                                                                               : "none";
    // The text can be filled although the chooser is none: a single output that is not on screen
    // still has its name printed.
    print("chooser", QString::fromLatin1(chooser) + QLatin1Char(' ') + l.chooserText);
    QStringList offered;
    for (const PreviewComparison& c : model.currentComparisons()) offered << model.comparisonLabel(c);
    print("offers", offered.join(QStringLiteral(" | ")));
    print("help", l.switchHelp);
    return 0;
}

}  // namespace quorvane
