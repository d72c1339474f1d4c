// app-gallery OUTDIR: renders the main window, light and dark, into PNGs: empty,
// with a queue mid-batch, with each pop-up and with each help pop-over.
#include <QApplication>
#include <QTemporaryFile>
#include <QTextStream>

#include "AppGallery.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        QTextStream(stderr) << "usage: app-gallery OUTDIR\n";
        return 2;
    }
    // The gallery draws offscreen unless told otherwise, on a screen large enough
    // for the window and the pop-overs that open under its buttons.
    QTemporaryFile screens;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        QByteArray platform = "offscreen";
        if (screens.open()) {
            screens.write(R"({"screens": [{"name": "gallery", "x": 0, "y": 0, "width": 1920, "height": 1200,
                              "logicalDpi": 96, "dpr": 1}]})");
            screens.flush();
            platform += ":configfile=" + screens.fileName().toLocal8Bit();
        }
        qputenv("QT_QPA_PLATFORM", platform);
    }
    QApplication app(argc, argv);
    QString error;
    const QStringList files = quorvane::AppGallery::renderAll(QString::fromLocal8Bit(argv[1]), &error);
    if (files.isEmpty()) {
        QTextStream(stderr) << "app-gallery: " << error << "\n";
        return 1;
    }
    QTextStream out(stdout);
    for (const QString& file : files) out << file << "\n";
    return 0;
}
