// app-gallery OUTDIR: renders the real main window, light and dark, into PNGs.
#include <QApplication>
#include <QTextStream>

#include "AppGallery.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        QTextStream(stderr) << "usage: app-gallery OUTDIR\n";
        return 2;
    }
    // The gallery draws offscreen unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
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
