// The application's display name and version text, and the About window.
//
// The display name is the main window's title: the import delegate finds the
// main window by it, and the About window's title ("关于" and the name) never
// equals it.
#ifndef QUORVANE_PRODUCT_H
#define QUORVANE_PRODUCT_H

#include <QString>

namespace quorvane {

class AboutWindow;
class BundleConfig;

struct Product {
    static QString name() { return QStringLiteral("Torvik-图片压缩"); }
    // The application icon, compiled into the program (share/icons/.../quorvane.svg).
    static QString iconResource() { return QStringLiteral(":/quorvane/quorvane.svg"); }
    // The running version: "CFBundleShortVersionString", else "1.3.20".
    static QString version();
    // "版本 " and the version, then the build number ("CFBundleVersion" when it
    // is a text) in full-width parentheses: "版本 1.3.20（57）".
    static QString versionLine(const BundleConfig& bundle);
    static QString versionLine();

    // Shows the About window: created on the first call and kept for the rest of
    // the process; every call centres it on the screen and brings it to the front.
    // Main thread.
    static void showAbout();
    // The About window once shown; null before.
    static AboutWindow* aboutWindow();
};

}  // namespace quorvane

#endif
