// What installs (or announces) an application update once the updater has found
// a newer release: the part a software-update framework plays elsewhere.
//
// A session is made by the updater on its first use, with the updater as its
// delegate, and kept for the life of the process. The updater starts it once
// (start), then asks it to check whenever a user check hands it a release
// (checkForUpdates). A session runs update cycles: it asks the delegate for the
// feed address, reads the feed, offers the update, downloads and installs it,
// all with its own interface, and reports back through the delegate's four
// duties. Everything happens on the main thread.
//
// Two kinds exist: the notify-only session (NotifyOnlyUpdateSession) for
// installations the program cannot replace itself, which only shows the found
// version and its release page, and an installing session for per-user
// installations.
#ifndef QUORVANE_UPDATE_SESSION_H
#define QUORVANE_UPDATE_SESSION_H

#include <QObject>
#include <QString>

#include <optional>
#include <string>

#include "UpdateNotice.h"

namespace quorvane {

class UpdateSession : public QObject {
    Q_OBJECT
  public:
    // How an update cycle failed. The updater tries the next feed host after
    // network, feedUnreadable, feedFailed and downloadFailed, never after the
    // others.
    enum class CycleError {
        network,            // a transfer failed: no connection, a time-out, TLS, a refused redirect
        transferCancelled,  // a transfer was cancelled
        feedUnreadable,     // the feed was fetched but could not be read
        feedFailed,         // the feed could not be fetched or named no usable update
        downloadFailed,     // the archive could not be downloaded
        other,              // anything else (verification, installation, the user's choice)
    };

    // The update a cycle offers; only its display version is read by the updater.
    struct Item {
        QString displayVersion;
    };
    // The archive request of an update, which the delegate may point elsewhere.
    struct DownloadRequest {
        std::string url;
    };

    class Delegate {
      public:
        virtual ~Delegate();
        // The feed address for the next cycle, or none.
        virtual std::optional<std::string> feedAddress() const = 0;
        // Called right before the archive of `item` is downloaded.
        virtual void prepareDownload(const Item& item, DownloadRequest& request) = 0;
        // The user cancelled the download.
        virtual void noteDownloadCancelled() = 0;
        // A cycle ended, with the error that ended it, if any.
        virtual void finishUpdateCycle(UpdateSession& session, std::optional<CycleError> error) = 0;

        // What a session may show besides: the label of the release the user
        // check found, and a message for the main window's pop-up.
        virtual std::optional<QString> pendingVersion() const = 0;
        virtual void presentNotice(const UpdateNotice& notice) = 0;
    };

    explicit UpdateSession(Delegate& delegate, QObject* parent = nullptr)
        : QObject(parent), delegate_(delegate) {}

    // Starts the session once; false with a description when it cannot run.
    virtual bool start(QString& error) = 0;
    // Runs an update cycle now (it may end later).
    virtual void checkForUpdates() = 0;
    // True while a cycle is under way; updateInProgressChanged follows it.
    virtual bool updateInProgress() const = 0;

  signals:
    void updateInProgressChanged();

  protected:
    Delegate& delegate() const { return delegate_; }

  private:
    Delegate& delegate_;
};

}  // namespace quorvane

#endif
