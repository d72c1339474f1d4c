/*
 * Builds a message panel as one column and ties its buttons to the two callbacks. Header close,
 * cancel and confirm all end in the same close callback, which may be empty. Whether a confirm
 * callback was passed settles the form for good: with one, cancel_ is created; without one, it
 * stays null, and the key handler reads that null to tell the two forms apart.
 */
#include "WorkspaceMessagePanel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "KitPainting.h"
#include "WorkspaceButton.h"
#include "WorkspacePanelHeader.h"
#include "WorkspaceTheme.h"

namespace quorvane {

WorkspaceMessagePanel::WorkspaceMessagePanel(const UpdateNotice& notice, std::function<void()> close,
                                             const QString& confirmTitle, std::function<void()> confirm,
                                             QWidget* parent)
    : QWidget(parent) {
    setFixedWidth(kWidth);
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    header_ = new WorkspacePanelHeader(notice.title, false, std::nullopt, close);
    column->addWidget(header_);

    message_ = new QLabel(notice.message);
    // Plain text, so markup in a notice shows as typed instead of being rendered.
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setFont(KitPainting::systemFont(13));
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = message_->palette();
    palette.setColor(QPalette::WindowText, WorkspaceTheme::secondaryText().resolve());
    message_->setPalette(palette);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);  // wrapped text: as tall as the width needs
    message_->setSizePolicy(policy);
    column->addWidget(message_);

    auto* row = new QHBoxLayout();
    row->addStretch(1);
    if (confirm) {
        cancel_ = new WorkspaceButton(QStringLiteral("取消"), WorkspaceButtonStyle::Kind::Neutral);
        connect(cancel_, &QAbstractButton::clicked, this, [close] {
            if (close) close();
        });
        row->addWidget(cancel_);
        confirm_ = new WorkspaceButton(confirmTitle, WorkspaceButtonStyle::Kind::Selected);
        // The action runs first and the close follows within the same click. Both callbacks are
        // copied into the connection, so they outlive the constructor's arguments.
        connect(confirm_, &QAbstractButton::clicked, this, [confirm, close] {
            confirm();
            if (close) close();
        });
    } else {
        confirm_ = new WorkspaceButton(confirmTitle, WorkspaceButtonStyle::Kind::Selected);
        connect(confirm_, &QAbstractButton::clicked, this, [close] {
            if (close) close();
        });
    }
    row->addWidget(confirm_);
    column->addLayout(row);
}

void WorkspaceMessagePanel::keyPressEvent(QKeyEvent* event) {
    // The keypad modifier is left out of the mask on purpose of the test below: Enter on the
    // keypad carries it and must still count as plain.
    const bool plain = !(event->modifiers() &
                         (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const int key = event->key();
    if (plain && !cancel_ && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        // The one-button form's default button.
        confirm_->click();
        event->accept();
        return;
    }
    if (plain && cancel_ && key == Qt::Key_Escape) {
        cancel_->click();
        event->accept();
        return;
    }
    // Return in the two-button form and Esc in the one-button form end up here; the base class
    // leaves them unaccepted, so they travel on to the parent.
    QWidget::keyPressEvent(event);
}

void WorkspaceMessagePanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A child that already holds the focus keeps it. Otherwise the panel takes it itself, since
    // without focus inside it no key would reach keyPressEvent.
    if (!focusWidget()) setFocus(Qt::OtherFocusReason);
}

}  // namespace quorvane
