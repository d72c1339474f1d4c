#include "WorkspaceWindow.h"

#include <QDragEnterEvent>
#include <QPointer>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

#include "AppearanceContext.h"
#include "AppearanceSetting.h"
#include "AppearanceSettings.h"
#include "BatchEngine.h"
#include "CompressionHistorySheet.h"
#include "CompressionReportSheet.h"
#include "DimmingLayer.h"
#include "DroppedFiles.h"
#include "ExportSettingsPanel.h"
#include "FooterBar.h"
#include "GlassBackdrop.h"
#include "GlassSettings.h"
#include "KitPalette.h"
#include "MovableWorkspacePanel.h"
#include "PreviewDivider.h"
#include "PreviewPane.h"
#include "Product.h"
#include "QueuedImagePreview.h"
#include "QueueKeyboardShortcuts.h"
#include "QueueListView.h"
#include "TextInk.h"
#include "ThumbnailLoader.h"
#include "VantoQueue.h"
#include "WorkspaceMenu.h"
#include "WorkspaceMessagePanel.h"
#include "WorkspacePanelWindow.h"
#include "WorkspacePanelHeader.h"
#include "WorkspaceTheme.h"

namespace quorvane {

namespace {

constexpr int kOuterMargin = 24;
constexpr int kPanelSpacing = 16;
constexpr int kDropZoneHeight = 174;
constexpr const char* kDropTitle = "拖入图像文件或文件夹";
constexpr const char* kDropTargetTitle = "松开以导入图像文件";

// The drop zone's dashed well; the window's drop sets its highlight.
class DropZone : public QWidget {
  public:
    using QWidget::QWidget;
    void setTargeted(bool on) {
        targeted_ = on;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double width = targeted_ ? 1.9 : 1.5;
        const QRectF area = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        QPen pen(targeted_ ? WorkspaceTheme::secondaryText().resolve()
                           : WorkspaceTheme::dropZoneBorder().resolve(),
                 width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setDashPattern({4 / width, 3 / width});
        painter.setPen(pen);
        painter.setBrush(targeted_ ? WorkspaceTheme::highlightFill().resolve()
                                   : WorkspaceTheme::wellFill().resolve());
        painter.drawRoundedRect(area, 16, 16);
    }

  private:
    bool targeted_ = false;
};

// The queue column, the divider and the preview column side by side: the
// preview column takes its share of the available width A (the width less the
// divider's gap), never less than 352 points and, while the window is wide
// enough, leaving the queue column at least 330: P = min(max(share x A, 352),
// max(A - 330, 352)). The divider's widths are shares of A, so the columns keep
// their proportions when the window is resized.
class ColumnArea : public QWidget {
  public:
    static constexpr double kMinimumPreview = 352;
    static constexpr double kMinimumQueue = 330;
    static constexpr double kInitialShare = 0.377;

    ColumnArea(QWidget* queue, QWidget* preview) : queue_(queue), preview_(preview) {
        queue_->setParent(this);
        preview_->setParent(this);
        divider_ = new PreviewDivider(kPanelSpacing, [this](double width) {
            if (available_ > 0) share_ = width / available_;
            place();
        });
        divider_->setParent(this);
    }
    PreviewDivider* divider() const { return divider_; }
    double share() const { return share_; }

  protected:
    void resizeEvent(QResizeEvent*) override { place(); }

  private:
    void place() {
        available_ = width() - kPanelSpacing;
        const double maximum = std::max(available_ - kMinimumQueue, kMinimumPreview);
        const double preview = std::min(std::max(share_ * available_, kMinimumPreview), maximum);
        const int previewWidth = static_cast<int>(std::lround(preview));
        const int queueWidth = std::max(0, static_cast<int>(std::lround(available_)) - previewWidth);
        queue_->setGeometry(0, 0, queueWidth, height());
        divider_->setGeometry(queueWidth, 0, kPanelSpacing, height());
        preview_->setGeometry(queueWidth + kPanelSpacing, 0, previewWidth, height());
        divider_->setWidths(preview, kMinimumPreview, maximum);
    }

    QWidget* queue_;
    QWidget* preview_;
    PreviewDivider* divider_;
    double share_ = kInitialShare;
    double available_ = 0;
};

// Children laid over each other, each filling the whole widget, in the order they
// were made (the last on top).
class LayerStack : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        for (QObject* child : children())
            if (child->isWidgetType()) static_cast<QWidget*>(child)->setGeometry(rect());
    }
};

bool hasFileURLs(const QMimeData* data) {
    if (!data || !data->hasUrls()) return false;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) return true;
    }
    return false;
}

}  // namespace

WorkspaceWindow::WorkspaceWindow(VantoQueue& queue, SettingsStore& store, QWidget* parent)
    : QMainWindow(parent), queue_(queue), store_(store) {
    setWindowTitle(Product::name());
    setMinimumSize(800, 600);
    resize(1112, 675);
    setAcceptDrops(true);

    // The backdrop lies behind the content as its sibling, never as its parent:
    // it takes no mouse events, and a widget that takes none passes that on to
    // every child it holds.
    auto* root = new LayerStack;
    new GlassBackdrop(GlassSettings::shared(), root);
    auto* content = new QWidget(root);
    content_ = content;
    // Over the content, the dimming of a shown pop-up (it takes no clicks either).
    dimming_ = new DimmingLayer(root);
    setCentralWidget(root);

    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(kOuterMargin, kOuterMargin, kOuterMargin, kOuterMargin);
    outer->setSpacing(kPanelSpacing);
    auto* queueColumn = new QWidget;
    auto* left = new QVBoxLayout(queueColumn);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(kPanelSpacing);

    auto* dropZone = new DropZone;
    dropZone->setFixedHeight(kDropZoneHeight);
    auto* dropLayout = new QVBoxLayout(dropZone);
    dropLayout->setSpacing(8);
    dropLayout->setAlignment(Qt::AlignCenter);
    dropTitle_ = new QLabel(QString::fromUtf8(kDropTitle));
    QFont titleFont = dropTitle_->font();
    titleFont.setPixelSize(21);
    titleFont.setBold(true);
    dropTitle_->setFont(titleFont);
    dropTitle_->setAlignment(Qt::AlignCenter);
    auto* subtitle = new QLabel(QStringLiteral("批量导入导出 · 兼容子文件夹"));
    QFont subtitleFont = subtitle->font();
    subtitleFont.setPixelSize(12);
    subtitle->setFont(subtitleFont);
    subtitle->setAlignment(Qt::AlignCenter);
    useSecondaryInk(subtitle);
    addMenu_ = new WorkspaceMenu(QStringLiteral("添加"), std::nullopt,
                                 {WorkspaceMenuItem{QStringLiteral("添加图像文件…"), false, false, true,
                                                    [this] { queue_.presentAddPanel(false); }},
                                  WorkspaceMenuItem{QStringLiteral("添加文件夹…"), false, false, true,
                                                    [this] { queue_.presentAddPanel(true); }}});
    dropLayout->addWidget(dropTitle_);
    dropLayout->addWidget(subtitle);
    dropLayout->addWidget(addMenu_, 0, Qt::AlignCenter);
    left->addWidget(dropZone);

    list_ = new QueueListView(queue_);
    left->addWidget(list_, 1);

    // The preview column: the preview pane over the export settings.
    auto* previewColumn = new QWidget;
    auto* right = new QVBoxLayout(previewColumn);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(kPanelSpacing);
    preview_ = new PreviewPane(queue_,
                               KitBinding<std::optional<OutputFormat>>{
                                   [this] { return previewFormat_; },
                                   [this](const std::optional<OutputFormat>& f) { previewFormat_ = f; }},
                               [this](const std::string& source, std::optional<OutputFormat> format) {
                                   showPreview(source, format);
                               });
    right->addWidget(preview_, 1);
    settings_ = new ExportSettingsPanel(queue_);
    right->addWidget(settings_);

    auto* columns = new ColumnArea(queueColumn, previewColumn);
    divider_ = columns->divider();
    outer->addWidget(columns, 1);

    footer_ = new FooterBar(queue_);
    outer->addWidget(footer_);

    // Ctrl+Return starts; the menu bar's actions hold the other keys (ApplicationMenus).
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* start = new QShortcut(keys, this);
        connect(start, &QShortcut::activated, this, [this] {
            if (!queue_.busy()) startCompression(queue_);
        });
    }
    // Ctrl+A and Delete anywhere in the window, not while a pop-up shows.
    new QueueKeyboardShortcuts(
        this,
        [this] {
            if (panels_->item() || queue_.vantos().empty()) return false;  // also the preview
            queue_.selectAll();
            return true;
        },
        [this] {
            if (panels_->item() || queue_.isWorking() || queue_.selection().ids.empty()) return false;
            queue_.removeSelected();
            return true;
        });

    panels_ = new MovableWorkspacePanel(this, false, false,
                                        [this](const WorkspacePanelItem& item, std::function<void()> close) {
                                            return panelContent(item.id, item.value, std::move(close));
                                        });
    // While a pop-up shows, the content is disabled and dimmed; the dimming fades
    // out with the panel, the content is enabled once the panel has gone.
    auto syncPopup = [this] {
        content_->setEnabled(!panels_->item());
        dimming_->setShown(panels_->item() && !panels_->isDismissing());
    };
    connect(panels_, &MovableWorkspacePanel::isDismissingChanged, this, syncPopup);
    connect(panels_, &MovableWorkspacePanel::itemChanged, this, [this, syncPopup] {
        syncPopup();
        if (!panels_->item()) presentNextPanel();
    });
    connect(&queue_, &VantoQueue::pendingReportChanged, this, &WorkspaceWindow::presentNextPanel);
    // A newly focused image, and every image at the start of a batch, is first
    // shown as its original.
    focusedURL_ = queue_.focusedURL();
    connect(&queue_, &VantoQueue::selectionChanged, this, [this] {
        if (queue_.focusedURL() == focusedURL_) return;
        focusedURL_ = queue_.focusedURL();
        previewFormat_.reset();
        preview_->refresh();
    });
    connect(&queue_, &VantoQueue::busyChanged, this, [this] {
        if (!queue_.busy()) return;
        previewFormat_.reset();
        preview_->refresh();
    });
    // Thumbnails of PDF pages wait while a batch exports a document's pages: both
    // need the page renderer's one lock.
    connect(&queue_, &VantoQueue::documentExportChanged, this,
            [this] { ThumbnailLoader::shared().setDocumentsPaused(queue_.documentExport().has_value()); });
    connect(settings_, &ExportSettingsPanel::replacementConfirmationRequested, this, [this] {
        showPanel(WorkspacePanelItem{QString::fromUtf8(kConfirmReplacementId), {}});
    });
    connect(footer_, &FooterBar::historyRequested, this, &WorkspaceWindow::showHistory);
    // Qt's own widgets (the tool bar, dialogs, tool tips) and the labels and list
    // cells take the colours of the look in force.
    KitPalette::follow(this);
    auto restyle = [this] {
        restyleInk(this);
        list_->refresh();
        update();
    };
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, restyle);
    restyle();
    auto syncWorking = [this] { addMenu_->setEnabled(!queue_.isWorking()); };
    connect(&queue_, &VantoQueue::derivedStateChanged, this, syncWorking);
    syncWorking();
}

bool WorkspaceWindow::dropURLs(const QList<QUrl>& urls) {
    std::vector<std::shared_ptr<DropItemProvider>> providers;
    for (const QUrl& url : urls) providers.push_back(std::make_shared<FileURLDropItem>(url));
    return queue_.handleDrop(std::move(providers));
}

void WorkspaceWindow::showHistory() {
    showPanel(WorkspacePanelItem{QString::fromUtf8(kHistoryId), {}});
}

void WorkspaceWindow::showPanel(const WorkspacePanelItem& item) {
    // Return closes only a report; only the preview can be maximized.
    panels_->setClosesOnReturn(item.id.startsWith(QLatin1String(kReportPanelPrefix)));
    panels_->setSupportsFrameMaximizing(item.id.startsWith(QLatin1String(kPreviewPrefix)));
    panels_->setItem(item);
}

void WorkspaceWindow::showPreview(const std::string& source, std::optional<OutputFormat> format) {
    const QString raw = format ? QString::fromUtf8(rawValue(*format).data()) : QString();
    showPanel(WorkspacePanelItem{
        QString::fromUtf8(kPreviewPrefix) +
            QUrl::fromLocalFile(QString::fromStdString(source)).toString(QUrl::FullyEncoded),
        QVariant(QStringList{QString::fromStdString(source), raw})});
}

void WorkspaceWindow::offerNotice(const UpdateNotice& notice) {
    notices_.push_back(notice);
    presentNextPanel();
}

void WorkspaceWindow::presentNextPanel() {
    if (panels_->item()) return;
    if (queue_.pendingReport()) {
        if (const std::optional<CompressionReport> report = queue_.takePendingReport()) {
            showPanel(WorkspacePanelItem{
                QString::fromUtf8(kReportPanelPrefix) + report->id.toString(QUuid::WithoutBraces),
                QVariant::fromValue(*report)});
            return;
        }
    }
    if (notices_.empty()) return;
    const UpdateNotice notice = notices_.front();
    notices_.pop_front();
    showPanel(
        WorkspacePanelItem{QString::fromUtf8(kNoticePanelPrefix) + notice.id.toString(QUuid::WithoutBraces),
                           QVariant(QStringList{notice.title, notice.message})});
}

QWidget* WorkspaceWindow::reportSheet(const CompressionReport& report, std::function<void()> close) {
    // The sheet's values from the queue as it is now: the history's entry of the
    // report (it holds what happened since, such as a later replacement), the
    // history warning, the reveal action while outputs exist, and the count of
    // originals that may still be replaced.
    auto values = [this, report, close] {
        CompressionReportSheet::Values v;
        const std::vector<CompressionReport>& history = queue_.history();
        auto stored = std::find_if(history.begin(), history.end(),
                                   [&](const CompressionReport& r) { return r.id == report.id; });
        v.report = stored != history.end() ? *stored : report;
        if (!queue_.historyWarning().isEmpty()) v.historyWarning = queue_.historyWarning();
        if (!queue_.existingOutputs().empty()) v.openResults = [this] { queue_.revealOutputs(); };
        v.replacementCount = queue_.replaceableCount(report);
        // The replacement may start after the sheet has closed; it needs only the
        // queue, which lives as long as this window.
        v.replaceFromResults = [self = QPointer<WorkspaceWindow>(this),
                                report](std::function<void(const QString&)> done) {
            if (self) self->queue_.replaceOriginals(report, std::move(done));
        };
        v.close = close;
        return v;
    };
    auto* sheet = new CompressionReportSheet(values());
    for (auto signal :
         {&VantoQueue::historyChanged, &VantoQueue::historyWarningChanged, &VantoQueue::resultsChanged}) {
        connect(&queue_, signal, sheet, [sheet, values] { sheet->setValues(values()); });
    }
    return sheet;
}

QWidget* WorkspaceWindow::panelContent(const QString& id, const QVariant& value,
                                       std::function<void()> close) {
    if (id == QString::fromUtf8(kConfirmReplacementId)) {
        return new WorkspaceMessagePanel(
            UpdateNotice(
                QStringLiteral("开启压缩后替换原文件？"),
                QStringLiteral("开启后将无法使用压缩前后对比。替换成功后会覆盖原文件，Torvik无法撤销。"
                               "重要文件建议先备份。")),
            std::move(close), QStringLiteral("确认开启"), [this] { queue_.setReplacesOriginals(true); });
    }
    if (id == QString::fromUtf8(kHistoryId)) return new CompressionHistorySheet(queue_, std::move(close));
    if (id.startsWith(QLatin1String(kPreviewPrefix))) {
        const QStringList parts = value.toStringList();
        const auto format = outputFormatFromRawValue(parts.value(1).toStdString());
        return new QueuedImagePreview(queue_, parts.value(0).toStdString(), format, std::move(close));
    }
    if (id.startsWith(QLatin1String(kNoticePanelPrefix))) {
        const QStringList texts = value.toStringList();
        return new WorkspaceMessagePanel(UpdateNotice(texts.value(0), texts.value(1)), std::move(close));
    }
    return reportSheet(value.value<CompressionReport>(), std::move(close));
}

void WorkspaceWindow::setDropTarget(bool on) {
    dropTitle_->setText(QString::fromUtf8(on ? kDropTargetTitle : kDropTitle));
    if (auto* zone = static_cast<DropZone*>(dropTitle_->parentWidget())) zone->setTargeted(on);
}

void WorkspaceWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!hasFileURLs(event->mimeData())) return;
    event->acceptProposedAction();
    setDropTarget(true);
}

void WorkspaceWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (hasFileURLs(event->mimeData())) event->acceptProposedAction();
}

void WorkspaceWindow::dragLeaveEvent(QDragLeaveEvent*) {
    setDropTarget(false);
}

void WorkspaceWindow::dropEvent(QDropEvent* event) {
    setDropTarget(false);
    if (!hasFileURLs(event->mimeData())) return;
    QList<QUrl> urls;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) urls << url;
    }
    if (dropURLs(urls)) event->acceptProposedAction();
}

}  // namespace quorvane
