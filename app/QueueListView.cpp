/*
 * Shows the queue as a list with a header, column titles, an empty text and an importing
 * indicator. refresh() takes the current rows and formats, adjusts the format titles, then matches
 * the existing row views to the rows by id, reusing, creating or retiring views. rows_ keeps the
 * views in the order last laid out, which the next refresh compares against. Presses and buttons
 * only change the queue, whose signals bring control back to refresh().
 */
#include "QueueListView.h"

#include <QHBoxLayout>
#include <QLabel>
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
#include "QueueRowView.h"
#include "TextInk.h"
#include "VantoQueue.h"
#include "WorkspaceScroller.h"
#include "WorkspaceButton.h"
#include "WorkspaceModel.h"
#include "WorkspaceShape.h"
#include "WorkspaceSpinner.h"
#include "WorkspaceTheme.h"

namespace quorvane {

namespace {

constexpr int kRowSpacing = 2;

QString formatTitle(OutputFormat format) {
    const std::string_view t = title(format);
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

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
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), WorkspaceTheme::separator().resolve());
    }
};

}  // namespace

QueueListView::QueueListView(VantoQueue& queue, QWidget* parent) : QWidget(parent), queue_(queue) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 12);
    layout->setSpacing(7);

    auto* header = new QHBoxLayout;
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
    auto* headerRow = new QWidget;
    headerRow->setFixedHeight(30);
    header->setContentsMargins(0, 0, 0, 0);
    headerRow->setLayout(header);
    layout->addWidget(headerRow);

    separator_ = new Separator;
    layout->addWidget(separator_);

    // This text and the scroll view below have the same stretch, and refresh() shows exactly one
    // of them, so they take turns filling the same space.
    empty_ = new QLabel(QStringLiteral("队列为空"));
    empty_->setFont(KitPainting::systemFont(13));
    empty_->setAlignment(Qt::AlignCenter);
    layout->addWidget(empty_, 1);

    // The column header, inset like the rows.
    columns_ = new QWidget;
    KitAccessibility::setRole(columns_, QAccessible::Row);
    columns_->setAccessibleName(QStringLiteral("列标题"));
    columnsLayout_ = new QHBoxLayout(columns_);
    // Insets, spacing and column widths come from QueueRowView, so change them there and not here,
    // or the titles no longer stand over the cells.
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
    rowsLayout_->setSpacing(kRowSpacing);
    // This stretch must stay the last item. refresh() inserts n rows at indexes 0 to n-1, which
    // pushes it down behind them.
    rowsLayout_->addStretch(1);
    scroll_->setContent(content);
    scroll_->setAccessibleName(QStringLiteral("图片队列"));
    scroll_->scroller()->setAccessibleName(QStringLiteral("图片队列"));
    layout->addWidget(scroll_, 1);

    // Given a parent but no place in the layout, so that it floats over the list. Its position is
    // therefore set by hand in placeImporting().
    importing_ = new QWidget(this);
    auto* importingLayout = new QHBoxLayout(importing_);
    importingLayout->setContentsMargins(14, 10, 14, 10);
    importingLayout->setSpacing(8);
    importingLayout->addWidget(new WorkspaceSpinner);
    auto* importingText = new QLabel(QStringLiteral("正在导入图片…"));
    importingText->setFont(KitPainting::systemFont(13));
    importingLayout->addWidget(importingText);
    // Clicks go through to whatever lies beneath, so the indicator does not block the rows while
    // an import runs.
    importing_->setAttribute(Qt::WA_TransparentForMouseEvents);
    importing_->hide();

    connect(remove_, &QAbstractButton::clicked, this, [this] { queue_.removeSelected(); });
    connect(clear_, &QAbstractButton::clicked, this, [this] { queue_.clear(); });

    // Each of these runs a complete refresh(), so that function must leave things unchanged when
    // called twice for the same state.
    for (auto signal :
         {&VantoQueue::vantosChanged, &VantoQueue::selectionChanged, &VantoQueue::resultsChanged,
          &VantoQueue::activeVantosChanged, &VantoQueue::importingChanged, &VantoQueue::derivedStateChanged,
          &VantoQueue::pdfMergeProgressChanged, &VantoQueue::pdfPageResultsChanged,
          &VantoQueue::usesOriginalFormatChanged}) {
        connect(&queue_, signal, this, &QueueListView::refresh);
    }
    // Passing this as the context drops the connection when the view is destroyed, though the
    // shared object may live on.
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
        restyleInk(this);
        update();
    });
    refresh();
}

// Reads the labels and not the queue, so it returns what the last refresh() put on screen.
QStringList QueueListView::columnTitles() const {
    QStringList titles{QStringLiteral("图像"), QStringLiteral("原图")};
    for (const QLabel* label : formatTitles_) titles << label->text();
    return titles;
}

void QueueListView::refresh() {
    const std::vector<QueueRow> rows = queueRows(queue_);
    const std::vector<OutputFormat> formats = orderedFormats(queue_);
    const bool empty = rows.empty();
    const bool working = queue_.isWorking();

    count_->setText(QString::number(rows.size()) + QStringLiteral(" 张"));
    remove_->setVisible(!empty);
    clear_->setVisible(!empty);
    // Removing needs a selection and an idle queue; clearing needs only the idle queue.
    remove_->setEnabled(!queue_.selection().ids.empty() && !working);
    clear_->setEnabled(!working);
    empty_->setVisible(empty);
    // While an import runs the empty text keeps its place but is not drawn.
    QPalette emptyPalette = empty_->palette();
    QColor emptyInk = WorkspaceTheme::secondaryText().resolve();
    if (queue_.importing()) emptyInk.setAlpha(0);
    emptyPalette.setColor(QPalette::WindowText, emptyInk);
    empty_->setPalette(emptyPalette);
    columns_->setVisible(!empty);
    scroll_->setVisible(!empty);
    importing_->setVisible(queue_.importing());
    // Has to follow the setVisible() above, because placeImporting() returns at once for a hidden
    // indicator.
    placeImporting();

    // One title per effective format after "图像" and "原图".
    while (formatTitles_.size() > formats.size()) {
        // Deleting a label also takes it out of columnsLayout_. Going from three formats to one
        // drops the last two labels here, and the loop below gives the first its new text.
        delete formatTitles_.back();
        formatTitles_.pop_back();
    }
    for (size_t i = 0; i < formats.size(); ++i) {
        // i can reach the size but not pass it, because each missing label is added in its own
        // step. With one label and three formats, labels are added at i = 1 and i = 2.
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
    // The key is the row each view still holds from the last refresh, so this must run before
    // setRow(). Ids have to be unique, since a view is found again by id alone.
    for (QueueRowView* row : rows_) byId.emplace(row->row().id, row);
    std::vector<QueueRowView*> ordered;
    ordered.reserve(rows.size());
    for (const QueueRow& row : rows) {
        QueueRowView* view = nullptr;
        if (auto it = byId.find(row.id); it != byId.end()) {
            view = it->second;
            // Taking out each match leaves in byId just the views whose rows are gone, which the
            // loop after this one retires.
            byId.erase(it);
        } else {
            view = new QueueRowView;
            // The press only changes the queue's selection; the highlight comes back through
            // selectionChanged and setRow().
            view->onPress = [this](const std::string& id, Qt::KeyboardModifiers modifiers) {
                queue_.select(id, modifiers);
            };
        }
        view->setRow(row);
        ordered.push_back(view);
    }
    for (auto& [id, view] : byId) {
        rowsLayout_->removeWidget(view);
        // Once out of the layout the view would stay painted at its old place until it is deleted,
        // so it is hidden first.
        view->hide();
        // Deletion waits for the event loop because refresh() can run inside a row's own press
        // handler, through onPress, select() and the queue's signal.
        view->deleteLater();
    }
    // Lay the rows out in queue order, above the stretch that keeps them at the top.
    bool sameOrder = ordered.size() == rows_.size() && byId.empty();
    // Compares the views themselves, not their contents. If only a result changed, the pointers
    // match and the layout is left alone. If A, B, C becomes A, C, the sizes differ and the rows
    // are laid out again.
    for (size_t i = 0; sameOrder && i < ordered.size(); ++i) sameOrder = ordered[i] == rows_[i];
    if (!sameOrder) {
        // All rows leave the layout before any goes back, so that index i has exactly the i rows
        // already inserted before it. For a new view, which is not in the layout yet, the removal
        // does nothing.
        for (QueueRowView* view : ordered) rowsLayout_->removeWidget(view);
        for (size_t i = 0; i < ordered.size(); ++i) {
            rowsLayout_->insertWidget(static_cast<int>(i), ordered[i]);
            ordered[i]->show();
        }
    }
    // Done last, since the comparison above still needs the old order.
    rows_ = std::move(ordered);
}

void QueueListView::placeImporting() {
    if (!importing_->isVisible()) return;
    importing_->adjustSize();
    // Centres the indicator in the whole panel: at a panel width of 600 and an indicator width of
    // 180, x is 210. adjustSize() comes first so that the width is current.
    importing_->move((width() - importing_->width()) / 2, (height() - importing_->height()) / 2);
    importing_->raise();
}

void QueueListView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout moves the indicator, so each resize has to centre it again.
    placeImporting();
}

void QueueListView::paintEvent(QPaintEvent*) {
    // The kit's panel look: continuous corners, panel fill and hairline border.
    QPainter painter(this);
    PanelMaterial::paint(painter, QRectF(rect()), WorkspaceTheme::panelFill(),
                         AccessibilityPreferences::shared().reduceTransparency());
    if (!importing_->isVisible()) return;
    // The importing indicator's surface.
    painter.setRenderHint(QPainter::Antialiasing);
    // geometry() is given in this widget's coordinates, so the surface is painted exactly where
    // the indicator lies, and the indicator needs no painting code of its own.
    painter.fillPath(WorkspaceShape::control().path(QRectF(importing_->geometry())),
                     WorkspaceTheme::solidSurface().resolve());
}

}  // namespace quorvane
