// Qt's own texts in the interface's Chinese, whatever the system's language.
#include <QCoreApplication>
#include <QLocale>

#include <gtest/gtest.h>

#include "QtTranslations.h"

using namespace quorvane;

// Checks which Chinese the interface picks for a system locale (zh_TW, zh_HK, zh_MO and bare
// zh_Hant give zh_TW, the other cases zh_CN), then looks up one installed Qt text.
TEST(QtTranslations, TheInterfacesChineseForEverySystemLocale) {
    const struct {
        const char* system;
        const char* chosen;
    } cases[] = {
        {"C", "zh_CN"},     {"en_US", "zh_CN"}, {"de_DE", "zh_CN"}, {"zh_CN", "zh_CN"},   {"zh_SG", "zh_CN"},
        {"zh_TW", "zh_TW"}, {"zh_HK", "zh_TW"}, {"zh_MO", "zh_TW"}, {"zh_Hant", "zh_TW"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            c.chosen,
            QtTranslations::interfaceLocale(QLocale(QString::fromLatin1(c.system))).name().toStdString())
            << c.system;
}

TEST(QtTranslations, StandardButtonsSpeakChinese) {
    ASSERT_TRUE(QtTranslations::install(*QCoreApplication::instance()));
    // QCoreApplication::translate returns the source text when it finds no translation, so a
    // missing one shows here as "Cancel".
    EXPECT_EQ("取消", QCoreApplication::translate("QPlatformTheme", "Cancel").toStdString());
}
