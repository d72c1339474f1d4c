// Quitting during a real batch: the batch is stopped, every worker thread ends,
// and no hidden output or work folder is left beside the user's files.
#include <filesystem>
#include <gtest/gtest.h>

#include "CompressionEngine.h"
#include "DetachedWork.h"
#include "SettingsStore.h"
#include "VantoApp.h"
#include "VantoQueue.h"
#include "instance_fixture.h"
#include "test_files.h"

using namespace quorvane;

// Imports eight pictures into a real queue, starts a batch with three output formats and ends it
// through VantoApp::finishWork while it may still be running. The checks after that call do not
// turn the event loop, so the callback, the queue and the detached work must all have settled by
// the time it returns.
TEST(Quit, StopsTheBatchAndLeavesNothingBehind) {
    qvtest::TempDir dir;
    const std::filesystem::path pictures = dir.file("pictures");
    std::filesystem::create_directory(pictures);
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        const auto path = pictures / ("p" + std::to_string(i) + ".png");
        qvtest::write_file(path, qvtest::png_bytes(qvtest::grainy_rgba(160, 120, i), 160, 120));
        paths.push_back(path);
    }
    MemorySettingsStore store;
    VantoQueue queue(QString::fromStdString(dir.file("history")), store);
    queue.setFormats({OutputFormat::png, OutputFormat::webp, OutputFormat::jpg});
    queue.importIfIdle(paths);
    ASSERT_TRUE(
        qvtest::turnEventsUntil([&] { return queue.vantos().size() == paths.size() && !queue.isWorking(); }));
    queue.start(CompressionEngine::builtIn());
    // The second condition ends the wait when the batch is over before an active picture was seen.
    ASSERT_TRUE(qvtest::turnEventsUntil([&] { return !queue.activeVantos().empty() || !queue.busy(); }));

    int endings = 0;
    VantoApp::finishWork(queue, [&] { ++endings; });
    EXPECT_EQ(1, endings);
    EXPECT_FALSE(queue.isWorking());
    EXPECT_EQ(0, DetachedWork::running());
    ASSERT_FALSE(queue.history().empty());
    // Recursive, so entries inside subfolders are checked as well as those beside the pictures.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(pictures)) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with(".quorvane-") || name.starts_with(".torvik-")) << entry.path();
    }
}
