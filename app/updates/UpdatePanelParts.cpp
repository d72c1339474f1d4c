/*
 * Builds the pieces of an update panel and returns plain pointers to the parts the caller fills in
 * later. Unless label() is given a parent, the outermost widgets come without one, so the caller
 * has to put them into a layout or stack, which then owns them. All text goes through label(), so
 * its plain-text format and font apply to notes, counts and sentences alike.
 */
#include "UpdatePanelParts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "KitPainting.h"
#include "TextInk.h"
#include "UpdateProgressBar.h"

namespace quorvane::UpdatePanelParts {

namespace {

constexpr double kBodySize = 13;

}  // namespace

QLabel* label(double size, QFont::Weight weight, QWidget* parent) {
    auto* l = new QLabel(parent);
    // By default QLabel guesses the format, and text that looks like markup would be shown as rich
    // text.
    l->setTextFormat(Qt::PlainText);
    l->setFont(KitPainting::systemFont(size, weight));
    return l;
}

Notes notes(int maximumHeight) {
    QLabel* text = label(kBodySize, QFont::Normal);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    useSecondaryInk(text);
    auto* area = new QScrollArea();
    // The area takes ownership of the label, so the caller has only the area to place.
    area->setWidget(text);
    // The label follows the viewport's width, which is what makes its text wrap; otherwise it
    // would keep its own width, with no horizontal bar to reach the rest.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setMaximumHeight(maximumHeight);
    // setWidget() turns the label's own fill on: the notes lie on the panel.
    area->viewport()->setAutoFillBackground(false);
    text->setAutoFillBackground(false);
    return {text, area};
}

Download download(int spacing) {
    auto* widget = new QWidget();
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    auto* counts = new QHBoxLayout();
    QLabel* bytes = label(kBodySize, QFont::Normal);
    QLabel* percent = label(kBodySize, QFont::Normal);
    useSecondaryInk(bytes);
    counts->addWidget(bytes);
    counts->addStretch(1);
    counts->addWidget(percent);
    column->addLayout(counts);
    auto* progress = new UpdateProgressBar();
    progress->setAccessibleName(QString::fromUtf8("下载进度"));
    column->addWidget(progress);
    column->addStretch(1);
    return {widget, bytes, percent, progress};
}

QLabel* sentence() {
    QLabel* body = label(kBodySize, QFont::Normal);
    body->setWordWrap(true);
    body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    useSecondaryInk(body);
    return body;
}

}  // namespace quorvane::UpdatePanelParts
