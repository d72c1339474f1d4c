/*
 * Finds the program's JSON configuration, loads it once and answers typed questions about its
 * values and the resource files beside it. The path of the running executable gives the candidate
 * folders, the first one holding the file is loaded, and the getters then read the parsed object.
 * A missing, rejected or malformed file gives an empty object that still remembers its folder, so
 * getters return none or a fallback instead of failing. Names that end up in a path must pass one
 * plain-name check first.
 */
#include "BundleConfig.h"

#include "CappedFile.h"
#include "ConfigurationTrust.h"
#include "HomeFolder.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quorvane {

namespace {

// The embedded null is refused because a C file call would stop there and open a different name
// than the one checked.
bool isPlainFileName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..") && !name.contains(QChar(0));
}

std::filesystem::path programFolder() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // On failure the empty path makes searchFolders return no candidates.
    return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

BundleConfig::BundleConfig(QJsonObject values, std::filesystem::path directory)
    : values_(std::move(values)), directory_(std::move(directory)) {}

const BundleConfig& BundleConfig::main() {
    // Initialised once, even with concurrent first callers; later edits to the file are not seen
    // by this process.
    static const BundleConfig config = [] {
        const auto program = programFolder();
        const auto candidates = searchFolders(program, QV_BUILD_TREE_DIR, QV_SOURCE_SHARE_DIR);
        for (const auto& dir : candidates) {
            std::error_code ec;
            // The first folder that has the file decides: if load rejects its content, the result
            // is empty and later folders are not tried.
            if (std::filesystem::is_regular_file(dir / fileName, ec)) return load(dir);
        }
        // No configuration: every fallback holds, resources are looked up where an
        // installed program keeps them.
        return BundleConfig(QJsonObject(), candidates.empty() ? std::filesystem::path() : candidates.front());
    }();
    return config;
}

std::vector<std::filesystem::path> BundleConfig::searchFolders(const std::filesystem::path& programFolder,
                                                               const std::filesystem::path& buildTree,
                                                               const std::filesystem::path& sourceShare) {
    std::vector<std::filesystem::path> folders;
    if (programFolder.empty()) return folders;
    // A program in /opt/q/bin looks in /opt/q/share/quorvane.
    folders.push_back(programFolder.parent_path() / "share" / "quorvane");
    // Compared as names only: nothing of the build tree is touched by a program
    // that does not run from it.
    if (!buildTree.is_absolute()) return folders;
    const auto relative = programFolder.lexically_normal().lexically_relative(buildTree.lexically_normal());
    // With build tree /b, a program in /b/src gives "src" and is accepted, while /usr/bin gives
    // "../usr/bin" and is not.
    if (relative.empty() || *relative.begin() == "..") return folders;
    folders.push_back(sourceShare);
    return folders;
}

BundleConfig BundleConfig::load(const std::filesystem::path& directory) {
    const BundleConfig empty(QJsonObject(), directory);
    const std::filesystem::path file = directory / fileName;
    struct stat st;
    if (::lstat(file.c_str(), &st) != 0) return empty;  // no configuration: every fallback holds
    if (!isTrustedConfigurationFile(file)) return empty;
    std::vector<std::uint8_t> bytes;
    try {
        // The file itself, its links resolved (as the trust check saw it); a
        // regular file read without blocking.
        bytes = readFileCapped(std::filesystem::canonical(file).string(), maximumFileBytes);
    } catch (const std::exception&) {
        return empty;
    }
    if (bytes.empty()) return empty;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
        &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return BundleConfig(QJsonObject(), directory);
    return BundleConfig(doc.object(), directory);
}

std::optional<QString> BundleConfig::string(const QString& key) const {
    // No conversion takes place: a number stored under the key gives none, just like a missing
    // key.
    const QJsonValue v = values_.value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

std::optional<QString> BundleConfig::bundleIdentifier() const {
    auto id = string("CFBundleIdentifier");
    // The identifier becomes a folder name under the user's data folder, so one such as "a/b" is
    // dropped and dataFolderName uses its fallback.
    if (!id || !isPlainFileName(*id)) return std::nullopt;
    return id;
}

QString BundleConfig::dataFolderName() const {
    return bundleIdentifier().value_or(QStringLiteral("Quorvane"));
}

std::filesystem::path BundleConfig::applicationDataFolder() const {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG convention asks, and the home folder is
    // used.
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (const auto home = userHomeFolder()) {
        base = std::filesystem::path(*home) / ".local" / "share";
    } else {
        return {};  // no home folder: no data folder either (never a shared one)
    }
    return base / dataFolderName().toStdString();
}

std::optional<std::uint32_t> BundleConfig::bundledEngineRevision() const {
    const QJsonValue v = values_.value("TorvikBundledEngineRevision");
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // Must come before the cast, which is undefined for values out of range. 3.0 passes; 3.5, -1
    // and 4294967296 give none.
    if (!std::isfinite(d) || d < 0 || d > 4294967295.0 || std::floor(d) != d) return std::nullopt;
    return static_cast<std::uint32_t>(d);
}

bool BundleConfig::isDocumentTestBuild() const {
    const QJsonValue v = values_.value("TorvikDocumentTestBuild");
    // Only a JSON true counts; the string "true" or the number 1 does not.
    return v.isBool() && v.toBool();
}

std::optional<QString> BundleConfig::eaglePluginFile() const {
    auto name = string("EaglePluginFile");
    if (!name || !isPlainFileName(*name) || !name->endsWith(QLatin1String(".eagleplugin")))
        return std::nullopt;
    const qsizetype v = name->lastIndexOf(QLatin1String(" v"));
    // Requires text before " v" and at least one character between it and the extension. "Foo
    // v1.eagleplugin" has 18 characters and v = 3, so 5 < 6 passes; "Foo v.eagleplugin" has 17, so
    // 5 >= 5 gives none.
    if (v <= 0 || v + 2 >= name->size() - static_cast<qsizetype>(std::strlen(".eagleplugin")))
        return std::nullopt;
    return name;
}

std::optional<QString> BundleConfig::umamiWebsiteID() const {
    auto id = string("UmamiWebsiteID");
    if (!id || id->isEmpty()) return std::nullopt;
    return id;
}

std::optional<std::filesystem::path> BundleConfig::resource(const QString& name,
                                                            const QString& extension) const {
    // The joined name is what gets checked, so a slash in either part is refused.
    return resource(extension.isEmpty() ? name : name + QLatin1Char('.') + extension);
}

std::optional<std::filesystem::path> BundleConfig::resource(const QString& fileName) const {
    if (!isPlainFileName(fileName)) return std::nullopt;
    const auto path = directory_ / fileName.toStdString();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    // Checked on every call, so a resource is judged by its state now, not by its state when the
    // configuration was loaded.
    if (!isTrustedConfigurationFile(path)) return std::nullopt;
    return path;
}

}  // namespace quorvane
