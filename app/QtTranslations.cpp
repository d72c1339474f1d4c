/*
 * Chooses a Chinese locale for Qt's own texts and installs the matching translator, or leaves the
 * application unchanged when loading fails.
 */
#include "QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace quorvane {

QLocale QtTranslations::interfaceLocale(const QLocale& system) {
    if (system.language() == QLocale::Chinese) {
        // A territory alone decides the script when the locale names none.
        if (system.script() == QLocale::TraditionalChineseScript)
            return QLocale(QLocale::Chinese, QLocale::Taiwan);
        switch (system.territory()) {
            case QLocale::Taiwan:
            case QLocale::HongKong:
            case QLocale::Macao:
                return QLocale(QLocale::Chinese, QLocale::Taiwan);
            default:
                break;
        }
    }
    return QLocale(QLocale::Chinese, QLocale::China);
}

bool QtTranslations::install(QCoreApplication& application) {
    // The application is the parent because installTranslator() takes no ownership, and the
    // translator must live as long as its texts are used.
    auto* translator = new QTranslator(&application);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // For zh_CN this looks for "qtbase_zh_CN" first, then for shorter names such as "qtbase_zh".
    if (!translator->load(interfaceLocale(QLocale::system()), QStringLiteral("qtbase"), QStringLiteral("_"),
                          folder)) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace quorvane
