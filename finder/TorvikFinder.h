// TorvikFinder, the file managers' hand-off helper: their actions "用Torvik压缩"
// call it with the selected items. It checks every item itself (a folder, or a
// file whose content type is an image; one unsuitable item and nothing is sent),
// builds one hand-off URL per item from the path's bytes, and sends them all, in
// selection order, to the running instance of the program over its socket; with
// no instance it starts the program with them as its arguments, directly (no
// shell) and without waiting for it. Nothing comes back from the program: on
// failure one line goes to standard error,
//   文件管理器 menu open failed: <domain> (<code>)
// and the exit status is 1.
#ifndef QUORVANE_TORVIK_FINDER_H
#define QUORVANE_TORVIK_FINDER_H

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorvane {

struct TorvikFinder {
    // The first bytes of a file read to tell its content type.
    static constexpr std::size_t kSniffBytes = 4096;

    // What the program's entry runs: the selected items, the instance's folder
    // name, the program to start when no instance runs. The exit status.
    static int run(const std::vector<std::string>& items, const std::string& instanceName,
                   const std::filesystem::path& program);

    // The item as an absolute path (against the working folder, as bytes; trailing
    // slashes dropped).
    static std::string absolutePath(const std::string& item);
    // A folder (links followed, as the file manager shows them), or a file whose
    // content type is an image or a descendant of one; a PDF is neither.
    static bool isSuitable(const std::string& path);
    // The program beside this helper: <prefix>/bin/quorvane for
    // <prefix>/libexec/quorvane/TorvikFinder, else quorvane in the helper's folder.
    static std::filesystem::path programBeside(const std::filesystem::path& helper);
};

}  // namespace quorvane

#endif
