// The application's read-only configuration: share/quorvane/bundle.json and the
// resources beside it. It carries the information-property-list keys of the
// application by their original names; every reader below applies the fallback
// that holds when its key is absent or malformed. The program never writes any
// of it.
//
// Keys: "CFBundleIdentifier", "CFBundleShortVersionString", "CFBundleVersion",
// "TorvikEngineKey", "TorvikStrategyKey", "TorvikAppUpdateKey", "TorvikBundledEngineRevision",
// "TorvikDocumentTestBuild", "EaglePluginFile", "UmamiWebsiteID".
// Resources: "BundledEngine.bin", "EagleUpdateKey.der", the Eagle plug-in package
// named by "EaglePluginFile", the icons.
#ifndef QUORVANE_BUNDLE_CONFIG_H
#define QUORVANE_BUNDLE_CONFIG_H

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace quorvane {

class BundleConfig {
  public:
    static constexpr const char* fileName = "bundle.json";
    // A longer configuration file is treated as malformed (every fallback holds).
    static constexpr std::size_t maximumFileBytes = 65536;

    // The configuration of the running program, loaded once from the first of
    // searchFolders() that holds a bundle.json.
    static const BundleConfig& main();
    // Where a program in `programFolder` looks for its configuration: its prefix's
    // share/quorvane (<program folder>/../share/quorvane), and only for a program
    // run from inside `buildTree` (the build's own programs and tests; both paths
    // with their links resolved) the source tree's `sourceShare` after it. An installed program never reads the tree it
    // was built from: whoever can write there would choose its keys.
    static std::vector<std::filesystem::path> searchFolders(const std::filesystem::path& programFolder,
                                                            const std::filesystem::path& buildTree,
                                                            const std::filesystem::path& sourceShare);

    // Reads directory/bundle.json. A missing, oversized or malformed file gives an
    // empty configuration whose resources are still looked up in directory; so
    // does a file that isTrustedConfigurationFile refuses (others could change
    // it: the reason goes to standard error).
    static BundleConfig load(const std::filesystem::path& directory);
    // A configuration from a JSON object, resources in directory (tests).
    BundleConfig(QJsonObject values, std::filesystem::path directory);

    const std::filesystem::path& directory() const { return directory_; }

    // The raw value of a key (undefined when absent).
    QJsonValue value(const QString& key) const { return values_.value(key); }
    // The value when it is present and a text.
    std::optional<QString> string(const QString& key) const;

    // "CFBundleIdentifier" when it is a non-empty text without a slash.
    std::optional<QString> bundleIdentifier() const;
    // The name of the application's data folder: the bundle identifier, or
    // "Quorvane" without one.
    QString dataFolderName() const;
    // $XDG_DATA_HOME when absolute, else ~/.local/share (the home folder from
    // $HOME, or from the user database when that is unset), joined with
    // dataFolderName(). Empty when no home folder is known at all.
    std::filesystem::path applicationDataFolder() const;

    // "CFBundleShortVersionString" as a text; none when absent or not a text.
    std::optional<QString> shortVersionString() const { return string("CFBundleShortVersionString"); }
    // "CFBundleVersion" as a text; none: no build number is shown.
    std::optional<QString> bundleVersion() const { return string("CFBundleVersion"); }
    // "TorvikBundledEngineRevision": a whole number 0 to 4,294,967,295; none: no
    // shipped engine is installed.
    std::optional<std::uint32_t> bundledEngineRevision() const;
    // "TorvikDocumentTestBuild": true only for the JSON value true.
    bool isDocumentTestBuild() const;
    // "EaglePluginFile": a file name of the form name + " v" + version +
    // ".eagleplugin"; none: no shipped plug-in.
    std::optional<QString> eaglePluginFile() const;
    // "UmamiWebsiteID" as a non-empty text.
    std::optional<QString> umamiWebsiteID() const;

    // A resource file beside the configuration, by name and extension ("BundledEngine",
    // "bin") or by full file name; none when it is not a regular file there, or
    // when isTrustedConfigurationFile refuses it (the reason goes to standard
    // error).
    std::optional<std::filesystem::path> resource(const QString& name, const QString& extension) const;
    std::optional<std::filesystem::path> resource(const QString& fileName) const;

  private:
    QJsonObject values_;
    std::filesystem::path directory_;
};

}  // namespace quorvane

#endif
