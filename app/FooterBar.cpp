/*
 * Shows the state of the queue's batch and passes the buttons on to it. What is visible comes from
 * footerState(), which refresh() asks for anew after each connected queue signal. A timer drives
 * the same refresh() while a batch of one image shows its progress. The history button touches no
 * queue state; it only emits a signal for the owner.
 */
#include "FooterBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

#include "AccessibilityPreferences.h"
#include "BatchEngine.h"
#include "PlatformTexts.h"
#include "TextInk.h"
#include "VantoQueue.h"
#include "WorkspaceButton.h"
#include "WorkspaceModel.h"
#include "WorkspaceProgressBar.h"
#include "WorkspaceTheme.h"

namespace quorvane {

namespace {
// The bar counts in whole steps, so a progress of 0.4567 becomes 456 after the cast cuts off the
// fraction. The last step is reached only at 1.0.
constexpr int kProgressSteps = 1000;
constexpr int kTickMS = 80;
}  // namespace

FooterBar::FooterBar(VantoQueue& queue, QWidget* parent) : QWidget(parent), queue_(queue) {
    setFixedHeight(64);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(10);

    history_ = new WorkspaceButton(QStringLiteral("历史记录"), WorkspaceButtonStyle::Kind::Quiet);
    progress_ = new WorkspaceProgressBar;
    progress_->setFixedWidth(WorkspaceProgressBar::kDefaultWidth);
    progress_->setRange(0, kProgressSteps);
    count_ = new QLabel;
    status_ = new QLabel;
    // A long status must not widen the window: the label takes the space left over, and refresh()
    // puts the full text in its tooltip.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    useSecondaryInk(status_);
    useSecondaryInk(count_);
    reveal_ = new WorkspaceButton(PlatformTexts::revealOutputs(), WorkspaceButtonStyle::Kind::Neutral);
    stop_ = new WorkspaceButton(QStringLiteral("停止"), WorkspaceButtonStyle::Kind::Neutral);
    start_ = new WorkspaceButton(QStringLiteral("开始压缩"), WorkspaceButtonStyle::Kind::Primary);
    // This only names the key; nothing in this class binds it.
    start_->setToolTip(QStringLiteral("Ctrl+Return"));

    layout->addWidget(history_);
    layout->addWidget(progress_);
    layout->addWidget(count_);
    layout->addWidget(status_, 1);
    layout->addStretch(0);
    layout->addWidget(reveal_);
    layout->addWidget(stop_);
    layout->addWidget(start_);

    for (WorkspaceButton* button : {history_, reveal_, stop_, start_}) {
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Created stopped; refresh() alone starts and stops it.
    ticker_ = new QTimer(this);
    ticker_->setInterval(kTickMS);
    connect(ticker_, &QTimer::timeout, this, &FooterBar::refresh);

    connect(history_, &QAbstractButton::clicked, this, &FooterBar::historyRequested);
    connect(start_, &QAbstractButton::clicked, this, [this] { startCompression(queue_); });
    connect(stop_, &QAbstractButton::clicked, this, [this] { queue_.stop(); });
    connect(reveal_, &QAbstractButton::clicked, this, [this] { queue_.revealOutputs(); });
    for (auto signal : {&VantoQueue::busyChanged, &VantoQueue::statusChanged, &VantoQueue::completedChanged,
                        &VantoQueue::resultsChanged, &VantoQueue::vantosChanged,
                        &VantoQueue::derivedStateChanged, &VantoQueue::pdfMergeProgressChanged,
                        &VantoQueue::documentExportChanged, &VantoQueue::importingChanged}) {
        connect(&queue_, signal, this, &FooterBar::refresh);
    }
    refresh();
}

void FooterBar::refresh() {
    const bool reduceMotion = AccessibilityPreferences::shared().reduceMotion();
    const FooterState state = footerState(queue_, !reduceMotion);
    progress_->setVisible(state.showsProgress);
    count_->setVisible(state.showsProgress);
    // While the progress is hidden its old value stays in the widgets, so it is written again
    // whenever it shows.
    if (state.showsProgress) {
        progress_->setValue(static_cast<int>(state.progress * kProgressSteps));
        progress_->setAccessibleName(state.progressLabel);
        count_->setText(state.countText);
    }
    status_->setVisible(!state.status.isEmpty());
    status_->setText(state.status);
    status_->setToolTip(state.status);
    reveal_->setVisible(state.showsReveal);
    stop_->setVisible(state.showsStop);
    // Start and stop share one condition, so exactly one of them is shown.
    start_->setVisible(!state.showsStop);
    start_->setEnabled(state.startEnabled);
    const bool ticks = state.showsProgress && queue_.vantos().size() == 1 && !reduceMotion;
    // The isActive() test matters: start() on a running timer begins its interval again, so
    // signals arriving faster than every 80 ms would keep pushing the timeout away.
    if (ticks && !ticker_->isActive()) ticker_->start();
    if (!ticks && ticker_->isActive()) ticker_->stop();
}

void FooterBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The colour is resolved at each paint, so nothing needs to be stored when the appearance
    // changes.
    painter.setBrush(WorkspaceTheme::raisedPanelFill().resolve());
    painter.drawRoundedRect(rect(), 16, 16);
}

}  // namespace quorvane
