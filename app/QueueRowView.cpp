/*
 * Shows one queued image as a row and updates it in place when new values arrive. setRow compares
 * the incoming row with the copy kept from the last call and touches only the texts, fonts and
 * cells that differ. Status cells are small widgets built by makeCell, held in step with the
 * values they were built from. Label colours are fixed when set, so restyle applies them again
 * after an appearance change. A left press goes out through onPress with the row's id.
 */
#include "QueueRowView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "AppearanceContext.h"
#include "ElidedLabel.h"
#include "KitAccessibility.h"
#include "KitPainting.h"
#include "ThumbnailLoader.h"
#include "VantoImage.h"
#include "WorkspaceHover.h"
#include "WorkspaceShape.h"
#include "WorkspaceSpinner.h"
#include "WorkspaceTheme.h"

namespace quorvane {
namespace {

// Weaker than the plain hover because a selected row already has the highlight fill beneath it.
constexpr double kSelectedHoverStrength = 0.04;
constexpr double kHoverStrength = 0.07;
// Each label carries its ink under this dynamic property, so restyle can recolour a cell's labels
// without knowing the cell's kind.
constexpr const char* kInkProperty = "quorvaneRowInk";
// The values are stored as integers in the property. A label without it reads as 0, which is
// Primary.
enum class Ink { Primary, Secondary, Warning };

// The palette receives a resolved colour, not the adaptive one, so it goes stale when the
// appearance changes and this must run again.
void setInk(QWidget* label, Ink ink) {
    label->setProperty(kInkProperty, static_cast<int>(ink));
    const AdaptiveColor& color = ink == Ink::Warning     ? WorkspaceTheme::warning()
                                 : ink == Ink::Secondary ? WorkspaceTheme::secondaryText()
                                                         : WorkspaceTheme::primaryText();
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color.resolve());
    label->setPalette(palette);
}

// Plain text format keeps a text containing tags from being rendered as rich text.
QLabel* cellLabel(const QString& text, double size, QFont::Weight weight, Ink ink, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(KitPainting::systemFont(size, weight));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setInk(label, ink);
    return label;
}

}  // namespace

// Builds the fixed part of the row from left to right. The status cells are appended after the
// size label by setRow, so anything added to layout_ later would land among them.
QueueRowView::QueueRowView(QWidget* parent) : QWidget(parent) {
    KitAccessibility::setRole(this, QAccessible::ListItem, true);
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_Hover);
    hover_ = new WorkspaceHover(this, WorkspaceTheme::primaryText(), kHoverStrength);

    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(kInset, 0, kInset, 0);
    layout_->setSpacing(kSpacing);

    // The thumbnail: the file's picture at 100 pixels, fitted into 28 x 34 points
    // and clipped to the thumbnail shape.
    thumbnail_ = new VantoImage(ThumbnailLoader::shared(), this);
    thumbnail_->setFixedSize(kThumbnailWidth, kThumbnailHeight);
    thumbnail_->setCornerRadius(WorkspaceShape::thumbnail().radius());
    layout_->addWidget(thumbnail_);

    auto* title = new QWidget(this);
    auto* titleLayout = new QVBoxLayout(title);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(3);
    titleLayout->addStretch(1);
    name_ = new ElidedLabel(QString(), Qt::ElideMiddle, title);
    note_ = new ElidedLabel(QString(), Qt::ElideRight, title);
    note_->setFont(KitPainting::systemFont(11));
    titleLayout->addWidget(name_);
    titleLayout->addWidget(note_);
    titleLayout->addStretch(1);
    layout_->addWidget(title, 1);

    size_ = cellLabel(QString(), 12, QFont::Normal, Ink::Secondary, this);
    size_->setFixedWidth(kOriginalColumnWidth);
    layout_->addWidget(size_);

    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, &QueueRowView::restyle);
}

// The first call applies every field even if it equals the default-constructed row_; without that,
// an empty subtitle would never hide the note.
void QueueRowView::setRow(const QueueRow& row) {
    const bool first = !hasRow_;
    hasRow_ = true;
    thumbnail_->setSource(ThumbnailRequest{row.id, kThumbnailPixelLimit, 0, false}, row.thumbnailBytes);
    if (first || row.name != row_.name) {
        name_->setText(row.name);
        setAccessibleName(row.name);
    }
    if (first || row.selected != row_.selected) {
        name_->setFont(KitPainting::systemFont(13, row.selected ? QFont::DemiBold : QFont::Medium));
        hover_->setStrength(row.selected ? kSelectedHoverStrength : kHoverStrength);
        KitAccessibility::setSelected(this, row.selected);
    }
    if (first || row.subtitle != row_.subtitle || row.subtitleWarns != row_.subtitleWarns) {
        note_->setText(row.subtitle);
        note_->setToolTip(row.subtitle);
        // A hidden note takes no space in the layout, so the stretches above and below centre the
        // name alone.
        note_->setVisible(!row.subtitle.isEmpty());
        setAccessibleDescription(row.subtitle);
    }
    if (first || row.tooltip != row_.tooltip) name_->setToolTip(row.tooltip);
    if (first || row.size != row_.size) {
        size_->setText(row.size);
        size_->setAccessibleName(QStringLiteral("原图 ") + row.size);
    }
    // Both flags must be taken before row_ is overwritten below, since afterwards the old values
    // are gone.
    const bool selectedChanged = first || row.selected != row_.selected;
    const bool subtitleWarnsChanged = first || row.subtitleWarns != row_.subtitleWarns;
    // Cells are made anew only where they changed.
    for (size_t i = 0; i < row.cells.size(); ++i) {
        const QueueCell& cell = row.cells[i];
        if (i < shownCells_.size()) {
            const QueueCell& shown = shownCells_[i];
            // An unchanged cell keeps its widget, so a refresh during a batch does not replace a
            // spinner that is still working.
            if (shown.kind == cell.kind && shown.primary == cell.primary &&
                shown.secondary == cell.secondary && shown.tooltip == cell.tooltip &&
                shown.warns == cell.warns)
                continue;
            QWidget* fresh = makeCell(cell);
            // The layout hands back the old cell's item, which is the caller's to free.
            delete layout_->replaceWidget(cells_[i], fresh);
            cells_[i]->deleteLater();
            cells_[i] = fresh;
            shownCells_[i] = cell;
        } else {
            QWidget* fresh = makeCell(cell);
            layout_->addWidget(fresh);
            cells_.push_back(fresh);
            shownCells_.push_back(cell);
        }
    }
    // Drops surplus cells from the end when there are fewer formats: going from 3 cells to 1
    // removes index 2, then 1. cells_ and shownCells_ must shrink together, as both are read by
    // the same index.
    while (cells_.size() > row.cells.size()) {
        layout_->removeWidget(cells_.back());
        cells_.back()->deleteLater();
        cells_.pop_back();
        shownCells_.pop_back();
    }
    // Stored before restyle and update because restyle reads the warning flag and paintEvent the
    // selection from row_.
    row_ = row;
    if (selectedChanged || subtitleWarnsChanged) restyle();
    update();
}

// The holder is made without a parent; the caller must put it in layout_, which makes the row its
// owner. Its stretches centre one or two lines vertically.
QWidget* QueueRowView::makeCell(const QueueCell& cell) const {
    auto* holder = new QWidget();
    holder->setFixedWidth(kResultColumnWidth);
    holder->setToolTip(cell.tooltip);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addStretch(1);
    switch (cell.kind) {
        case QueueCell::Kind::Working: {
            auto* spinner = new WorkspaceSpinner(holder);
            spinner->setAccessibleName(cell.tooltip);
            column->addWidget(spinner, 0, Qt::AlignRight);
            break;
        }
        case QueueCell::Kind::Dash:
            column->addWidget(cellLabel(QStringLiteral("—"), 12, QFont::Normal, Ink::Secondary, holder));
            break;
        case QueueCell::Kind::Failed:
            column->addWidget(cellLabel(cell.primary, 12, QFont::Normal, Ink::Warning, holder));
            break;
        case QueueCell::Kind::Size:
        case QueueCell::Kind::Pages:
            // With no primary text the secondary line stands alone, centred, rather than under an
            // empty line.
            if (!cell.primary.isEmpty())
                column->addWidget(cellLabel(cell.primary, 12, QFont::Medium, Ink::Primary, holder));
            // Only the percent (or the failed pages) warns, never the size above it.
            column->addWidget(cellLabel(cell.secondary, 11, QFont::Normal,
                                        cell.warns ? Ink::Warning : Ink::Secondary, holder));
            break;
        case QueueCell::Kind::Empty:
            break;
    }
    column->addStretch(1);
    return holder;
}

void QueueRowView::restyle() {
    setInk(name_, Ink::Primary);
    setInk(note_, row_.subtitleWarns ? Ink::Warning : Ink::Secondary);
    setInk(size_, Ink::Secondary);
    // Cell labels regain the ink they were made with, so a warning percent stays a warning while
    // the size above it stays primary.
    for (QWidget* cell : cells_) {
        for (QLabel* label : cell->findChildren<QLabel*>())
            setInk(label, static_cast<Ink>(label->property(kInkProperty).toInt()));
    }
}

void QueueRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = WorkspaceShape::control().path(QRectF(rect()));
    // The highlight goes down first so the hover tint lies over it on the same shape.
    if (row_.selected) painter.fillPath(shape, WorkspaceTheme::highlightFill().resolve());
    hover_->paint(painter, shape);
}

void QueueRowView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && onPress) {
        // The row may be rebuilt by the selection it makes: keep what we need.
        const std::string id = row_.id;
        const auto press = onPress;
        // After this call only locals and the event are used, no members. Other buttons, or a row
        // with no handler, fall through to QWidget, which leaves the press to the parent.
        press(id, event->modifiers());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

}  // namespace quorvane
