#include "QueueListView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "OutputFormat.h"
#include "TextInk.h"
#include "VantoQueue.h"
#include "WorkspaceButton.h"
#include "WorkspaceModel.h"
#include "WorkspaceSpinner.h"
#include "AccessibilityPreferences.h"
#include "PanelMaterial.h"
#include "WorkspaceTheme.h"

namespace quorvane {

namespace {

constexpr int kRowHeight = 44;
constexpr int kOriginalColumnWidth = 60;
constexpr int kResultColumnWidth = 68;

QString formatTitle(OutputFormat format) {
    const std::string_view t = title(format);
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

QString colorCss(const AdaptiveColor& color) {
    return color.resolve().name(QColor::HexArgb);
}

}  // namespace

QueueListView::QueueListView(VantoQueue& queue, QWidget* parent) : QWidget(parent), queue_(queue) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 10, 16, 12);
    layout->setSpacing(7);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("图片队列"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    count_ = new QLabel;
    useSecondaryInk(count_);
    remove_ = new WorkspaceButton(QStringLiteral("移除"), WorkspaceButtonStyle::Kind::Quiet);
    clear_ = new WorkspaceButton(QStringLiteral("清空"), WorkspaceButtonStyle::Kind::Quiet);
    header->addWidget(title);
    header->addWidget(count_);
    header->addStretch(1);
    header->addWidget(remove_);
    header->addWidget(clear_);
    layout->addLayout(header);

    auto* separator = new QWidget;
    separator->setFixedHeight(1);
    separator->setObjectName(QStringLiteral("queueSeparator"));
    separator->setAutoFillBackground(true);
    separator_ = separator;
    layout->addWidget(separator);

    empty_ = new QLabel(QStringLiteral("队列为空"));
    empty_->setAlignment(Qt::AlignCenter);
    layout->addWidget(empty_, 1);

    table_ = new QTableWidget(this);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setFocusPolicy(Qt::StrongFocus);
    table_->setShowGrid(false);
    table_->setFrameShape(QFrame::NoFrame);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->viewport()->setAutoFillBackground(false);
    // Tab leaves the list for the next control instead of walking its cells.
    table_->setTabKeyNavigation(false);
    layout->addWidget(table_, 1);

    importing_ = new QWidget(this);
    auto* importingLayout = new QHBoxLayout(importing_);
    importingLayout->setContentsMargins(14, 10, 14, 10);
    importingLayout->setSpacing(8);
    importingLayout->addWidget(new WorkspaceSpinner);
    importingLayout->addWidget(new QLabel(QStringLiteral("正在导入图片…")));
    importing_->setAttribute(Qt::WA_TransparentForMouseEvents);
    importing_->hide();

    connect(table_, &QTableWidget::cellPressed, this, [this](int row, int) {
        if (row < 0 || row >= static_cast<int>(rowIds_.size())) return;
        queue_.select(rowIds_[static_cast<size_t>(row)], QGuiApplication::keyboardModifiers());
    });
    connect(remove_, &QAbstractButton::clicked, this, [this] { queue_.removeSelected(); });
    connect(clear_, &QAbstractButton::clicked, this, [this] { queue_.clear(); });

    for (auto signal :
         {&VantoQueue::vantosChanged, &VantoQueue::selectionChanged, &VantoQueue::resultsChanged,
          &VantoQueue::activeVantosChanged, &VantoQueue::importingChanged, &VantoQueue::derivedStateChanged,
          &VantoQueue::pdfMergeProgressChanged, &VantoQueue::pdfPageResultsChanged,
          &VantoQueue::usesOriginalFormatChanged}) {
        connect(&queue_, signal, this, &QueueListView::refresh);
    }
    refresh();
}

void QueueListView::refresh() {
    const std::vector<QueueRow> rows = queueRows(queue_);
    const std::vector<OutputFormat> formats = orderedFormats(queue_);
    const bool empty = rows.empty();
    const bool working = queue_.isWorking();

    QPalette separatorPalette = separator_->palette();
    separatorPalette.setColor(QPalette::Window, WorkspaceTheme::separator().resolve());
    separator_->setPalette(separatorPalette);
    const QString sheet = QStringLiteral(
                              "QTableWidget { background: transparent; }"
                              "QHeaderView::section { background: transparent; border: none; color: %1;"
                              " font-size: 11px; font-weight: 500; padding: 0 4px; }")
                              .arg(colorCss(WorkspaceTheme::secondaryText()));
    if (table_->styleSheet() != sheet) table_->setStyleSheet(sheet);
    count_->setText(QString::number(rows.size()) + QStringLiteral(" 张"));
    remove_->setVisible(!empty);
    clear_->setVisible(!empty);
    remove_->setEnabled(!queue_.selection().ids.empty() && !working);
    clear_->setEnabled(!working);
    empty_->setVisible(empty);
    // While an import runs the empty text keeps its place but is not drawn.
    empty_->setStyleSheet(QStringLiteral("color: %1;")
                              .arg(queue_.importing() ? QStringLiteral("transparent")
                                                      : colorCss(WorkspaceTheme::secondaryText())));
    table_->setVisible(!empty);
    importing_->setVisible(queue_.importing());
    if (importing_->isVisible()) {
        importing_->adjustSize();
        importing_->move((width() - importing_->width()) / 2, (height() - importing_->height()) / 2);
        importing_->raise();
    }

    QStringList headers{QStringLiteral("图像"), QStringLiteral("原图")};
    for (OutputFormat format : formats) headers << formatTitle(format);
    table_->clear();
    table_->setColumnCount(static_cast<int>(headers.size()));
    table_->setHorizontalHeaderLabels(headers);
    QHeaderView* horizontal = table_->horizontalHeader();
    horizontal->setSectionResizeMode(0, QHeaderView::Stretch);
    horizontal->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (int column = 1; column < table_->columnCount(); ++column) {
        horizontal->setSectionResizeMode(column, QHeaderView::Fixed);
        table_->setColumnWidth(column, column == 1 ? kOriginalColumnWidth : kResultColumnWidth);
    }
    if (auto* first = table_->horizontalHeaderItem(0))
        first->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    table_->setRowCount(static_cast<int>(rows.size()));
    rowIds_.clear();
    const QColor highlight = WorkspaceTheme::highlightFill().resolve();
    const QColor secondary = WorkspaceTheme::secondaryText().resolve();
    const QColor warning = WorkspaceTheme::warning().resolve();
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const QueueRow& row = rows[static_cast<size_t>(r)];
        rowIds_.push_back(row.id);
        auto* name = new QTableWidgetItem(
            row.subtitle.isEmpty() ? row.name : row.name + QLatin1Char('\n') + row.subtitle);
        name->setToolTip(row.subtitle.isEmpty() ? row.tooltip
                                                : row.tooltip + QLatin1Char('\n') + row.subtitle);
        QFont nameFont = name->font();
        nameFont.setWeight(row.selected ? QFont::DemiBold : QFont::Medium);
        name->setFont(nameFont);
        if (row.subtitleWarns) name->setForeground(warning);
        auto* size = new QTableWidgetItem(row.size);
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        size->setForeground(secondary);
        size->setToolTip(QStringLiteral("原图 ") + row.size);
        table_->setItem(r, 0, name);
        table_->setItem(r, 1, size);
        for (size_t c = 0; c < row.cells.size(); ++c) {
            const QueueCell& cell = row.cells[c];
            const int column = static_cast<int>(c) + 2;
            if (cell.kind == QueueCell::Kind::Working) {
                auto* holder = new QWidget;
                auto* holderLayout = new QHBoxLayout(holder);
                holderLayout->setContentsMargins(0, 0, 4, 0);
                holderLayout->addStretch(1);
                holderLayout->addWidget(new WorkspaceSpinner);
                holder->setToolTip(cell.tooltip);
                table_->setItem(r, column, new QTableWidgetItem);
                table_->setCellWidget(r, column, holder);
                continue;
            }
            QString text;
            switch (cell.kind) {
                case QueueCell::Kind::Dash:
                    text = QStringLiteral("—");
                    break;
                case QueueCell::Kind::Failed:
                    text = cell.primary;
                    break;
                case QueueCell::Kind::Size:
                case QueueCell::Kind::Pages:
                    text = cell.primary.isEmpty() ? cell.secondary
                                                  : cell.primary + QLatin1Char('\n') + cell.secondary;
                    break;
                default:
                    break;
            }
            auto* item = new QTableWidgetItem(text);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            item->setToolTip(cell.tooltip);
            if (cell.warns || cell.kind == QueueCell::Kind::Failed) {
                item->setForeground(warning);
            } else if (cell.kind == QueueCell::Kind::Dash) {
                item->setForeground(secondary);
            }
            table_->setItem(r, column, item);
        }
        if (row.selected) {
            for (int column = 0; column < table_->columnCount(); ++column) {
                if (auto* item = table_->item(r, column)) item->setBackground(highlight);
            }
        }
    }
}

void QueueListView::paintEvent(QPaintEvent*) {
    // The kit's panel look: continuous corners, panel fill and hairline border.
    QPainter painter(this);
    PanelMaterial::paint(painter, QRectF(rect()), WorkspaceTheme::panelFill(),
                         AccessibilityPreferences::shared().reduceTransparency());
}

}  // namespace quorvane
