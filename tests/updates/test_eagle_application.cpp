// Eagle as a desktop application: the desktop entry reader, the Exec quoting and
// field codes, where the entry is found, and starting Eagle with a package
// directly, so that no character of a path can change what runs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DesktopEntry.h"
#include "DesktopExec.h"
#include "EagleApplication.h"
#include "EagleEnvironment.h"
#include "eagle_fixtures.h"
#include "test_files.h"

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

using Arguments = std::vector<std::string>;

// Waits for a detached program to have written its record; the limit only keeps
// a broken test from hanging.
Arguments waitForRecord(const qvtest::EagleSandbox& sandbox) {
    // The steady clock is not moved by changes to the system time, so the limit really is 30
    // seconds.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(sandbox.recordPath()) && std::chrono::steady_clock::now() < limit) QThread::msleep(10);
    // Also reached when the limit runs out, so it is the caller's comparison that decides whether
    // the program ran as expected.
    return sandbox.recordedArguments();
}

TEST(DesktopEntry, ReadsTheDesktopEntryGroup) {
    // The text sets traps around the group: a Name before it, a Name for one language and an Exec
    // in a later group. None of them may replace the plain keys of [Desktop Entry], and the spaces
    // around "Type = Application" are dropped.
    const auto entry = DesktopEntry::parse(
        "# comment\nName=outside\n[Desktop Entry]\n  Type = Application\nName=Eagle\nName[zh_CN]=图库\n"
        "Exec=a\\sb\\\\c \\$x\nHidden=false\n\n[Desktop Action New]\nExec=other\n");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ("Application", entry->string("Type"));
    EXPECT_EQ("Eagle", entry->string("Name"));
    EXPECT_EQ("a b\\c \\$x", entry->string("Exec"));  // general escapes only
    EXPECT_FALSE(entry->boolean("Hidden"));
    // A key that is not there gives nothing, which callers can tell from an empty value.
    EXPECT_FALSE(entry->string("Icon").has_value());

    // In order: no group at all, a line without an equals sign, an empty key, bytes that are not
    // UTF-8, and a group header that is not closed. One such line makes the whole entry unusable.
    for (const char* broken :
         {"Type=Application\nExec=x\n", "[Desktop Entry]\nExec x\n", "[Desktop Entry]\n=x\n",
          "[Desktop Entry]\nExec=\xff\xfe\n", "[Desktop Entry\nExec=x\n"}) {
        EXPECT_FALSE(DesktopEntry::parse(broken).has_value()) << broken;
    }
}

TEST(DesktopExec, QuotingAndFieldCodes) {
    // The path holds a space, a semicolon and a command substitution, characters that would split
    // or run something if the line ever went through a shell.
    const fs::path file = "/tmp/a b;$(x).eagleplugin";
    // In the URL form only the space is escaped; the other characters of this path stay as they
    // are.
    const std::string url = "file:///tmp/a%20b;$(x).eagleplugin";
    struct Case {
        const char* exec;
        // Nothing means that the whole line is refused, not that the doubtful part of it is
        // skipped.
        std::optional<Arguments> arguments;
    };
    // The line is split into arguments first and the path filled in afterwards, so the space in
    // the path never makes a second argument. A single-file code may be part of an argument, as in
    // --open=%f, while a list code has to stand alone. Escapes in quotes hold only for the quote,
    // backtick, dollar sign and backslash, which is why "a\qb" is refused. A line whose program
    // would be the file itself, or that names no program, is refused too.
    const Case cases[] = {
        {"eagle %f", Arguments{"eagle", file.string()}},
        {"eagle %F", Arguments{"eagle", file.string()}},
        {"eagle %u", Arguments{"eagle", url}},
        {"/opt/eagle/eagle --no-sandbox %U", Arguments{"/opt/eagle/eagle", "--no-sandbox", url}},
        {"\"/opt/Eagle App/eagle\"  --open=%f", Arguments{"/opt/Eagle App/eagle", "--open=" + file.string()}},
        {"eagle", Arguments{"eagle", file.string()}},  // no file code: the path goes last
        {"eagle 100%% %f", Arguments{"eagle", "100%", file.string()}},
        {R"("a \"q\" \$x \\ \`" %f)", Arguments{"a \"q\" $x \\ `", file.string()}},
        {R"(a\ b %f)", Arguments{"a b", file.string()}},
        {"eagle \"\" %f", Arguments{"eagle", "", file.string()}},
        {"eagle %i %f", std::nullopt},
        {"eagle %c", std::nullopt},
        {"eagle %k %f", std::nullopt},
        {"eagle %d", std::nullopt},
        {"eagle %f %u", std::nullopt},  // two file codes
        {"eagle x%F", std::nullopt},    // a list code inside an argument
        {"eagle %Fx", std::nullopt},
        {"eagle \"%f\"", std::nullopt},  // a field code in quotes
        {"eagle \"open", std::nullopt},
        {R"("a\qb" %f)", std::nullopt},
        {"%f", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"eagle %", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto exec = DesktopExec::parse(c.exec);
        // An ASSERT, so the first line wrongly accepted or refused ends the test, and the cases
        // after it do not run.
        ASSERT_EQ(c.arguments.has_value(), exec.has_value()) << c.exec;
        if (exec) {
            EXPECT_EQ(*c.arguments, exec->arguments(file)) << c.exec;
        }
    }
}

TEST(EagleEnvironment, StandardFollowsTheXdgVariables) {
    // Each test runs in a process of its own: the environment may be changed.
    setenv("HOME", "/home/tester", 1);
    setenv("XDG_DATA_HOME", "/xdg/data", 1);
    // The list has an empty and a relative part between two good ones. Both must be dropped while
    // /one and /two keep their order, since that order later decides which entry is found first.
    setenv("XDG_DATA_DIRS", "/one::relative/dir:/two", 1);
    setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
    setenv("TMPDIR", "/xdg/tmp", 1);
    EagleEnvironment e = EagleEnvironment::standard();
    EXPECT_EQ("/xdg/data", e.dataHome);
    EXPECT_EQ((std::vector<fs::path>{"/one", "/two"}), e.dataDirs);
    EXPECT_EQ("/xdg/config/Eagle/Plugins/DADIZARUZIVUVU01/manifest.json", e.manifestPath());
    EXPECT_EQ("/xdg/tmp", e.temporaryFolder);

    // Relative or missing values take the defaults below the home folder.
    setenv("XDG_DATA_HOME", "relative", 1);
    unsetenv("XDG_DATA_DIRS");
    unsetenv("XDG_CONFIG_HOME");
    // The object keeps the values read when it was made, so a change of the environment needs a
    // new one.
    e = EagleEnvironment::standard();
    EXPECT_EQ("/home/tester/.local/share", e.dataHome);
    EXPECT_EQ((std::vector<fs::path>{"/usr/local/share", "/usr/share"}), e.dataDirs);
    EXPECT_EQ("/home/tester/.config", e.configHome);
    // Without $HOME the user database names the home folder, never a shared one.
    unsetenv("HOME");
    e = EagleEnvironment::standard();
    // A result of 0 means that the path starts with a slash. XDG_CONFIG_HOME is still unset from
    // above, so the folder really depends on the home folder found without $HOME.
    EXPECT_EQ(0u, e.configHome.string().rfind("/", 0));
    EXPECT_NE(0u, e.configHome.string().rfind("/tmp", 0));
}

class EagleApplications : public ::testing::Test {
  protected:
    // temp_ has to be declared before sandbox_: members are built in the order of declaration, and
    // the sandbox takes its path from the temporary folder. They are destroyed in reverse, so the
    // folder outlives the sandbox.
    EagleApplications() : sandbox_(temp_.path(), {}) {}
    qvtest::TempDir temp_;
    qvtest::EagleSandbox sandbox_;
};

TEST_F(EagleApplications, TheFirstEntryFoundDecides) {
    EXPECT_FALSE(EagleApplication::locate(sandbox_.environment()).has_value());

    // The number picks the place of the entry: 0 is the user's own data folder, 1 and 2 are the
    // system folders in search order. The later one is filled first, so that the order of folders
    // and not that of installing is seen to decide.
    sandbox_.installEagle("second %f", 2);
    auto eagle = EagleApplication::locate(sandbox_.environment());
    ASSERT_TRUE(eagle.has_value());
    // The first argument is the program, which tells the entries apart.
    EXPECT_EQ("second", eagle->command("/p").front());

    sandbox_.installEagle("first %f", 1);
    EXPECT_EQ("first", EagleApplication::locate(sandbox_.environment())->command("/p").front());

    // The user's own entry shadows the system's, even when it hides Eagle.
    sandbox_.installEagle("mine %f", 0);
    EXPECT_EQ("mine", EagleApplication::locate(sandbox_.environment())->command("/p").front());
    const fs::path own = sandbox_.dataHome() / "applications" / EagleApplication::desktopFileName;
    // Appended to the end of the file, so the key falls into the last group, that of the entry
    // itself.
    std::ofstream(own, std::ios::app) << "Hidden=true\n";
    // The entries "first" and "second" are still installed. The search must stop at the hidden one
    // and not go on to them.
    EXPECT_FALSE(EagleApplication::locate(sandbox_.environment()).has_value());
}

TEST_F(EagleApplications, UnusableEntriesCountAsNoEagle) {
    const fs::path entry = sandbox_.dataHome() / "applications" / EagleApplication::desktopFileName;
    // Besides the text, this creates the applications folder, which the link and the FIFO further
    // down rely on.
    const auto write = [&](const std::string& text) {
        fs::remove(entry);
        fs::create_directories(entry.parent_path());
        std::ofstream(entry) << text;
    };
    // One entry has the wrong type although it has an Exec, one has no Exec, and one has an Exec
    // with a field code that DesktopExec refuses.
    for (const char* text :
         {"[Desktop Entry]\nType=Link\nURL=https://example.test\nExec=eagle\n",
          "[Desktop Entry]\nType=Application\n", "[Desktop Entry]\nType=Application\nExec=e %i\n"}) {
        write(text);
        EXPECT_FALSE(EagleApplication::locate(sandbox_.environment()).has_value()) << text;
    }
    // A link to an entry is followed; a FIFO is refused without blocking.
    const fs::path real = fs::path(temp_.path()) / "packaged.desktop";
    std::ofstream(real) << "[Desktop Entry]\nType=Application\nExec=packaged %U\n";
    // The name has to be free first, as neither create_symlink nor mkfifo replaces an existing
    // file.
    fs::remove(entry);
    fs::create_symlink(real, entry);
    ASSERT_TRUE(EagleApplication::locate(sandbox_.environment()).has_value());
    fs::remove(entry);
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a plain
    // open would hang the test.
    ASSERT_EQ(0, mkfifo(entry.c_str(), 0600));
    EXPECT_FALSE(EagleApplication::locate(sandbox_.environment()).has_value());
}

TEST_F(EagleApplications, OpensThePackageAsOneArgumentWithoutAShell) {
    sandbox_.installRecordingEagle();
    // If a shell ever saw this name, it would run both touch commands and leave the files INJECTED
    // and TICKED behind.
    const fs::path folder = fs::path(temp_.path()) / "a b;$(touch INJECTED)`touch TICKED`";
    fs::create_directories(folder);
    const fs::path package = folder / "Torvik-Eagle-1.2.1.eagleplugin";
    std::ofstream(package) << "package";

    const auto eagle = EagleApplication::locate(sandbox_.environment());
    ASSERT_TRUE(eagle.has_value());
    // True means only that the program was started. It runs detached, so its arguments have to be
    // waited for below.
    ASSERT_TRUE(eagle->open(package));
    // Exactly one argument, equal to the path: neither split at the space nor changed in any other
    // way.
    EXPECT_EQ(Arguments{package.string()}, waitForRecord(sandbox_));
    for (const char* injected : {"INJECTED", "TICKED"}) {
        // The touch commands use relative names, so where their files would land depends on the
        // working directory of the shell. The three likely places are checked.
        EXPECT_FALSE(fs::exists(fs::path(temp_.path()) / injected));
        EXPECT_FALSE(fs::exists(fs::current_path() / injected));
        EXPECT_FALSE(fs::exists(fs::path(getenv("HOME") ? getenv("HOME") : "/") / injected));
    }
}

TEST_F(EagleApplications, AProgramThatCannotStartIsReported) {
    const fs::path notExecutable = fs::path(temp_.path()) / "eagle-not-executable";
    std::ofstream(notExecutable) << "#!/bin/sh\n";
    // Without an execute bit the file exists but cannot be started, which differs from the next
    // case, where no program of that name is found.
    fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
    for (const std::string& exec :
         {"\"" + notExecutable.string() + "\" %f", std::string("no-such-eagle-program %f"),
          std::string("relative/eagle %f")}) {
        sandbox_.installEagle(exec);
        const auto eagle = EagleApplication::locate(sandbox_.environment());
        // Locating succeeds for all three lines: it judges the entry and does not look for the
        // program, so a failed start shows only in the result of open.
        ASSERT_TRUE(eagle.has_value()) << exec;
        EXPECT_FALSE(eagle->open("/tmp/p.eagleplugin")) << exec;
    }
}

}  // namespace
