// app-gallery as a black box: every state of the main window in both looks.
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include "run_program.h"
#include "test_files.h"

namespace {

double meanLightness(const QImage& image) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7, ++count) sum += QColor(image.pixel(x, y)).lightness();
    return count ? sum / count : 0;
}

}  // namespace

TEST(AppGallery, PicturesEveryStateInBothLooks) {
    qvtest::TempDir out;
    const qvtest::ProgramRun run = qvtest::run_program(qvtest::program_path("app-gallery"), {out.path()});
    ASSERT_EQ(0, run.status) << run.err;
    for (const char* state : {"empty", "narrow", "queue", "reorder", "help-formats", "help-quality",
                              "help-replace", "help-full-power", "batch", "report", "history", "update",
                              "eagle", "confirm-replacement", "preview", "settings", "about"}) {
        const bool ownWindow = std::string(state) == "settings" || std::string(state) == "about";
        const QImage light(QDir(QString::fromStdString(out.path()))
                               .filePath(QStringLiteral("workspace-light-%1.png").arg(state)));
        const QImage dark(QDir(QString::fromStdString(out.path()))
                              .filePath(QStringLiteral("workspace-dark-%1.png").arg(state)));
        ASSERT_FALSE(light.isNull()) << state;
        ASSERT_FALSE(dark.isNull()) << state;
        // The main window's states at its size; the settings and About windows are their own.
        if (!ownWindow) EXPECT_GE(light.width(), 800) << state;
        EXPECT_EQ(light.size(), dark.size()) << state;
        // The dark look is dark all over, the light one light; the comparison preview
        // shows the picture on its dark stage in either look, so only its frame and
        // the window around it follow the look.
        if (std::string(state) == "preview") {
            EXPECT_GT(meanLightness(light), meanLightness(dark) + 60) << state;
            continue;
        }
        EXPECT_LT(meanLightness(dark), 80) << state;
        EXPECT_GT(meanLightness(light), 180) << state;
    }
    EXPECT_NE(std::string::npos, run.out.find("workspace-dark-report.png"));
}
