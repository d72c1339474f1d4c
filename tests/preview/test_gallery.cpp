// The preview gallery writes every case of the result and history sheets in both
// looks, at the sheets' sizes and with Chinese text drawn from a real face.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>

#include "test_files.h"

namespace {

QString galleryProgram() {
    return QStringLiteral(QV_PREVIEW_GALLERY_PATH);
}

}  // namespace

TEST(PreviewGallery, WritesEveryCaseInBothLooks) {
    qvtest::TempDir dir;
    QProcess gallery;
    gallery.start(galleryProgram(), {QString::fromStdString(dir.path())});
    ASSERT_TRUE(gallery.waitForFinished(120000)) << gallery.errorString().toStdString();
    ASSERT_EQ(0, gallery.exitCode()) << gallery.readAllStandardError().toStdString();
    auto image = [&](const char* name, const char* look) {
        return QImage(QString::fromStdString(dir.file(std::string(name) + "-" + look + ".png")));
    };
    // The result sheet: 560 wide at scale 1, at least its minimum height plus
    // the padding.
    const struct {
        const char* name;
        int minimumHeight;
    } reports[] = {
        {"report-empty", 280},           {"report-all-failed", 280},
        {"report-two-formats", 352},     {"report-two-formats-note", 384},
        {"report-three-formats", 384},   {"report-replace-offer", 352},
        {"report-after-replacing", 352}, {"report-history-warning", 352},
    };
    for (const char* look : {"light", "dark"}) {
        for (const auto& r : reports) {
            const QImage shot = image(r.name, look);
            ASSERT_FALSE(shot.isNull()) << r.name << " " << look;
            EXPECT_EQ(560, shot.width()) << r.name;
            EXPECT_GE(shot.height(), r.minimumHeight) << r.name;
        }
        for (const char* name : {"history-empty", "history-collapsed", "history-expanded"}) {
            const QImage shot = image(name, look);
            ASSERT_FALSE(shot.isNull()) << name << " " << look;
            EXPECT_EQ(QSize(480, 420), shot.size()) << name;
        }
    }
    EXPECT_EQ(image("report-empty", "light").height(), 280);
    EXPECT_EQ(image("report-two-formats", "light").height(), 352);
    EXPECT_EQ(image("report-three-formats", "light").height(), 384);

    // Real glyphs: the titles "任务结果" and "任务已完成" (19 points, from x = 24)
    // agree in their first two characters and differ in the third. Missing glyphs
    // would all be the same box, and the third characters would agree too.
    const QImage result = image("report-empty", "light");
    const QImage done = image("report-two-formats", "light");
    auto strip = [](const QImage& shot, int from, int to) { return shot.copy(from, 24, to - from, 32); };
    EXPECT_EQ(strip(result, 24, 24 + 2 * 19 - 2), strip(done, 24, 24 + 2 * 19 - 2));
    EXPECT_NE(strip(result, 24 + 2 * 19 + 2, 24 + 3 * 19 - 2), strip(done, 24 + 2 * 19 + 2, 24 + 3 * 19 - 2));

    QProcess bare;
    bare.start(galleryProgram(), {});
    ASSERT_TRUE(bare.waitForFinished(30000));
    EXPECT_EQ(2, bare.exitCode());
}
