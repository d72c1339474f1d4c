// The kit gallery program writes its sheets with Chinese text rendered.
#include <gtest/gtest.h>

#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include "KitPainting.h"
#include "test_files.h"

namespace {
// Checks in this process that the kit's system font draws real Chinese glyphs, then runs the
// gallery executable as a child process and inspects what it leaves on disk. The child gets a
// temporary directory as its one argument, and its PNG files are read back only after it has
// exited with code 0.
QString galleryProgram() {
    return QStringLiteral(QV_KIT_GALLERY_PATH);
}
}  // namespace

// A character the fonts lack is drawn as the same replacement box whatever it is;
// a Chinese character drawn from a real face differs from that box.
TEST(KitGallery, ChineseTextRendersWithARealFace) {
    EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
    const auto draw = [](const QString& text) {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setFont(quorvane::KitPainting::systemFont(24));
        p.setPen(Qt::black);
        p.drawText(QRect(0, 0, 40, 40), Qt::AlignCenter, text);
        return image;
    };
    // U+10FFFD is a private use code point with no standard character, so it stands for text the
    // fonts lack.
    const QImage missing = draw(QString::fromUcs4(U"\U0010FFFD", 1));
    const QImage chinese = draw(QStringLiteral("关"));
    const QImage other = draw(QStringLiteral("图"));
    EXPECT_NE(chinese, missing);
    // Two different characters must also differ from each other, or both could be the same
    // substitute glyph.
    EXPECT_NE(chinese, other);
    int inked = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) inked += qGray(chinese.pixel(x, y)) < 128;
    EXPECT_GT(inked, 20);
}

TEST(KitGallery, WritesEverySheetInBothLooks) {
    qvtest::TempDir dir;
    QProcess gallery;
    gallery.start(galleryProgram(), {QString::fromStdString(dir.path())});
    // A process that never started also returns false here, hence the error string and program
    // path in the message.
    ASSERT_TRUE(gallery.waitForFinished(120000))
        << gallery.errorString().toStdString() << " " << gallery.program().toStdString();
    ASSERT_EQ(gallery.exitCode(), 0) << gallery.readAllStandardError().toStdString();
    const QStringList files = QDir(QString::fromStdString(dir.path())).entryList({"*.png"}, QDir::Files);
    // Nine sheets in two looks make 18 expected names, such as buttons-light.png; extra files are
    // tolerated.
    for (const char* sheet :
         {"buttons", "switches", "materials", "icons", "scroll", "panels", "messages", "menus", "settings"})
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
