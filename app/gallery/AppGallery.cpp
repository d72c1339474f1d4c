#include "AppGallery.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <functional>
#include <memory>

#include "AboutWindow.h"
#include "AppearanceContext.h"
#include "BatchEngine.h"
#include "DimmingLayer.h"
#include "FooterBar.h"
#include "MovableWorkspacePanel.h"
#include "Product.h"
#include "SettingsStore.h"
#include "SettingsWindow.h"
#include "VantoQueue.h"
#include "WorkspacePanelWindow.h"
#include "WorkspaceWindow.h"

namespace quorvane {
namespace {

// How long a state may take to settle (an import, a batch of small images).
constexpr int kSettleTimeoutMS = 60000;
constexpr int kImageCount = 5;

bool runUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > kSettleTimeoutMS) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    // One more turn, so that what the change asked for is drawn.
    QApplication::processEvents();
    return true;
}

// A picture with a gradient and some structure, something worth compressing.
bool writeSample(const QString& path, int index) {
    QImage image(360 + 40 * index, 240, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, image.width(), image.height());
    gradient.setColorAt(0, QColor::fromHsv((index * 67) % 360, 120, 230));
    gradient.setColorAt(1, QColor::fromHsv((index * 67 + 140) % 360, 160, 120));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(Qt::white, 3));
    for (int i = 0; i < 6; ++i) painter.drawEllipse(QPoint(60 + 50 * i, 120), 20 + 4 * i, 30);
    painter.end();
    return image.save(path, "PNG");
}

// The window, and over it the floating panel where it shows.
QImage picture(WorkspaceWindow& window) {
    QImage image = window.grab().toImage();
    WorkspacePanelWindow* panel = window.panelHost()->panel();
    if (panel && panel->isVisible()) {
        QPainter painter(&image);
        const QPoint at = panel->geometry().topLeft() - window.geometry().topLeft();
        painter.drawImage(at, panel->grab().toImage());
    }
    return image;
}

struct Scene {
    QTemporaryDir history;
    QTemporaryDir pictures;
    MemorySettingsStore store;
    std::unique_ptr<VantoQueue> queue;
    std::unique_ptr<WorkspaceWindow> window;
};

}  // namespace

QStringList AppGallery::stateNames() {
    return {"empty", "queue", "batch", "report", "settings", "about"};
}

QStringList AppGallery::renderAll(const QString& outDir, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return QStringList();
    };
    if (!QDir().mkpath(outDir)) return fail(QStringLiteral("cannot make ") + outDir);
    QStringList written;
    for (const Appearance look : {Appearance::Light, Appearance::Dark}) {
        AppearanceContext::shared().setOverride(look);
        const QString lookName = look == Appearance::Light ? QStringLiteral("light") : QStringLiteral("dark");
        Scene scene;
        if (!scene.history.isValid() || !scene.pictures.isValid())
            return fail(QStringLiteral("no temporary folder"));
        scene.queue =
            std::make_unique<VantoQueue>(scene.history.filePath(QStringLiteral("history")), scene.store);
        scene.window = std::make_unique<WorkspaceWindow>(*scene.queue, scene.store);
        WorkspaceWindow& window = *scene.window;
        window.show();
        QApplication::processEvents();

        const auto save = [&](const QString& state) {
            const QString file =
                QDir(outDir).filePath(QStringLiteral("workspace-%1-%2.png").arg(lookName, state));
            if (!picture(window).save(file, "PNG")) return false;
            written << file;
            return true;
        };

        if (!save(QStringLiteral("empty"))) return fail(QStringLiteral("cannot write ") + outDir);

        QList<QUrl> urls;
        for (int i = 0; i < kImageCount; ++i) {
            const QString path = scene.pictures.filePath(QStringLiteral("照片-%1.png").arg(i + 1));
            if (!writeSample(path, i)) return fail(QStringLiteral("cannot write ") + path);
            urls << QUrl::fromLocalFile(path);
        }
        window.dropURLs(urls);
        if (!runUntil([&] { return !scene.queue->importing() && !scene.queue->vantos().empty(); }))
            return fail(QStringLiteral("the import did not finish"));
        scene.queue->select(scene.queue->vantos()[1].source, Qt::NoModifier);
        QApplication::processEvents();
        if (!save(QStringLiteral("queue"))) return fail(QStringLiteral("cannot write ") + outDir);

        // Mid-batch: the first images in progress (their spinners), the bar and
        // "停止" (a batch that is over already is pictured as it ends).
        startCompression(*scene.queue);
        runUntil([&] { return !scene.queue->activeVantos().empty() || !scene.queue->busy(); });
        if (!save(QStringLiteral("batch"))) return fail(QStringLiteral("cannot write ") + outDir);

        const auto panelSettled = [&] {
            return window.panelHost()->panel() && window.dimming()->isShown() &&
                   !window.dimming()->isAnimating();
        };
        if (!runUntil([&] { return !scene.queue->busy() && panelSettled(); }))
            return fail(QStringLiteral("the batch did not end in a report"));
        if (!save(QStringLiteral("report"))) return fail(QStringLiteral("cannot write ") + outDir);

        window.panelHost()->tearDown(false);
        window.panelHost()->setItem(std::nullopt);
        // The settings and About windows, each a window of its own.
        SettingsWindow settings(scene.store, [] {});
        settings.present(&window);
        QApplication::processEvents();
        const QString settingsFile =
            QDir(outDir).filePath(QStringLiteral("workspace-%1-settings.png").arg(lookName));
        if (!settings.grab().save(settingsFile, "PNG")) return fail(QStringLiteral("cannot write ") + outDir);
        written << settingsFile;
        settings.hide();
        AboutWindow about(Product::versionLine());
        about.show();
        QApplication::processEvents();
        const QString aboutFile =
            QDir(outDir).filePath(QStringLiteral("workspace-%1-about.png").arg(lookName));
        if (!about.grab().save(aboutFile, "PNG")) return fail(QStringLiteral("cannot write ") + outDir);
        written << aboutFile;
    }
    AppearanceContext::shared().setOverride(std::nullopt);
    return written;
}

}  // namespace quorvane
