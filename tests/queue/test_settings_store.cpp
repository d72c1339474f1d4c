#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>
#include <QJsonArray>
#include <QJsonDocument>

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
    EXPECT_EQ(QString("balanced"), s.string("text").value());
    EXPECT_FALSE(s.string("list").has_value());
    EXPECT_FALSE(s.string("number").has_value());
    EXPECT_EQ((QStringList{"png", "webp"}), s.stringList("list").value());
    EXPECT_FALSE(s.stringList("text").has_value());
    EXPECT_FALSE(s.stringList("mixedList").has_value());
    EXPECT_DOUBLE_EQ(2.5, s.number("number").value());
    EXPECT_FALSE(s.number("flag").has_value());
    EXPECT_TRUE(s.storedBoolean("flag").value());
    EXPECT_FALSE(s.storedBoolean("number").has_value());
    EXPECT_FALSE(s.string("absent").has_value());
}

TEST(SettingsStore, BooleanReading) {
    MemorySettingsStore s(QJsonObject{
        {"t", true}, {"f", false}, {"one", 1}, {"zero", 0}, {"yes", "YES"}, {"str1", "1"},
        {"str0", "0"}, {"word", "banana"}, {"list", QJsonArray{true}},
    });
    struct Case {
        const char* key;
        bool expected;
    } cases[] = {{"t", true},     {"f", false},    {"one", true},   {"zero", false}, {"yes", true},
                 {"str1", true},  {"str0", false}, {"word", false}, {"list", false}, {"absent", false}};
    for (const auto& c : cases) EXPECT_EQ(c.expected, s.boolean(c.key)) << c.key;
}

TEST(SettingsStore, FileIsWrittenOnEveryChangeAndReadBack) {
    qvtest::TempDir dir;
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
    EXPECT_EQ(false, again.storedBoolean("fullPowerCompression").value());
    again.remove("exportQuality");
    EXPECT_FALSE(JsonSettingsStore(path).contains("exportQuality"));
}

TEST(SettingsStore, DamagedOrOversizedFileStartsEmpty) {
    qvtest::TempDir dir;
    std::string damaged = dir.file("damaged.json");
    qvtest::write_file(damaged, {'{', '"', 'a'});
    EXPECT_FALSE(JsonSettingsStore(QString::fromStdString(damaged)).contains("a"));

    std::string big = dir.file("big.json");
    std::string text = "{\"a\": \"" + std::string(JsonSettingsStore::kMaxFileBytes, 'x') + "\"}";
    qvtest::write_file(big, std::vector<uint8_t>(text.begin(), text.end()));
    EXPECT_FALSE(JsonSettingsStore(QString::fromStdString(big)).contains("a"));

    std::string array = dir.file("array.json");
    qvtest::write_file(array, {'[', '1', ']'});
    JsonSettingsStore s(QString::fromStdString(array));
    EXPECT_FALSE(s.contains("a"));
    s.setBoolean("a", true);
    EXPECT_TRUE(JsonSettingsStore(QString::fromStdString(array)).boolean("a"));
}

TEST(SettingsStore, DefaultPathFollowsXdgConfigHome) {
    qputenv("XDG_CONFIG_HOME", "/tmp/xdg-test");
    EXPECT_EQ(QString("/tmp/xdg-test/com.example.app/settings.json"), JsonSettingsStore::defaultPath("com.example.app"));
    qputenv("XDG_CONFIG_HOME", "relative/path");
    EXPECT_TRUE(JsonSettingsStore::defaultPath("x").endsWith("/.config/x/settings.json"));
    qunsetenv("XDG_CONFIG_HOME");
}

TEST(SettingsStore, APipeAtThePathIsNotRead) {
    qvtest::TempDir dir;
    std::string fifo = dir.file("settings.json");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    JsonSettingsStore s(QString::fromStdString(fifo));  // returns instead of blocking
    EXPECT_FALSE(s.contains("a"));
}
