// History files of compression reports: the file format, reading a folder and the
// queue's history list and warnings.
#include <gtest/gtest.h>

#include <dirent.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <filesystem>
#include <map>

#include "HistoryStore.h"
#include "SettingsStore.h"
#include "VantoQueue.h"
#include "queue_fakes.h"
#include "test_files.h"

using namespace quorvane;

namespace {

// Checks how compression reports are stored as JSON files and come back as the queue's history.
// The text helpers build JSON by hand, so that the decoder can be given input the encoder would
// not produce, while other tests write real reports with writeHistoryFile or
// VantoQueue::saveReport and read them back. Decoding is strict: one bad value rejects the report,
// and reading a folder skips such files and raises a warning instead of failing. A queue reads its
// folder when it is constructed, so files must be in place before that, and a second queue on the
// same folder shows what really reached the disk. Several tests cut this text by position: the id
// fills characters 7 to 42, and character 44 is the comma after it.
const char* kValidJSON =
    R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","finishedAt":787000000.5,"total":4,"processed":3,)"
    R"("formats":[{"format":"webp","exported":2,"failed":1,"missedTarget":1,"originalBytes":5000,"outputBytes":900}]})";

// A report with its optional fields set, consistent enough to be decoded again: 6 + 2 originals
// replaced do not exceed the 10 processed. The fractional time and the byte count of 2^40 would
// show a loss of precision or a cut to 32 bits.
CompressionReport fullReport() {
    CompressionReport r = CompressionReport::create(
        QUuid::fromString(QStringLiteral("{0b9e1c52-7a3d-4f0e-9d61-2c8a5b7e4f13}")), 787123456.789012, 12,
        {OutputFormat::png, OutputFormat::pdf}, ExportQuality::extreme, true);
    r.processed = 10;
    r.formats[0] = {OutputFormat::png, 8, 2, 3, int64_t(1) << 40, 123456789};
    r.formats[1] = {OutputFormat::pdf, 1, 0, 0, 9000, 4000};
    r.replacementCount = 6;
    r.replacedFromResults = 2;
    r.failedImages = 2;
    r.unchangedOriginals = 1;
    // A present 0 differs from an absent count and has to survive the round trip as 0.
    r.unsupported = 0;
    r.interrupted = true;
    return r;
}

void writeText(const std::string& path, const std::string& text) {
    qvtest::write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string readText(const std::string& path) {
    std::vector<uint8_t> bytes = qvtest::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// Drops the last character and closes the object again, so the text must end with its closing
// brace and already hold at least one field.
std::string withField(const std::string& json, const std::string& field) {
    return json.substr(0, json.size() - 1) + "," + field + "}";
}

// A report of the given top-level counts (and, unless withTime is false, a time)
// and format summaries.
std::string report(const std::string& counts, const std::string& summaries, bool withTime = true) {
    // The counts are inserted as raw text between commas. A caller that wants its own time passes
    // withTime as false and puts finishedAt into the counts, which avoids a duplicate key.
    return std::string(R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301",)") +
           (withTime ? R"("finishedAt":787000000.5,)" : "") + counts + R"(,"formats":[)" + summaries + "]}";
}

// One WebP summary with one of its fields replaced.
std::string summary(const std::string& replacement) {
    std::map<std::string, std::string> fields = {{"exported", "2"},
                                                 {"failed", "1"},
                                                 {"missedTarget", "1"},
                                                 {"originalBytes", "5000"},
                                                 {"outputBytes", "900"}};
    // The replacement is a quoted key, a colon and a value. For "failed":-2 the colon is at 8, so
    // substr(1, 6) gives the key failed and the rest, -2, overwrites the default. The value is
    // kept as text and may therefore be something a count cannot hold.
    const size_t colon = replacement.find(':');
    fields[replacement.substr(1, colon - 2)] = replacement.substr(colon + 1);
    std::string text = R"({"format":"webp")";
    for (const auto& [key, value] : fields) text += ",\"" + key + "\":" + value;
    return text + "}";
}

const char* kCounts = R"("total":4,"processed":3)";
// The replacement equals the default value, so this is the unchanged summary.
const std::string kOneSummary = summary(R"("exported":2)");

}  // namespace

TEST(HistoryStore, ReportsRoundTripWithoutNulls) {
    CompressionReport full = fullReport();
    CompressionReport bare =
        CompressionReport::create(QUuid::createUuid(), 1.0, 0, {}, ExportQuality::balanced, false);
    // create() always takes a quality, so it has to be cleared afterwards to get a report without
    // one.
    bare.quality.reset();

    for (const CompressionReport& report : {full, bare}) {
        qvtest::TempDir dir;
        // None of these folders exists yet; writing the file has to create the whole chain.
        QString folder = QString::fromStdString(dir.file("a/b/CompressionHistory"));
        ASSERT_TRUE(writeHistoryFile(folder, report));
        std::string name = canonicalUUIDText(report.id).toStdString() + ".json";
        std::string text = readText(dir.file("a/b/CompressionHistory/" + name));
        // An absent optional field must be left out, not written as null. The next check shows
        // that the text is compact, without spaces or line breaks.
        EXPECT_EQ(std::string::npos, text.find("null")) << text;
        EXPECT_EQ(std::string::npos, text.find_first_of(" \n")) << text;

        HistoryListing listing = readHistoryFolder(folder);
        ASSERT_EQ(1u, listing.reports.size());
        EXPECT_FALSE(listing.skippedFiles || listing.missing || listing.unreadable);
        EXPECT_EQ(report, listing.reports[0]);
    }

    // The absent optional fields are missing from the text.
    QJsonObject bareObject = QJsonDocument::fromJson(encodeReport(bare)).object();
    // QJsonObject returns its keys sorted, so this order says nothing about the order in the file.
    // The empty format list is still written, since formats is a required key.
    EXPECT_EQ((QStringList{"finishedAt", "formats", "id", "processed", "total"}), bareObject.keys());
    QJsonObject fullObject = QJsonDocument::fromJson(encodeReport(full)).object();
    // The id was given in lower case and is written in upper case without braces.
    EXPECT_EQ(QString("0B9E1C52-7A3D-4F0E-9D61-2C8A5B7E4F13"), fullObject.value("id").toString());
    EXPECT_EQ(QString("extreme"), fullObject.value("quality").toString());
    // Five required keys and eight optional ones, among them the unsupported count although it is
    // 0.
    EXPECT_EQ(13, fullObject.size());
}

TEST(HistoryStore, DecodingTable) {
    const std::string valid = kValidJSON;
    // One text and whether the decoder should accept it; the name appears in the message when the
    // outcome differs.
    struct Case {
        const char* name;
        std::string json;
        bool readable;
    };
    // Goes through Qt's JSON classes, so the keys may come out in another order, which makes no
    // difference to the decoder.
    auto without = [&](const std::string& key) {
        QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(valid)).object();
        o.remove(QString::fromStdString(key));
        return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
    };
    auto summaryWithout = [&](const std::string& key) {
        std::string json = valid;
        std::string field = "\"" + key + "\":";
        size_t at = json.find(field);
        size_t end = json.find_first_of(",}", at);
        json.erase(at, end - at + (json[end] == ',' ? 1 : 0));
        return json;
    };
    // Most rejected cases change one thing in a readable report. Sums are checked as well as
    // single counts: 9000000000000000000 fits into int64_t, but twice that does not, so one such
    // summary is readable and two are not. For a replacing batch, replacementCount plus
    // replacedFromResults may not exceed processed, which is 3 here: 2 + 1 passes and 3 + 1 fails.
    // Without replacingOriginals that limit does not apply, so a count of 9 is accepted.
    const std::vector<Case> cases = {
        {"the minimal report", valid, true},
        {"unknown keys are ignored", withField(valid, R"("colour":"blue","nested":{"a":[1]})"), true},
        {"null optional fields read as absent",
         withField(valid, R"("quality":null,"interrupted":null,"failedImages":null)"), true},
        {"a lower-case id is a UUID too",
         R"({"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301")" + valid.substr(44), true},
        {"an integral number written with a fraction", withField(valid, R"("unsupported":2.0)"), true},
        {"unknown quality word", withField(valid, R"("quality":"best")"), false},
        {"quality of another kind", withField(valid, R"("quality":1)"), false},
        {"a summary without outputBytes", summaryWithout("outputBytes"), false},
        {"unknown format word",
         R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","finishedAt":1,"total":1,"processed":1,)"
         R"("formats":[{"format":"gif","exported":0,"failed":0,"missedTarget":0,"originalBytes":0,"outputBytes":0}]})",
         false},
        {"no id", without("id"), false},
        {"no finishedAt", without("finishedAt"), false},
        {"no total", without("total"), false},
        {"no processed", without("processed"), false},
        {"no formats", without("formats"), false},
        {"a required key that is null",
         R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","finishedAt":1,"total":null,)"
         R"("processed":1,"formats":[]})",
         false},
        {"a count with a fraction",
         R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","finishedAt":1,"total":1.5,)"
         R"("processed":1,"formats":[]})",
         false},
        {"a count as text",
         R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","finishedAt":1,"total":"1",)"
         R"("processed":1,"formats":[]})",
         false},
        {"a time as text",
         R"({"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","finishedAt":"today","total":1,)"
         R"("processed":1,"formats":[]})",
         false},
        {"a Boolean of another kind", withField(valid, R"("interrupted":1)"), false},
        {"an id with braces", R"({"id":"{3F2504E0-4F89-41D3-9A0C-0305E82C3301}")" + valid.substr(44), false},
        {"an id that is a path", R"({"id":"../../../../tmp/x")" + valid.substr(44), false},
        {"an id without dashes", R"({"id":"3F2504E04F8941D39A0C0305E82C3301")" + valid.substr(44), false},
        // Counts and times a history file may not hold: they would reach the
        // sheets as negative counts or as dates no calendar can show.
        {"a negative total", report(R"("total":-1,"processed":0)", kOneSummary), false},
        {"processed greater than total", report(R"("total":4,"processed":7)", kOneSummary), false},
        {"a negative processed count", report(R"("total":4,"processed":-3)", kOneSummary), false},
        {"a negative exported count", report(kCounts, summary(R"("exported":-1)")), false},
        {"a negative failed count", report(kCounts, summary(R"("failed":-2)")), false},
        {"a negative missedTarget count", report(kCounts, summary(R"("missedTarget":-1)")), false},
        {"negative original bytes", report(kCounts, summary(R"("originalBytes":-5000)")), false},
        {"negative output bytes", report(kCounts, summary(R"("outputBytes":-1)")), false},
        {"a negative optional count", withField(valid, R"("unsupported":-1)"), false},
        {"a negative replacedFromResults", withField(valid, R"("replacedFromResults":-2)"), false},
        {"one large exported count", report(kCounts, summary(R"("exported":9000000000000000000)")), true},
        {"exported counts whose sum overflows",
         report(kCounts, summary(R"("exported":9000000000000000000)") + "," +
                             summary(R"("exported":9000000000000000000)")),
         false},
        {"failed counts whose sum overflows",
         report(kCounts, summary(R"("failed":9000000000000000000)") + "," +
                             summary(R"("failed":9000000000000000000)")),
         false},
        {"replaced counts whose sum overflows",
         withField(valid, R"("replacingOriginals":true,"replacementCount":9000000000000000000,)"
                          R"("replacedFromResults":9000000000000000000)"),
         false},
        {"more originals replaced than processed",
         withField(valid, R"("replacingOriginals":true,"replacementCount":3,"replacedFromResults":1)"),
         false},
        {"all processed originals replaced",
         withField(valid, R"("replacingOriginals":true,"replacementCount":2,"replacedFromResults":1)"), true},
        {"replaced counts of a batch that did not replace", withField(valid, R"("replacementCount":9)"),
         true},
        {"a time far in the future",
         report(R"("finishedAt":1e300,"total":4,"processed":3)", kOneSummary, false), false},
        {"a time far in the past",
         report(R"("finishedAt":-1e300,"total":4,"processed":3)", kOneSummary, false), false},
        {"the first second of 1970",
         report(R"("finishedAt":-978307200,"total":4,"processed":3)", kOneSummary, false), true},
        {"the last second of 9999",
         report(R"("finishedAt":252423993599,"total":4,"processed":3)", kOneSummary, false), true},
        {"a second after 9999",
         report(R"("finishedAt":252423993600,"total":4,"processed":3)", kOneSummary, false), false},
        {"not an object", "[1,2]", false},
        {"cut short", valid.substr(0, valid.size() - 5), false},
        {"empty", "", false},
    };
    // The time cases fix the unit of finishedAt: seconds since the start of 2001 in UTC. The Unix
    // epoch is 978307200 seconds earlier, hence the lower bound of -978307200, and 252423993599 is
    // the last second of the year 9999. Both ends are allowed, and one second more is rejected.
    for (const Case& c : cases) {
        std::optional<CompressionReport> report = decodeReport(QByteArray::fromStdString(c.json));
        EXPECT_EQ(c.readable, report.has_value()) << c.name << ": " << c.json;
    }

    CompressionReport r = decodeReport(QByteArray(kValidJSON)).value();
    EXPECT_EQ(787000000.5, r.finishedAt);
    EXPECT_EQ(4, r.total);
    EXPECT_EQ(3, r.processed);
    EXPECT_EQ((CompressionReport::FormatSummary{OutputFormat::webp, 2, 1, 1, 5000, 900}), r.formats.at(0));
    // Keys missing from the text must leave their fields unset, so that an older or shorter report
    // is not shown with counts it never had.
    EXPECT_FALSE(r.quality || r.replacingOriginals || r.replacementCount || r.replacedFromResults ||
                 r.failedImages || r.unchangedOriginals || r.unsupported || r.interrupted);
    // A null quality must give the same report as no quality key at all, not merely a readable
    // one.
    EXPECT_EQ(r, decodeReport(QByteArray::fromStdString(withField(kValidJSON, R"("quality":null)"))).value());
}

TEST(HistoryStore, TimesThatAreNoNumbersAreInconsistent) {
    CompressionReport r = decodeReport(QByteArray(kValidJSON)).value();
    EXPECT_TRUE(reportIsConsistent(r));
    // JSON has no way to write NaN or infinity, so these are put into the struct directly. NaN
    // compares false with any bound, so a range check that only looks for values outside the
    // limits would let it through; 1e300 is finite but far out of range.
    for (double t : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300}) {
        r.finishedAt = t;
        EXPECT_FALSE(reportIsConsistent(r)) << t;
    }
}

TEST(HistoryStore, LoadingSkipsWhatCannotBeRead) {
    qvtest::TempDir dir;
    std::filesystem::create_directories(dir.file("history"));
    auto path = [&](const std::string& name) { return dir.file("history/" + name); };

    CompressionReport older = fullReport();
    // The two times decide the order expected below: 200 comes before 100, whatever order the
    // folder lists the files in.
    older.finishedAt = 100;
    CompressionReport newer = CompressionReport::create(QUuid::createUuid(), 200, 1, {OutputFormat::jpg},
                                                        ExportQuality::lossless, false);
    // A report is read from any visible .json file; its identity comes from the id inside, not
    // from the name.
    writeText(path("older.json"), encodeReport(older).toStdString());  // name differs from the id
    writeText(path(historyFileName(newer.id).toStdString()), encodeReport(newer).toStdString());
    // Damaged, oversized, of an unknown quality, and a folder under a report's name.
    writeText(path("damaged.json"), std::string(kValidJSON).substr(0, 40));
    std::string padded = kValidJSON;
    // The spaces go in before the closing brace, where JSON allows them. The text stays a valid
    // report, as the next line confirms, so its size is the only reason left for skipping it.
    padded.insert(padded.size() - 1, std::string(kMaxHistoryFileBytes, ' '));
    ASSERT_TRUE(decodeReport(QByteArray::fromStdString(padded)));
    writeText(path("oversized.json"), padded);
    writeText(path("best.json"), withField(kValidJSON, R"("quality":"best")"));
    std::filesystem::create_directories(path("folder.json"));
    // Not history files at all: hidden, another extension, upper-case extension.
    writeText(path(".hidden.json"), kValidJSON);
    writeText(path("upper.JSON"), kValidJSON);
    writeText(path("notes.txt"), "x");

    MemorySettingsStore store;
    VantoQueue queue(QString::fromStdString(dir.file("history")), store);
    ASSERT_EQ(2u, queue.history().size());
    EXPECT_EQ(newer, queue.history()[0]);
    EXPECT_EQ(older, queue.history()[1]);
    // Skipped files do not hide the readable ones; the warning says that part of the history could
    // not be read.
    EXPECT_EQ(QString("部分历史记录无法读取。"), queue.historyWarning());
    // The files stay untouched.
    EXPECT_EQ(std::string(kValidJSON).substr(0, 40), readText(path("damaged.json")));
}

TEST(HistoryStore, EqualTimesKeepTheListingOrder) {
    qvtest::TempDir dir;
    QString folder = QString::fromStdString(dir.file("history"));
    std::vector<CompressionReport> reports;
    for (int i = 0; i < 6; ++i) {
        // Even numbers get the time 70 and odd ones 50, which makes two groups of three equal
        // times. The ids are random, so the file names give no predictable order.
        reports.push_back(CompressionReport::create(QUuid::createUuid(), i % 2 ? 50 : 70, i, {},
                                                    ExportQuality::balanced, false));
        ASSERT_TRUE(writeHistoryFile(folder, reports.back()));
    }
    std::vector<QString> listed;
    // Reads the folder with readdir to learn the order the file system itself gives. This relies
    // on an unchanged folder being listed in the same order again when readHistoryFolder scans it.
    DIR* d = opendir(dir.file("history").c_str());
    ASSERT_TRUE(d);
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') listed.push_back(QString::fromUtf8(e->d_name));
    }
    closedir(d);
    std::vector<QString> expected;
    // Builds the result of a stable sort by hand: the later time first, and within each time the
    // names in listing order.
    for (double time : {70.0, 50.0}) {
        for (const QString& name : listed) {
            for (const CompressionReport& r : reports) {
                if (historyFileName(r.id) == name && r.finishedAt == time) expected.push_back(name);
            }
        }
    }
    std::vector<QString> got;
    for (const CompressionReport& r : readHistoryFolder(folder).reports) got.push_back(historyFileName(r.id));
    EXPECT_EQ(expected, got);
}

TEST(HistoryStore, FolderProblems) {
    qvtest::TempDir dir;
    MemorySettingsStore store;
    {
        // Missing: silent.
        VantoQueue queue(QString::fromStdString(dir.file("none/history")), store);
        // A folder that does not exist is the normal state before the first report is saved, so it
        // gives an empty history without a warning, and reading must not create it.
        EXPECT_TRUE(queue.history().empty());
        EXPECT_TRUE(queue.historyWarning().isEmpty());
        EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("none"))));  // nothing created
    }
    // A regular file stands where a folder is expected, first as the history folder itself and
    // then as its parent.
    writeText(dir.file("plain"), "x");
    {
        // Not a folder: it cannot be listed; saving into it fails too.
        VantoQueue queue(QString::fromStdString(dir.file("plain")), store);
        EXPECT_EQ(QString("无法读取历史记录。"), queue.historyWarning());
    }
    {
        // Below a regular file the history folder counts as missing, so reading is silent; the
        // trouble shows only when a save tries to create it.
        VantoQueue queue(QString::fromStdString(dir.file("plain/history")), store);
        EXPECT_TRUE(queue.historyWarning().isEmpty());
        CompressionReport r = fullReport();
        // The failed write sets the warning, but the report is still put into the list, so it can
        // be seen until the queue is gone.
        queue.saveReport(r);
        EXPECT_EQ(QString("有任务未能保存到磁盘，本次打开期间仍可查看。"), queue.historyWarning());
        ASSERT_EQ(1u, queue.history().size());  // still shown
        EXPECT_EQ(r, queue.history()[0]);
    }
}

TEST(HistoryStore, SavingReplacesInPlaceOrPutsFirst) {
    qvtest::TempDir dir;
    QString folder = QString::fromStdString(dir.file("history"));
    MemorySettingsStore store;
    VantoQueue queue(folder, store);
    int changes = 0;
    // Counts the signals; each of the three saves below must send one, whether it adds a report or
    // replaces one.
    QObject::connect(&queue, &VantoQueue::historyChanged, [&] { ++changes; });

    CompressionReport a =
        CompressionReport::create(QUuid::createUuid(), 10, 1, {}, ExportQuality::balanced, false);
    CompressionReport b =
        CompressionReport::create(QUuid::createUuid(), 5, 1, {}, ExportQuality::balanced, false);
    queue.saveReport(a);
    queue.saveReport(b);  // first although older: the list is not re-sorted
    ASSERT_EQ(2u, queue.history().size());
    EXPECT_EQ(b.id, queue.history()[0].id);

    a.replacedFromResults = 3;
    // The id is already listed, so the entry is replaced where it stands, at index 1, and does not
    // move to the front.
    queue.saveReport(a);
    ASSERT_EQ(2u, queue.history().size());
    EXPECT_EQ(a, queue.history()[1]);
    EXPECT_EQ(3, changes);
    EXPECT_TRUE(queue.historyWarning().isEmpty());

    // The file was rewritten; a new queue reads both back, newest first.
    VantoQueue reread(folder, store);
    // Two files for three saves: the second save of a went to the same name. Reading sorts by
    // time, so a (10) now precedes b (5), the reverse of the order in the first queue.
    ASSERT_EQ(2u, reread.history().size());
    EXPECT_EQ(a, reread.history()[0]);
    EXPECT_EQ(b, reread.history()[1]);
}

TEST(HistoryStore, IdIsWrittenBackInCanonicalForm) {
    qvtest::TempDir dir;
    QString folder = QString::fromStdString(dir.file("history"));
    std::filesystem::create_directories(dir.file("history"));
    std::string lower = std::string(kValidJSON);
    // Swaps the 36 characters of the id, from position 7 on, for the same id in lower case.
    lower.replace(7, 36, "3f2504e0-4f89-41d3-9a0c-0305e82c3301");
    writeText(dir.file("history/some name.json"), lower);

    MemorySettingsStore store;
    VantoQueue queue(folder, store);
    ASSERT_EQ(1u, queue.history().size());
    CompressionReport r = queue.history()[0];
    r.replacedFromResults = 1;
    queue.saveReport(r);
    // The new name is built from the id in upper case, not taken from the file the report was read
    // from, and the id inside the file is written in the same form.
    std::string written = readText(dir.file("history/3F2504E0-4F89-41D3-9A0C-0305E82C3301.json"));
    EXPECT_NE(std::string::npos, written.find(R"("id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301")")) << written;
}

TEST(HistoryStore, DefaultFolder) {
    // The variable belongs to the whole process, so its value is kept and put back at the end for
    // the tests that follow. The checks between are EXPECT, not ASSERT, so a failing one does not
    // return before that.
    QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(QString("/data/home/com.example.app/CompressionHistory"),
              defaultHistoryDirectory("com.example.app"));
    // An empty identifier falls back to the folder name Quorvane. So do the next two, which as
    // path components would lead out of the data folder.
    EXPECT_EQ(QString("/data/home/Quorvane/CompressionHistory"), defaultHistoryDirectory(""));
    EXPECT_EQ(QString("/data/home/Quorvane/CompressionHistory"), defaultHistoryDirectory("../x"));
    EXPECT_EQ(QString("/data/home/Quorvane/CompressionHistory"), defaultHistoryDirectory(".."));
    // The XDG specification requires absolute paths, so a relative value is ignored and the
    // default below the home folder is used.
    qputenv("XDG_DATA_HOME", "relative/path");
    EXPECT_EQ(QDir::homePath() + "/.local/share/Quorvane/CompressionHistory", defaultHistoryDirectory(""));
    // A null array means the variable was not set, so it is removed again rather than left behind
    // as an empty value.
    if (saved.isNull()) {
        qunsetenv("XDG_DATA_HOME");
    } else {
        qputenv("XDG_DATA_HOME", saved);
    }
}
