// Restoring the export settings when the queue model is created, and the setters
// that write them.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "HistoryStore.h"
#include "SettingsStore.h"
#include "VantoQueue.h"
#include "queue_fakes.h"
#include "test_files.h"

using namespace quorvane;

namespace {

// Input for one history file. An empty formats list stands for a report without summaries, and an
// empty quality for one that recorded none.
struct StoredReport {
    double finishedAt;
    std::vector<OutputFormat> formats;
    std::optional<ExportQuality> quality;
    bool replacing;
};

// The first two data fields are what the model finds at start, and the rest is what it must show
// and store afterwards.
struct RestoreCase {
    const char* name;
    QJsonObject stored;
    // Newest first.
    std::vector<StoredReport> history;
    // Expected from both selectedFormats() and preferredFormats(), also when the original format
    // is in use.
    FormatSet formats;
    bool usesOriginalFormat;
    ExportQuality quality;
    bool replaces;
    bool fullPower;
    // The whole store afterwards.
    QJsonObject after;
};

// The store after the model has started: `written` and the two switches, which
// the model always writes back (off unless given).
QJsonObject afterStart(QJsonObject written, bool replaces = false, bool fullPower = false) {
    // insert() replaces a key that is already there, so the two switches given as arguments win
    // over anything in written.
    written.insert("replaceOriginalsAfterCompression", replaces);
    written.insert("fullPowerCompression", fullPower);
    return written;
}

// QJsonObject keeps its keys sorted, so equal objects give equal text whatever order they were
// filled in, and a failed comparison prints readable JSON.
QString toText(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

}  // namespace

// Each case writes its reports to disk, fills a store, creates the model and then compares the
// model's getters and the entire store. Nothing is waited for in between, so restoring and writing
// back must be complete when the constructor returns.
TEST(QueueSettings, RestoreTable) {
    // Also the expected result wherever neither the store nor the history offers a usable format
    // or quality.
    const QJsonObject firstLaunch{{"replaceOriginalsAfterCompression", false},
                                  {"fullPowerCompression", false},
                                  {"exportOriginalFormat", false},
                                  {"exportFormats", QJsonArray{"png"}},
                                  {"exportQuality", "balanced"}};
    // What counts is whether a key is present with the right kind of value. A list of texts is
    // present even if no name in it is known: "gif" yields PNG but stays stored. A plain text, or
    // a list containing a number, is absent and gets overwritten, and only then is
    // exportOriginalFormat written too. Quality and formats may come from different reports: with
    // a replacing report at 900 and another at 800, the quality is taken from 900 and the formats
    // from 800.
    const std::vector<RestoreCase> cases = {
        {"first launch: nothing stored, no history",
         {},
         {},
         {OutputFormat::png},
         false,
         ExportQuality::balanced,
         false,
         false,
         firstLaunch},
        {"formats that do not parse fall back to PNG and stay as stored",
         {{"exportFormats", QJsonArray{"gif"}}},
         {},
         {OutputFormat::png},
         false,
         ExportQuality::balanced,
         false,
         false,
         afterStart({{"exportFormats", QJsonArray{"gif"}},
                     {"exportQuality", "balanced"}})},
        {"duplicates collapse; the list is left as stored",
         {{"exportFormats", QJsonArray{"webp", "webp", "png"}}},
         {},
         {OutputFormat::png, OutputFormat::webp},
         false,
         ExportQuality::balanced,
         false,
         false,
         afterStart({{"exportFormats", QJsonArray{"webp", "webp", "png"}},
                     {"exportQuality", "balanced"}})},
        {"an empty list gives no formats",
         {{"exportFormats", QJsonArray{}}},
         {},
         {},
         false,
         ExportQuality::balanced,
         false,
         false,
         afterStart({{"exportFormats", QJsonArray{}},
                     {"exportQuality", "balanced"}})},
        {"names are matched exactly; unknown ones are dropped",
         {{"exportFormats", QJsonArray{"pdf", "JPG", "png"}}},
         {},
         {OutputFormat::png, OutputFormat::pdf},
         false,
         ExportQuality::balanced,
         false,
         false,
         afterStart({{"exportFormats", QJsonArray{"pdf", "JPG", "png"}},
                     {"exportQuality", "balanced"}})},
        {"values of another kind read as absent; the Bool keys use the Bool reading",
         {{"exportFormats", "webp"},
          {"exportQuality", 2},
          {"replaceOriginalsAfterCompression", "yes"},
          {"fullPowerCompression", 1}},
         {},
         {OutputFormat::png},
         false,
         ExportQuality::balanced,
         true,
         true,
         afterStart({{"exportOriginalFormat", false},
                     {"exportFormats", QJsonArray{"png"}},
                     {"exportQuality", "balanced"}}, true, true)},
        {"a list with an entry that is not a text reads as absent",
         {{"exportFormats", QJsonArray{"webp", 3}}},
         {},
         {OutputFormat::png},
         false,
         ExportQuality::balanced,
         false,
         false,
         firstLaunch},
        {"formats absent: the newest report that did not replace originals decides",
         {},
         {{900, {OutputFormat::webp}, ExportQuality::lossless, true},
          {800, {OutputFormat::jpg, OutputFormat::pdf}, ExportQuality::balanced, false},
          {700, {OutputFormat::png}, ExportQuality::balanced, false}},
         {OutputFormat::jpg, OutputFormat::pdf},
         false,
         ExportQuality::lossless,
         false,
         false,
         afterStart({{"exportOriginalFormat", false},
                     {"exportFormats", QJsonArray{"jpg", "pdf"}},
                     {"exportQuality", "lossless"}})},
        {"formats absent: that report has no summaries, so PNG, whatever older ones hold",
         {},
         {{900, {}, std::nullopt, false}, {800, {OutputFormat::webp}, ExportQuality::extreme, false}},
         {OutputFormat::png},
         false,
         ExportQuality::balanced,
         false,
         false,
         firstLaunch},
        {"a quality that does not parse falls back to the newest report's",
         {{"exportQuality", "best"}},
         {{900, {OutputFormat::png}, ExportQuality::extreme, false}},
         {OutputFormat::png},
         false,
         ExportQuality::extreme,
         false,
         false,
         afterStart({{"exportOriginalFormat", false},
                     {"exportFormats", QJsonArray{"png"}},
                     {"exportQuality", "extreme"}})},
        {"a stored quality wins over the history",
         {{"exportQuality", "lossless"}, {"exportFormats", QJsonArray{"webp"}}},
         {{900, {OutputFormat::png}, ExportQuality::extreme, false}},
         {OutputFormat::webp},
         false,
         ExportQuality::lossless,
         false,
         false,
         afterStart({{"exportFormats", QJsonArray{"webp"}},
                     {"exportQuality", "lossless"}})},
        {"the original format survives the write-back of the restored formats",
         {{"exportOriginalFormat", true}},
         {{900, {OutputFormat::webp}, ExportQuality::balanced, false}},
         {OutputFormat::webp},
         true,
         ExportQuality::balanced,
         false,
         false,
         afterStart({{"exportOriginalFormat", true},
                     {"exportFormats", QJsonArray{"webp"}},
                     {"exportQuality", "balanced"}})},
    };

    for (const RestoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A directory per case keeps the reports of one case out of the history of the next.
        qvtest::TempDir dir;
        QString history = QString::fromStdString(dir.file("history"));
        // The files must exist before the queue is created, because its history is checked
        // straight after construction.
        for (size_t i = 0; i < c.history.size(); ++i) {
            const StoredReport& r = c.history[i];
            // create() is given a definite quality, so balanced fills in where the case has none.
            // The assignment below then puts the optional itself into the report; without it, a
            // report with no quality would be saved as balanced.
            CompressionReport report =
                CompressionReport::create(QUuid::createUuid(), r.finishedAt, 1, r.formats,
                                          r.quality.value_or(ExportQuality::balanced), r.replacing);
            report.quality = r.quality;
            // A failed write ends the whole test, since the later checks would be comparing
            // against an incomplete history.
            ASSERT_TRUE(writeHistoryFile(history, report));
        }
        MemorySettingsStore store(c.stored);
        VantoQueue queue(history, store);
        // Every report has to load, including those that the choice of formats passes over.
        EXPECT_EQ(c.history.size(), queue.history().size());
        EXPECT_EQ(c.formats, queue.selectedFormats());
        EXPECT_EQ(c.formats, queue.preferredFormats());
        EXPECT_EQ(c.usesOriginalFormat, queue.usesOriginalFormat());
        EXPECT_EQ(c.quality, queue.quality());
        EXPECT_EQ(c.replaces, queue.replacesOriginals());
        EXPECT_EQ(c.fullPower, queue.fullPower());
        // Comparing the full contents also catches a key that was written without need, such as
        // exportOriginalFormat beside a stored format list.
        EXPECT_EQ(toText(c.after), toText(store.values()));
        EXPECT_TRUE(queue.historyWarning().isEmpty());
        EXPECT_FALSE(queue.output().has_value());
    }
}

// Follows the model and the store side by side, to show which setters write, which only change the
// model, and when a signal is sent.
TEST(QueueSettings, EveryChangeIsWrittenAtOnce) {
    qvtest::TempDir dir;
    MemorySettingsStore store;
    VantoQueue queue(QString::fromStdString(dir.file("history")), store);

    int qualitySignals = 0;
    // The empty store starts the model at balanced, so the first switch to extreme is a real
    // change and must be counted once.
    QObject::connect(&queue, &VantoQueue::qualityChanged, [&] { ++qualitySignals; });
    queue.setQuality(ExportQuality::extreme);
    queue.setReplacesOriginals(true);
    queue.setFullPower(true);
    EXPECT_EQ(1, qualitySignals);
    EXPECT_EQ(QString("extreme"), store.string("exportQuality").value());
    EXPECT_TRUE(store.storedBoolean("replaceOriginalsAfterCompression").value());
    EXPECT_TRUE(store.storedBoolean("fullPowerCompression").value());

    // Assigning the same value again still writes it (a store changed elsewhere
    // is put right).
    store.setString("exportQuality", "balanced");
    // The model already holds extreme while the store has just been set to balanced behind its
    // back. The setter must write all the same but send no signal, so the count stays at 1.
    queue.setQuality(ExportQuality::extreme);
    EXPECT_EQ(QString("extreme"), store.string("exportQuality").value());
    EXPECT_EQ(1, qualitySignals);

    // Given as PDF and then PNG, but stored as "png", "pdf": the stored order does not follow the
    // order of the argument.
    queue.setFormats({OutputFormat::pdf, OutputFormat::png});
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((QStringList{"png", "pdf"}), store.stringList("exportFormats").value());
    EXPECT_EQ((FormatSet{OutputFormat::png, OutputFormat::pdf}), queue.preferredFormats());

    // Switching to the original format leaves the selected formats as they were, so both pieces of
    // state exist together.
    queue.useOriginalFormat();
    EXPECT_TRUE(queue.usesOriginalFormat());
    EXPECT_TRUE(store.storedBoolean("exportOriginalFormat").value());
    EXPECT_EQ((FormatSet{OutputFormat::png, OutputFormat::pdf}), queue.selectedFormats());

    // The plain setters write nothing.
    queue.setSelectedFormats({OutputFormat::webp});
    // Model and store now differ on purpose: the model has WebP with the original format off,
    // while the store still has PNG and PDF with it on.
    queue.setUsesOriginalFormat(false);
    EXPECT_EQ((QStringList{"png", "pdf"}), store.stringList("exportFormats").value());
    EXPECT_TRUE(store.storedBoolean("exportOriginalFormat").value());

    // Turns the flag on again in the model, so that the next call has something to switch off.
    // Without this line, the check that setFormats() clears the flag would pass on the value left
    // by the plain setter.
    queue.useOriginalFormat();
    queue.setFormats({});
    EXPECT_FALSE(queue.usesOriginalFormat());
    EXPECT_TRUE(queue.effectiveFormats().empty());
    // No formats is stored as an empty list and not as a missing key. The difference matters at
    // the next start, where an empty list restores no formats but a missing key falls back to the
    // history or PNG.
    EXPECT_EQ(QStringList{}, store.stringList("exportFormats").value());
    EXPECT_FALSE(store.storedBoolean("exportOriginalFormat").value());
}

TEST(QueueSettings, SettingsFileHoldsTheRestoredValues) {
    qvtest::TempDir dir;
    // The test creates neither of the two subdirectories, so saving has to work when they do not
    // exist yet.
    QString path = QString::fromStdString(dir.file("config/Quorvane/settings.json"));
    {
        // The block ends the life of both objects before the file is read again, so the values
        // below can come only from disk. The queue is declared after the store it refers to and is
        // therefore destroyed first.
        JsonSettingsStore store(path);
        VantoQueue queue(QString::fromStdString(dir.file("history")), store);
        queue.setQuality(ExportQuality::lossless);
    }
    JsonSettingsStore reread(path);
    EXPECT_EQ(QString("lossless"), reread.string("exportQuality").value());
    // The test set only the quality. The format list and the switch are in the file because the
    // model wrote them back when it was created.
    EXPECT_EQ(QStringList{"png"}, reread.stringList("exportFormats").value());
    EXPECT_FALSE(reread.storedBoolean("fullPowerCompression").value());
}

// A damaged settings file is set aside by the settings the queue writes back when
// it is created, and the status line says so once.
TEST(QueueSettings, ADamagedSettingsFileIsReportedInTheStatusLine) {
    qvtest::TempDir dir;
    const std::string path = dir.file("settings.json");
    // The comma before the closing brace makes this invalid JSON, although the quality in it looks
    // readable.
    const std::string text = R"({"exportQuality": "extreme",})";
    qvtest::write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
    JsonSettingsStore store(QString::fromStdString(path));
    VantoQueue queue(QString::fromStdString(dir.file("history")), store);
    // Only the beginning is compared, because the name of the set-aside file continues after
    // "damaged-".
    EXPECT_TRUE(queue.status().startsWith(
        QStringLiteral("无法读取原有的设置文件，已将其另存为“settings.json.damaged-")))
        << queue.status().toStdString();
    // The queue has already taken the notice to build its status, so a second request must find
    // nothing; this is what keeps the message from appearing twice.
    EXPECT_FALSE(store.takeNotice().has_value());
}
