/*
 * Tests two settings stores: one in memory, for how typed getters treat a value of another kind,
 * and one backed by a JSON file, for what really ends up on disk. The disk tests follow one path:
 * put something at a path in a temporary folder, construct a store, which reads it, call a setter,
 * which writes it, then open the path with a second store. The file is the only link between the
 * two stores, so what the second one sees was truly written. Later tests also check what happens
 * to links, damaged files and the folder the default path falls in.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QJsonArray>
#include <QJsonDocument>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "HistoryStore.h"
#include "SettingsStore.h"
#include "test_files.h"

using quorvane::JsonSettingsStore;
using quorvane::MemorySettingsStore;

TEST(SettingsStore, KindsReadAsAbsentWhenOtherwiseStored) {
    MemorySettingsStore s(QJsonObject{
        {"text", "balanced"},
        {"list", QJsonArray{"png", "webp"}},
        {"mixedList", QJsonArray{"png", 3}},
        {"number", 2.5},
        {"flag", true},
    });
    // Getters return an optional, and a value of the wrong kind reads exactly like a missing key.
    // One wrong element spoils a whole list: mixedList, with "png" and 3, is absent rather than
    // shortened to "png".
    EXPECT_EQ(QString("balanced"), s.string("text").value());
    EXPECT_FALSE(s.string("list").has_value());
    EXPECT_FALSE(s.string("number").has_value());
    EXPECT_EQ((QStringList{"png", "webp"}), s.stringList("list").value());
    EXPECT_FALSE(s.stringList("text").has_value());
    EXPECT_FALSE(s.stringList("mixedList").has_value());
    EXPECT_DOUBLE_EQ(2.5, s.number("number").value());
    EXPECT_FALSE(s.number("flag").has_value());
    // storedBoolean is the strict reading: a number is no boolean here, while boolean(), tested
    // next, converts numbers and text.
    EXPECT_TRUE(s.storedBoolean("flag").value());
    EXPECT_FALSE(s.storedBoolean("number").has_value());
    EXPECT_FALSE(s.string("absent").has_value());
}

TEST(SettingsStore, BooleanReading) {
    MemorySettingsStore s(QJsonObject{
        {"t", true},
        {"f", false},
        {"one", 1},
        {"zero", 0},
        {"yes", "YES"},
        {"str1", "1"},
        {"str0", "0"},
        {"word", "banana"},
        {"list", QJsonArray{true}},
    });
    // boolean() has no absent result: "banana", a list and a missing key all come out as false.
    // Code that must tell a stored false from nothing stored needs storedBoolean.
    struct Case {
        const char* key;
        bool expected;
    } cases[] = {{"t", true},    {"f", false},    {"one", true},   {"zero", false}, {"yes", true},
                 {"str1", true}, {"str0", false}, {"word", false}, {"list", false}, {"absent", false}};
    for (const auto& c : cases) EXPECT_EQ(c.expected, s.boolean(c.key)) << c.key;
}

TEST(SettingsStore, FileIsWrittenOnEveryChangeAndReadBack) {
    qvtest::TempDir dir;
    // The test makes neither of the two nested folders itself, so the first setter also covers
    // writing below folders that are not there yet.
    QString path = QString::fromStdString(dir.file("cfg/Quorvane/settings.json"));
    {
        JsonSettingsStore s(path);
        EXPECT_FALSE(s.contains("exportQuality"));
        s.setString("exportQuality", "extreme");
        s.setStringList("exportFormats", {"png", "pdf"});
        s.setBoolean("fullPowerCompression", false);
        EXPECT_TRUE(s.lastWriteSucceeded());
    }
    JsonSettingsStore again(path);
    EXPECT_EQ(QString("extreme"), again.string("exportQuality").value());
    EXPECT_EQ((QStringList{"png", "pdf"}), again.stringList("exportFormats").value());
    // The strict getter matters here: boolean() would also give false had the key been lost, while
    // value() on an empty optional throws.
    EXPECT_EQ(false, again.storedBoolean("fullPowerCompression").value());
    again.remove("exportQuality");
    // The store that removed the key is still alive, so the removal has to reach the file at once
    // and not on destruction.
    EXPECT_FALSE(JsonSettingsStore(path).contains("exportQuality"));
}

TEST(SettingsStore, DamagedOrOversizedFileStartsEmpty) {
    qvtest::TempDir dir;
    std::string damaged = dir.file("damaged.json");
    // The text stops inside the first key, so it cannot be parsed as JSON.
    qvtest::write_file(damaged, {'{', '"', 'a'});
    EXPECT_FALSE(JsonSettingsStore(QString::fromStdString(damaged)).contains("a"));

    std::string big = dir.file("big.json");
    // The padding alone fills the limit, and the 9 characters around it take the file past it. The
    // JSON is well formed, so only its size can be the reason that "a" is not found.
    std::string text = "{\"a\": \"" + std::string(JsonSettingsStore::kMaxFileBytes, 'x') + "\"}";
    qvtest::write_file(big, std::vector<uint8_t>(text.begin(), text.end()));
    EXPECT_FALSE(JsonSettingsStore(QString::fromStdString(big)).contains("a"));

    std::string array = dir.file("array.json");
    // This parses as JSON, but its root is an array and so has no keys. The write below must still
    // give a file with an object at its root.
    qvtest::write_file(array, {'[', '1', ']'});
    JsonSettingsStore s(QString::fromStdString(array));
    EXPECT_FALSE(s.contains("a"));
    s.setBoolean("a", true);
    EXPECT_TRUE(JsonSettingsStore(QString::fromStdString(array)).boolean("a"));
}

TEST(SettingsStore, DefaultPathFollowsXdgConfigHome) {
    qputenv("XDG_CONFIG_HOME", "/tmp/xdg-test");
    EXPECT_EQ(QString("/tmp/xdg-test/com.example.app/settings.json"),
              JsonSettingsStore::defaultPath("com.example.app"));
    // A relative value is passed over, as the XDG base directory rules ask, and the path falls
    // back to .config in the home folder. Only the ending is compared because the home folder
    // differs between machines.
    qputenv("XDG_CONFIG_HOME", "relative/path");
    EXPECT_TRUE(JsonSettingsStore::defaultPath("x").endsWith("/.config/x/settings.json"));
    qunsetenv("XDG_CONFIG_HOME");
}

TEST(SettingsStore, APipeAtThePathIsNotRead) {
    qvtest::TempDir dir;
    std::string fifo = dir.file("settings.json");
    // Nothing opens the other end for writing, so an ordinary blocking open for reading would wait
    // forever and hang the whole run instead of failing this test.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    JsonSettingsStore s(QString::fromStdString(fifo));  // returns instead of blocking
    EXPECT_FALSE(s.contains("a"));
}

namespace {

std::string readText(const std::string& path) {
    const std::vector<uint8_t> bytes = qvtest::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

void writeText(const std::string& path, const std::string& text) {
    qvtest::write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The names in a folder that begin with `prefix`.
std::vector<std::string> namesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    // The iterator does not descend into subfolders and gives names in no fixed order, so callers
    // check the count before they use the first entry.
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test that never scans the rest of the name.
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

// The second key lets a test show that unrelated settings also survive when a single one is
// changed.
const char* const kOptOut = R"({"compressionTelemetryEnabled": false, "appearance": "dark"})";

}  // namespace

// A settings file reached through the user's own link is read through it, and
// written as the link's target, atomically in the target's folder: the link
// stays, and the telemetry switch survives every write.
TEST(SettingsStore, TheUsersLinkIsFollowedForReadingAndWriting) {
    qvtest::TempDir dir;
    std::filesystem::create_directories(dir.file("dotfiles"));
    std::filesystem::create_directories(dir.file("config/Quorvane"));
    writeText(dir.file("dotfiles/quorvane.json"), kOptOut);
    const std::string link = dir.file("config/Quorvane/settings.json");
    // The target is relative to the folder of the link, two levels below the temporary folder.
    // Resolving it against the working directory would miss the file.
    ASSERT_EQ(0, symlink("../../dotfiles/quorvane.json", link.c_str()));
    {
        JsonSettingsStore s(QString::fromStdString(link));
        // Comparing the optional itself is enough: an empty optional does not equal false, so a
        // lost key fails here.
        EXPECT_EQ(false, s.storedBoolean("compressionTelemetryEnabled"));
        s.setString("exportQuality", "extreme");
        EXPECT_TRUE(s.lastWriteSucceeded());
        EXPECT_FALSE(s.takeNotice().has_value());
    }
    struct stat st;
    // lstat describes the link itself. stat would follow it and report the target, and the check
    // below could never pass.
    ASSERT_EQ(0, lstat(link.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
    // Opening the target by its own path shows that the new value landed there and not in a file
    // beside the link.
    JsonSettingsStore again(QString::fromStdString(dir.file("dotfiles/quorvane.json")));
    EXPECT_EQ(false, again.storedBoolean("compressionTelemetryEnabled"));
    EXPECT_EQ(QString("dark"), again.string("appearance").value());
    EXPECT_EQ(QString("extreme"), again.string("exportQuality").value());
    EXPECT_TRUE(namesStartingWith(dir.file("dotfiles"), ".settings-").empty());
}

// A settings file that is there but cannot be used is set aside under a dated
// name before the first write, never written over; the notice names it once.
TEST(SettingsStore, AnUnusableFileIsSetAsideBeforeTheFirstWrite) {
    const bool root = geteuid() == 0;
    struct Case {
        const char* name;
        // Puts the unusable thing at path; folder is there for a case that needs a second file
        // next to it.
        std::function<void(const std::string& path, const std::string& folder)> make;
        bool keepsOptOut = false;
    } cases[] = {
        {"a trailing comma",
         [](const std::string& path, const std::string&) {
             writeText(path, R"({"compressionTelemetryEnabled": false,})");
         },
         true},
        {"a stray brace after an opt-out",
         [](const std::string& path, const std::string&) {
             // The object is complete before the extra brace, and the space stands before the
             // colon instead of after it. Finding the opt-out therefore cannot depend on one exact
             // spelling of key and value.
             writeText(path, R"({"appearance": "dark", "compressionTelemetryEnabled" :false}})");
         },
         true},
        {"an opt-in with a stray comma",
         [](const std::string& path, const std::string&) {
             // Only a false is rescued from damaged text. A true is dropped, and the setting then
             // reads as absent.
             writeText(path, R"({"compressionTelemetryEnabled": true,})");
         }},
        {"over the limit",
         [](const std::string& path, const std::string&) {
             // The opt-out stands at the very start and the JSON is well formed, yet nothing is
             // taken from a file over the limit.
             writeText(path, R"({"compressionTelemetryEnabled": false, "pad": ")" +
                                 std::string(JsonSettingsStore::kMaxFileBytes, 'x') + "\"}");
         }},
        {"not an object", [](const std::string& path, const std::string&) { writeText(path, "[false]"); }},
        {"a FIFO", [](const std::string& path, const std::string&) { mkfifo(path.c_str(), 0600); }},
        {"another user's link",
         [](const std::string& path, const std::string& folder) {
             // The target is a good settings file, so its content is no reason to refuse it. What
             // differs is the owner of the link: lchown changes the link, where chown would change
             // the target.
             writeText(folder + "/elsewhere.json", kOptOut);
             symlink((folder + "/elsewhere.json").c_str(), path.c_str());
             lchown(path.c_str(), 65534, 65534);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Giving a link to another user needs root, so the case is left out for ordinary users.
        // The name is turned into a std::string to compare characters and not pointers.
        if (std::string(c.name) == "another user's link" && !root) continue;
        // A folder for each case keeps the count of files set aside from including those of
        // earlier cases.
        qvtest::TempDir dir;
        const std::string folder = dir.file("Quorvane");
        std::filesystem::create_directories(folder);
        const std::string path = folder + "/settings.json";
        c.make(path, folder);
        struct stat before;
        // The inode is noted before the store touches the path. A rename keeps it and a copy gets
        // a new one, so the later comparison tells moving from copying, for the FIFO and the link
        // too.
        ASSERT_EQ(0, lstat(path.c_str(), &before));

        JsonSettingsStore s(QString::fromStdString(path));
        if (c.keepsOptOut) {
            // The user's opt-out outlives the damage; nothing else is read from it.
            EXPECT_EQ(std::optional<bool>(false), s.storedBoolean("compressionTelemetryEnabled"));
            EXPECT_FALSE(s.contains("appearance"));
        } else {
            EXPECT_FALSE(s.contains("compressionTelemetryEnabled"));
        }
        EXPECT_FALSE(s.takeNotice().has_value()) << "nothing was set aside before a write";
        s.setString("exportQuality", "balanced");
        ASSERT_TRUE(s.lastWriteSucceeded());

        const std::vector<std::string> aside = namesStartingWith(folder, "settings.json.damaged-");
        ASSERT_EQ(1u, aside.size());
        // The prefix has 22 characters and the suffix 15, so the name has 37. Only the length is
        // checked because the suffix differs from run to run.
        EXPECT_EQ(std::string("settings.json.damaged-").size() + 15, aside[0].size()) << aside[0];
        struct stat moved;
        ASSERT_EQ(0, lstat((folder + "/" + aside[0]).c_str(), &moved));
        EXPECT_EQ(before.st_ino, moved.st_ino) << "the file set aside is not the original";
        const std::optional<QString> notice = s.takeNotice();
        ASSERT_TRUE(notice.has_value());
        // The notice carries the bare file name without its folder. The wording is compared
        // exactly, so a change to the message has to be made here as well.
        EXPECT_EQ("无法读取原有的设置文件，已将其另存为“" + aside[0] + "”。", notice->toStdString());
        EXPECT_FALSE(s.takeNotice().has_value());

        // The second write finds the good file the first one made. Setting that aside too would
        // raise the count to 2.
        s.setBoolean("fullPowerCompression", true);
        EXPECT_EQ(1u, namesStartingWith(folder, "settings.json.damaged-").size());
        JsonSettingsStore again(QString::fromStdString(path));
        EXPECT_EQ(QString("balanced"), again.string("exportQuality").value());
        EXPECT_FALSE(again.takeNotice().has_value());
        if (c.keepsOptOut) {
            EXPECT_EQ(std::optional<bool>(false), again.storedBoolean("compressionTelemetryEnabled"))
                << "the opt-out is written with the new file";
        }
    }

    // The telemetry opt-out of a damaged file is still on disk, in the file set aside.
    qvtest::TempDir dir;
    const std::string path = dir.file("settings.json");
    writeText(path, R"({"compressionTelemetryEnabled": false,})");
    JsonSettingsStore s(QString::fromStdString(path));
    s.setString("compressionTelemetryInstallation", "new");
    const std::vector<std::string> aside = namesStartingWith(dir.path(), "settings.json.damaged-");
    ASSERT_EQ(1u, aside.size());
    // The bytes are the same down to the trailing comma, so the file was neither repaired nor
    // rewritten on its way.
    EXPECT_EQ(R"({"compressionTelemetryEnabled": false,})", readText(dir.file(aside[0])));
}

// An empty file holds nothing to keep: it is simply replaced.
TEST(SettingsStore, AnEmptyFileIsReplacedWithoutANotice) {
    qvtest::TempDir dir;
    const std::string path = dir.file("settings.json");
    // Empty text is not valid JSON either, so the store has to tell an empty file from a damaged
    // one.
    writeText(path, "");
    JsonSettingsStore s(QString::fromStdString(path));
    s.setBoolean("a", true);
    EXPECT_FALSE(s.takeNotice().has_value());
    EXPECT_TRUE(namesStartingWith(dir.path(), "settings.json.damaged-").empty());
    EXPECT_TRUE(JsonSettingsStore(QString::fromStdString(path)).boolean("a"));
}

// Without $HOME the settings and the history still lie in the user's own home.
TEST(SettingsStore, WithoutHomeTheFoldersAreInTheUsersOwnHome) {
    const struct passwd* user = getpwuid(geteuid());
    ASSERT_NE(nullptr, user);
    // getpwuid returns a pointer to static storage that a later lookup may overwrite, so the
    // folder is copied before the store functions are called.
    const QString home = QString::fromLocal8Bit(user->pw_dir);
    const QByteArray savedHome = qgetenv("HOME");
    // qgetenv gives an empty array both for an unset and for an empty variable; this flag keeps
    // the two apart.
    const bool hadHome = qEnvironmentVariableIsSet("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    // An unset and an empty HOME must lead to the same folders. The cast gives both list elements
    // one type, without which the loop's type could not be deduced.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        if (value)
            qputenv("HOME", value);
        else
            qunsetenv("HOME");
        EXPECT_EQ(home + "/.config/x/settings.json", JsonSettingsStore::defaultPath("x"));
        EXPECT_EQ(home + "/.local/share/x/CompressionHistory", quorvane::defaultHistoryDirectory("x"));
    }
    if (hadHome) qputenv("HOME", savedHome);
    if (!savedConfig.isEmpty()) qputenv("XDG_CONFIG_HOME", savedConfig);
    if (!savedData.isEmpty()) qputenv("XDG_DATA_HOME", savedData);
}
