/*
 * Fades the edges of a scroll area by putting an opacity mask on its viewport. Scrolling, range
 * changes and resizes lead to refreshFade, which derives the fade and hands it to the state
 * object; only a changed fade comes back as a signal to applyMask. The hidden stock scroll bar
 * still holds the scroll position, and the visible scroller is tied to it.
 */
#include "FadingScrollView.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QScrollBar>
#include <algorithm>

#include "FadingScrollState.h"
#include "KitAccessibility.h"
#include "WorkspaceScroller.h"

namespace quorvane {

// With a top fade of 10 and a bottom fade of 22 in a 200-point viewport, the stops are 0 clear,
// 0.05 opaque, 0.89 opaque and 1 clear. The limit of 0.5 keeps the stops in order in a low
// viewport: at 30 points two full fades would cross (0.73 and 0.27), so both meet in the middle.
std::array<FadingScrollView::MaskStop, 4> FadingScrollView::maskStops(const ScrollFade& fade,
                                                                      double viewportHeight) {
    const double h = std::max(viewportHeight, 1.0);
    return {{
        {0.0, !(fade.top > 0.0)},
        {std::min(fade.top / h, 0.5), true},
        {std::max(1.0 - fade.bottom / h, 0.5), true},
        {1.0, !(fade.bottom > 0.0)},
    }};
}

FadingScrollView::FadingScrollView(QWidget* parent)
    : QScrollArea(parent), state_(new FadingScrollState(this)), mask_(new QGraphicsOpacityEffect(this)) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    KitAccessibility::install();
    // A child of the view and not of the viewport, so the mask does not fade the scroller.
    scroller_ = new WorkspaceScroller(verticalScrollBar(), this);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    mask_->setOpacity(1.0);
    viewport()->setGraphicsEffect(mask_);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &FadingScrollView::refreshFade);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &FadingScrollView::refreshFade);
    connect(state_, &FadingScrollState::fadeChanged, this, &FadingScrollView::applyMask);
    viewport()->installEventFilter(this);
    // The state already starts at no fade, and setting that same value sends no signal, so the
    // first mask has to be set directly.
    applyMask();
}

void FadingScrollView::setContent(QWidget* content) {
    setWidget(content);
    if (content) {
        // Must follow setWidget, which switches background filling on for the widget it takes.
        content->setAutoFillBackground(false);
        content->installEventFilter(this);
    }
    viewport()->setAutoFillBackground(false);
    refreshFade();
}

void FadingScrollView::refreshFade() {
    const QWidget* content = widget();
    const double contentHeight = content ? content->height() : 0.0;
    state_->setFade(
        ScrollFade::fromScrollGeometry(verticalScrollBar()->value(), contentHeight, viewport()->height()));
}

void FadingScrollView::applyMask() {
    const double h = std::max(static_cast<double>(viewport()->height()), 1.0);
    QLinearGradient gradient(0, 0, 0, h);
    for (const MaskStop& stop : maskStops(state_->fade(), h))
        gradient.setColorAt(stop.location, stop.opaque ? QColor(0, 0, 0, 255) : QColor(0, 0, 0, 0));
    mask_->setOpacityMask(gradient);
    viewport()->update();
}

void FadingScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    refreshFade();
    // Needed even if the fade stays the same, because stops are fractions of the height: 22 points
    // are 0.11 of 200 but 0.055 of 400.
    applyMask();
    placeScroller();
}

void FadingScrollView::placeScroller() {
    const QRect area = viewport()->geometry();
    // QRect::right() is the last pixel inside, one less than the edge: an area 300 wide from 0
    // reports 299, so 1 is added.
    scroller_->setGeometry(area.right() + 1 - WorkspaceScroller::kWidth, area.top(),
                           WorkspaceScroller::kWidth, area.height());
    scroller_->raise();
}

bool FadingScrollView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport() && event->type() == QEvent::Resize) {
        refreshFade();
        applyMask();
    }
    // New content height changes what lies below the edge even when the scroll position stays put.
    // The event still goes on to QScrollArea, which updates the scroll bars from it.
    if (watched == widget() && event->type() == QEvent::Resize) refreshFade();
    return QScrollArea::eventFilter(watched, event);
}

}  // namespace quorvane
