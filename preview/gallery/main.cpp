// preview-gallery OUTDIR: renders the result and history sheets, light and dark, into PNGs.
#include <QApplication>
#include <QTextStream>

#include "PreviewGallery.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        QTextStream(stderr) << "usage: preview-gallery OUTDIR\n";
        return 2;
    }
    // The gallery draws offscreen unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString error;
    const QStringList files = quorvane::PreviewGallery::renderAll(QString::fromLocal8Bit(argv[1]), &error);
    if (files.isEmpty()) {
        QTextStream(stderr) << "preview-gallery: " << error << "\n";
        return 1;
    }
    QTextStream out(stdout);
    for (const QString& file : files) out << file << "\n";
    return 0;
}
