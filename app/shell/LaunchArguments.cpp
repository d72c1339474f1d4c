/*
 * Sorts the words of a command line into encoded URLs in one pass, with a flag that "--" clears to
 * end option handling. Words with a known URL prefix are kept as written, while others become
 * absolute paths and then file URLs. The shorter overload only supplies the working folder, and
 * activationToken reads the environment independently.
 */
#include "LaunchArguments.h"

#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "LocalFileURL.h"

namespace quorvane {

namespace {

// The toolkit's options that take a value (QGuiApplication and QApplication).
constexpr std::array<std::string_view, 16> kOptionsWithValue{"platform",      "platformpluginpath",
                                                             "platformtheme", "plugin",
                                                             "qmljsdebugger", "qwindowgeometry",
                                                             "qwindowicon",   "qwindowtitle",
                                                             "session",       "display",
                                                             "geometry",      "style",
                                                             "stylesheet",    "name",
                                                             "title",         "visual"};

// Ignores leading dashes, so "-style" and "--style" match alike. "-style=fusion" carries its value
// inside the word and gives false, so the next word is still read as a file.
bool takesValue(std::string_view option) {
    while (!option.empty() && option.front() == '-') option.remove_prefix(1);
    if (auto equals = option.find('='); equals != std::string_view::npos) return false;
    for (std::string_view known : kOptionsWithValue)
        if (option == known) return true;
    return false;
}

bool startsWith(const std::string& word, std::string_view prefix) {
    return word.size() >= prefix.size() && std::string_view(word).substr(0, prefix.size()) == prefix;
}

}  // namespace

QList<QByteArray> LaunchArguments::openedURLs(const std::vector<std::string>& words,
                                              const std::string& workingFolder) {
    QList<QByteArray> urls;
    bool options = true;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.empty()) continue;
        if (options && word == "--") {
            options = false;
            continue;
        }
        if (options && word.front() == '-') {
            // "-platform offscreen a.png" skips two words and leaves a.png. If the option is the
            // last word, i passes the end and the loop stops.
            if (takesValue(word)) ++i;
            continue;
        }
        // Tested after "--" too, so a file really named "file:a" has to be given as "./file:a".
        if (startsWith(word, "torvik-finder:") || startsWith(word, "file:")) {
            urls.append(QByteArray(word.data(), static_cast<qsizetype>(word.size())));
            continue;
        }
        const std::string path = word.front() == '/' ? word : workingFolder + "/" + word;
        urls.append(fileURLFromPath(path).toEncoded());
    }
    return urls;
}

QList<QByteArray> LaunchArguments::openedURLs(const std::vector<std::string>& words) {
    char buffer[PATH_MAX];
    // When the folder cannot be determined, for instance because it was deleted, relative words
    // are taken from the root.
    const std::string folder = getcwd(buffer, sizeof buffer) ? buffer : "/";
    return openedURLs(words, folder);
}

QByteArray LaunchArguments::activationToken() {
    for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as missing, so the second name still gets its
        // turn.
        if (value != nullptr && value[0] != '\0') return QByteArray(value);
    }
    return {};
}

}  // namespace quorvane
