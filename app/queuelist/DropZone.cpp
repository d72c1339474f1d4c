/*
 * Lays out the import area and paints its background according to drag state and transparency
 * preference. Two things drive it: the window state tells whether a drag hovers, and the queue
 * tells whether it is working. Changes in either run refresh(), which sets the title and the menu
 * and asks for a repaint. paintEvent() reads the drag state and the preference afresh, so a
 * changed preference needs only update().
 */
#include "DropZone.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "AccessibilityPreferences.h"
#include "AppearanceContext.h"
#include "DesignIcon.h"
#include "KitAccessibility.h"
#include "KitPainting.h"
#include "ShrinkingLabel.h"
#include "SupportedFormatsHelp.h"
#include "TextInk.h"
#include "VantoQueue.h"
#include "WorkspaceHelpButton.h"
#include "WorkspaceLayout.h"
#include "WorkspaceMenu.h"
#include "WorkspaceShape.h"
#include "WorkspaceState.h"
#include "WorkspaceTheme.h"

namespace quorvane {

namespace {

constexpr double kTitleMinimumScale = 0.65;

// The upload icon on its 38-point tile.
class UploadTile : public QWidget {
  public:
    UploadTile() {
        setFixedSize(38, 38);
        KitAccessibility::setDecorative(this);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(WorkspaceShape::control().path(QRectF(rect())),
                         WorkspaceTheme::controlFill().resolve());
        // The 20-point icon has 9 points on each side: 9 + 20 + 9 = 38.
        DesignIcon::paint(painter, QRectF(9, 9, 20, 20), QStringLiteral("upload"), true,
                          WorkspaceTheme::primaryText().resolve());
    }
};

}  // namespace

DropZone::DropZone(VantoQueue& queue, WorkspaceState& state, QWidget* parent)
    : QWidget(parent), queue_(queue), state_(state) {
    setFixedHeight(WorkspaceLayout::dropZoneHeight);
    KitAccessibility::setRole(this, QAccessible::Grouping);
    // Set once: refresh() changes the visible title during a drag but not this accessible name.
    setAccessibleName(QString::fromUtf8(title));

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 0, 16, 0);
    stack->setSpacing(8);
    // Together with the stretch added at the end, this centres the items in the fixed height.
    stack->addStretch(1);
    stack->addWidget(new UploadTile, 0, Qt::AlignHCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    title_ = new ShrinkingLabel(QString::fromUtf8(title), kTitleMinimumScale);
    title_->setFont(KitPainting::systemFont(21, QFont::Bold));
    title_->setAlignment(Qt::AlignCenter);
    auto* subtitle = new QLabel(QStringLiteral("批量导入导出 · 兼容子文件夹"));
    subtitle->setFont(KitPainting::systemFont(12));
    subtitle->setAlignment(Qt::AlignCenter);
    useSecondaryInk(subtitle);
    texts->addWidget(title_);
    texts->addWidget(subtitle);
    stack->addLayout(texts);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(3);
    // The flag given to presentAddPanel() is what separates the two entries: false for image
    // files, true for folders.
    addMenu_ = new WorkspaceMenu(QStringLiteral("添加"), std::nullopt,
                                 {WorkspaceMenuItem{QStringLiteral("添加图像文件…"), false, false, true,
                                                    [this] { queue_.presentAddPanel(false); }},
                                  WorkspaceMenuItem{QStringLiteral("添加文件夹…"), false, false, true,
                                                    [this] { queue_.presentAddPanel(true); }}});
    help_ = new WorkspaceHelpButton(SupportedFormatsHelp::title(), [] { return new SupportedFormatsHelp; });
    actions->addStretch(1);
    actions->addWidget(addMenu_);
    actions->addWidget(help_);
    actions->addStretch(1);
    stack->addLayout(actions);
    stack->addStretch(1);

    connect(&state_, &WorkspaceState::isDropTargetChanged, this, &DropZone::refresh);
    connect(&queue_, &VantoQueue::derivedStateChanged, this, &DropZone::refresh);
    connect(&AccessibilityPreferences::shared(), &AccessibilityPreferences::changed, this,
            [this] { update(); });
    // An appearance change needs both steps: restyleInk() for the label text and update() for the
    // colours resolved in paintEvent().
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
        restyleInk(this);
        update();
    });
    // Sets the first title and menu state, so title_ and addMenu_ must exist by now.
    refresh();
}

void DropZone::refresh() {
    const bool targeted = state_.isDropTarget();
    title_->setText(QString::fromUtf8(targeted ? targetedTitle : title));
    // Both add entries go through this menu, so disabling it blocks them together while the queue
    // works.
    addMenu_->setEnabled(!queue_.isWorking());
    update();
}

void DropZone::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool targeted = state_.isDropTarget();
    const bool solid = AccessibilityPreferences::shared().reduceTransparency();
    // Reduced transparency wins over the drag highlight. With both on, the fill is the solid
    // surface, and the drag shows only in the title and the wider outline.
    const AdaptiveColor& fill = solid      ? WorkspaceTheme::solidSurface()
                                : targeted ? WorkspaceTheme::highlightFill()
                                           : WorkspaceTheme::wellFill();
    const AdaptiveColor& outline =
        (targeted || solid) ? WorkspaceTheme::secondaryText() : WorkspaceTheme::dropZoneBorder();
    // The inset below follows this width, 0.95 for 1.9 and 0.75 for 1.5, so the outline's outer
    // edge stays on the shape's edge when a drag begins.
    const double width = targeted ? 1.9 : 1.5;
    const QRectF bounds(rect());
    painter.fillPath(WorkspaceShape::panel().path(bounds), fill.resolve());
    // The outline lies inside the shape: inset by half its width.
    const QRectF inset = bounds.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    // Flat caps keep the dashes at their nominal length; square caps would add half the width at
    // each end and shrink a 3-point gap to 1.5 at width 1.5. At that width the pattern is about
    // 2.67 on and 2 off in pen widths, which makes 4 and 3 points.
    QPen pen(outline.resolve(), width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Qt's dash lengths are in units of the pen width.
    pen.setDashPattern({4 / width, 3 / width});
    pen.setDashOffset(0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(WorkspaceShape::panel().path(inset));
}

}  // namespace quorvane
