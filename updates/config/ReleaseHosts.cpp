/*
 * Builds release file names and https addresses by joining strings. The host names come from the
 * ReleaseHosts object, the repository paths and the engine prefix from constants here, so another
 * object changes only the hosts. The base methods supply the front part that the page, asset and
 * index methods extend. Tags and file names given by the caller are encoded by pathComponent when
 * they enter an address, while the fixed names are joined as they stand.
 */
#include "ReleaseHosts.h"

#include <QByteArray>
#include <QUrl>

#include "ReleaseHostsConfig.h"

namespace quorvane {

namespace {

// The two repository paths differ in the case of the first letter, so each host keeps its own
// constant.
const char* const kGiteeRepositoryPath = "/kelmori/torvik-image-compressor";
const char* const kGithubRepositoryPath = "/Kelmori/torvik-image-compressor";
const char* const kEngineAssetPrefix = "torvik-engine-linux-x86_64-";

std::string https(const std::string& host) {
    return "https://" + host;
}

}  // namespace

const ReleaseHosts& ReleaseHosts::configured() {
    // The values fill the fields in their order of declaration. All four are strings, so
    // reordering the fields would swap hosts without a compile error.
    static const ReleaseHosts hosts{QV_GITEE_HOST, QV_GITHUB_HOST, QV_GITHUB_RAW_HOST, QV_MIRROR_HOST};
    return hosts;
}

std::string ReleaseHosts::engineAssetName(std::uint32_t revision) {
    return kEngineAssetPrefix + std::to_string(revision) + ".bin";
}

std::string ReleaseHosts::backupEngineAssetName(std::uint32_t revision) {
    // The conversion to std::string is needed because two C strings cannot be joined with +.
    // Revision 7 gives torvik-engine-linux-x86_64-backup-7.bin.
    return std::string(kEngineAssetPrefix) + "backup-" + std::to_string(revision) + ".bin";
}

std::string ReleaseHosts::appArchiveName(const std::string& versionLabel) {
    return "Torvik-" + versionLabel + "-Linux.zip";
}

std::string ReleaseHosts::eaglePackageName(const std::string& versionLabel) {
    return "Torvik-Eagle-" + versionLabel + ".eagleplugin";
}

std::string ReleaseHosts::pathComponent(const std::string& text) {
    // The listed characters stay as they are; the slash is not among them, so "a/b c" becomes
    // "a%2Fb%20c". Text that is already encoded is encoded again: "%20" becomes "%2520".
    const QByteArray encoded =
        QUrl::toPercentEncoding(QString::fromStdString(text), QByteArrayLiteral("!$&'()*+,;=:@"));
    return encoded.toStdString();
}

std::string ReleaseHosts::giteeRepository() const {
    return https(gitee) + kGiteeRepositoryPath;
}

std::string ReleaseHosts::giteeReleasesPage() const {
    return giteeRepository() + "/releases";
}

std::string ReleaseHosts::giteeTagPage(const std::string& tag) const {
    return giteeRepository() + "/releases/tag/" + pathComponent(tag);
}

std::string ReleaseHosts::giteeAssetURL(const std::string& tag, const std::string& file) const {
    return giteeRepository() + "/releases/download/" + pathComponent(tag) + "/" + pathComponent(file);
}

std::string ReleaseHosts::githubDownloadBase() const {
    // Ends with a slash, as mirrorBase does, so callers add the tag directly; giteeRepository has
    // none.
    return https(github) + kGithubRepositoryPath + "/releases/download/";
}

std::string ReleaseHosts::githubAssetURL(const std::string& tag, const std::string& file) const {
    return githubDownloadBase() + pathComponent(tag) + "/" + pathComponent(file);
}

std::string ReleaseHosts::primaryIndexURL() const {
    return https(githubRaw) + kGithubRepositoryPath + "/main/" + indexFileName;
}

std::string ReleaseHosts::mirrorBase() const {
    return https(mirror) + "/torvik-updates/";
}

std::string ReleaseHosts::mirrorIndexURL() const {
    return mirrorBase() + indexFileName;
}

std::string ReleaseHosts::mirrorAssetURL(const std::string& tag, const std::string& file) const {
    return mirrorBase() + pathComponent(tag) + "/" + pathComponent(file);
}

}  // namespace quorvane
