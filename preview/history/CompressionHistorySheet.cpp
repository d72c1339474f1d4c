/*
 * Builds the history sheet and keeps it in step with the queue. The constructor stacks the widgets
 * once; afterwards both queue signals lead to refresh, which reads the whole state again, so the
 * order in which they arrive does not matter.
 */
#include "CompressionHistorySheet.h"

#include <QVBoxLayout>

#include "FadingScrollView.h"
#include "HistoryExpansion.h"
#include "HistoryRowColumn.h"
#include "InkLabel.h"
#include "KitPainting.h"
#include "VantoQueue.h"
#include "WorkspacePanelHeader.h"
#include "WorkspaceTheme.h"

namespace quorvane {

namespace {
constexpr int kPadding = 24;
constexpr int kSpacing = 16;
}  // namespace

// The queue is held by reference and must outlive the sheet.
CompressionHistorySheet::CompressionHistorySheet(VantoQueue& queue, std::function<void()> close,
                                                 QWidget* parent)
    : QWidget(parent), queue_(queue), expansion_(new HistoryExpansion(this)) {
    setFixedSize(kWidth, kHeight);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(kSpacing);

    header_ = new WorkspacePanelHeader(QStringLiteral("历史记录"), false, std::nullopt, std::move(close));
    stack->addWidget(header_);
    warning_ = new InkLabel(KitPainting::systemFont(kCaptionSize), WorkspaceTheme::warning());
    warning_->setWordWrap(true);
    stack->addWidget(warning_);

    empty_ = new InkLabel(KitPainting::systemFont(13), WorkspaceTheme::secondaryText());
    empty_->setText(QStringLiteral("暂无压缩任务"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    stack->addWidget(empty_, 1);

    scroll_ = new FadingScrollView;
    column_ = new HistoryRowColumn(*expansion_);
    scroll_->setContent(column_);
    // The empty text and the scroll view have the same stretch. refresh shows exactly one of them,
    // and a hidden widget takes no room in the layout, so the visible one fills the rest.
    stack->addWidget(scroll_, 1);

    connect(&queue_, &VantoQueue::historyChanged, this, &CompressionHistorySheet::refresh);
    connect(&queue_, &VantoQueue::historyWarningChanged, this, &CompressionHistorySheet::refresh);
    // The signals report later changes only, so the first fill is done by hand.
    refresh();
}

void CompressionHistorySheet::refresh() {
    const QString& warning = queue_.historyWarning();
    warning_->setText(warning);
    warning_->setVisible(!warning.isEmpty());
    const bool empty = queue_.history().empty();
    empty_->setVisible(empty);
    scroll_->setVisible(!empty);
    // Also called with an empty history, so that the column does not keep earlier reports.
    column_->setReports(queue_.history());
}

}  // namespace quorvane
