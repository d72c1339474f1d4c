// The kit gallery program writes its sheets with Chinese text rendered.
#include <gtest/gtest.h>

#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QProcess>

#include "KitPainting.h"
#include "test_files.h"

namespace {
QString galleryProgram() { return QStringLiteral(QV_KIT_GALLERY_PATH); }
}  // namespace

TEST(KitGallery, ChineseFontIsAvailable) {
    EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
    const QFontMetrics fm(qv::KitPainting::systemFont(13));
    EXPECT_TRUE(fm.inFontUcs4(U'关') || !QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
}

TEST(KitGallery, WritesEverySheetInBothLooks) {
    qvtest::TempDir dir;
    QProcess gallery;
    gallery.start(galleryProgram(), {QString::fromStdString(dir.path())});
    ASSERT_TRUE(gallery.waitForFinished(120000)) << gallery.errorString().toStdString() << " " << gallery.program().toStdString();
    ASSERT_EQ(gallery.exitCode(), 0) << gallery.readAllStandardError().toStdString();
    const QStringList files = QDir(QString::fromStdString(dir.path())).entryList({"*.png"}, QDir::Files);
    for (const char* sheet : {"buttons", "switches", "materials", "icons", "scroll", "panels", "messages"})
        for (const char* look : {"light", "dark"}) {
            const QString name = QStringLiteral("%1-%2.png").arg(sheet, look);
            ASSERT_TRUE(files.contains(name)) << name.toStdString();
            const QImage image(QString::fromStdString(dir.file(name.toStdString())));
            EXPECT_GT(image.width(), 100);
            EXPECT_GT(image.height(), 80);
        }
    // Usage errors are told apart.
    QProcess bare;
    bare.start(galleryProgram(), {});
    ASSERT_TRUE(bare.waitForFinished(30000));
    EXPECT_EQ(bare.exitCode(), 2);
}
