/*
 * Turns URLs from launches, hand-offs and pastes into file URLs and sends them through deliver.
 * The encoded overload parses and calls the QUrl one, which filters; readServiceSelection applies
 * a narrower filter and goes to deliver itself. There the list reaches the queue if one is
 * attached, or joins pending_ until attach empties it. Either way the window is brought forward
 * afterwards, and delivered is emitted last.
 */
#include "ImportDelegate.h"

#include <QApplication>
#include <QMimeData>
#include <QWidget>

#include <cstdio>

#include "HandoffURL.h"
#include "LocalFileURL.h"
#include "Product.h"
#include "VantoQueue.h"

namespace quorvane {

namespace {

// Passes the desktop's activation token to the window system: Qt's Wayland
// plug-in reads XDG_ACTIVATION_TOKEN when a window asks for the focus, and
// X11 desktops pair DESKTOP_STARTUP_ID with the window that is raised.
void adoptActivationToken(const QByteArray& token) {
    if (token.isEmpty()) return;
    qputenv("XDG_ACTIVATION_TOKEN", token);
    qputenv("DESKTOP_STARTUP_ID", token);
}

void raise(QWidget* window) {
    // Clears the minimised bit alone, so a window that was also maximised comes back maximised.
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

// Unlike acceptedFileURLs, passes over hand-off URLs: a paste brings in file URLs only.
void appendFileURLs(QList<QUrl>& out, const QList<QUrl>& urls) {
    for (const QUrl& url : urls) {
        if (auto path = localFilePath(url)) out.append(fileURLFromPath(*path));
    }
}

}  // namespace

QList<QUrl> ImportDelegate::acceptedFileURLs(const QList<QUrl>& urls) {
    QList<QUrl> accepted;
    for (const QUrl& url : urls) {
        if (auto path = localFilePath(url)) {
            accepted.append(fileURLFromPath(*path));
        } else if (auto handed = HandoffURL::path(url)) {
            accepted.append(fileURLFromPath(*handed));
        }
    }
    return accepted;
}

void ImportDelegate::attach(VantoQueue& queue, std::function<void()> showWorkspace) {
    showWorkspace_ = std::move(showWorkspace);
    queue_ = &queue;
    // Emptied before the queue is called, so nothing is handed over twice if that call leads back
    // here; a later attach may pass an empty list.
    const QList<QUrl> waiting = std::move(pending_);
    pending_.clear();
    queue.receiveExternalURLs(waiting);
}

void ImportDelegate::acceptOpenedURLs(const QList<QUrl>& urls, const QByteArray& activationToken) {
    deliver(acceptedFileURLs(urls), activationToken);
}

void ImportDelegate::acceptOpenedURLs(const QList<QByteArray>& encodedURLs,
                                      const QByteArray& activationToken) {
    QList<QUrl> urls;
    urls.reserve(encodedURLs.size());
    for (const QByteArray& encoded : encodedURLs) urls.append(QUrl::fromEncoded(encoded, QUrl::StrictMode));
    acceptOpenedURLs(urls, activationToken);
}

void ImportDelegate::readServiceSelection(const QMimeData* data) {
    QList<QUrl> urls;
    if (data != nullptr) {
        if (data->hasUrls()) {
            appendFileURLs(urls, data->urls());
        } else if (data->hasFormat(QLatin1String(kGnomeCopiedFiles))) {
            // "copy" or "cut" on the first line, then one URL a line.
            const QList<QByteArray> lines = data->data(QLatin1String(kGnomeCopiedFiles)).split('\n');
            QList<QUrl> listed;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                if (!line.isEmpty()) listed.append(QUrl::fromEncoded(line, QUrl::StrictMode));
            }
            appendFileURLs(urls, listed);
        }
    }
    deliver(urls);
}

void ImportDelegate::deliver(const QList<QUrl>& fileURLs, const QByteArray& activationToken) {
    if (!queue_.isNull()) {
        queue_->receiveExternalURLs(fileURLs);
    } else {
        // pending_ never grows past the maximum, so the subtraction cannot wrap. With 99998
        // waiting and 5 arriving, room is 2: the first 2 are kept and 3 are reported.
        const std::size_t room = kMaximumPendingURLs - static_cast<std::size_t>(pending_.size());
        const std::size_t kept = std::min(room, static_cast<std::size_t>(fileURLs.size()));
        pending_.append(fileURLs.mid(0, static_cast<qsizetype>(kept)));
        if (kept < static_cast<std::size_t>(fileURLs.size()))
            std::fprintf(stderr, "quorvane: %zu files left out: at most %zu can wait for the window\n",
                         static_cast<std::size_t>(fileURLs.size()) - kept, kMaximumPendingURLs);
    }
    adoptActivationToken(activationToken);
    // Without a window, only an attached queue lets showWorkspace_ run; before attach the files
    // just wait.
    if (QWidget* window = findMainWindow()) {
        raise(window);
    } else if (!queue_.isNull() && showWorkspace_) {
        showWorkspace_();
    }
    // The token was for this activation only: programs started later (the file
    // manager that reveals outputs) must not inherit it.
    if (!activationToken.isEmpty()) {
        qunsetenv("XDG_ACTIVATION_TOKEN");
        qunsetenv("DESKTOP_STARTUP_ID");
    }
    emit delivered();
}

QWidget* ImportDelegate::findMainWindow() {
    const QString name = Product::name();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Leaves out dialogs, popups and tool windows, which have window types of their own; the
        // settings window passes here and is told apart by its title.
        if (!widget->isWindow() || widget->windowType() != Qt::Window) continue;
        if (widget->windowTitle() == name) return widget;
    }
    return nullptr;
}

}  // namespace quorvane
