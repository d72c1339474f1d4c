/*
 * Presents an update session as a small window and turns its buttons and close box into calls on
 * the session. The session and the queue own the state: their signals lead to refresh, which
 * derives the visible page, texts and buttons anew, and the click handlers read the state again
 * instead of remembering what was shown. One stacked widget holds three pages, for the offer, the
 * download and a single sentence. Closing the window counts as an answer to the session, whereas
 * the idle state merely hides it.
 */
#include "AppUpdateWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "AppearanceContext.h"
#include "FormatByteCount.h"
#include "GlassBackdrop.h"
#include "GlassSettings.h"
#include "InstallingUpdateSession.h"
#include "KitPainting.h"
#include "TextInk.h"
#include "UpdatePanelParts.h"
#include "UpdateProgressBar.h"
#include "VantoQueue.h"
#include "WindowPresentation.h"
#include "WorkspaceButton.h"

namespace quorvane {

namespace {

using State = InstallingUpdateSession::State;

constexpr int kInset = 24;
constexpr int kSpacing = 12;
constexpr int kNotesMaximumHeight = 96;
// The bar's resolution: steps of 0.1%.
constexpr int kProgressSteps = 1000;

QString utf8(const char* text) {
    return QString::fromUtf8(text);
}

using UpdatePanelParts::label;

// Empty while the session has no release, so the titles built from it stay usable without a
// version.
QString newVersion(const InstallingUpdateSession& session) {
    return session.release() ? QString::fromStdString(session.release()->version.label()) : QString();
}

}  // namespace

QString AppUpdateWindow::title(const InstallingUpdateSession& session) {
    switch (session.state()) {
        case State::checking:
            return utf8("正在检查更新…");
        case State::offering:
            return utf8("发现新版本 ") + newVersion(session);
        case State::downloading:
            return utf8("正在下载更新");
        case State::verifying:
            return utf8("正在校验更新包");
        case State::installing:
            return utf8("正在安装新版本");
        case State::installed:
            return utf8("新版本 ") + newVersion(session) + utf8(" 已安装");
        case State::failed:
            return utf8("更新失败");
        case State::idle:
            break;
    }
    return QString();
}

// Offering and downloading return an empty text because they have pages of their own. The queue
// matters to the installed state alone, where a working queue changes the sentence from restarting
// now to restarting after the batch.
QString AppUpdateWindow::body(const InstallingUpdateSession& session, bool queueWorking) {
    switch (session.state()) {
        case State::checking:
            return utf8("正在读取更新信息。");
        case State::verifying:
            return utf8("校验通过后才会安装。");
        case State::installing:
            return utf8("正在解压并检查新版本，当前版本保持不变。");
        case State::installed:
            return utf8(queueWorking ? "压缩任务完成后即可重新启动，使用新版本。"
                                     : "重新启动后即可使用新版本；下次启动时也会自动使用。");
        case State::failed:
            return session.failureText();
        default:
            return QString();
    }
}

AppUpdateWindow::AppUpdateWindow(InstallingUpdateSession& session, VantoQueue& queue,
                                 std::function<void(const std::filesystem::path&)> restart, QWidget* over)
    : QWidget(over, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      session_(session),
      queue_(queue),
      restart_(std::move(restart)),
      over_(over) {
    setWindowTitle(title());
    setAccessibleName(title());
    // Without this, closing this window as the last visible one could end the application.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFixedSize(kWidth, kHeight);
    backdrop_ = new GlassBackdrop(GlassSettings::shared(), this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kInset, kInset, kInset, kInset);
    column->setSpacing(kSpacing);
    title_ = label(22, QFont::Bold);
    title_->setWordWrap(true);
    column->addWidget(title_);

    bodies_ = new QStackedWidget();
    // Offering: the versions and the notes.
    auto* offer = new QWidget();
    auto* offerColumn = new QVBoxLayout(offer);
    offerColumn->setContentsMargins(0, 0, 0, 0);
    offerColumn->setSpacing(kSpacing);
    versions_ = label(13, QFont::DemiBold);
    offerColumn->addWidget(versions_);
    const UpdatePanelParts::Notes notes = UpdatePanelParts::notes(kNotesMaximumHeight);
    notes_ = notes.label;
    notesArea_ = notes.area;
    offerColumn->addWidget(notesArea_);
    offerColumn->addStretch(1);
    // The order of the addWidget calls fixes the page numbers that refresh uses: 0 for the offer,
    // 1 for the download, 2 for the sentence. A page inserted in between shifts them.
    bodies_->addWidget(offer);

    // Downloading: bytes and percent over the bar.
    const UpdatePanelParts::Download download = UpdatePanelParts::download(kSpacing);
    bytes_ = download.bytes;
    percent_ = download.percent;
    progress_ = download.progress;
    progress_->setRange(0, kProgressSteps);
    bodies_->addWidget(download.widget);

    // Every other state: one sentence.
    body_ = UpdatePanelParts::sentence();
    bodies_->addWidget(body_);
    column->addWidget(bodies_, 1);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    secondary_ = new WorkspaceButton(QString(), WorkspaceButtonStyle::Kind::Quiet);
    primary_ = new WorkspaceButton(QString(), WorkspaceButtonStyle::Kind::UpdateAvailable);
    connect(secondary_, &QAbstractButton::clicked, this, &AppUpdateWindow::secondaryAction);
    connect(primary_, &QAbstractButton::clicked, this, &AppUpdateWindow::primaryAction);
    buttons->addWidget(secondary_);
    buttons->addWidget(primary_);
    column->addLayout(buttons);
    // The backdrop is a sibling of the contents and lies outside the layout, so it has to go to
    // the bottom of the stacking order to be painted behind them.
    backdrop_->lower();

    connect(&session_, &InstallingUpdateSession::stateChanged, this, &AppUpdateWindow::refresh);
    connect(&session_, &InstallingUpdateSession::progressChanged, this, &AppUpdateWindow::refresh);
    connect(&session_, &InstallingUpdateSession::presentationRequested, this, &AppUpdateWindow::present);
    // The queue counts as well as the session: when a batch starts or ends, the installed page
    // gains or loses its restart button and changes its sentence.
    connect(&queue_, &VantoQueue::derivedStateChanged, this, &AppUpdateWindow::refresh);
    // Passing this as the context ends the connection together with the window, so the lambda
    // cannot run on a destroyed object.
    connect(&AppearanceContext::shared(), &AppearanceContext::changed, this, [this] {
        restyleInk(this);
        update();
    });
    restyleInk(this);
    refresh();
}

void AppUpdateWindow::present() {
    refresh();
    presentWindow(*this, over_, placed_);
}

void AppUpdateWindow::refresh() {
    const State state = session_.state();
    if (state == State::idle) {
        // Hiding does not send a close event, so closeEvent does not answer the session a second
        // time.
        hide();
        return;
    }
    title_->setText(title(session_));
    // A text left empty by the switch below hides its button; downloading, for example, sets no
    // primary text and so shows the cancel button alone.
    QString secondary;
    QString primary;
    switch (state) {
        case State::offering:
            bodies_->setCurrentIndex(0);
            versions_->setText(utf8("当前版本 ") + session_.runningVersion() + utf8("　·　新版本 ") +
                               newVersion(session_));
            notes_->setText(session_.release() ? QString::fromStdString(session_.release()->notes)
                                               : QString());
            // Without notes the area is hidden and takes no room; the stretch below it keeps the
            // version line at the top.
            notesArea_->setVisible(!notes_->text().isEmpty());
            secondary = utf8("稍后");
            primary = utf8("安装");
            break;
        case State::downloading: {
            bodies_->setCurrentIndex(1);
            // At least 1, because the length is a divisor below and may still be 0. The byte text
            // uses the session's own length, so this substitute is not displayed.
            const std::int64_t length = std::max<std::int64_t>(session_.length(), 1);
            // Clamping keeps percent and bar within range. With 512 of 2048 bytes the percent is
            // 512 * 100 / 2048 = 25 and the bar stands at 250 of 1000; the division rounds down,
            // so 100% needs the full length.
            const std::int64_t received = std::clamp<std::int64_t>(session_.received(), 0, length);
            bytes_->setText(formatByteCount(received) + QStringLiteral(" / ") +
                            formatByteCount(session_.length()));
            percent_->setText(QString::number(received * 100 / length) + QLatin1Char('%'));
            progress_->setValue(static_cast<int>(received * kProgressSteps / length));
            secondary = utf8("取消");
            break;
        }
        case State::installed:
            bodies_->setCurrentIndex(2);
            body_->setText(body(session_, queue_.isWorking()));
            secondary = utf8("稍后");
            // A running batch would be lost: the restart waits for an idle queue.
            if (!queue_.isWorking()) primary = utf8("重新启动");
            break;
        case State::failed:
            bodies_->setCurrentIndex(2);
            body_->setText(body(session_, queue_.isWorking()));
            primary = utf8("知道了");
            break;
        // Checking, verifying and installing: one sentence and a cancel button.
        default:
            bodies_->setCurrentIndex(2);
            body_->setText(body(session_, queue_.isWorking()));
            secondary = utf8("取消");
            break;
    }
    secondary_->setVisible(!secondary.isEmpty());
    secondary_->setText(secondary);
    secondary_->setAccessibleName(secondary);
    // Once the switch has begun the installation is not stopped any more.
    const bool cancelling = secondary == utf8("取消");
    secondary_->setEnabled(!cancelling || session_.canCancel());
    primary_->setVisible(!primary.isEmpty());
    primary_->setText(primary);
    primary_->setAccessibleName(primary);
    secondary_->updateGeometry();
    primary_->updateGeometry();
    // Applies the new button sizes and visibility at once instead of on a later pass of the event
    // loop.
    if (layout()) layout()->activate();
}

void AppUpdateWindow::secondaryAction() {
    switch (session_.state()) {
        case State::offering:
        case State::installed:
            session_.postpone();
            break;
        // Reached from the states whose secondary button cancels; a failed update shows no such
        // button.
        default:
            session_.cancel();
            break;
    }
}

void AppUpdateWindow::primaryAction() {
    switch (session_.state()) {
        case State::offering:
            session_.install();
            break;
        case State::installed:
            // The queue is asked again at the click, as a restart would lose a batch that is
            // running. The other two tests guard the dereference and the call: an empty
            // std::function throws when called.
            if (!queue_.isWorking() && session_.installedProgram() && restart_)
                restart_(*session_.installedProgram());
            break;
        case State::failed:
            session_.dismiss();
            break;
        default:
            break;
    }
}

void AppUpdateWindow::closeEvent(QCloseEvent* event) {
    switch (session_.state()) {
        case State::offering:
        case State::installed:
            session_.postpone();
            break;
        case State::failed:
            session_.dismiss();
            break;
        // The session has nothing to postpone, dismiss or cancel, so the window just closes.
        case State::idle:
            break;
        default:
            // Checking or installing: closing cancels, unless it cannot be stopped.
            if (!session_.canCancel()) {
                // Ignoring the event and returning before the base class keeps the window open
                // while the session goes on.
                event->ignore();
                return;
            }
            session_.cancel();
            break;
    }
    QWidget::closeEvent(event);
}

void AppUpdateWindow::resizeEvent(QResizeEvent* event) {
    // No layout manages the backdrop, so it is fitted to the window here.
    backdrop_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

}  // namespace quorvane
