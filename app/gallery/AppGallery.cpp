/*
 * Drives the real main window through a fixed tour of states and saves each as a light and a dark
 * picture. `renderAll` prepares the folder, font and motion settings, then `Gallery::run` takes
 * one window and one queue from empty through import, batch and panels to the separate windows.
 * The steps build on each other: the batch needs the imported images, and the report needs the
 * finished batch. Between steps the code turns the event loop by hand, either for a set time or
 * until a condition holds. A wait that runs out ends the tour with an error text.
 */
#include "AppGallery.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>

#include "AboutWindow.h"
#include "AccessibilityPreferences.h"
#include "AppearanceContext.h"
#include "BundleConfig.h"
#include "DropZone.h"
#include "EngineUpdates.h"
#include "ExportSettingsPanel.h"
#include "QueueDropTarget.h"
#include "GalleryBatchRunner.h"
#include "MovableWorkspacePanel.h"
#include "Product.h"
#include "SettingsStore.h"
#include "SettingsWindow.h"
#include "UpdateController.h"
#include "VantoQueue.h"
#include "Workspace.h"
#include "WorkspaceHelpButton.h"
#include "WorkspacePanelWindow.h"
#include "WorkspacePopoverState.h"
#include "WorkspaceState.h"
#include "WorkspaceWindow.h"
#include "GalleryFont.h"

namespace quorvane {

namespace {

// Turns the event loop for a while (animations reach their end; imports finish).
void turnEvents(int milliseconds) {
    // The time is a minimum: `processEvents` stops taking new events after about 10 ms but does
    // not interrupt a handler, and the short sleep keeps the wait from using a full core.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

bool turnUntil(const std::function<bool()>& done, int limitMilliseconds = 20000) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds returns true at once
    // without turning any events, and one met during the last pass still counts.
    while (!done()) {
        if (timer.elapsed() > limitMilliseconds) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// A picture of a few colours; its size sets the file's byte count.
bool writePicture(const QString& path, int width, int height, int seed) {
    QImage image(width, height, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    // Hues wrap at 360: seed 1 runs from 67 to 207, seed 6 from 42 to 182. The fill is opaque and
    // covers the whole new image, whose pixels start undefined.
    gradient.setColorAt(0, QColor::fromHsv((seed * 67) % 360, 150, 230));
    gradient.setColorAt(1, QColor::fromHsv((seed * 67 + 140) % 360, 200, 120));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 40; ++i) {
        painter.setPen(QColor::fromHsv((seed * 31 + i * 17) % 360, 120, 200));
        painter.drawEllipse((i * 53 + seed * 7) % width, (i * 29) % height, 20 + i % 30, 14 + i % 20);
    }
    painter.end();
    return QDir().mkpath(QFileInfo(path).absolutePath()) && image.save(path, "PNG");
}

// Makes a record only; no file is written at the destination. The size is cut to whole bytes: 1001
// bytes at ratio 0.24 give 240.
ExportResult output(const Vanto& vanto, OutputFormat format, double ratio, const QString& folder) {
    ExportResult e;
    e.format = format;
    e.destination = (folder + QLatin1Char('/') + QString::fromStdString(vanto.name())).toStdString();
    e.inputBytes = vanto.bytes;
    e.bytes = static_cast<int64_t>(static_cast<double>(vanto.bytes) * ratio);
    e.quality = ExportQuality::balanced;
    e.targetEligible = true;
    return e;
}

// The window's height while the help pop-overs show: the quality help opens under
// the export settings and is about 420 points tall.
constexpr int kHelpWindowHeight = 1000;

class Gallery {
  public:
    Gallery(const QString& folder, const QString& scratch) : folder_(folder), scratch_(scratch) {}

    bool run(QString* error) {
        // The engine service and the updater are declared before the window, which is given
        // pointers to them, so on return they are destroyed after it.
        EngineUpdates engine(BundleConfig::main(),
                             std::filesystem::path((scratch_ + "/engine").toStdString()));
        UpdateController updater;
        queue_ = std::make_unique<VantoQueue>(scratch_ + "/history", store_,
                                              QueueServices{.batchRunner = &runner_});
        WorkspaceWindow window(*queue_, WorkspaceModels{.updater = &updater, .engine = &engine});
        window_ = &window;
        window.move(60, 40);
        window.show();
        turnEvents(150);

        both("empty");
        window.resize(800, 600);
        turnEvents(100);
        both("narrow");
        window.resize(WorkspaceWindow::kInitialWidth, WorkspaceWindow::kInitialHeight);
        turnEvents(100);

        if (!fillQueue(error)) return false;
        both("queue");
        // A reorder drag held over the list: the insertion marker after the third row.
        window.state().setQueueDropTarget(QueueDropTarget{queue_->vantos()[2].source, true});
        turnEvents(50);
        both("reorder");
        window.state().setQueueDropTarget(std::nullopt);
        turnEvents(50);
        // Tall enough for the pop-overs that open under the export settings.
        window.resize(WorkspaceWindow::kInitialWidth, kHelpWindowHeight);
        turnEvents(100);
        ExportSettingsPanel* settings = window.exportSettings();
        const std::pair<WorkspaceHelpButton*, const char*> helps[] = {
            {window.dropZone()->helpButton(), "help-formats"},
            {settings->qualityHelp(), "help-quality"},
            {settings->replaceHelp(), "help-replace"},
            {settings->fullPowerHelp(), "help-full-power"},
        };
        // Each pop-over is closed and given time to go before the next opens, as `compose` draws
        // whatever other windows are still visible.
        for (const auto& [button, name] : helps) {
            button->popover()->setPresented(true);
            turnEvents(80);
            both(name);
            button->popover()->setPresented(false);
            turnEvents(50);
        }
        window.resize(WorkspaceWindow::kInitialWidth, WorkspaceWindow::kInitialHeight);
        turnEvents(100);

        if (!startBatch(error)) return false;
        both("batch");
        // The report panel is not asked for here: it must come up by itself once the batch ends,
        // or `popup` times out.
        finishBatch();
        if (!popup("report", error)) return false;

        window.workspace()->showHistory();
        if (!popup("history", error)) return false;
        updater.setNotice(UpdateNotice(QString::fromUtf8(UpdateController::upToDateTitle),
                                       QStringLiteral("当前版本 1.4.0 已是最新版本。")));
        if (!popup("update", error)) return false;
        EagleRelease release;
        release.version = "1.3.0";
        release.notes = "修复 Eagle 中大图导出后缩略图未刷新的问题。\n压缩时跳过已压缩的素材。";
        release.size = 48213;
        release.hash = std::string(64, 'a');
        updater.offerEagle(release, true);
        if (!popup("eagle", error)) return false;
        window.state().setSheet(WorkspaceSheet::confirmReplacement());
        if (!popup("confirm-replacement", error)) return false;
        window.state().setSheet(WorkspaceSheet::preview(queue_->vantos().front().source, std::nullopt));
        if (!popup("preview", error)) return false;

        // The settings and About windows, each a window of its own.
        SettingsWindow settingsWindow(store_, [] {});
        settingsWindow.present(&window);
        turnEvents(80);
        // Pictured with `own`, because `both` would draw the main window along with it. The
        // settings window works on the same store as the queue.
        own(settingsWindow, "settings");
        settingsWindow.hide();
        AboutWindow about(Product::versionLine());
        about.show();
        turnEvents(80);
        own(about, "about");

        // The window is a local of this function while the gallery lives on, so the pointer must
        // not outlast it.
        window_ = nullptr;
        return true;
    }

    QStringList written;

  private:
    bool fillQueue(QString* error) {
        const QString pictures = scratch_ + "/Pictures";
        const struct {
            const char* name;
            int width, height;
        } files[] = {{"海边日落.png", 900, 600},
                     {"封面-final-v3.png", 640, 480},
                     {"旅行/第一天/beach.png", 700, 500},
                     {"旅行/第一天/harbour.png", 500, 700},
                     {"screenshot 2025-03-01.png", 1200, 700},
                     {"logo.png", 256, 256}};
        QStringList paths;
        int seed = 1;
        for (const auto& f : files) {
            const QString path = pictures + "/" + QString::fromUtf8(f.name);
            if (!writePicture(path, f.width, f.height, seed++)) {
                *error = QStringLiteral("cannot write %1").arg(path);
                return false;
            }
            // Files inside the travel folder are left out, because the folder itself is imported
            // instead. The five paths (two pictures, the folder, two pictures) must therefore come
            // out as six images.
            if (!QString::fromUtf8(f.name).startsWith(QStringLiteral("旅行"))) paths << path;
        }
        paths.insert(2, pictures + QStringLiteral("/旅行"));
        std::vector<std::string> items;
        for (const QString& p : paths) items.push_back(p.toStdString());
        queue_->importURLs(items);
        // The count guards against a scan that has not begun, the flag against one that has not
        // ended.
        if (!turnUntil([&] { return !queue_->importing() && queue_->vantos().size() == 6; })) {
            *error = QStringLiteral("the import did not finish");
            return false;
        }
        queue_->setFormats({OutputFormat::png, OutputFormat::webp});
        queue_->select(queue_->vantos()[1].source, Qt::NoModifier);
        turnEvents(50);
        return true;
    }

    bool startBatch(QString* error) {
        queue_->start(CompressionEngine::builtIn());
        if (!turnUntil([&] { return runner_.started(); }, 5000)) {
            *error = QStringLiteral("the batch did not start");
            return false;
        }
        // A copy, so the images stay put while the callbacks below report on them.
        const std::vector<Vanto> vantos = queue_->vantos();
        const QString out = scratch_ + "/Pictures/压缩结果";
        const BatchCallbacks& c = runner_.callbacks();
        // The scene being built: images 0 and 1 end with results, 2 and 3 have started without
        // one, and 4 and 5 have not started.
        c.onStart(vantos[0]);
        c.onStart(vantos[1]);
        c.onStart(vantos[2]);
        VantoResult first;
        first.vantoID = vantos[0].source;
        first.exports = {output(vantos[0], OutputFormat::png, 0.24, out + "/PNG压缩"),
                         output(vantos[0], OutputFormat::webp, 0.07, out + "/Webp压缩")};
        c.onResult(0, first);
        VantoResult second;
        second.vantoID = vantos[1].source;
        // Image 1 succeeds in one format and fails in the other, so the pictures cover a partial
        // failure. Its good export is announced ahead of the full result.
        second.exports = {output(vantos[1], OutputFormat::png, 0.41, out + "/PNG压缩"),
                          ExportResult::failure(OutputFormat::webp, "无法写入输出文件夹。")};
        c.onExports(vantos[1].source, {second.exports.front()});
        c.onResult(1, second);
        c.onStart(vantos[3]);
        turnEvents(100);
        return true;
    }

    void finishBatch() {
        const std::vector<Vanto> vantos = queue_->vantos();
        const QString out = scratch_ + "/Pictures/压缩结果";
        const BatchCallbacks& c = runner_.callbacks();
        // Picks up where `startBatch` stopped: images 0 and 1 already have results. The PNG ratio
        // rises with the index, from 0.28 for image 2 to 0.37 for image 5.
        for (size_t i = 2; i < vantos.size(); ++i) {
            VantoResult r;
            r.vantoID = vantos[i].source;
            r.exports = {
                output(vantos[i], OutputFormat::png, 0.22 + 0.03 * static_cast<double>(i), out + "/PNG压缩"),
                output(vantos[i], OutputFormat::webp, 0.06, out + "/Webp压缩")};
            c.onResult(i, r);
        }
        runner_.finish();
        turnEvents(100);
    }

    // Waits for the pop-up to show, renders it over the dimmed window, closes it.
    bool popup(const char* name, QString* error) {
        MovableWorkspacePanel* host = window_->panelHost();
        if (!turnUntil([&] { return host->panel() && host->panel()->isVisible(); }, 5000)) {
            *error = QStringLiteral("%1: no panel showed").arg(QString::fromUtf8(name));
            return false;
        }
        // Visible does not mean settled, so the panel gets time to lay out and paint before its
        // picture is taken.
        turnEvents(300);
        both(name);
        host->requestDismissal();
        // The sheet must be gone before the next pop-up is asked for; otherwise the next wait
        // could be met by the old panel, and its picture saved under the wrong name.
        if (!turnUntil([&] { return !window_->state().sheet(); }, 5000)) {
            *error = QStringLiteral("%1: the panel did not close").arg(QString::fromUtf8(name));
            return false;
        }
        turnEvents(150);
        return true;
    }

    // The window with every other visible window of the program over it, where it
    // stands on the screen, on a canvas that holds them all.
    QImage compose() const {
        QRect area = window_->geometry();
        std::vector<QWidget*> others;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top == window_ || !top->isVisible()) continue;
            others.push_back(top);
            // The canvas grows to hold what reaches outside the window, and drawing positions
            // become relative to its corner: with the window at (60, 40) and a pop-over at (20,
            // 30), the window lands at (40, 10).
            area |= top->geometry();
        }
        QImage image(area.size(), QImage::Format_ARGB32);
        image.fill(QColor(128, 128, 128));
        QPainter painter(&image);
        painter.drawImage(window_->geometry().topLeft() - area.topLeft(), window_->grab().toImage());
        for (QWidget* top : others)
            painter.drawImage(top->geometry().topLeft() - area.topLeft(), top->grab().toImage());
        return image;
    }

    // A window of its own, in both looks.
    void own(QWidget& window, const char* name) {
        for (const auto& [appearance, look] :
             {std::pair{Appearance::Light, "light"}, std::pair{Appearance::Dark, "dark"}}) {
            // The wait after this lets the widgets take up the new look and repaint before the
            // grab.
            AppearanceContext::shared().setOverride(appearance);
            turnEvents(60);
            const QString file = QDir(folder_).filePath(
                QStringLiteral("workspace-%1-%2.png").arg(QString::fromUtf8(look), QString::fromUtf8(name)));
            if (window.grab().save(file)) written << file;
        }
        AppearanceContext::shared().setOverride(std::nullopt);
    }

    void both(const char* name) {
        // No control shows a focus ring the keyboard did not bring.
        if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
        for (const auto& [appearance, look] :
             {std::pair{Appearance::Light, "light"}, std::pair{Appearance::Dark, "dark"}}) {
            AppearanceContext::shared().setOverride(appearance);
            turnEvents(60);
            const QString file = QDir(folder_).filePath(
                QStringLiteral("workspace-%1-%2.png").arg(QString::fromUtf8(look), QString::fromUtf8(name)));
            if (compose().save(file)) written << file;
        }
        AppearanceContext::shared().setOverride(std::nullopt);
    }

    QString folder_;
    QString scratch_;
    // The store and the runner are declared before the queue that uses them, so they are destroyed
    // after it.
    MemorySettingsStore store_;
    GalleryBatchRunner runner_;
    std::unique_ptr<VantoQueue> queue_;
    WorkspaceWindow* window_ = nullptr;
};

}  // namespace

// The names follow the order of the tour and match those passed to `both`, `popup` and `own`; a
// step added there needs its name here. Seventeen states in two looks make 34 files.
QStringList AppGallery::stateNames() {
    return {"empty",        "narrow",
            "queue",        "reorder",
            "help-formats", "help-quality",
            "help-replace", "help-full-power",
            "batch",        "report",
            "history",      "update",
            "eagle",        "confirm-replacement",
            "preview",      "settings",
            "about"};
}

QStringList AppGallery::renderAll(const QString& folder, QString* error) {
    if (!QDir().mkpath(folder)) {
        if (error) *error = QStringLiteral("cannot create folder %1").arg(folder);
        return {};
    }
    useGalleryCJKFont();
    // Fades end at once: every picture shows a settled state.
    AccessibilityPreferences::shared().setValues({true, false});
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        if (error) *error = QStringLiteral("no temporary folder");
        return {};
    }
    // Declared after the scratch folder, so the queue is gone before the folder is deleted.
    Gallery gallery(folder, scratch.path());
    // `run` writes its error without testing the pointer, so it gets a local string; the caller's
    // `error` may be null.
    QString failure;
    if (!gallery.run(&failure)) {
        if (error) *error = failure;
        // Pictures saved before the failure stay in the folder, though the list comes back empty.
        return {};
    }
    return gallery.written;
}

}  // namespace quorvane
