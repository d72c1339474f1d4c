/*
 * Builds the queue panel and keeps it in step with the queue. The constructor creates the widgets
 * once and connects the queue's change signals to refresh, which re-reads the queue, builds plain
 * row data through queueRows and pours it into row widgets reused by id. Row gestures come back
 * through callbacks: clicks go to the queue's selection, drags go through dragMoved and dragEnded,
 * which keep the dragged ids and the drop target in the shared workspace state. A change of that
 * drop target redraws only the insertion marker.
 */
#include "QueueListView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>
#include <unordered_map>

#include "AccessibilityPreferences.h"
#include "AppearanceContext.h"
#include "FadingScrollView.h"
#include "KitAccessibility.h"
#include "KitPainting.h"
#include "OutputFormat.h"
#include "PanelMaterial.h"
#include "QueueReorderRules.h"
#include "QueueRowModel.h"
#include "PlatformTexts.h"
#include "QueueRowView.h"
#include "QueueServices.h"
#include "ShrinkingLabel.h"
#include "TextInk.h"
#include "VantoQueue.h"
#include "WorkspaceScroller.h"
#include "WorkspaceButton.h"
#include "WorkspaceShape.h"
#include "WorkspaceSpinner.h"
#include "WorkspaceState.h"
#include "WorkspaceTheme.h"

namespace quorvane {

namespace {

constexpr double kSummaryMinimumScale = 0.75;
// Held as narrow UTF-8 text, so it goes through QString::fromUtf8 where the menu is built.
constexpr const char* kCopyDiagnostics = "复制诊断编号";

// A string_view need not end in a null character, so the length is passed along with the pointer.
QString formatTitle(OutputFormat format) {
    const std::string_view t = title(format);
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

// The label has no parent here; the layout it is added to gives it one, and with it an owner.
QLabel* columnTitle(const QString& text, Qt::Alignment alignment) {
    auto* label = new QLabel(text);
    label->setFont(KitPainting::systemFont(11, QFont::Medium));
    label->setAlignment(alignment | Qt::AlignVCenter);
    useSecondaryInk(label);
    return label;
}

// The separator line under the header; it only draws.
class Separator : public QWidget {
  public:
    Separator() {
        setFixedHeight(1);
        KitAccessibility::setDecorative(this);
    }

  protected:
    // The colour is resolved at each paint rather than stored, so a repaint after an appearance
    // change picks up the new one.
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), WorkspaceTheme::separator().resolve());
    }
};

// A fill in the control shape: the merged-PDF summary's quiet band, and the
// solid surface of "正在导入图片…" under its spinner.
class ControlShapeFill : public QWidget {
  public:
    // Takes the function that yields the colour, not the colour: paintEvent calls it each time and
    // so follows the current appearance.
    ControlShapeFill(const AdaptiveColor& (*fill)(), QWidget* parent = nullptr)
        : QWidget(parent), fill_(fill) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(WorkspaceShape::control().path(QRectF(rect())), fill_().resolve());
    }

  private:
    const AdaptiveColor& (*fill_)();
};

}  // namespace

// Queue and state are kept by reference and must outlive the panel. The member pointers are filled
// in as the widgets are built, so nothing may call refresh, showMarker or placeImporting before
// the end of the body.
QueueListView::QueueListView(VantoQueue& queue, WorkspaceState& state, FileManager* fileManager,
                             QWidget* parent)
    : QWidget(parent), queue_(queue), state_(state), fileManager_(fileManager) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 12);
    layout->setSpacing(7);

    auto* headerRow = new QWidget;
    headerRow->setFixedHeight(30);
    auto* header = new QHBoxLayout(headerRow);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("图片队列"));
    title->setFont(KitPainting::systemFont(15, QFont::DemiBold));
    count_ = new QLabel;
    count_->setFont(KitPainting::systemFont(12));
    useSecondaryInk(count_);
    remove_ = new WorkspaceButton(QStringLiteral("移除"), WorkspaceButtonStyle::Kind::Quiet);
    clear_ = new WorkspaceButton(QStringLiteral("清空"), WorkspaceButtonStyle::Kind::Quiet);
    header->addWidget(title);
    header->addWidget(count_);
    header->addStretch(1);
    header->addWidget(remove_);
    header->addWidget(clear_);
    layout->addWidget(headerRow);
    layout->addWidget(new Separator);

    empty_ = new QLabel(QStringLiteral("队列为空"));
    empty_->setFont(KitPainting::systemFont(13));
    useSecondaryInk(empty_);
    empty_->setAlignment(Qt::AlignCenter);
    layout->addWidget(empty_, 1);

    // The summary of a PDF merged from several images: one element for
    // accessibility, its detail keeping its width before the title shrinks.
    summary_ = new ControlShapeFill(&WorkspaceTheme::quietFill);
    KitAccessibility::setRole(summary_, QAccessible::StaticText);
    auto* summaryLayout = new QHBoxLayout(summary_);
    summaryLayout->setContentsMargins(10, 7, 10, 7);
    summaryLayout->setSpacing(8);
    summaryTitle_ = new ShrinkingLabel(QString(), kSummaryMinimumScale);
    summaryTitle_->setFont(KitPainting::systemFont(12, QFont::DemiBold));
    summaryTitle_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    summaryDetail_ = new ShrinkingLabel(QString(), kSummaryMinimumScale);
    summaryDetail_->setFont(KitPainting::systemFont(11));
    summaryDetail_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    summaryDetail_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    useSecondaryInk(summaryDetail_);
    // The two labels are hidden from assistive tools because refresh puts their joined text on
    // summary_ itself; otherwise the line would be read twice.
    KitAccessibility::setDecorative(summaryTitle_);
    KitAccessibility::setDecorative(summaryDetail_);
    summaryLayout->addWidget(summaryTitle_, 1);
    summaryLayout->addWidget(summaryDetail_, 0);
    layout->addWidget(summary_);

    // The column header, inset like the rows.
    columns_ = new QWidget;
    KitAccessibility::setRole(columns_, QAccessible::ColumnHeader);
    columns_->setAccessibleName(QStringLiteral("列标题"));
    columnsLayout_ = new QHBoxLayout(columns_);
    // The inset, spacing and fixed column widths come from QueueRowView, so that the titles stand
    // above the cells they name.
    columnsLayout_->setContentsMargins(QueueRowView::kInset, 0, QueueRowView::kInset, 0);
    columnsLayout_->setSpacing(QueueRowView::kSpacing);
    columnsLayout_->addWidget(columnTitle(QStringLiteral("图像"), Qt::AlignLeft), 1);
    QLabel* original = columnTitle(QStringLiteral("原图"), Qt::AlignRight);
    original->setFixedWidth(QueueRowView::kOriginalColumnWidth);
    columnsLayout_->addWidget(original);
    layout->addWidget(columns_);

    scroll_ = new FadingScrollView;
    auto* content = new QWidget;
    KitAccessibility::setRole(content, QAccessible::List);
    content->setAccessibleName(QStringLiteral("图片队列"));
    rowsLayout_ = new QVBoxLayout(content);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    // Must stay the spacing of the reorder rules: dropTarget turns a pointer position into a slot
    // by assuming rows 46 points apart.
    rowsLayout_->setSpacing(static_cast<int>(QueueReorderRules::rowSpacing));
    // This stretch stays the last item; refresh inserts rows at indexes before it, and it takes up
    // the height that a short queue leaves over.
    rowsLayout_->addStretch(1);
    scroll_->setContent(content);
    scroll_->setAccessibleName(QStringLiteral("图片队列"));
    scroll_->scroller()->setAccessibleName(QStringLiteral("图片队列"));
    layout->addWidget(scroll_, 1);
    // Takes the height only while neither the empty text nor the rows show.
    layout->addStretch(0);

    // A child of the panel but in no layout, so that it floats over the content. placeImporting
    // gives it its size and position.
    importing_ = new ControlShapeFill(&WorkspaceTheme::solidSurface, this);
    auto* importingLayout = new QHBoxLayout(importing_);
    importingLayout->setContentsMargins(14, 10, 14, 10);
    importingLayout->setSpacing(8);
    auto* importingSpinner = new WorkspaceSpinner;
    KitAccessibility::setDecorative(importingSpinner);
    importingLayout->addWidget(importingSpinner);
    auto* importingText = new QLabel(QStringLiteral("正在导入图片…"));
    importingText->setFont(KitPainting::systemFont(13));
    importingLayout->addWidget(importingText);
    // Clicks and drags go through the indicator to what lies beneath it.
    importing_->setAttribute(Qt::WA_TransparentForMouseEvents);
    importing_->hide();

    connect(remove_, &QAbstractButton::clicked, this, [this] { queue_.removeSelected(); });
    connect(clear_, &QAbstractButton::clicked, this, [this] { queue_.clear(); });

    // Each of these signals leads to a full refresh. One action may emit several of them; that
    // does no harm, since refresh derives everything from the queue's present state and reuses the
    // widgets.
    for (auto signal :
         {&VantoQueue::vantosChanged, &VantoQueue::selectionChanged, &VantoQueue::resultsChanged,
          &VantoQueue::activeVantosChanged, &VantoQueue::importingChanged, &VantoQueue::derivedStateChanged,
          &VantoQueue::pdfMergeProgressChanged, &VantoQueue::pdfPageResultsChanged,
          &VantoQueue::combinedPDFChanged, &VantoQueue::usesOriginalFormatChanged}) {
        connect(&queue_, signal, this, &QueueListView::refresh);
    }
    // The drop target changes during a drag without any change to the queue, so only the marker is
    // redrawn.
    connect(&state_, &WorkspaceState::queueDropTargetChanged, this, &QueueListView::showMarker);
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
        restyleInk(this);
        update();
    });
    // Comes last because it needs all the widgets; it sets the first texts and visibility, which
    // no signal has done yet.
    refresh();
}

QStringList QueueListView::columnTitles() const {
    QStringList titles{QStringLiteral("图像"), QStringLiteral("原图")};
    for (const QLabel* label : formatTitles_) titles << label->text();
    return titles;
}

// The viewport's width, not the panel's: the panel's margins lie outside the area where a drop
// counts.
double QueueListView::listWidth() const {
    return scroll_->viewport()->width();
}

// menu_ is a QPointer, so this gives null once the menu has closed and been deleted.
QMenu* QueueListView::contextMenu() const {
    return menu_;
}

// The ids are source paths, the same values as QueueRow::id, so a drop target computed from this
// list can be matched to a row.
std::vector<std::string> QueueListView::order() const {
    std::vector<std::string> ids;
    ids.reserve(queue_.vantos().size());
    for (const Vanto& v : queue_.vantos()) ids.push_back(v.source);
    return ids;
}

// Runs from the constructor and from every connected queue signal. It may run while a row's own
// handler is still on the stack, for instance when a click changes the selection, so rows are
// reused or deleted later, never destroyed on the spot.
void QueueListView::refresh() {
    const std::vector<QueueRow> rows = queueRows(queue_);
    const std::vector<OutputFormat> formats = orderedFormats(queue_);
    const bool empty = rows.empty();
    const bool working = queue_.isWorking();

    count_->setText(QString::number(rows.size()) + QStringLiteral(" 张"));
    remove_->setVisible(!empty);
    clear_->setVisible(!empty);
    // Removing needs a selection and an idle queue; clearing needs only an idle queue.
    remove_->setEnabled(!queue_.selection().ids.empty() && !working);
    clear_->setEnabled(!working);
    // While an import runs the empty text is neither drawn nor read; the
    // importing indicator stands in the middle instead.
    empty_->setVisible(empty && !queue_.importing());
    importing_->setVisible(queue_.importing());
    // Must follow setVisible: placeImporting does nothing while the indicator is not visible.
    placeImporting();

    const std::optional<MergedSummary> summary = empty ? std::nullopt : mergedSummary(queue_);
    summary_->setVisible(summary.has_value());
    if (summary) {
        summaryTitle_->setText(summary->title);
        summaryDetail_->setText(summary->detail);
        // Follows the new text, because the size hint depends on it. With its full width as the
        // minimum the detail cannot be squeezed, so a narrow panel shrinks the title.
        summaryDetail_->setMinimumWidth(summaryDetail_->sizeHint().width());
        summary_->setAccessibleName(summary->title + QLatin1Char(' ') + summary->detail);
    }
    columns_->setVisible(!empty);
    scroll_->setVisible(!empty);

    // One title per effective format after "图像" and "原图".
    while (formatTitles_.size() > formats.size()) {
        // Deleting the label also takes it out of columnsLayout_. Titles are dropped from the
        // back, since the texts of those that remain are set anew below.
        delete formatTitles_.back();
        formatTitles_.pop_back();
    }
    for (size_t i = 0; i < formats.size(); ++i) {
        // Reached only when there are more formats than labels: with one label and three formats,
        // i = 1 and i = 2 each add one.
        if (i == formatTitles_.size()) {
            QLabel* label = columnTitle(QString(), Qt::AlignRight);
            label->setFixedWidth(QueueRowView::kResultColumnWidth);
            columnsLayout_->addWidget(label);
            formatTitles_.push_back(label);
        }
        formatTitles_[i]->setText(formatTitle(formats[i]));
    }

    // The rows, kept by id so that a change redraws only what changed.
    std::unordered_map<std::string, QueueRowView*> byId;
    // The widgets of the previous refresh by image id. Each one reused below is erased from the
    // map, so what is left at the end belongs to images that have left the queue.
    for (QueueRowView* row : rows_) byId.emplace(row->row().id, row);
    std::vector<QueueRowView*> ordered;
    ordered.reserve(rows.size());
    for (const QueueRow& row : rows) {
        QueueRowView* view = nullptr;
        if (auto it = byId.find(row.id); it != byId.end()) {
            view = it->second;
            byId.erase(it);
        } else {
            view = new QueueRowView;
            // The callbacks are set once, at creation. They receive the id from the row and ask
            // the queue when called, so they stay right however often the view is given new row
            // data.
            view->onClick = [this](const std::string& id, Qt::KeyboardModifiers modifiers) {
                queue_.select(id, modifiers);
            };
            view->canDrag = [this] {
                return QueueReorderRules::dragAllowed(queue_.isWorking(), queue_.vantos().size());
            };
            view->onDragMove = [this](const std::string& id, QPointF at) { dragMoved(id, at); };
            view->onDragEnd = [this](const std::string& id, QPointF at) { dragEnded(id, at); };
            view->onContextMenu = [this](const std::string& id, QPoint global) {
                // A null menu means the row has no diagnostic number, or is no longer queued; the
                // right click then shows nothing.
                if (QMenu* menu = makeContextMenu(id)) menu->popup(global);
            };
        }
        // New and reused views both get the current data here.
        view->setRow(row);
        ordered.push_back(view);
    }
    // Hidden at once so that it vanishes with this refresh, but deleted only from the event loop,
    // because one of its handlers may have led here.
    for (auto& [id, view] : byId) {
        rowsLayout_->removeWidget(view);
        view->hide();
        view->deleteLater();
    }
    // Lay the rows out in queue order, above the stretch that keeps them at the top.
    bool sameOrder = ordered.size() == rows_.size() && byId.empty();
    // Compares the widgets, not the ids. For rows a, b, c becoming a, c the sizes differ; for a, b
    // becoming b, a the first comparison fails. A mere change of selection or result keeps the
    // order and skips the layout work.
    for (size_t i = 0; sameOrder && i < ordered.size(); ++i) sameOrder = ordered[i] == rows_[i];
    if (!sameOrder) {
        // All the rows are taken out before any goes back, so that index i in the loop below is
        // the row's final place and the stretch ends up behind them.
        for (QueueRowView* view : ordered) rowsLayout_->removeWidget(view);
        for (size_t i = 0; i < ordered.size(); ++i) {
            rowsLayout_->insertWidget(static_cast<int>(i), ordered[i]);
            // The parent's list of children is the order assistive tools read the
            // rows in: it follows the queue too.
            ordered[i]->raise();
            ordered[i]->show();
        }
    }
    // Must come before showMarker, which walks rows_: the old list may still hold views that are
    // waiting to be deleted.
    rows_ = std::move(ordered);
    showMarker();
}

// Gives the marker to the row named by the drop target, with `after` telling on which side, and
// takes it from every other row. Without a target all markers go.
void QueueListView::showMarker() {
    const std::optional<QueueDropTarget>& target = state_.queueDropTarget();
    for (QueueRowView* row : rows_) {
        row->setMarker(target && target->source == row->row().id ? std::optional<bool>(target->after)
                                                                 : std::nullopt);
    }
}

void QueueListView::dragMoved(const std::string& id, QPointF location) {
    // Asked again on every move, since the queue may have started to work after the drag began.
    if (!QueueReorderRules::dragAllowed(queue_.isWorking(), queue_.vantos().size())) return;
    // An empty set marks the first move of a drag. Later moves find it filled and leave it alone,
    // so the dragged images stay the same until dragEnded clears it.
    if (state_.draggedVantos.empty()) {
        // A drag from an unselected row takes that row alone; from a selected one,
        // the whole selection.
        if (!queue_.selection().ids.count(id)) queue_.select(id, Qt::NoModifier);
        // Copied after the select above, so that it includes the row under the pointer.
        state_.draggedVantos = queue_.selection().ids;
    }
    state_.setQueueDropTarget(QueueReorderRules::dropTarget(order(), id, location, listWidth()));
}

// Works out the target from the release point instead of using the last one shown, so a release
// outside the list moves nothing even if a marker was still visible.
void QueueListView::dragEnded(const std::string& id, QPointF location) {
    const std::optional<QueueDropTarget> target =
        QueueReorderRules::dropTarget(order(), id, location, listWidth());
    // A copy, because the shared set is cleared on the next line, before the move uses it.
    const std::set<std::string> dragged = state_.draggedVantos;
    state_.draggedVantos.clear();
    // Drag state and marker are cleared before the move: the refresh that the move sets off then
    // finds no target and draws no stale marker.
    state_.setQueueDropTarget(std::nullopt);
    if (target) queue_.move(dragged, target->source, target->after);
}

// Reads the rows afresh rather than from the widgets. The caller shows the menu; the panel owns it
// and keeps only the latest.
QMenu* QueueListView::makeContextMenu(const std::string& id) {
    const std::vector<QueueRow> rows = queueRows(queue_);
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const QueueRow& r) { return r.id == id; });
    if (row == rows.end() || row->diagnosticIDs.isEmpty()) return nullptr;
    if (menu_) menu_->deleteLater();
    menu_ = new QMenu(this);
    // The menu deletes itself on closing, which also sets menu_ back to null.
    menu_->setAttribute(Qt::WA_DeleteOnClose);
    // The text is captured by value below: the rows it comes from are local and gone by the time
    // the action is chosen.
    const QString text = diagnosticClipboardText(row->diagnosticIDs);
    menu_->addAction(QString::fromUtf8(kCopyDiagnostics), this,
                     [text] { QGuiApplication::clipboard()->setText(text); });
    const QString source = QString::fromStdString(id);
    menu_->addAction(PlatformTexts::revealOriginal(), this, [this, source] {
        if (fileManager_) fileManager_->showFiles({source});
    });
    return menu_;
}

// Centres the indicator at its natural size. In a panel 400 wide an indicator of 160 gets x = (400
// − 160) / 2 = 120. It is raised each time because widgets created later would otherwise cover it.
void QueueListView::placeImporting() {
    if (!importing_->isVisible()) return;
    importing_->adjustSize();
    importing_->move((width() - importing_->width()) / 2, (height() - importing_->height()) / 2);
    importing_->raise();
}

void QueueListView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout manages the indicator, so it has to be centred again at each new size.
    placeImporting();
}

void QueueListView::paintEvent(QPaintEvent*) {
    // The kit's panel look: continuous corners, panel fill and hairline border.
    QPainter painter(this);
    PanelMaterial::paint(painter, QRectF(rect()), WorkspaceTheme::panelFill(),
                         AccessibilityPreferences::shared().reduceTransparency());
}

}  // namespace quorvane
