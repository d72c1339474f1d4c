// Which items the footer shows and which of them take clicks, from the published
// state of the queue, the engine service and the application updater. A plain
// rule, so that every combination can be checked without a window.
#ifndef QUORVANE_FOOTER_RULES_H
#define QUORVANE_FOOTER_RULES_H

#include <QString>

namespace quorvane {

struct FooterRules {
    struct Inputs {
        // The queue.
        bool busy = false;       // a batch runs
        bool working = false;    // a batch, an import or a replacement runs
        bool importing = false;  // an import scan runs
        bool canStart = false;
        bool hasOutputs = false;  // some export of the results has a destination
        // The engine service.
        bool engineAvailable = false;  // a newer engine was found
        bool engineCheckingManually = false;
        // The application updater.
        bool hasAvailableVersion = false;
        bool hasEagleRelease = false;
        bool updaterHasStatus = false;  // a user-started check runs
        bool sessionInProgress = false;
    };

    struct Items {
        // 2a "有新版本 X" and 2b the engine button exclude each other.
        bool appUpdateShown = false;
        bool appUpdateEnabled = false;
        bool engineShown = false;
        bool engineEnabled = false;
        bool engineHighlighted = false;  // kind updateAvailable, else quiet
        bool engineSpinner = false;
        // 3 "Eagle 插件有更新".
        bool eagleShown = false;
        bool eagleEnabled = false;
        // 4a the progress bar and count, 4b the updater's spinner.
        bool progressShown = false;
        bool updaterSpinnerShown = false;
        // 7 the reveal button.
        bool revealShown = false;
        // 8a "停止" and 8b "开始压缩" exclude each other.
        bool stopShown = false;
        bool startShown = false;
        bool startEnabled = false;
    };

    // The updater counts as busy while its user check runs or the update session
    // is at work.
    static bool updaterBusy(const Inputs& in) { return in.updaterHasStatus || in.sessionInProgress; }
    static Items items(const Inputs& in);

    // The status line: the queue's working text while it works, else the
    // updater's status when it has one, else the queue's status.
    static QString statusLine(bool working, const QString& workingText, bool updaterHasStatus,
                              const QString& updaterStatus, const QString& queueStatus);
};

}  // namespace quorvane

#endif
