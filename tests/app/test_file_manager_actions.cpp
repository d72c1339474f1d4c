// The file-manager actions: which file managers and copies are found, the
// per-user copy written whole with its mode and the helper's path quoted for its
// format, removal of that copy only, and the window's switches.
#include <sys/stat.h>

#include <QLabel>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "FileManagerActions.h"
#include "FileManagerActionsWindow.h"
#include "WorkspaceSwitch.h"
#include "test_files.h"

using namespace quorvane;

namespace {

// A file that cannot be opened gives an empty string, not an error. A check that some text is
// absent would then pass too, so it needs another check beside it that some text is present.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the missing parent folders and overwrites a file that is already there.
void touch(const std::filesystem::path& path, const std::string& text = "x") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Looks a file manager up by its exact name. An unknown name throws, which ends the test as a
// failure instead of checking the wrong entry.
const FileManagerActions::Kind& kind(const char* name) {
    for (const auto& k : FileManagerActions::kinds())
        if (k.name == QLatin1String(name)) return k;
    throw std::runtime_error(name);
}

class FileManagerActionsTest : public ::testing::Test {
  protected:
    // The user's and the system's data folders are both redirected below the temporary folder, so
    // no real installation is seen or changed. The templates are the ones in the source tree, and
    // the last argument is the id that names the copies.
    FileManagerActions actions(const std::string& helper = "/opt/q/libexec/quorvane/TorvikFinder") {
        return FileManagerActions(home(), {system()}, std::filesystem::path(QV_SOURCE_SHARE) / "filemanager",
                                  helper, "com.example.q");
    }
    std::filesystem::path home() const { return dir.file("home"); }
    std::filesystem::path system() const { return dir.file("system"); }
    qvtest::TempDir dir;
};

}  // namespace

TEST(FileManagerActionsQuoting, PathsStayOneArgument) {
    EXPECT_EQ("'/opt/q/TorvikFinder'", FileManagerActions::shellQuoted("/opt/q/TorvikFinder"));
    // Inside single quotes only the apostrophe needs care: it closes the quoting, is written as \'
    // and opens it again. The $(x) stays plain text.
    EXPECT_EQ("'/o p/it'\\''s $(x)'", FileManagerActions::shellQuoted("/o p/it's $(x)"));
    // The checks below cover two layers of escaping. A $ first becomes \$ and then \\$, while a
    // backslash becomes two and then four.
    EXPECT_EQ("\"/opt/q/TorvikFinder\"", FileManagerActions::execQuoted("/opt/q/TorvikFinder").value());
    // Inside the quotes " ` $ \ get a backslash, which the key's value doubles; % is doubled.
    EXPECT_EQ("\"/a b/\\\\\"c\\\\$d\\\\\\\\e%%f\"",
              FileManagerActions::execQuoted("/a b/\"c$d\\e%f").value());
    // A line break cannot be part of a one-line key, so the result is empty. Callers have to test
    // it before calling value().
    EXPECT_FALSE(FileManagerActions::execQuoted("/a\nb"));
}

TEST_F(FileManagerActionsTest, FindsFileManagersAndCopies) {
    auto a = actions();
    // With neither folder filled yet, each status has to be false. This is the baseline for the
    // files added below.
    for (const auto& k : FileManagerActions::kinds()) {
        const auto s = a.status(k);
        EXPECT_FALSE(s.fileManagerFound || s.installedForAll || s.installedForUser) << k.name.toStdString();
    }
    // One desktop file goes into the system folder and the other into the user's, so both places
    // have to be searched.
    touch(system() / "applications" / "nemo.desktop");
    touch(home() / "applications" / "org.kde.dolphin.desktop");
    touch(system() / "kio/servicemenus/com.example.q.desktop");
    EXPECT_TRUE(a.status(kind("Nemo")).fileManagerFound);
    EXPECT_TRUE(a.status(kind("Dolphin")).fileManagerFound);
    EXPECT_TRUE(a.status(kind("Dolphin")).installedForAll);
    EXPECT_FALSE(a.status(kind("Nautilus")).fileManagerFound);
    // Installed for everyone is reported without a user copy, and a missing file manager is named
    // as such, not merely as not installed.
    EXPECT_EQ("已为所有用户安装",
              FileManagerActionsWindow::statusText(kind("Dolphin"), a.status(kind("Dolphin"))));
    EXPECT_EQ("未安装", FileManagerActionsWindow::statusText(kind("Nemo"), a.status(kind("Nemo"))));
    EXPECT_EQ("未找到 Nautilus",
              FileManagerActionsWindow::statusText(kind("Nautilus"), a.status(kind("Nautilus"))));
}

TEST_F(FileManagerActionsTest, UserCopiesAreWrittenWholeAndRemovedAlone) {
    // The space in the helper's path makes the quoting matter: unquoted, the path would fall apart
    // into two words.
    auto a = actions("/opt/my q/libexec/quorvane/TorvikFinder");
    // Another program's action in the same folder is never touched.
    const auto neighbour = home() / "nemo/actions/other.nemo_action";
    touch(neighbour, "[Nemo Action]\n");
    for (const auto& k : FileManagerActions::kinds()) {
        QString error;
        ASSERT_TRUE(a.installForUser(k, &error)) << error.toStdString();
        const auto copy = a.userCopy(k);
        const std::string text = slurp(copy);
        EXPECT_EQ(std::string::npos, text.find("@TORVIK_FINDER@")) << text;
        EXPECT_EQ(std::string::npos, text.find("@APP_ID@")) << text;
        struct stat st {};
        ASSERT_EQ(0, ::stat(copy.c_str(), &st));
        // The mask keeps the set-id and sticky bits as well as the permissions, so the mode must
        // match exactly: 0755 for a kind that is run as a script, 0644 for one that is only read.
        EXPECT_EQ(k.executable ? 0755u : 0644u, st.st_mode & 07777) << copy;
        EXPECT_TRUE(a.status(k).installedForUser);
        // Nothing is left beside it but the copy (and the neighbour).
        for (const auto& entry : std::filesystem::directory_iterator(copy.parent_path()))
            EXPECT_TRUE(entry.path() == copy || entry.path() == neighbour) << entry.path();
    }
    // The three formats quote the same path differently: Nemo's line uses shell quotes, Dolphin's
    // the double quotes of a desktop entry, and the Nautilus copy is a shell script that passes
    // its arguments on with "$@".
    EXPECT_NE(std::string::npos,
              slurp(a.userCopy(kind("Nemo"))).find("Exec='/opt/my q/libexec/quorvane/TorvikFinder' %F"));
    EXPECT_NE(std::string::npos, slurp(a.userCopy(kind("Nemo"))).find("Name=用Torvik压缩"));
    EXPECT_NE(std::string::npos,
              slurp(a.userCopy(kind("Dolphin"))).find("Exec=\"/opt/my q/libexec/quorvane/TorvikFinder\" %F"));
    EXPECT_NE(std::string::npos, slurp(a.userCopy(kind("Dolphin"))).find("Icon=com.example.q"));
    // Nautilus shows a script under its file name, so the label is the name of the copy itself.
    EXPECT_EQ("用Torvik压缩", a.userCopy(kind("Nautilus")).filename().string());
    EXPECT_NE(
        std::string::npos,
        slurp(a.userCopy(kind("Nautilus"))).find("exec '/opt/my q/libexec/quorvane/TorvikFinder' \"$@\""));

    for (const auto& k : FileManagerActions::kinds()) {
        ASSERT_TRUE(a.removeForUser(k));
        EXPECT_FALSE(std::filesystem::exists(a.userCopy(k)));
        // Removing a copy that does not exist counts as success, so removal can be repeated.
        EXPECT_TRUE(a.removeForUser(k));  // already gone
    }
    EXPECT_TRUE(std::filesystem::exists(neighbour));
}

TEST_F(FileManagerActionsTest, TheWindowsSwitchAddsAndRemovesTheUserCopy) {
    // Without this file the first row would say that the file manager was not found, not that the
    // action is not installed.
    touch(system() / "applications" / "nemo.desktop");
    FileManagerActionsWindow window(actions());
    window.present(nullptr);
    EXPECT_EQ("未安装", window.statusFor(0)->text());
    window.switchFor(0)->click();
    EXPECT_TRUE(std::filesystem::exists(home() / "nemo/actions/com.example.q.nemo_action"));
    EXPECT_EQ("已为当前用户安装", window.statusFor(0)->text());
    EXPECT_TRUE(window.switchFor(0)->isChecked());
    // The same switch works both ways: a click while it is on removes the file that the first
    // click wrote.
    window.switchFor(0)->click();
    EXPECT_FALSE(std::filesystem::exists(home() / "nemo/actions/com.example.q.nemo_action"));
    EXPECT_FALSE(window.switchFor(0)->isChecked());

    // A folder that cannot be written: the reason shows, the switch stays off.
    touch(home() / "kio", "a file where a folder must be");
    // A regular file stands where a folder is needed, so creating the folder fails whatever
    // permissions the test runs with.
    window.switchFor(1)->click();
    EXPECT_FALSE(window.switchFor(1)->isChecked());
    // isHidden() looks at the label's own flag, so the result does not depend on whether its
    // parents are on screen.
    EXPECT_FALSE(window.errorLabel()->isHidden());
    EXPECT_FALSE(window.errorLabel()->text().isEmpty());
}
