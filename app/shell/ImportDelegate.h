// The one entry through which files reach the program from outside its window:
// files opened with it (its command line, the desktop's "open with"), the
// file-manager helper's hand-off URLs, later launches forwarding theirs over the
// instance socket, and file lists pasted into the window (Ctrl+V). It turns them
// into file URLs, hands them to the queue model once the main window has
// attached it, and otherwise keeps them until it does; then it brings the main
// window (the top-level window titled Product::name) to the front.
//
// Rules (acceptOpenedURLs): a file URL passes when its host is none or
// "localhost", its path is absolute and holds no encoded NUL; a hand-off URL
// (HandoffURL) becomes the file URL of its path. Everything else is dropped
// without a message. Paths stay bytes throughout. At most kMaximumPendingURLs
// wait for the window; later ones are dropped. Main thread.
#ifndef QUORVANE_IMPORT_DELEGATE_H
#define QUORVANE_IMPORT_DELEGATE_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <cstddef>
#include <functional>

class QMimeData;
class QWidget;

namespace quorvane {

class VantoQueue;

class ImportDelegate : public QObject {
    Q_OBJECT
  public:
    static constexpr std::size_t kMaximumPendingURLs = 100000;
    // Formats of a pasted file list read besides text/uri-list.
    static constexpr const char* kGnomeCopiedFiles = "x-special/gnome-copied-files";

    using QObject::QObject;

    // Called each time the main window is shown: keeps the queue (weakly) and the
    // closure that shows the main window again, and hands over what waited.
    void attach(VantoQueue& queue, std::function<void()> showWorkspace);

    // URLs opened with the program. activationToken: the desktop's permission for
    // the sender to pass the focus on (XDG_ACTIVATION_TOKEN or DESKTOP_STARTUP_ID
    // of the launch that sent them), empty when there is none.
    void acceptOpenedURLs(const QList<QUrl>& urls, const QByteArray& activationToken = {});
    // The same for URLs in their encoded form (command line, instance messages).
    void acceptOpenedURLs(const QList<QByteArray>& encodedURLs, const QByteArray& activationToken = {});
    // A pasted file list: its file URLs only (text/uri-list, or the GNOME file
    // manager's copied-files list); no file URL at all gives an empty list.
    void readServiceSelection(const QMimeData* data);
    // Hands the file URLs on (or keeps them), then brings the main window forward.
    void deliver(const QList<QUrl>& fileURLs, const QByteArray& activationToken = {});

    // The main-window rule applied to the application's top-level windows: the
    // first normal window titled Product::name; null when there is none.
    static QWidget* findMainWindow();

    // The new list acceptOpenedURLs hands to deliver.
    static QList<QUrl> acceptedFileURLs(const QList<QUrl>& urls);

    const QList<QUrl>& pending() const { return pending_; }
    bool isAttached() const { return !queue_.isNull(); }

  signals:
    // deliver ran (whether or not any URL was kept).
    void delivered();

  private:
    QPointer<VantoQueue> queue_;
    QList<QUrl> pending_;
    std::function<void()> showWorkspace_;
};

}  // namespace quorvane

#endif
