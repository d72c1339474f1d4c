/*
 * Draws a batch as a button that opens and shuts, with details built on first opening. A click
 * only toggles the report's id in the shared HistoryExpansion; the row moves when expandedChanged
 * comes back, so a toggle made elsewhere moves it too. From there moveTo runs an animation or
 * jumps, and setOpenness applies each step to the details, geometry and painting. The height,
 * chevron angle and background all derive from openness_, while expanded_ holds the state being
 * moved to.
 */
#include "HistoryRow.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "AccessibilityPreferences.h"
#include "DesignIcon.h"
#include "HistoryDateText.h"
#include "HistoryExpansion.h"
#include "InkLabel.h"
#include "KitEasing.h"
#include "KitPainting.h"
#include "ReportDetails.h"
#include "SheetAccessibility.h"
#include "WorkspaceHoverLayer.h"
#include "WorkspaceShape.h"
#include "WorkspaceTheme.h"

namespace quorvane {

namespace {

constexpr double kTextSize = 13;
constexpr double kChevronSize = 12;
constexpr int kHeaderSpacing = 8;
constexpr int kMinimumFlexibleSpace = 8;
constexpr const char* kChevronAsset = "chevron-right";

// The row header. The chevron is painted here rather than being a widget of its
// own, so that it is no accessible element.
class RowHeader : public QWidget {
  public:
    explicit RowHeader(const HistoryRow& row) : row_(row) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(kChevronSize / 2, height() / 2.0);
        // The origin moves to the icon's centre first, so the rotation turns the icon in place;
        // the rectangle below is centred on (0, 0).
        painter.translate(centre);
        painter.rotate(row_.chevronDegrees());
        DesignIcon::paint(painter, QRectF(-kChevronSize / 2, -kChevronSize / 2, kChevronSize, kChevronSize),
                          QString::fromLatin1(kChevronAsset), true,
                          WorkspaceTheme::secondaryText().resolve());
    }

  private:
    const HistoryRow& row_;
};

}  // namespace

QString HistoryRow::statusText(const CompressionReport& report) {
    return report.isStopped() ? QStringLiteral("任务已停止") : QStringLiteral("任务已完成");
}

HistoryRow::HistoryRow(const CompressionReport& report, HistoryExpansion& expansion, QWidget* parent)
    : QAbstractButton(parent), report_(report), expansion_(expansion) {
    // Tab reaches the row, but a click does not take the keyboard focus.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    SheetAccessibility::markRole(this, QAccessible::Button);

    header_ = new RowHeader(*this);
    header_->setParent(this);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(0, kHeaderPadding, 0, kHeaderPadding);
    row->setSpacing(kHeaderSpacing);
    // Room for the chevron; a box layout puts no spacing next to fixed space.
    row->addSpacing(static_cast<int>(kChevronSize) + kHeaderSpacing);
    date_ = new InkLabel(KitPainting::systemFont(kTextSize, QFont::Medium), WorkspaceTheme::primaryText());
    status_ =
        new InkLabel(KitPainting::systemFont(kTextSize, QFont::Medium), WorkspaceTheme::secondaryText());
    row->addWidget(date_);
    row->addSpacerItem(
        new QSpacerItem(kMinimumFlexibleSpace, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(status_);

    hoverLayer_ =
        new WorkspaceHoverLayer(this, WorkspaceHoverLayer::roundedRect(WorkspaceShape::control().radius()));
    setAttribute(Qt::WA_Hover);

    connect(this, &QAbstractButton::clicked, this,
            [this] { expansion_.toggle(report_.id, AccessibilityPreferences::shared().reduceMotion()); });
    connect(&expansion_, &HistoryExpansion::expandedChanged, this, &HistoryRow::expansionChanged);

    // report_ already equals report here, so the still empty date label is what makes setReport
    // fill in the texts.
    setReport(report);
    // A row built for an id that is open already shows it open.
    if (expansion_.isExpanded(report_.id)) moveTo(true, 0);
    refreshAccessibility();
}

void HistoryRow::setReport(const CompressionReport& report) {
    const bool changed = !(report == report_) || date_->text().isEmpty();
    report_ = report;
    if (!changed) return;
    date_->setText(historyDateText(report_.finishedAt));
    status_->setText(statusText(report_));
    if (details_) {
        // New texts: the details are built again.
        delete details_;
        details_ = nullptr;
        // Built now only if some of them show; a shut row builds them at its next opening.
        if (openness_ > 0) ensureDetails();
        // Gives the new details their visibility and opacity, and emits heightChanged because
        // their number of lines may differ.
        setOpenness(openness_);
    }
    refreshAccessibility();
    updateGeometry();
    layoutChildren();
}

// The signal reaches every row on this expansion, so other ids are dropped; a row already heading
// for the new state is left alone.
void HistoryRow::expansionChanged(const QUuid& id, double seconds) {
    if (id != report_.id) return;
    const bool now = expansion_.isExpanded(id);
    if (now != expanded_) moveTo(now, seconds);
}

void HistoryRow::moveTo(bool expanded, double seconds) {
    expanded_ = expanded;
    refreshAccessibility();
    // The details must exist before the first step, as sizeHint takes the height to open to from
    // them.
    if (expanded_) ensureDetails();
    if (animation_) {
        // Stopping short of the end does not emit finished, so the old target is not forced on the
        // row.
        animation_->stop();
        animation_->deleteLater();
    }
    const double target = expanded_ ? 1.0 : 0.0;
    if (seconds <= 0) {
        setOpenness(target);
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(KitEasing::milliseconds(seconds));
    animation->setEasingCurve(KitEasing::easeOut());
    // Starts from where the row is drawn now: a tap while closing at 0.4 opens from 0.4 to 1
    // without a jump, over the full opening time.
    animation->setStartValue(openness_);
    animation->setEndValue(target);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setOpenness(value.toDouble()); });
    connect(animation, &QAbstractAnimation::finished, this, [this, animation, target] {
        setOpenness(target);
        // A newer animation may have taken this pointer, and that one must stay.
        if (animation_ == animation) animation_ = nullptr;
        animation->deleteLater();
    });
    animation_ = animation;
    animation->start();
}

void HistoryRow::setOpenness(double value) {
    openness_ = std::clamp(value, 0.0, 1.0);
    if (details_) {
        details_->setVisible(openness_ > 0);
        details_->setOpacity(openness_);
    }
    updateGeometry();
    layoutChildren();
    header_->update();
    update();
    // Comes last, when sizeHint already gives the new height for HistoryRowColumn::relayout to
    // read.
    emit heightChanged();
}

void HistoryRow::ensureDetails() {
    if (details_) return;
    details_ = new ReportDetails(report_, this);
    details_->setOpacity(openness_);
    details_->setVisible(openness_ > 0);
    // The details were made after the hover layer and would otherwise lie over its highlight.
    hoverLayer_->raise();
    layoutChildren();
}

int HistoryRow::headerHeight() const {
    return header_->sizeHint().height();
}

int HistoryRow::shutHeight() const {
    return 2 * kPadding + headerHeight();
}

int HistoryRow::detailsHeight() const {
    return details_ ? details_->sizeHint().height() : 0;
}

void HistoryRow::layoutChildren() {
    const int inner = std::max(0, width() - 2 * kPadding);
    header_->setGeometry(kPadding, kPadding, inner, headerHeight());
    // The details keep their full height at any openness; the row's shorter height cuts them off,
    // so the lines are not squeezed while it moves.
    if (details_)
        details_->setGeometry(kPadding, kPadding + headerHeight() + kSpacing, inner, detailsHeight());
}

QSize HistoryRow::sizeHint() const {
    // With details 90 high and openness 0.5, 0.5 * (10 + 90) = 50 is added to the shut height; at
    // 0 nothing is.
    const double open = openness_ * (kSpacing + detailsHeight());
    const int height = 2 * kPadding + headerHeight() + static_cast<int>(std::lround(open));
    return {header_->sizeHint().width() + 2 * kPadding, height};
}

QSize HistoryRow::minimumSizeHint() const {
    return {0, sizeHint().height()};
}

void HistoryRow::refreshAccessibility() {
    setAccessibleName(date_->text() + QStringLiteral(", ") + status_->text());
    setAccessibleDescription(expanded_ ? QStringLiteral("收起任务详情") : QStringLiteral("展开任务详情"));
    SheetAccessibility::setExpansion(this, expanded_,
                                     expanded_ ? QStringLiteral("已展开") : QStringLiteral("已收起"));
}

void HistoryRow::paintEvent(QPaintEvent*) {
    if (openness_ <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(openness_);
    painter.fillPath(WorkspaceShape::control().path(QRectF(rect())), WorkspaceTheme::quietFill().resolve());
}

void HistoryRow::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    layoutChildren();
}

}  // namespace quorvane
