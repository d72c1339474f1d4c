/*
 * Builds the title row and keeps the maximize button in step with a size object that belongs to
 * the panel window. A header is usually made before it sits in that window, so the size object is
 * looked up on show and on reparenting, and once more before each toggle. Button click and title
 * double click share toggleSize; the size object's signal then leads to refreshMaximizeButton, so
 * the icon follows the real state and not the click.
 */
#include "WorkspacePanelHeader.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>

#include "DesignIcon.h"
#include "KitPainting.h"
#include "PanelWindowButton.h"
#include "WindowDragArea.h"
#include "WorkspacePanelSize.h"

namespace quorvane {

// The look names what a click will do, not the present state: a maximized panel gets the restore
// icon. Both pointers refer to string literals, so the result can be kept freely.
WorkspacePanelHeader::MaximizeLook WorkspacePanelHeader::maximizeLook(bool maximized) {
    if (maximized) return {kRestoreIcon, "还原窗口"};
    return {kExpandIcon, "最大化窗口"};
}

WorkspacePanelHeader::WorkspacePanelHeader(const QString& title, bool showsMaximize,
                                           std::optional<double> titleSize, std::function<void()> close,
                                           QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    // The title over its drag area: the text takes no clicks, so they reach the area.
    auto* titleArea = new QWidget();
    titleArea->setMinimumHeight(32);
    titleArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* stack = new QStackedLayout(titleArea);
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 0, 0, 0);
    title_ = new QLabel(title);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(KitPainting::systemFont(titleSize.value_or(KitPainting::kTitle2Size), QFont::Bold));
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    title_->setAccessibleDescription(QStringLiteral("heading"));
    dragArea_ = new WindowDragArea();
    stack->addWidget(title_);
    stack->addWidget(dragArea_);
    // The title was added first and is therefore the stack's current widget, which the layout
    // keeps in front. Raising the drag area puts it on top, where it gets presses and double
    // clicks directly.
    dragArea_->raise();
    if (showsMaximize) dragArea_->setOnDoubleClick([this] { toggleSize(); });
    row->addWidget(titleArea, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    if (showsMaximize) {
        // Starts with the normal look, because no size object is known yet; attachSize corrects it
        // later.
        const MaximizeLook look = maximizeLook(false);
        maximize_ =
            new PanelWindowButton(look.icon, QString::fromUtf8(look.label), QString::fromUtf8(look.label));
        connect(maximize_, &QAbstractButton::clicked, this, [this] { toggleSize(); });
        buttons->addWidget(maximize_);
    }
    close_ =
        new PanelWindowButton(DesignIcon::kPanelClose, QStringLiteral("关闭"), QStringLiteral("关闭（Esc）"));
    connect(close_, &QAbstractButton::clicked, this, [close] {
        if (close) close();
    });
    buttons->addWidget(close_);
    row->addLayout(buttons);
}

// Made to be called repeatedly. The same size object returns early, which keeps a single
// connection; a different one, or none, first drops the old connection, or the former panel would
// go on changing this button.
void WorkspacePanelHeader::attachSize() {
    if (!maximize_) return;  // without the button the header never reads the size
    WorkspacePanelSize* size = WorkspacePanelSize::forWidget(this);
    if (size == size_) return;
    if (size_) disconnect(size_, nullptr, this, nullptr);
    size_ = size;
    if (size_)
        connect(size_, &WorkspacePanelSize::maximizedChanged, this,
                &WorkspacePanelHeader::refreshMaximizeButton);
    refreshMaximizeButton();
}

void WorkspacePanelHeader::refreshMaximizeButton() {
    if (!maximize_) return;
    // No size object counts as not maximized.
    const MaximizeLook look = maximizeLook(size_ && size_->isMaximized());
    maximize_->setIcon(look.icon, QString::fromUtf8(look.label), QString::fromUtf8(look.label));
}

void WorkspacePanelHeader::toggleSize() {
    // Looks again first, so a size object given to the window after the header was shown is still
    // found.
    attachSize();
    if (size_) size_->toggle();
}

bool WorkspacePanelHeader::event(QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
        attachSize();
        // The panel's window takes its title, so assistive tools name it.
        QWidget* panel = window();
        // A header without a parent is its own window and is skipped. A name that is already set
        // stays, so a later header does not rename the panel.
        if (panel != this && panel->accessibleName().isEmpty()) panel->setAccessibleName(title_->text());
    }
    return QWidget::event(event);
}

}  // namespace quorvane
