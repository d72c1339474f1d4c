/*
 * Turns an OpenPanelRequest into a file dialog and hands the chosen paths to a callback. present()
 * returns without waiting; the callback runs when the user accepts, and not at all on cancel. Each
 * dialog deletes itself once closed, so calls share only the fallback window.
 */
#include "FileDialogOpenPanel.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include "KitPalette.h"

namespace quorvane {

QString FileDialogOpenPanel::defaultFolder() {
    // The location may come back empty or name a folder that was never created, hence both tests.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures;
    return QDir::homePath();
}

void FileDialogOpenPanel::present(const OpenPanelRequest& request,
                                  std::function<void(const QStringList& paths)> onConfirm) {
    QWidget* parent = QApplication::activeWindow();
    if (!parent) parent = fallback_.data();
    auto* dialog = new QFileDialog(parent, request.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    KitPalette::follow(dialog);
    dialog->setLabelText(QFileDialog::Accept, request.prompt);
    // Never the working folder: the request's folder while it is one, else
    // Pictures, else home.
    const bool startExists = request.startFolder && QFileInfo(*request.startFolder).isDir();
    dialog->setDirectory(startExists ? *request.startFolder : defaultFolder());
    if (request.choosesFolders && !request.choosesFiles) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                            : QFileDialog::ExistingFile);
    }
    // In Qt's own dialog ReadOnly also stops renaming and deleting, not just the creation of
    // folders.
    if (!request.canCreateFolders) dialog->setOption(QFileDialog::ReadOnly, true);
    if (request.choosesFiles && !request.allowedExtensions.isEmpty()) {
        QStringList patterns;
        for (const QString& ext : request.allowedExtensions) {
            // Both spellings are listed because name matching can be case-sensitive: "png" gives
            // "*.png *.PNG".
            patterns << QStringLiteral("*.") + ext << QStringLiteral("*.") + ext.toUpper();
        }
        dialog->setNameFilter(QStringLiteral("图像 (") + patterns.join(QLatin1Char(' ')) +
                              QStringLiteral(")"));
    }
    if (parent) dialog->setWindowModality(Qt::WindowModal);
    // The dialog is also the context object, so the connection ends with it. WA_DeleteOnClose
    // deletes it later through the event loop, so selectedFiles() can still be read here.
    QObject::connect(dialog, &QFileDialog::accepted, dialog, [dialog, onConfirm = std::move(onConfirm)] {
        const QStringList paths = dialog->selectedFiles();
        if (!paths.isEmpty()) onConfirm(paths);
    });
    dialog->open();
}

}  // namespace quorvane
