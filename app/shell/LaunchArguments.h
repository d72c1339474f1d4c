// What a command line that opens the window asks to open. Every word that is not
// an option is a file: a word beginning with "torvik-finder:" is a hand-off URL,
// one beginning with "file:" a file URL (both taken as written, the import
// delegate judges them), any other a path, made absolute against the working
// folder as bytes (never cleaned as text: "a/../b" stays for the kernel to
// resolve) and turned into a file URL byte for byte.
//
// Words beginning with "-" are the toolkit's options ("-platform offscreen"): they
// are skipped, with the value that follows the ones that take one. After "--"
// every word is a file.
#ifndef QUORVANE_LAUNCH_ARGUMENTS_H
#define QUORVANE_LAUNCH_ARGUMENTS_H

#include <QByteArray>
#include <QList>

#include <string>
#include <vector>

namespace quorvane {

struct LaunchArguments {
    // The URLs in their encoded form, in the order of the words.
    static QList<QByteArray> openedURLs(const std::vector<std::string>& words,
                                        const std::string& workingFolder);
    // The same against the process's working folder.
    static QList<QByteArray> openedURLs(const std::vector<std::string>& words);
    // The activation token the desktop gave this launch: XDG_ACTIVATION_TOKEN,
    // else DESKTOP_STARTUP_ID; empty without one.
    static QByteArray activationToken();
};

}  // namespace quorvane

#endif
