// Intake and editing of the queue: imports with their status lines, drops, files
// from outside, panels, the output folder and removal.
#include <gtest/gtest.h>

#include <QJsonArray>

#include <filesystem>
#include <thread>

#include "SettingsStore.h"
#include "VantoQueue.h"
#include "queue_fakes.h"
#include "test_files.h"

using namespace quorvane;

namespace {

// The default content for queued files is a real 8 × 8 PNG, so a test that needs just a readable
// image can name a path and leave the bytes out.
std::vector<uint8_t> smallPNG() {
    return qvtest::png_bytes(qvtest::gradient_rgba(8, 8), 8, 8);
}

// Tests drive one queue through its public calls and then read its status, its list and what the
// two fakes recorded. Imports end on the event loop, so a test has to wait for importing() to turn
// false before it looks at the result.
class IntakeTest : public ::testing::Test {
  protected:
    void SetUp() override { makeQueue(); }

    // Also called in the middle of a test to get a new queue on the same history folder, settings
    // and fakes. The fakes keep their state across queues, so the counts of earlier calls carry
    // over.
    void makeQueue() {
        // The old queue is destroyed before its successor is built. Assigning alone would
        // construct the new one first, and two queues would share the history folder for a moment.
        queue.reset();
        queue = std::make_unique<VantoQueue>(QString::fromStdString(dir.file("history")), store,
                                             QueueServices{.import = &import, .openPanel = &panel});
    }

    // The name may contain folders, which are created first: file("top/a/x.png") makes top/a and
    // then writes x.png into it. The full path is returned, in the form that the tests compare
    // with the queued sources.
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes = smallPNG()) {
        std::string path = dir.file(name);
        std::string folder = path.substr(0, path.rfind('/'));
        std::filesystem::create_directories(folder);
        qvtest::write_file(path, bytes);
        return path;
    }

    // importURLs returns while the import is still under way, so the event loop runs here until it
    // ends. A failed ASSERT leaves just this helper; the calling test goes on with its next line.
    void importAndWait(const std::vector<std::string>& paths) {
        queue->importURLs(paths);
        ASSERT_TRUE(qvtest::runUntil([&] { return !queue->importing(); }));
    }

    // Paths in queue order, so a comparison with an expected list checks order and duplicates as
    // well as presence.
    std::vector<std::string> sources() const {
        std::vector<std::string> list;
        for (const Vanto& v : queue->vantos()) list.push_back(v.source);
        return list;
    }

    // The members above the queue are destroyed after it, because destruction runs in reverse
    // order of declaration. The queue holds pointers to import and panel, so it has to stay the
    // last member.
    qvtest::TempDir dir;
    // WebP is the stored preference while the test images are PNG or JPEG, so a format suggested
    // by an import can be told apart from the preferred one.
    MemorySettingsStore store{QJsonObject{{"exportFormats", QJsonArray{"webp"}}}};
    qvtest::RecordingImport import;
    qvtest::FakeOpenPanel panel;
    std::unique_ptr<VantoQueue> queue;
};

// An item of a drop that answers only when the test says so, from a thread of
// the test's choosing.
class HeldDropItem : public DropItemProvider {
  public:
    // No data stands for an item that cannot give a file URL.
    explicit HeldDropItem(std::optional<QByteArray> data) : data_(std::move(data)) {}
    // Keeps the completion without calling it. answer() relies on this having run first, since
    // calling an empty std::function throws.
    void loadFileURL(std::function<void(std::optional<QByteArray>)> completion) override {
        completion_ = std::move(completion);
    }
    // Answers from another thread and waits until it has answered.
    void answer() {
        // Once join returns, the completion has run to its end on the other thread. The tests
        // still run the event loop before they look at the effect on the queue.
        std::thread([this] { completion_(data_); }).join();
    }

  private:
    std::optional<QByteArray> data_;
    std::function<void(std::optional<QByteArray>)> completion_;
};

// The percent-encoded file URL as bytes, which is the form the drop items pass to their
// completion.
QByteArray fileURL(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path)).toEncoded();
}

}  // namespace

TEST_F(IntakeTest, StatusLines) {
    std::string a = file("a.png"), b = file("b.png"), c = file("c.png");
    // Two bytes of text under a .txt name: a file that exists and has content but is not a
    // supported image.
    std::string notes = file("notes.txt", {'h', 'i'});

    importAndWait({a, notes, b, c});
    EXPECT_EQ(QString("已添加 3 张图片，1 项为空、无法读取或不支持"), queue->status());
    EXPECT_EQ((std::vector<std::string>{a, b, c}), sources());

    // Neither the text file nor the missing path yields an image. This line has no count, although
    // two inputs were skipped and three images are still queued.
    importAndWait({notes, dir.file("missing.png")});
    EXPECT_EQ(QString("没有找到支持的图片"), queue->status());

    // Two paths but a count of one: b is already queued and is reported as such, while only the
    // text file counts as skipped.
    importAndWait({b, notes});
    EXPECT_EQ(QString("所选图片已在队列中，1 项为空、无法读取或不支持"), queue->status());

    importAndWait({a, c});
    EXPECT_EQ(QString("所选图片已在队列中"), queue->status());
    // The three later imports added nothing, so the list still holds the images of the first.
    EXPECT_EQ(3u, queue->vantos().size());
}

TEST_F(IntakeTest, FirstImportSuggestsTheSharedFormatAndSelectsTheFirstImage) {
    std::string a = file("a.png"), b = file("b.png");
    std::string photo = file("photo.jpg", qvtest::jpeg_bytes(std::vector<uint8_t>(8 * 8 * 3, 128), 8, 8, 3));
    ASSERT_EQ((FormatSet{OutputFormat::webp}), queue->preferredFormats());

    // Both files are PNG, so PNG becomes the selected format in place of the preferred WebP.
    importAndWait({a, b});
    EXPECT_EQ((FormatSet{OutputFormat::png}), queue->selectedFormats());
    EXPECT_EQ((FormatSet{OutputFormat::webp}), queue->preferredFormats());
    EXPECT_EQ((QStringList{"webp"}), store.stringList("exportFormats").value());  // shown, not stored
    EXPECT_EQ((VantoQueue::Selection{{a}, a, a}), queue->selection());

    // An import into a queue that holds images changes neither.
    queue->select(b, Qt::NoModifier);
    queue->setSelectedFormats({OutputFormat::pdf});
    // The JPEG would suggest JPG if it came into an empty queue. Here PDF and the selection of b
    // were set by hand and have to survive.
    importAndWait({photo});
    EXPECT_EQ((FormatSet{OutputFormat::pdf}), queue->selectedFormats());
    EXPECT_EQ((VantoQueue::Selection{{b}, b, b}), queue->selection());

    // A first import of mixed formats returns to the preferred formats.
    queue->clear();
    // JPEG and PNG share no format, so there is nothing to suggest and WebP is selected again. The
    // selection follows the order of the import: photo was given first.
    importAndWait({photo, a});
    EXPECT_EQ((FormatSet{OutputFormat::webp}), queue->selectedFormats());
    EXPECT_EQ((VantoQueue::Selection{{photo}, photo, photo}), queue->selection());
}

TEST_F(IntakeTest, FolderEntryTakesThePlaceOfTheSameFile) {
    std::string x = file("top/a/x.png");
    std::string other = file("elsewhere/y.png");
    // x is named directly here, so its entry has no folder root yet. The other file shows later
    // whether x kept its position.
    importAndWait({x, other});
    ASSERT_EQ((std::vector<std::string>{x, other}), sources());
    ASSERT_FALSE(queue->vantos()[0].comesFromFolder());

    // Through its folder: replaced in place, nothing added.
    importAndWait({dir.file("top/a")});
    EXPECT_EQ((std::vector<std::string>{x, other}), sources());
    EXPECT_EQ(dir.file("top/a"), queue->vantos()[0].folderRoot.value_or(""));
    // x.png lies directly in top/a, so no folder stands between the root and the file.
    EXPECT_TRUE(queue->vantos()[0].relativeFolders.empty());
    // An entry that is replaced counts as already queued, not as added.
    EXPECT_EQ(QString("所选图片已在队列中"), queue->status());

    // On its own again: the folder entry stays.
    importAndWait({x});
    EXPECT_EQ(dir.file("top/a"), queue->vantos()[0].folderRoot.value_or(""));

    // Through a folder with more folders between it and the file: the deeper
    // entry wins; back through the shallower folder: it stays.
    importAndWait({dir.file("top")});
    EXPECT_EQ(dir.file("top"), queue->vantos()[0].folderRoot.value_or(""));
    // Seen from top, the folder a lies between the root and x.png, which makes one relative folder
    // where the root top/a gave none.
    EXPECT_EQ(std::vector<std::string>{"a"}, queue->vantos()[0].relativeFolders);
    // This root would give zero folders in between against the one already recorded, so the entry
    // keeps top.
    importAndWait({dir.file("top/a")});
    EXPECT_EQ(dir.file("top"), queue->vantos()[0].folderRoot.value_or(""));
    EXPECT_EQ((std::vector<std::string>{x, other}), sources());
}

TEST_F(IntakeTest, DropsAreImportedInDropOrderWhateverOrderTheyAnswer) {
    std::string one = file("1.png"), two = file("2.png"), three = file("3.png");
    auto first = std::make_shared<HeldDropItem>(fileURL(one));
    auto nothing = std::make_shared<HeldDropItem>(std::nullopt);
    auto second = std::make_shared<HeldDropItem>(fileURL(two));
    auto web = std::make_shared<HeldDropItem>(QByteArray("https://example.com/4.png"));
    auto third = std::make_shared<HeldDropItem>(fileURL(three));

    // Six entries of which three are usable. The others have no data, are a null pointer or name a
    // web address, and none of them may block or shift the files around them.
    ASSERT_TRUE(queue->handleDrop({first, nothing, second, nullptr, web, third}));
    EXPECT_TRUE(queue->importing());
    EXPECT_EQ(QString("正在读取拖入项目…"), queue->status());
    // Nothing else may change the queue meanwhile.
    EXPECT_FALSE(queue->handleDrop({std::make_shared<FileURLDropItem>(QUrl::fromLocalFile("/x.png"))}));

    // The third file answers before the first, and the second is held back to the end. An import
    // in order of arrival would give three, one, two.
    third->answer();
    web->answer();
    first->answer();
    nothing->answer();
    qvtest::drainEvents();
    // The event loop has run and four of the five real items have answered, yet no import has
    // begun. The queue waits for the whole drop so that it can restore the order.
    EXPECT_TRUE(import.recordedCalls().empty());  // still waiting for one item
    second->answer();
    ASSERT_TRUE(qvtest::runUntil([&] { return !queue->importing(); }));

    EXPECT_EQ((std::vector<std::string>{one, two, three}), sources());
    // Items that gave nothing usable are not counted as skipped.
    EXPECT_EQ(QString("已添加 3 张图片"), queue->status());
    // One call with three paths, not one call for each item.
    EXPECT_EQ((std::vector<std::vector<std::string>>{{one, two, three}}), import.recordedCalls());

    // An empty drop is refused even by an idle queue, so the caller must not expect an import to
    // follow.
    EXPECT_FALSE(queue->handleDrop({}));
}

TEST_F(IntakeTest, DropWithoutFilesEndsWithNothingFound) {
    // The drop is accepted, since what an item holds is known only after it has been read. The web
    // address then yields no path, and the drop ends with the same line as an import that finds
    // nothing.
    ASSERT_TRUE(queue->handleDrop({std::make_shared<FileURLDropItem>(QUrl("https://example.com/a.png"))}));
    ASSERT_TRUE(qvtest::runUntil([&] { return !queue->importing(); }));
    EXPECT_EQ(QString("没有找到支持的图片"), queue->status());
    EXPECT_TRUE(queue->vantos().empty());
    EXPECT_EQ((VantoQueue::Selection{}), queue->selection());
}

TEST_F(IntakeTest, OutsideFilesWaitWhileWorkingAndArriveTogetherInOrder) {
    std::string a = file("a.png"), b = file("b.png"), c = file("c.png"), d = file("d.png");

    // Idle: imported at once (from a task on the event loop).
    queue->receiveExternalURLs({QUrl::fromLocalFile(QString::fromStdString(a))});
    ASSERT_TRUE(qvtest::runUntil([&] { return queue->vantos().size() == 1 && !queue->importing(); }));

    // Two deliveries while an import runs: one import of both, in arrival order.
    import.hold();
    // The held import names a missing file, so it adds no image itself and the final count of
    // three comes from the outside files alone.
    queue->importURLs({dir.file("missing.png")});
    queue->receiveExternalURLs(
        {QUrl::fromLocalFile(QString::fromStdString(c)), QUrl("https://example.com/x.png")});
    queue->receiveExternalURLs(
        {QUrl::fromLocalFile(QString::fromStdString(b)), QUrl::fromLocalFile(QString::fromStdString(d))});
    // The import of a was the first to start and the held one is the second.
    ASSERT_TRUE(qvtest::runUntil([&] { return import.started() == 2; }));
    qvtest::drainEvents();
    EXPECT_EQ(2, import.started());  // the outside files wait
    import.release();
    // Three calls in total: a, the missing file, and one for both deliveries. importing() is
    // checked too, because the list is compared right after.
    ASSERT_TRUE(qvtest::runUntil([&] { return import.recordedCalls().size() == 3 && !queue->importing(); }));
    qvtest::drainEvents();

    auto calls = import.recordedCalls();
    ASSERT_EQ(3u, calls.size());
    // The web address is dropped. c stays ahead of b because it was delivered first; sorting by
    // name would put b in front.
    EXPECT_EQ((std::vector<std::string>{c, b, d}), calls[2]);
    EXPECT_EQ((std::vector<std::string>{a, c, b, d}), sources());
    EXPECT_EQ(QString("已添加 3 张图片"), queue->status());
}

TEST_F(IntakeTest, OutsideFilesWaitingWhileWorkingAreCapped) {
    import.hold();
    queue->importURLs({dir.file("missing.png")});
    QList<QUrl> many;
    // Five files more than the limit. They are never created on disk: the test looks at the paths
    // handed to the import, not at the queue's contents.
    for (std::size_t i = 0; i < VantoQueue::kMaximumWaitingInputs + 5; ++i)
        many.append(QUrl::fromLocalFile(QString::fromStdString(dir.file("w" + std::to_string(i) + ".png"))));
    // The split shows that the limit spans deliveries. With a limit of N the second one holds N -
    // 5 files, so a limit on single deliveries would let N + 5 through.
    queue->receiveExternalURLs(many.mid(0, 10));
    queue->receiveExternalURLs(many.mid(10));
    import.release();
    ASSERT_TRUE(qvtest::runUntil([&] { return import.recordedCalls().size() == 2 && !queue->importing(); }));
    const auto calls = import.recordedCalls();
    ASSERT_EQ(VantoQueue::kMaximumWaitingInputs, calls[1].size());
    // The earliest arrivals are kept and the last five are lost: with a limit of N the list runs
    // from w0 to w(N - 1).
    EXPECT_EQ(dir.file("w0.png"), calls[1].front());
    EXPECT_EQ(dir.file("w" + std::to_string(VantoQueue::kMaximumWaitingInputs - 1) + ".png"),
              calls[1].back());
}

TEST_F(IntakeTest, AddPanel) {
    std::string a = file("a.png"), b = file("b.png");
    queue->presentAddPanel(false);
    // The fake keeps the latest request and its confirm callback, so the test can inspect the one
    // and play the user with the other.
    ASSERT_TRUE(panel.request);
    EXPECT_EQ(QString("添加图像文件"), panel.request->title);
    EXPECT_EQ(QString("添加"), panel.request->prompt);
    EXPECT_TRUE(panel.request->choosesFiles);
    EXPECT_FALSE(panel.request->choosesFolders);
    EXPECT_TRUE(panel.request->allowsMultipleSelection);
    // QStringList compares element by element, so the order of the extensions is checked as well.
    EXPECT_EQ((QStringList{"png", "jpg", "jpeg", "jpe", "webp", "heic", "heif", "avif", "tif", "tiff", "bmp",
                           "gif", "psd", "pdf", "ai"}),
              panel.request->allowedExtensions);
    panel.confirm({QString::fromStdString(a), QString::fromStdString(b)});
    ASSERT_TRUE(qvtest::runUntil([&] { return !queue->importing(); }));
    EXPECT_EQ((std::vector<std::string>{a, b}), sources());

    queue->presentAddPanel(true);
    EXPECT_EQ(QString("添加文件夹"), panel.request->title);
    EXPECT_FALSE(panel.request->choosesFiles);
    EXPECT_TRUE(panel.request->choosesFolders);
    // A folder panel has no use for extensions, so the list is empty.
    EXPECT_TRUE(panel.request->allowedExtensions.isEmpty());

    // Confirmed after the queue is gone: nothing happens.
    auto confirm = panel.confirm;
    // The copied callback outlives the queue, as it would if a panel were still open when the
    // queue is destroyed.
    queue.reset();
    confirm({QString::fromStdString(a)});
    // The single call is the confirmed import from above. The late confirmation neither reaches
    // the destroyed queue nor starts another one.
    EXPECT_EQ(1u, import.recordedCalls().size());

    // Refused while working.
    makeQueue();
    import.hold();
    queue->importURLs({a});
    // The count goes on from the panels shown above, so it is noted here and compared after both
    // refused requests.
    int presented = panel.presented;
    queue->presentAddPanel(false);
    queue->presentOutputPanel();
    EXPECT_EQ(presented, panel.presented);
    import.release();
    ASSERT_TRUE(qvtest::runUntil([&] { return !queue->importing(); }));
}

TEST_F(IntakeTest, OutputFolder) {
    std::string a = file("pics/a.png");
    queue->presentOutputPanel();
    ASSERT_TRUE(panel.request);
    EXPECT_EQ(QString("选择输出位置"), panel.request->title);
    EXPECT_EQ(QString("选定文件夹"), panel.request->prompt);
    EXPECT_FALSE(panel.request->choosesFiles);
    EXPECT_TRUE(panel.request->choosesFolders);
    EXPECT_TRUE(panel.request->canCreateFolders);
    EXPECT_FALSE(panel.request->allowsMultipleSelection);
    // With no output chosen and nothing queued there is no folder to suggest.
    EXPECT_FALSE(panel.request->startFolder);

    importAndWait({a});
    queue->presentOutputPanel();
    // The folder of the queued image is now the starting point: pics, for pics/a.png.
    EXPECT_EQ(QString::fromStdString(dir.file("pics")), panel.request->startFolder.value_or(""));
    // An empty list is a confirmation without a choice and leaves the output unset.
    panel.confirm({});
    EXPECT_FALSE(queue->output());
    panel.confirm({QString::fromStdString(dir.file("out"))});
    EXPECT_EQ(dir.file("out"), queue->output().value_or(""));
    EXPECT_EQ(QString("已选择输出位置"), queue->status());

    queue->presentOutputPanel();
    // A chosen output goes before the folder of the image as the starting point.
    EXPECT_EQ(QString::fromStdString(dir.file("out")), panel.request->startFolder.value_or(""));

    queue->setOutput(std::nullopt);
    EXPECT_FALSE(queue->output());
    EXPECT_EQ(QString("已恢复默认输出位置"), queue->status());
}

TEST_F(IntakeTest, RemovalAndClearing) {
    std::vector<std::string> paths;
    // file(name) writes the image as well as giving its path, so the five exist on disk before the
    // import.
    for (const char* name : {"a.png", "b.png", "c.png", "d.png", "e.png"}) paths.push_back(file(name));
    importAndWait(paths);

    // A selection that matches nothing queued changes nothing, not even the status.
    queue->select(dir.file("gone.png"), Qt::NoModifier);
    // The selected path exists in no entry, so there is nothing to remove and the line of the
    // import stays.
    queue->removeSelected();
    EXPECT_EQ(5u, queue->vantos().size());
    EXPECT_EQ(QString("已添加 5 张图片"), queue->status());

    // The last two: the new last image is focused.
    queue->select(paths[3], Qt::NoModifier);
    // Shift extends the selection from d to e, so two images go at once. Nothing follows them, and
    // the focus falls back to c.
    queue->select(paths[4], Qt::ShiftModifier);
    queue->removeSelected();
    EXPECT_EQ((std::vector<std::string>{paths[0], paths[1], paths[2]}), sources());
    EXPECT_EQ((VantoQueue::Selection{{paths[2]}, paths[2], paths[2]}), queue->selection());
    // A removal that takes something out also clears the status line.
    EXPECT_EQ(QString(), queue->status());

    // From the middle: the image that followed the first removed one.
    queue->select(paths[0], Qt::NoModifier);
    queue->select(paths[1], Qt::ShiftModifier);
    queue->removeSelected();
    // a was selected in between, so this shows that removing a and b moved the selection on to c,
    // the image after them.
    EXPECT_EQ((VantoQueue::Selection{{paths[2]}, paths[2], paths[2]}), queue->selection());

    queue->selectAll();
    queue->removeSelected();
    EXPECT_TRUE(queue->vantos().empty());
    EXPECT_EQ((VantoQueue::Selection{}), queue->selection());
    EXPECT_FALSE(queue->combinedPDF());

    importAndWait(paths);
    queue->setOutput(dir.file("out"));
    queue->clear();
    EXPECT_TRUE(queue->vantos().empty());
    EXPECT_EQ((VantoQueue::Selection{}), queue->selection());
    // setOutput had just written a status line, and clear() empties it along with the list. The
    // output folder itself is a setting that outlasts the images.
    EXPECT_EQ(QString(), queue->status());
    EXPECT_EQ(dir.file("out"), queue->output().value_or(""));  // kept
}

TEST_F(IntakeTest, FormatPredicates) {
    // One byte holds no image signature, so the formats expected further down follow from the file
    // names.
    std::string scan = file("scan.tif", {1}), phone = file("phone.heic", {1});
    std::string photo = file("photo.jpg", {1}), drawing = file("drawing.png");

    importAndWait({scan, phone});
    queue->useOriginalFormat();
    // TIFF and HEIC add no output format of their own, so the set is empty. The batch can start
    // all the same, because keeping the original format is a choice in itself.
    EXPECT_TRUE(queue->effectiveFormats().empty());
    EXPECT_TRUE(queue->canStart());
    EXPECT_FALSE(queue->hasOwnFormatOutputs());

    importAndWait({photo, drawing});
    // The set joins the formats of the queued images: JPG from photo and PNG from drawing, with
    // nothing from the first two.
    EXPECT_EQ((FormatSet{OutputFormat::png, OutputFormat::jpg}), queue->effectiveFormats());
    EXPECT_TRUE(queue->hasOwnFormatOutputs());
    // Keeping the original format leaves the JPEG a JPEG, so the note does not apply.
    EXPECT_FALSE(queue->showsOpaqueSourceWarning());

    // A JPEG counts as opaque; converting it to PNG or WebP shows the note.
    queue->setFormats({OutputFormat::png});
    EXPECT_TRUE(queue->showsOpaqueSourceWarning());
    EXPECT_TRUE(queue->hasOwnFormatOutputs());
    queue->setFormats({OutputFormat::jpg, OutputFormat::pdf});
    EXPECT_FALSE(queue->showsOpaqueSourceWarning());
    queue->setFormats({});
    // An empty choice blocks the start, unlike the original format above, whose effective set was
    // empty too. A check for an empty set alone would confuse the two.
    EXPECT_FALSE(queue->canStart());
    EXPECT_FALSE(queue->hasOwnFormatOutputs());

    // Nothing starts while working.
    queue->setFormats({OutputFormat::webp});
    // Checked first so that the refusal below can only come from the running import.
    EXPECT_TRUE(queue->canStart());
    import.hold();
    queue->importURLs({photo});
    EXPECT_FALSE(queue->canStart());
    import.release();
    ASSERT_TRUE(qvtest::runUntil([&] { return !queue->importing(); }));
}
