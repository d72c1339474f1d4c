#include "QtMainExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace quorvane {

void postToMainThread(std::function<void()> work) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object (the program is quitting) the work is
    // abandoned, as everything still running at quit is.
    if (!app || !work) return;
    // A queued call on the application object runs from its thread's event loop;
    // queued calls to one receiver run in the order they were posted.
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

bool isMainThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QtMainExecutor& QtMainExecutor::shared() {
    static QtMainExecutor executor;
    return executor;
}

}  // namespace quorvane
