/*
 * Lays out a format group and a quality group by hand, side by side on one line when they fit and
 * with labels above the controls when they don't. The size methods and place all work from the
 * children's size hints and choose through arrangementFor, so the height reported for a width
 * matches the placement made at that width. A change in this geometry therefore has to be made in
 * both. Resizing and a child's layout request both lead to place.
 */
#include "FormatQualityRow.h"

#include <QEvent>

#include <algorithm>

namespace quorvane {

// All five widgets must be non-null. They become children of the row, which then deletes them with
// itself.
FormatQualityRow::FormatQualityRow(QWidget* formatLabel, QWidget* formatMenu, QWidget* qualityLabel,
                                   QWidget* qualityPicker, QWidget* qualityHelp, QWidget* parent)
    : QWidget(parent),
      formatLabel_(formatLabel),
      formatMenu_(formatMenu),
      qualityLabel_(qualityLabel),
      qualityPicker_(qualityPicker),
      qualityHelp_(qualityHelp) {
    for (QWidget* child : {formatLabel_, formatMenu_, qualityLabel_, qualityPicker_, qualityHelp_})
        child->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Without this flag a parent layout would not ask heightForWidth, and the narrow arrangement
    // would not get its extra height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int FormatQualityRow::pickerRowWidth() const {
    return qualityPicker_->sizeHint().width() + kHelpSpacing + qualityHelp_->sizeHint().width();
}

int FormatQualityRow::pickerRowHeight() const {
    return std::max(qualityPicker_->sizeHint().height(), qualityHelp_->sizeHint().height());
}

int FormatQualityRow::wideWidth() const {
    return formatLabel_->sizeHint().width() + kWideLabelSpacing + formatMenu_->sizeHint().width() +
           kWideGroupGap + qualityLabel_->sizeHint().width() + kWideQualitySpacing + pickerRowWidth();
}

FormatQualityRow::Arrangement FormatQualityRow::arrangementFor(int width) const {
    // An exact fit counts as wide: if the groups need 420, a width of 420 is wide and 419 is
    // narrow.
    return wideWidth() <= width ? Arrangement::Wide : Arrangement::Narrow;
}

int FormatQualityRow::heightForWidth(int width) const {
    if (arrangementFor(width) == Arrangement::Wide) {
        return std::max({formatLabel_->sizeHint().height(), formatMenu_->sizeHint().height(),
                         qualityLabel_->sizeHint().height(), pickerRowHeight()});
    }
    const int format =
        formatLabel_->sizeHint().height() + kNarrowLabelSpacing + formatMenu_->sizeHint().height();
    const int quality = qualityLabel_->sizeHint().height() + kNarrowLabelSpacing + pickerRowHeight();
    // The groups stand side by side in the narrow form too, so the taller one sets the height, not
    // their sum.
    return std::max(format, quality);
}

QSize FormatQualityRow::sizeHint() const {
    // Prefers the wide form; minimumSizeHint lets a layout shrink the row to the narrow one.
    return QSize(wideWidth(), heightForWidth(wideWidth()));
}

QSize FormatQualityRow::minimumSizeHint() const {
    // Each group is as wide as the wider of its label and its controls, since these are stacked.
    const int narrow = std::max(formatLabel_->sizeHint().width(), formatMenu_->sizeHint().width()) +
                       kNarrowGroupGap + std::max(qualityLabel_->sizeHint().width(), pickerRowWidth());
    return QSize(narrow, heightForWidth(narrow));
}

void FormatQualityRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

bool FormatQualityRow::event(QEvent* event) {
    // A child's new size (a new face title) can change the arrangement.
    if (event->type() == QEvent::LayoutRequest) {
        // Tells the parent layout that the hints have changed. place still has to follow, because
        // a row that keeps its size gets no resize event.
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

void FormatQualityRow::place() {
    const int w = width();
    const QSize fl = formatLabel_->sizeHint();
    const QSize fm = formatMenu_->sizeHint();
    const QSize ql = qualityLabel_->sizeHint();
    const QSize qp = qualityPicker_->sizeHint();
    const QSize qh = qualityHelp_->sizeHint();
    const int rowHeight = pickerRowHeight();
    if (arrangementFor(w) == Arrangement::Wide) {
        const int h = height();
        // In a row 40 high, a child 24 high starts at (40 - 24) / 2 = 8.
        auto centred = [h](int height) { return (h - height) / 2; };
        formatLabel_->setGeometry(0, centred(fl.height()), fl.width(), fl.height());
        formatMenu_->setGeometry(fl.width() + kWideLabelSpacing, centred(fm.height()), fm.width(),
                                 fm.height());
        // Placed from the right edge inwards, so spare width falls between the format menu and the
        // quality label. At exactly wideWidth that space equals kWideGroupGap.
        int x = w - qh.width();
        qualityHelp_->setGeometry(x, centred(qh.height()), qh.width(), qh.height());
        x -= kHelpSpacing + qp.width();
        qualityPicker_->setGeometry(x, centred(qp.height()), qp.width(), qp.height());
        x -= kWideQualitySpacing + ql.width();
        qualityLabel_->setGeometry(x, centred(ql.height()), ql.width(), ql.height());
        return;
    }
    formatLabel_->setGeometry(0, 0, fl.width(), fl.height());
    formatMenu_->setGeometry(0, fl.height() + kNarrowLabelSpacing, fm.width(), fm.height());
    // The quality group aligns its label and controls to its trailing edge.
    const int top = ql.height() + kNarrowLabelSpacing;
    qualityLabel_->setGeometry(w - ql.width(), 0, ql.width(), ql.height());
    // Both controls are centred on the taller one: with a picker 28 high and a help button 20
    // high, the button sits 4 below top and the picker at top.
    qualityHelp_->setGeometry(w - qh.width(), top + (rowHeight - qh.height()) / 2, qh.width(), qh.height());
    qualityPicker_->setGeometry(w - qh.width() - kHelpSpacing - qp.width(),
                                top + (rowHeight - qp.height()) / 2, qp.width(), qp.height());
}

}  // namespace quorvane
