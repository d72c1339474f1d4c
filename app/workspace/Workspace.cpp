#include "Workspace.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QWindow>

#include "AppearanceContext.h"
#include "BatchEngine.h"
#include "DimmingLayer.h"
#include "DropZone.h"
#include "DroppedFiles.h"
#include "EngineUpdates.h"
#include "ExportSettingsPanel.h"
#include "FooterBar.h"
#include "GlassBackdrop.h"
#include "GlassSettings.h"
#include "KitAccessibility.h"
#include "ModelSheetSources.h"
#include "MovableWorkspacePanel.h"
#include "WorkspacePanelWindow.h"
#include "PreviewDivider.h"
#include "PreviewPane.h"
#include "QueueKeyboardShortcuts.h"
#include "QueueListView.h"
#include "SheetContent.h"
#include "SheetRouting.h"
#include "TextInk.h"
#include "ThumbnailLoader.h"
#include "UpdateController.h"
#include "VantoQueue.h"
#include "WindowDragArea.h"
#include "WorkspaceState.h"
#include "WorkspaceTheme.h"

namespace quorvane {

namespace {

bool hasFileURLs(const QMimeData* data) {
    if (!data || !data->hasUrls()) return false;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) return true;
    }
    return false;
}

}  // namespace

Workspace::Workspace(VantoQueue& queue, WorkspaceModels models, FileManager* fileManager, QWidget* parent)
    : QWidget(parent),
      queue_(queue),
      models_(models),
      state_(new WorkspaceState(this)),
      sources_(std::make_unique<ModelSheetSources>(queue, models)) {
    setAcceptDrops(true);
    // The backdrop lies behind the content as its sibling, never as its parent: it
    // takes no mouse events, and a widget that takes none passes that on to every
    // child it holds.
    backdrop_ = new GlassBackdrop(GlassSettings::shared(), this);
    content_ = new QWidget(this);

    // Window-drag strips over the margins: top and bottom full width, the sides
    // between them.
    for (int i = 0; i < 4; ++i) {
        auto* strip = new WindowDragArea(content_);
        KitAccessibility::setDecorative(strip);
        strips_.push_back(strip);
    }

    dropZone_ = new DropZone(queue_, *state_, content_);
    list_ = new QueueListView(queue_, *state_, fileManager, content_);
    // The preview pane reads and writes the window state's preview format; its
    // thumbnail opens the comparison preview on what it shows.
    preview_ = new PreviewPane(
        queue_,
        KitBinding<std::optional<OutputFormat>>{
            [this] { return state_->previewFormat(); },
            [this](const std::optional<OutputFormat>& f) { state_->setPreviewFormat(f); }},
        [this](const std::string& source, std::optional<OutputFormat> format) {
            state_->setSheet(WorkspaceSheet::preview(source, format));
        },
        nullptr, content_);
    settings_ = new ExportSettingsPanel(
        queue_, [this] { state_->setSheet(WorkspaceSheet::confirmReplacement()); }, content_);
    footer_ = new FooterBar(
        queue_, models_,
        FooterBar::Actions{.showHistory = [this] { showHistory(); },
                           .openEagleUpdate = [this](const EagleRelease& r) { openEagleUpdate(r); },
                           .startCompression = [this] { startCompression(); }},
        content_);
    // The export settings grow and shrink with their notes and arrangement.
    settings_->installEventFilter(this);
    // The divider between the columns: dragging it sets the preview column's width,
    // kept as a share of the available width.
    divider_ = new PreviewDivider(
        WorkspaceLayout::panelSpacing, [this](double width) { resizePreview(width); }, content_);
    divider_->raise();

    dimming_ = new DimmingLayer(this);
    keys_ = new QueueKeyboardShortcuts(
        this, [this] { return selectAll(); }, [this] { return removeSelection(); });
    panels_ = new MovableWorkspacePanel(
        this, false, false, [this](const WorkspacePanelItem& item, std::function<void()> close) {
            const std::optional<WorkspaceSheet>& sheet = state_->sheet();
            if (!sheet || sheet->id() != item.id) return static_cast<QWidget*>(nullptr);
            return SheetContent::make(*sheet, queue_, models_, std::move(close));
        });

    // The panel host follows the sheet; the sheet follows a panel that closed.
    connect(state_, &WorkspaceState::sheetChanged, this, &Workspace::sheetChanged);
    connect(panels_, &MovableWorkspacePanel::itemChanged, this, [this] {
        if (!panels_->item() && state_->sheet()) state_->setSheet(std::nullopt);
    });
    connect(panels_, &MovableWorkspacePanel::isDismissingChanged, state_,
            [this](bool dismissing) { state_->setPanelDismissing(dismissing); });
    connect(state_, &WorkspaceState::isPanelDismissingChanged, this, [this] {
        dimming_->setShown(state_->sheet() && !state_->isPanelDismissing());
        holdKeyboardForPanel();
    });
    connect(state_, &WorkspaceState::previewShareChanged, this, &Workspace::layoutPanels);

    // The preview pane starts from the original for a newly focused image and at
    // the start of every batch.
    lastFocused_ = queue_.focusedURL();
    connect(&queue_, &VantoQueue::selectionChanged, this, [this] {
        if (queue_.focusedURL() == lastFocused_) return;
        lastFocused_ = queue_.focusedURL();
        state_->setPreviewFormat(std::nullopt);
        preview_->refresh();
    });
    connect(&queue_, &VantoQueue::busyChanged, this, [this] {
        if (!queue_.busy()) return;
        state_->setPreviewFormat(std::nullopt);
        preview_->refresh();
    });
    // Thumbnails of PDF pages wait while a batch exports a document's pages: both
    // need the page renderer's one lock.
    connect(&queue_, &VantoQueue::documentExportChanged, this,
            [this] { ThumbnailLoader::shared().setDocumentsPaused(queue_.documentExport().has_value()); });
    bindModels();
    // The default ink of everything inside is the primary text colour.
    auto restyle = [this] {
        restyleInk(this);
        update();
    };
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, restyle);
    restyle();
}

Workspace::~Workspace() {
    // The window goes while the Eagle panel shows: the updater no longer presents it.
    if (state_->sheet() && state_->sheet()->kind() == WorkspaceSheet::Kind::eagleUpdate && models_.updater)
        models_.updater->setPresentingEagle(false);
}

void Workspace::bindModels() {
    // Whatever the routing waits on releases the next pop-up when it changes. The
    // run waits for the event loop, so that it sees a model's changes together:
    // a batch ends by clearing its busy state and then handing over its report,
    // and the report must not lose its turn to what waited for the queue.
    auto present = [this] { schedulePresent(); };
    connect(&queue_, &VantoQueue::derivedStateChanged, this, present);
    connect(&queue_, &VantoQueue::pendingReportChanged, this, present);
    if (models_.updater) {
        for (auto signal : {&UpdateController::noticeChanged, &UpdateController::pendingEagleReleaseChanged,
                            &UpdateController::statusChanged, &UpdateController::sessionInProgressChanged}) {
            connect(models_.updater, signal, this, present);
        }
        // Coming back to the program after updating the plug-in in Eagle withdraws
        // the offer.
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
            if (s == Qt::ApplicationActive && models_.updater) models_.updater->refreshEagleOffer();
        });
    }
    if (models_.engine) {
        connect(models_.engine, &EngineUpdates::noticeChanged, this, present);
        connect(models_.engine, &EngineUpdates::buttonTitleChanged, this, present);
    }
}

std::vector<OutputFormat> Workspace::orderedFormats() const {
    const FormatSet formats = queue_.effectiveFormats();
    return {formats.begin(), formats.end()};
}

const Vanto* Workspace::focusedVanto() const {
    const std::optional<std::string> focused = queue_.focusedURL();
    if (!focused) return nullptr;
    for (const Vanto& v : queue_.vantos()) {
        if (v.source == *focused) return &v;
    }
    return nullptr;
}

bool Workspace::selectAll() {
    if (state_->sheet() || queue_.vantos().empty()) return false;
    queue_.selectAll();
    return true;
}

bool Workspace::removeSelection() {
    if (state_->sheet() || queue_.isWorking() || queue_.selection().ids.empty()) return false;
    queue_.removeSelected();
    return true;
}

void Workspace::presentNextSheet() {
    // Taking a notice or a report announces the change: a call from inside a run
    // only asks for one more run once this one has finished.
    if (presenting_) {
        presentAgain_ = true;
        return;
    }
    presenting_ = true;
    do {
        presentAgain_ = false;
        if (std::optional<WorkspaceSheet> next = SheetRouting::next(state_->sheet().has_value(), *sources_))
            state_->setSheet(std::move(next));
    } while (presentAgain_ && !state_->sheet());
    presenting_ = false;
}

void Workspace::sheetChanged() {
    const std::optional<WorkspaceSheet>& sheet = state_->sheet();
    content_->setEnabled(!sheet);
    holdKeyboardForPanel();
    dimming_->setShown(sheet && !state_->isPanelDismissing());
    if (sheet) {
        panels_->setSupportsFrameMaximizing(sheet->kind() == WorkspaceSheet::Kind::preview);
        panels_->setClosesOnReturn(sheet->kind() == WorkspaceSheet::Kind::report);
        panels_->setItem(WorkspacePanelItem{sheet->id(), {}});
        return;
    }
    panels_->setItem(std::nullopt);
    // A pop-up has closed: the Eagle panel no longer shows, and the next pending
    // pop-up is offered (after the host has finished its own bookkeeping).
    if (models_.updater) models_.updater->setPresentingEagle(false);
    schedulePresent();
}

void Workspace::holdKeyboardForPanel() {
    // While a pop-up shows, a click on the window behind it does not take the
    // keyboard from the pop-up (neither the window manager's click to focus nor
    // Qt's own activation without one). From the start of its fade-out the window
    // may take the keyboard back.
    QWindow* handle = window()->windowHandle();
    if (!handle) return;
    const bool hold = state_->sheet() && !state_->isPanelDismissing();
    handle->setFlag(Qt::WindowDoesNotAcceptFocus, hold);
    if (!hold && !state_->sheet() && !QApplication::activeWindow() && window()->isVisible())
        window()->activateWindow();
}

void Workspace::schedulePresent() {
    if (presentScheduled_) return;
    presentScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        presentScheduled_ = false;
        presentNextSheet();
    });
}

void Workspace::showHistory() {
    state_->setSheet(WorkspaceSheet::history());
}

void Workspace::openEagleUpdate(const EagleRelease& release) {
    if (!models_.updater) return;
    std::optional<EagleRelease> pending = models_.updater->takePendingEagle();
    const EagleRelease shown = pending ? *pending : release;
    models_.updater->setPresentingEagle(true);
    state_->setSheet(WorkspaceSheet::eagleUpdate(shown));
}

void Workspace::startCompression() {
    const CompressionEngine engine = models_.engine ? models_.engine->reloadCurrent() : batchEngine();
    queue_.start(engine);
}

void Workspace::resizePreview(double previewWidth) {
    state_->setPreviewShare(WorkspaceLayout::share(previewWidth, columns_.available, state_->previewShare()));
}

bool Workspace::dropURLs(const QList<QUrl>& urls) {
    std::vector<std::shared_ptr<DropItemProvider>> providers;
    for (const QUrl& url : urls) providers.push_back(std::make_shared<FileURLDropItem>(url));
    return queue_.handleDrop(std::move(providers));
}

void Workspace::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    layoutPanels();
    if (shownOnce_) return;
    shownOnce_ = true;
    // What arose before the window existed is offered at once.
    schedulePresent();
}

void Workspace::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutPanels();
}

void Workspace::layoutPanels() {
    const QRect all = rect();
    backdrop_->setGeometry(all);
    content_->setGeometry(all);
    dimming_->setGeometry(all);

    constexpr int m = WorkspaceLayout::outerMargin;
    constexpr int gap = WorkspaceLayout::panelSpacing;
    const QRect inner = all.adjusted(m, m, -m, -m);
    strips_[0]->setGeometry(0, 0, all.width(), m);
    strips_[1]->setGeometry(0, all.height() - m, all.width(), m);
    strips_[2]->setGeometry(0, m, m, std::max(0, all.height() - 2 * m));
    strips_[3]->setGeometry(all.width() - m, m, m, std::max(0, all.height() - 2 * m));

    const int footerTop = inner.bottom() + 1 - WorkspaceLayout::footerHeight;
    footer_->setGeometry(inner.left(), footerTop, inner.width(), WorkspaceLayout::footerHeight);
    const int columnsBottom = footerTop - gap;
    const int columnsHeight = std::max(0, columnsBottom - inner.top());

    columns_ = WorkspaceLayout::columns(inner.width(), state_->previewShare());
    const int previewWidth = static_cast<int>(std::lround(columns_.preview));
    const int queueWidth = std::max(0, static_cast<int>(std::lround(columns_.available)) - previewWidth);
    const int queueLeft = inner.left();
    const int previewLeft = queueLeft + queueWidth + gap;

    const int dropHeight = WorkspaceLayout::dropZoneHeight;
    dropZone_->setGeometry(queueLeft, inner.top(), queueWidth, dropHeight);
    list_->setGeometry(queueLeft, inner.top() + dropHeight + gap, queueWidth,
                       std::max(0, columnsHeight - dropHeight - gap));
    divider_->setGeometry(queueLeft + queueWidth, inner.top(), gap, columnsHeight);
    divider_->setWidths(columns_.preview, WorkspaceLayout::minimumPreviewWidth, columns_.maximumPreview);

    const int settingsHeight = settings_->hasHeightForWidth() ? settings_->heightForWidth(previewWidth)
                                                              : settings_->sizeHint().height();
    const int settingsTop = columnsBottom - settingsHeight;
    settings_->setGeometry(previewLeft, settingsTop, previewWidth, settingsHeight);
    preview_->setGeometry(previewLeft, inner.top(), previewWidth,
                          std::max(0, settingsTop - gap - inner.top()));
}

bool Workspace::eventFilter(QObject* watched, QEvent* event) {
    if (watched == settings_ && event->type() == QEvent::LayoutRequest && !layoutPending_) {
        layoutPending_ = true;
        QTimer::singleShot(0, this, [this] {
            layoutPending_ = false;
            layoutPanels();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void Workspace::dragEnterEvent(QDragEnterEvent* event) {
    if (!hasFileURLs(event->mimeData())) return;
    event->acceptProposedAction();
    state_->setDropTarget(true);
}

void Workspace::dragMoveEvent(QDragMoveEvent* event) {
    if (hasFileURLs(event->mimeData())) event->acceptProposedAction();
}

void Workspace::dragLeaveEvent(QDragLeaveEvent*) {
    state_->setDropTarget(false);
}

void Workspace::dropEvent(QDropEvent* event) {
    state_->setDropTarget(false);
    if (!hasFileURLs(event->mimeData())) return;
    QList<QUrl> urls;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) urls << url;
    }
    if (dropURLs(urls)) event->acceptProposedAction();
}

}  // namespace quorvane
