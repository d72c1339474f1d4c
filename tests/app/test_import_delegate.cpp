// The import delegate: which opened URLs become file URLs (bytes intact), the
// pending list before the window attaches the queue and its cap, hand-over in
// arrival order, the pasted file lists, and the main-window rule. The words of
// a command line that opens the window.
#include <QMainWindow>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include "AboutWindow.h"
#include "ImportDelegate.h"
#include "LaunchArguments.h"
#include "LocalFileURL.h"
#include "Product.h"
#include "SettingsStore.h"
#include "VantoQueue.h"
#include "instance_fixture.h"
#include "test_files.h"

using namespace quorvane;

namespace {

// Parses already encoded text, so an escape such as %FF stays a raw byte instead of passing
// through Unicode, where it would be lost.
QList<QUrl> encoded(std::initializer_list<const char*> texts) {
    QList<QUrl> urls;
    for (const char* t : texts) urls.append(QUrl::fromEncoded(t, QUrl::StrictMode));
    return urls;
}

// A URL without a usable local path leaves a marker in its place, so the output keeps its length
// and a mismatch shows which entry was refused.
std::vector<std::string> paths(const QList<QUrl>& urls) {
    std::vector<std::string> out;
    for (const QUrl& url : urls) out.push_back(localFilePath(url).value_or("<refused>"));
    return out;
}

}  // namespace

TEST(ImportDelegate, OpenedURLsBecomeFileURLsByTheRules) {
    // A file URL passes with an empty host or localhost. A torvik-finder URL passes only with the
    // host enqueue and a path beyond the bare slash. An escaped zero byte is refused in both,
    // while bytes that are not valid UTF-8, such as %FF, come through unchanged.
    const struct {
        const char* url;
        const char* path;  // nullptr: dropped
    } cases[] = {
        {"file:///home/a/photo.png", "/home/a/photo.png"},
        {"file://localhost/home/a/photo.png", "/home/a/photo.png"},
        {"file:///home/a/b%20c.png", "/home/a/b c.png"},
        {"file:///home/a/%E4%B8%AD.png", "/home/a/\xE4\xB8\xAD.png"},
        {"file:///home/a/%FF.png", "/home/a/\xFF.png"},
        {"torvik-finder://enqueue/Users/a/photo.png", "/Users/a/photo.png"},
        {"torvik-finder://enqueue/Users/a/b%20c.png", "/Users/a/b c.png"},
        {"torvik-finder://enqueue/x/%FF%FE.png", "/x/\xFF\xFE.png"},
        {"file://otherhost/home/a/photo.png", nullptr},
        {"file:///home/a%00b.png", nullptr},
        {"file:relative/photo.png", nullptr},
        {"torvik-finder://enqueue/", nullptr},
        {"torvik-finder://enqueue", nullptr},
        {"torvik-finder://other/a.png", nullptr},
        {"torvik-finder://enqueue/a%00.png", nullptr},
        {"https://example.com/a.png", nullptr},
        {"finder://enqueue/a.png", nullptr},
    };
    for (const auto& c : cases) {
        const QList<QUrl> accepted = ImportDelegate::acceptedFileURLs(encoded({c.url}));
        if (c.path == nullptr) {
            EXPECT_TRUE(accepted.isEmpty()) << c.url;
        } else {
            ASSERT_EQ(1, accepted.size()) << c.url;
            EXPECT_EQ(std::vector<std::string>{c.path}, paths(accepted)) << c.url;
            // A torvik-finder URL must come out rewritten, so code further on has only the file
            // scheme to deal with.
            EXPECT_EQ(QLatin1String("file"), accepted[0].scheme());
        }
    }
    // A mix keeps the order of what passes.
    const auto mixed = ImportDelegate::acceptedFileURLs(
        encoded({"file:///a.png", "https://x/y", "torvik-finder://enqueue/b.png", "file://h/c.png"}));
    // Of the four URLs, the https one and the one with a foreign host drop out. One refused entry
    // does not discard the rest of the list.
    EXPECT_EQ((std::vector<std::string>{"/a.png", "/b.png"}), paths(mixed));
}

// The queue is built from dir and store, which are declared before it and so outlive it. The
// delegate comes last and is destroyed first, before the queue it may be attached to.
class ImportDelegateQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        queue = std::make_unique<VantoQueue>(QString::fromStdString(dir.file("history")), store);
    }

    // Writes a real 16 by 12 PNG, so that the queue can import it. The name is taken as raw bytes
    // and need not be valid UTF-8.
    std::string picture(const std::string& name) {
        const std::string path = dir.file(name);
        qvtest::write_file(path, qvtest::png_bytes(qvtest::gradient_rgba(16, 12), 16, 12));
        return path;
    }
    std::vector<std::string> queued() const {
        std::vector<std::string> out;
        for (const Vanto& v : queue->vantos()) out.push_back(v.source);
        return out;
    }

    qvtest::TempDir dir;
    MemorySettingsStore store;
    std::unique_ptr<VantoQueue> queue;
    ImportDelegate delegate;
};

TEST_F(ImportDelegateQueueTest, WaitsForTheWindowThenHandsOverInArrivalOrder) {
    const std::string a = picture("a.png"), b = picture("b c.png"), c = picture("\xFF.png");
    delegate.acceptOpenedURLs(QList<QByteArray>{fileURLFromPath(a).toEncoded()});
    // The slash is exempt from escaping, so the absolute path in b directly supplies the slash
    // after the host. The space in the name becomes %20.
    delegate.acceptOpenedURLs(QList<QByteArray>{
        QByteArray("torvik-finder://enqueue") + QByteArray::fromStdString(b).toPercentEncoding("/"),
        "file://elsewhere/x.png"});
    delegate.acceptOpenedURLs(QList<QUrl>{fileURLFromPath(c)});
    // Three calls through two overloads end up in one list in the order they arrived. The URL with
    // a foreign host was dropped on arrival, not at hand-over.
    EXPECT_EQ((std::vector<std::string>{a, b, c}), paths(delegate.pending()));
    EXPECT_TRUE(queue->vantos().empty());

    int shown = 0;
    // Attaching empties the pending list at once, but the import runs on through the event loop,
    // hence the wait that follows.
    delegate.attach(*queue, [&] { ++shown; });
    EXPECT_TRUE(delegate.pending().isEmpty());
    // Both conditions are needed: the list can be full while the import has not yet finished.
    ASSERT_TRUE(qvtest::turnEventsUntil([&] { return queue->vantos().size() == 3 && !queue->importing(); }));
    EXPECT_EQ((std::vector<std::string>{a, b, c}), queued());

    // Attached, with no main window on screen: files go to the queue at once and
    // the window is shown again.
    const std::string d = picture("d.png");
    delegate.acceptOpenedURLs(QList<QUrl>{fileURLFromPath(d)});
    EXPECT_EQ(1, shown);
    ASSERT_TRUE(qvtest::turnEventsUntil([&] { return queue->vantos().size() == 4 && !queue->importing(); }));
    EXPECT_EQ(d, queued().back());
}

TEST_F(ImportDelegateQueueTest, PendingFilesAreCapped) {
    QList<QUrl> many;
    // Fills the list to one below the cap, so that the next delivery of two straddles it: the
    // first fits, the second is dropped, and the earlier ones stay. None of these paths exist, so
    // pending entries are not checked against the disk.
    for (std::size_t i = 0; i < ImportDelegate::kMaximumPendingURLs - 1; ++i)
        many.append(fileURLFromPath("/p/" + std::to_string(i)));
    delegate.deliver(many);
    delegate.deliver({fileURLFromPath("/last"), fileURLFromPath("/over")});
    ASSERT_EQ(ImportDelegate::kMaximumPendingURLs, static_cast<std::size_t>(delegate.pending().size()));
    EXPECT_EQ("/last", localFilePath(delegate.pending().back()).value());
}

TEST_F(ImportDelegateQueueTest, PastedListsGiveFileURLsOnly) {
    QList<QUrl> seen;
    // The slot reads pending(), so the signal must come after the list has been updated.
    QObject::connect(&delegate, &ImportDelegate::delivered, [&] { seen = delegate.pending(); });
    QMimeData text;
    // A path pasted as plain text is not a file list, so nothing is delivered.
    text.setText("/home/a/photo.png");
    delegate.readServiceSelection(&text);
    EXPECT_TRUE(seen.isEmpty());

    QMimeData list;
    list.setUrls({QUrl::fromEncoded("file:///a/%FF.png"), QUrl("https://example.com/x.png")});
    delegate.readServiceSelection(&list);
    EXPECT_EQ(std::vector<std::string>{"/a/\xFF.png"}, paths(seen));

    QMimeData gnome;
    // The first line of this format names the action, copy, and is not a URL, so it must not turn
    // into an entry.
    gnome.setData(ImportDelegate::kGnomeCopiedFiles, "copy\nfile:///g/one.png\nfile:///g/two%20b.png\n");
    delegate.readServiceSelection(&gnome);
    // No queue is attached, so the file from the earlier list is still pending and the two new
    // ones follow it.
    EXPECT_EQ((std::vector<std::string>{"/a/\xFF.png", "/g/one.png", "/g/two b.png"}), paths(seen));
}

TEST(ImportDelegateWindow, FindsTheMainWindowByItsTitleOnly) {
    EXPECT_EQ(nullptr, ImportDelegate::findMainWindow());
    Product::showAbout();
    ASSERT_NE(nullptr, Product::aboutWindow());
    EXPECT_EQ("关于Torvik-图片压缩", Product::aboutWindow()->windowTitle());
    // Another visible window of the same program must not be taken for the main one.
    EXPECT_EQ(nullptr, ImportDelegate::findMainWindow());
    QMainWindow other;
    other.setWindowTitle("Quorvane");
    other.show();
    EXPECT_EQ(nullptr, ImportDelegate::findMainWindow());

    QMainWindow main;
    main.setWindowTitle(Product::name());
    main.show();
    // A minimized window still has to be found, and the empty delivery below has to restore it
    // even though it brings no files.
    main.showMinimized();
    EXPECT_EQ(&main, ImportDelegate::findMainWindow());
    ImportDelegate delegate;
    delegate.deliver({});
    EXPECT_FALSE(main.windowState() & Qt::WindowMinimized);
    // Product keeps this window outside the test, so it is closed here, while the two main windows
    // end with the function.
    Product::aboutWindow()->close();
}

TEST(LaunchArguments, WordsBecomeURLsInOrder) {
    // An option such as -platform is skipped along with its value, and -reverse on its own. After
    // -- even -dash.png is a file. Relative words are joined to the working folder, whose space
    // becomes %20, and sub/.. is kept, since dropping it could name a different file if sub is a
    // symbolic link.
    const auto urls = LaunchArguments::openedURLs(
        {"-platform", "offscreen", "a.png", "/abs/b c.png", "sub/../x.png", "torvik-finder://enqueue/h.png",
         "file:///f.png", "-reverse", "\xFF.png", "--", "-dash.png"},
        "/work dir");
    EXPECT_EQ(
        (QList<QByteArray>{"file:///work%20dir/a.png", "file:///abs/b%20c.png",
                           "file:///work%20dir/sub/../x.png", "torvik-finder://enqueue/h.png",
                           "file:///f.png", "file:///work%20dir/%FF.png", "file:///work%20dir/-dash.png"}),
        urls);
}
