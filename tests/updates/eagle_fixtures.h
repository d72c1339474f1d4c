// A sandbox for the Eagle plug-in machinery: XDG folders, a temporary folder
// and a configuration folder below one root, a stand-in Eagle desktop entry
// (absent until installed), Eagle's plug-in manifest, a shipped package, the
// verification key, and signed update texts for the loopback server.
#ifndef QV_EAGLE_FIXTURES_H
#define QV_EAGLE_FIXTURES_H

#include <QJsonObject>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "EagleEnvironment.h"
#include "HttpClient.h"
#include "ReleaseHosts.h"
#include "signing_tool.h"

namespace qvtest {

// The hosts of the loopback server.
quorvane::ReleaseHosts eagleTestHosts();
// The request paths of a file under the tag "eagle-plugin" on each host.
std::string giteeEaglePath(const std::string& file);
std::string githubEaglePath(const std::string& file);
std::string mirrorEaglePath(const std::string& file);

// The signed body of an update text.
std::string eagleUpdateBody(const std::string& version, std::int64_t size, const std::string& hash,
                            const std::string& notes = "修复了若干问题。");
std::string sha256Hex(const std::string& bytes);
// `size` bytes of a package whose contents depend on `seed`.
std::string packageBytes(std::size_t size, int seed = 1);

class EagleSandbox {
  public:
    EagleSandbox(const std::filesystem::path& root, quorvane::HttpClient::Settings session);

    quorvane::EagleEnvironment environment() const;

    void setBundleValue(const QString& key, const QJsonValue& value) { bundleValues_.insert(key, value); }
    void writeKey(const SigningKey& key) const;
    // A package "Torvik-Eagle v<version>.eagleplugin" among the resources, named
    // by "EaglePluginFile".
    void shipPackage(const std::string& version, const std::string& bytes);
    void writeManifest(const std::string& text) const;
    // Eagle's desktop entry with this Exec, in the data home (folder 0) or in the
    // first or second data folder (1, 2).
    void installEagle(const std::string& exec, int folder = 0) const;
    // A stand-in Eagle: a script that writes its arguments, each followed by a
    // zero byte, to recordPath() (through a rename, so a reader sees all or none).
    // Returns its Exec value ("<script> %f").
    std::string installRecordingEagle(const std::string& fieldCode = "%f") const;
    std::filesystem::path recordPath() const { return root_ / "eagle-arguments"; }
    // The recorded arguments, or nothing while none were recorded.
    std::vector<std::string> recordedArguments() const;

    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& temporaryFolder() const { return temporary_; }
    void setTemporaryFolder(const std::filesystem::path& folder);
    const std::filesystem::path& bundleFolder() const { return bundle_; }
    const std::filesystem::path& dataHome() const { return dataHome_; }
    const std::filesystem::path& configHome() const { return configHome_; }

  private:
    std::filesystem::path root_, dataHome_, dataDirs_[2], configHome_, temporary_, bundle_;
    QJsonObject bundleValues_;
    quorvane::HttpClient::Settings session_;
};

}  // namespace qvtest

#endif
