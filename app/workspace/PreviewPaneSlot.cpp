/*
 * Shows one of two pages under a fixed header: an empty state, or a button that stands for the
 * focused image. refresh() looks the queue's focused source up among its items and chooses the
 * page; it runs once at the end of construction and then on the queue's selection and content
 * signals. A click puts a preview sheet for the focused source into the workspace state. Queue and
 * state are held by reference, so both have to outlive the pane.
 */
#include "PreviewPaneSlot.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "AccessibilityPreferences.h"
#include "AppearanceContext.h"
#include "DesignIcon.h"
#include "KitAccessibility.h"
#include "KitPainting.h"
#include "PanelMaterial.h"
#include "TextInk.h"
#include "VantoQueue.h"
#include "WorkspaceHover.h"
#include "WorkspaceShape.h"
#include "WorkspaceState.h"
#include "WorkspaceTheme.h"

namespace quorvane {

namespace {

// The icon of the empty state on its quiet 40-point tile.
class PhotoTile : public QWidget {
  public:
    explicit PhotoTile(double side, double icon) : side_(side), icon_(icon) {
        setFixedSize(static_cast<int>(side), static_cast<int>(side));
        KitAccessibility::setDecorative(this);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(WorkspaceShape::control().path(QRectF(rect())),
                         WorkspaceTheme::quietFill().resolve());
        // Half of the space left over goes on each side: a 20-point icon on a 40-point tile starts
        // at (40 - 20) / 2 = 10.
        DesignIcon::paint(painter, QRectF((side_ - icon_) / 2, (side_ - icon_) / 2, icon_, icon_),
                          QStringLiteral("photo"), true, WorkspaceTheme::secondaryText().resolve());
    }

  private:
    double side_;
    double icon_;
};

// The focused image's stand-in picture: the placeholder icon over its name,
// clickable as a whole, with the preview's hover highlight.
class ThumbnailButton : public QAbstractButton {
  public:
    ThumbnailButton() : hover_(new WorkspaceHover(this, WorkspaceTheme::primaryText(), 0.06)) {
        // With this attribute Qt repaints the button when the mouse enters or leaves it, which the
        // hover highlight needs in order to appear and vanish.
        setAttribute(Qt::WA_Hover);
        setToolTip(QStringLiteral("点击放大预览"));
        setAccessibleName(QStringLiteral("放大图像预览"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor ink = WorkspaceTheme::secondaryText().resolve();
        ink.setAlphaF(0.6f);
        const double icon = 32;
        DesignIcon::paint(painter, QRectF((width() - icon) / 2, (height() - icon) / 2 - 10, icon, icon),
                          QStringLiteral("photo"), true, ink);
        painter.setFont(KitPainting::systemFont(12));
        painter.setPen(WorkspaceTheme::secondaryText().resolve());
        const QRectF line(16, height() / 2.0 + 12, width() - 32, 20);
        // Cutting in the middle keeps both ends of a long name readable, such as the start and the
        // suffix of a file name.
        painter.drawText(
            line, Qt::AlignCenter,
            painter.fontMetrics().elidedText(text(), Qt::ElideMiddle, static_cast<int>(line.width())));
        // Painted last, so the highlight lies over the icon and the name.
        hover_->paint(painter, WorkspaceShape::preview().path(QRectF(rect())));
    }

  private:
    WorkspaceHover* hover_;
};

}  // namespace

PreviewPaneSlot::PreviewPaneSlot(VantoQueue& queue, WorkspaceState& state, QWidget* parent)
    : QWidget(parent), queue_(queue), state_(state) {
    KitAccessibility::setRole(this, QAccessible::Grouping);
    setAccessibleName(QStringLiteral("图像预览"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 10, 16, 16);
    stack->setSpacing(7);
    auto* headerRow = new QWidget;
    headerRow->setFixedHeight(30);
    auto* header = new QHBoxLayout(headerRow);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("图像预览"));
    title->setFont(KitPainting::systemFont(15, QFont::DemiBold));
    auto* subtitle = new QLabel(QStringLiteral("点击图片打开更多预览功能"));
    subtitle->setFont(KitPainting::systemFont(11));
    useSecondaryInk(subtitle);
    header->addWidget(title);
    header->addWidget(subtitle);
    header->addStretch(1);
    stack->addWidget(headerRow);

    auto* bodyHolder = new QWidget;
    body_ = new QStackedLayout(bodyHolder);
    emptyState_ = new QWidget;
    auto* emptyStack = new QVBoxLayout(emptyState_);
    emptyStack->setSpacing(10);
    emptyStack->addStretch(1);
    emptyStack->addWidget(new PhotoTile(40, 20), 0, Qt::AlignHCenter);
    empty_ = new QLabel(QStringLiteral("导入图片后显示预览"));
    empty_->setFont(KitPainting::systemFont(13));
    empty_->setAlignment(Qt::AlignCenter);
    useSecondaryInk(empty_);
    emptyStack->addWidget(empty_);
    emptyStack->addStretch(1);
    body_->addWidget(emptyState_);
    thumbnail_ = new ThumbnailButton;
    body_->addWidget(thumbnail_);
    // The stretch gives the body all the height that the fixed header leaves.
    stack->addWidget(bodyHolder, 1);

    // The focus is read at the moment of the click and not captured earlier, so the sheet opens
    // for whatever the queue has focused then. Without a focus the click does nothing.
    connect(thumbnail_, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<std::string> focused = queue_.focusedURL())
            state_.setSheet(WorkspaceSheet::preview(*focused, state_.previewFormat()));
    });
    // Either signal can change the result of the lookup: one concerns the focus, the other the
    // list that is searched for it.
    connect(&queue_, &VantoQueue::selectionChanged, this, &PreviewPaneSlot::refresh);
    connect(&queue_, &VantoQueue::vantosChanged, this, &PreviewPaneSlot::refresh);
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
        restyleInk(this);
        // The pane and the widgets drawn by hand on it resolve their colours while painting, so a
        // repaint is enough for them; the labels' ink is restyled separately.
        update();
    });
    refresh();
}

// A focused source that is not in the queue's list counts as no focus, so the empty state appears
// and not a button without an image. If a source occurs twice, the first item supplies the name.
void PreviewPaneSlot::refresh() {
    const std::optional<std::string> focused = queue_.focusedURL();
    const Vanto* vanto = nullptr;
    if (focused) {
        for (const Vanto& v : queue_.vantos()) {
            if (v.source == *focused) {
                vanto = &v;
                break;
            }
        }
    }
    // The name is set before the page is switched, so the button does not come up with the
    // previous image's name. Without a match the old text stays on the hidden button.
    if (vanto) thumbnail_->setText(QString::fromStdString(vanto->name()));
    body_->setCurrentWidget(vanto ? static_cast<QWidget*>(thumbnail_) : emptyState_);
}

void PreviewPaneSlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The transparency preference is asked for at each paint, so a changed setting shows at the
    // next repaint.
    PanelMaterial::paint(painter, QRectF(rect()), WorkspaceTheme::panelFill(),
                         AccessibilityPreferences::shared().reduceTransparency());
}

}  // namespace quorvane
