// Qt's own texts (the buttons and labels of file dialogs, the context menus of
// text fields) in the interface's language.
#ifndef QUORVANE_QT_TRANSLATIONS_H
#define QUORVANE_QT_TRANSLATIONS_H

#include <QLocale>

class QCoreApplication;

namespace quorvane {

// The interface speaks Chinese, so Qt's standard dialogs must too, whatever the
// system's language: the system's own Chinese when it has one (traditional
// characters for Taiwan, Hong Kong and Macao), else simplified Chinese.
class QtTranslations {
  public:
    QtTranslations() = delete;

    static QLocale interfaceLocale(const QLocale& system);
    // Loads Qt's catalogue ("qtbase") for interfaceLocale(QLocale::system()) from
    // Qt's translations folder into the application; false when none is there.
    static bool install(QCoreApplication& application);
};

}  // namespace quorvane

#endif
