/*
 * Composes the version text and runs the single About window, which showAbout() creates, centres
 * and activates and aboutWindow() hands out.
 */
#include "Product.h"

#include <QGuiApplication>
#include <QScreen>

#include "AboutWindow.h"
#include "BundleConfig.h"
#include "CurrentAppVersion.h"

namespace quorvane {

namespace {
AboutWindow* about = nullptr;
}  // namespace

QString Product::version() {
    return currentAppVersion();
}

QString Product::versionLine(const BundleConfig& bundle) {
    QString line = QStringLiteral("版本 ") + currentAppVersion(bundle);
    // Without a build number the line ends after the version, with no empty parentheses.
    if (auto build = bundle.bundleVersion()) line += QStringLiteral("（") + *build + QStringLiteral("）");
    return line;
}

QString Product::versionLine() {
    return versionLine(BundleConfig::main());
}

void Product::showAbout() {
    if (about == nullptr) {
        // Kept for the life of the process: closing only hides it.
        about = new AboutWindow(versionLine());
        // Otherwise an open About window would keep the application running after the last other
        // window closes.
        about->setAttribute(Qt::WA_QuitOnClose, false);
    }
    about->adjustSize();
    if (QScreen* screen = about->screen() ? about->screen() : QGuiApplication::primaryScreen()) {
        // The frame is centred, title bar included, because move() places the frame's corner.
        QRect frame = about->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        about->move(frame.topLeft());
    }
    about->show();
    about->raise();
    about->activateWindow();
}

AboutWindow* Product::aboutWindow() {
    return about;
}

}  // namespace quorvane
