/*
 * Shows one queue row as a tree of child widgets and turns mouse input on it into callbacks.
 * setRow compares the incoming values with those kept from the last call and touches just the
 * widgets whose values differ, building status cells through makeCell. Colours are resolved into
 * palettes, so restyle sets them again after an appearance change. The highlight, hover and
 * insertion marker are painted on the row itself, beneath its children. A press is followed
 * through move and release by pressedAt_ and dragging_, and the handlers get copies because they
 * may rebuild the list.
 */
#include "QueueRowView.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "AppearanceContext.h"
#include "ElidedLabel.h"
#include "KitAccessibility.h"
#include "KitPainting.h"
#include "QueueReorderRules.h"
#include "RoundedShape.h"
#include "ThumbnailLoader.h"
#include "VantoImage.h"
#include "WorkspaceHover.h"
#include "WorkspaceShape.h"
#include "WorkspaceSpinner.h"
#include "WorkspaceTheme.h"

namespace quorvane {
namespace {

constexpr double kSelectedHoverStrength = 0.04;
constexpr double kHoverStrength = 0.07;
constexpr const char* kInkProperty = "quorvaneRowInk";
enum class Ink { Primary, Secondary, Warning };

// Resolves the ink for the current appearance into the label's palette and keeps the role as a
// property, because a resolved colour can't be traced back to its role when the appearance
// changes.
void setInk(QWidget* label, Ink ink) {
    label->setProperty(kInkProperty, static_cast<int>(ink));
    const AdaptiveColor& color = ink == Ink::Warning     ? WorkspaceTheme::warning()
                                 : ink == Ink::Secondary ? WorkspaceTheme::secondaryText()
                                                         : WorkspaceTheme::primaryText();
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color.resolve());
    label->setPalette(palette);
}

QLabel* cellLabel(const QString& text, double size, QFont::Weight weight, Ink ink, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(KitPainting::systemFont(size, weight));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setInk(label, ink);
    return label;
}

}  // namespace

QueueRowView::QueueRowView(QWidget* parent) : QWidget(parent) {
    KitAccessibility::setRole(this, QAccessible::ListItem, true);
    setFixedHeight(kHeight);
    // Makes Qt repaint the row when the pointer enters or leaves, which paintEvent needs to show
    // the hover.
    setAttribute(Qt::WA_Hover);
    hover_ = new WorkspaceHover(this, WorkspaceTheme::primaryText(), kHoverStrength);

    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(kInset, 0, kInset, 0);
    layout_->setSpacing(kSpacing);

    // The title block: the thumbnail beside the name over the note. The thumbnail
    // is the file's picture at 100 pixels, fitted into 28 x 34 points and clipped
    // to the thumbnail shape.
    auto* block = new QWidget(this);
    auto* blockLayout = new QHBoxLayout(block);
    blockLayout->setContentsMargins(0, 0, 0, 0);
    blockLayout->setSpacing(8);
    thumbnail_ = new VantoImage(ThumbnailLoader::shared(), block);
    thumbnail_->setFixedSize(kThumbnailWidth, kThumbnailHeight);
    thumbnail_->setCornerRadius(WorkspaceShape::thumbnail().radius());
    blockLayout->addWidget(thumbnail_, 0, Qt::AlignVCenter);
    title_ = new QWidget(block);
    auto* titleLayout = new QVBoxLayout(title_);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(3);
    // The stretches above and below centre the lines; a hidden note takes no room, so a name
    // without a note sits in the middle alone.
    titleLayout->addStretch(1);
    name_ = new ElidedLabel(QString(), Qt::ElideMiddle, title_);
    note_ = new ElidedLabel(QString(), Qt::ElideRight, title_);
    note_->setFont(KitPainting::systemFont(11));
    titleLayout->addWidget(name_);
    titleLayout->addWidget(note_);
    titleLayout->addStretch(1);
    blockLayout->addWidget(title_, 1);
    // The block takes the width the fixed columns leave, so the columns line up between rows. With
    // columns of 60, 68 and 68 points, a 600-point row spends 20 on insets and 24 on gaps, leaving
    // 360 for the block.
    layout_->addWidget(block, 1);

    size_ = cellLabel(QString(), 12, QFont::Normal, Ink::Secondary, this);
    size_->setFixedWidth(kOriginalColumnWidth);
    layout_->addWidget(size_);

    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, &QueueRowView::restyle);
}

// The first call fills the widgets regardless of row_, whose default values could equal the new
// ones and so hide a needed update.
void QueueRowView::setRow(const QueueRow& row) {
    const bool first = !hasRow_;
    hasRow_ = true;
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
        note_->setVisible(!row.subtitle.isEmpty());
        setAccessibleDescription(row.subtitle);
    }
    if (first || row.tooltip != row_.tooltip) {
        // The name's tooltip covers the block; the note carries its own.
        title_->setToolTip(row.tooltip);
        name_->setToolTip(row.tooltip);
    }
    if (first || row.size != row_.size) {
        size_->setText(row.size);
        size_->setAccessibleName(QStringLiteral("原图 ") + row.size);
    }
    // An export written over the original can leave the id the same, so the byte count is what
    // tells a changed picture from the old one.
    if (first || row.id != row_.id || row.thumbnailBytes != row_.thumbnailBytes)
        thumbnail_->setSource(ThumbnailRequest{row.id, kThumbnailPixelLimit, 0, false}, row.thumbnailBytes);
    // Worked out here because row_ is overwritten below, while restyle must run after that, as it
    // reads row_.subtitleWarns.
    const bool restyles = first || row.selected != row_.selected || row.subtitleWarns != row_.subtitleWarns;
    // Cells are made anew only where they changed.
    for (size_t i = 0; i < row.cells.size(); ++i) {
        const QueueCell& cell = row.cells[i];
        if (i < shownCells_.size()) {
            // shownCells_ holds the values the widgets in cells_ were built from, index for index;
            // a change to one must be made to the other.
            if (shownCells_[i] == cell) continue;
            QWidget* fresh = makeCell(cell);
            // The layout hands back the old cell's item, which is the caller's to free.
            delete layout_->replaceWidget(cells_[i], fresh);
            // deleteLater frees the widget once control is back in the event loop; hiding it now
            // keeps it from being drawn beside its successor until then.
            cells_[i]->hide();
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
    // Fewer formats than before drop cells from the end. Going from three cells to two, the first
    // two are compared by position and the third is removed.
    while (cells_.size() > row.cells.size()) {
        layout_->removeWidget(cells_.back());
        cells_.back()->hide();
        cells_.back()->deleteLater();
        cells_.pop_back();
        shownCells_.pop_back();
    }
    row_ = row;
    if (restyles) restyle();
    update();
}

void QueueRowView::setMarker(std::optional<bool> after) {
    if (marker_ == after) return;
    marker_ = after;
    update();
}

// The holder starts without a parent and gets the row as its parent when setRow places it in the
// layout.
QWidget* QueueRowView::makeCell(const QueueCell& cell) const {
    auto* holder = new QWidget();
    holder->setFixedWidth(kResultColumnWidth);
    holder->setToolTip(cell.tooltip);
    if (cell.accessibleName.isEmpty()) {
        KitAccessibility::setDecorative(holder);
    } else {
        KitAccessibility::setRole(holder, QAccessible::StaticText);
        holder->setAccessibleName(cell.accessibleName);
    }
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addStretch(1);
    switch (cell.kind) {
        case QueueCell::Kind::Working: {
            auto* spinner = new WorkspaceSpinner(holder);
            KitAccessibility::setDecorative(spinner);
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
            if (!cell.primary.isEmpty())
                column->addWidget(cellLabel(cell.primary, 12, QFont::Medium, Ink::Primary, holder));
            // Only the percent (or the failed pages) warns, never the size above it.
            column->addWidget(cellLabel(cell.secondary, 11, QFont::Normal,
                                        cell.warns ? Ink::Warning : Ink::Secondary, holder));
            break;
        // The holder stays empty but keeps its fixed width, so the following columns don't shift.
        case QueueCell::Kind::Empty:
            break;
    }
    column->addStretch(1);
    return holder;
}

// Runs after an appearance change, when the palettes still hold the old colours, and from setRow.
// Cell labels get their role back from the property setInk stored.
void QueueRowView::restyle() {
    setInk(name_, Ink::Primary);
    setInk(note_, row_.subtitleWarns ? Ink::Warning : Ink::Secondary);
    setInk(size_, Ink::Secondary);
    for (QWidget* cell : cells_) {
        for (QLabel* label : cell->findChildren<QLabel*>())
            setInk(label, static_cast<Ink>(label->property(kInkProperty).toInt()));
    }
    update();
}

void QueueRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = WorkspaceShape::control().path(QRectF(rect()));
    if (row_.selected) painter.fillPath(shape, WorkspaceTheme::highlightFill().resolve());
    hover_->paint(painter, shape);
    if (marker_) {
        const double h = QueueReorderRules::markerHeight;
        // The marker lies wholly inside the row: with a height of 44 and a marker of 2, it starts
        // at 42 after the row, else at 0.
        const QRectF line(0, *marker_ ? height() - h : 0, width(), h);
        painter.fillPath(
            RoundedShape::capsule(line),
            WorkspaceTheme::adaptiveColor(QueueReorderRules::markerLight, QueueReorderRules::markerDark)
                .resolve());
    }
}

void QueueRowView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressedAt_ = event->position();
    dragging_ = false;
    event->accept();
}

void QueueRowView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // canDrag is asked once the pointer has moved far enough, and without it no drag starts. After
    // it has agreed, dragging_ stays set, so moving back towards the press point doesn't turn the
    // drag into a click.
    if (!dragging_ && QueueReorderRules::isDrag(event->position() - *pressedAt_) && canDrag && canDrag())
        dragging_ = true;
    if (dragging_ && onDragMove) {
        // Both are copied because the handler may destroy this row or replace its callback while
        // it runs; nothing of the row is read afterwards.
        const std::string id = row_.id;
        const auto move = onDragMove;
        move(id, event->position());
    }
    event->accept();
}

void QueueRowView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressedAt_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressedAt_.reset();
    // The handlers may rebuild the list: keep what they need.
    const std::string id = row_.id;
    if (dragging_) {
        dragging_ = false;
        if (onDragEnd) {
            const auto end = onDragEnd;
            end(id, event->position());
        }
    } else if (rect().contains(event->position().toPoint()) && onClick) {
        const auto click = onClick;
        click(id, event->modifiers());
    }
    event->accept();
}

void QueueRowView::contextMenuEvent(QContextMenuEvent* event) {
    // The base class ignores the event, which lets it travel on to the parent widget.
    if (!onContextMenu) {
        QWidget::contextMenuEvent(event);
        return;
    }
    const std::string id = row_.id;
    const auto show = onContextMenu;
    show(id, event->globalPos());
    event->accept();
}

}  // namespace quorvane
