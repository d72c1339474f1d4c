/*
 * Builds on disk, below one root folder, what the Eagle code reads, and makes the paths and texts
 * a test serves to it. The sandbox creates its folders at construction, the write, ship and
 * install methods fill them, and environment() gathers paths, bundle values, hosts and session
 * into one value. Call it after the setters, since it takes the fields as they stand then. The
 * recording script and recordedArguments() share one file of zero-terminated arguments.
 */
#include "eagle_fixtures.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "EagleApplication.h"
#include "EagleRelease.h"
#include "Sha256.h"

namespace fs = std::filesystem;

namespace qvtest {

namespace {

// Creates missing parent folders and replaces an earlier file whole. The stream is closed on
// return, before a caller changes permissions.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace

quorvane::ReleaseHosts eagleTestHosts() {
    return {"gitee.test", "github.test", "raw.github.test", "mirror.test"};
}

// The owner is in lower case here but capitalised on the GitHub path; the loopback server matches
// targets exactly, so keep both spellings.
std::string giteeEaglePath(const std::string& file) {
    return "/kelmori/torvik-image-compressor/releases/download/eagle-plugin/" + file;
}

std::string githubEaglePath(const std::string& file) {
    return "/Kelmori/torvik-image-compressor/releases/download/eagle-plugin/" + file;
}

std::string mirrorEaglePath(const std::string& file) {
    return "/torvik-updates/eagle-plugin/" + file;
}

std::string eagleUpdateBody(const std::string& version, std::int64_t size, const std::string& hash,
                            const std::string& notes) {
    return std::string("torvik-eagle-v1\nDADIZARUZIVUVU01\n") + version + "\n" + std::to_string(size) + "\n" +
           hash + "\n" + notes;
}

std::string sha256Hex(const std::string& bytes) {
    return quorvane::Sha256::hex(
        quorvane::Sha256::digest(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string packageBytes(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    // An xorshift generator: equal size and seed repeat the same bytes. The state must not be
    // zero, since the shifts would keep it there; seed 1 starts from 2463534243.
    std::uint32_t state = 2463534242u + static_cast<std::uint32_t>(seed);
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state & 0xFF);
    }
    return bytes;
}

EagleSandbox::EagleSandbox(const fs::path& root, quorvane::HttpClient::Settings session)
    : root_(root),
      dataHome_(root / "data-home"),
      dataDirs_{root / "data-dir-1", root / "data-dir-2"},
      configHome_(root / "config-home"),
      temporary_(root / "tmp"),
      bundle_(root / "bundle"),
      session_(std::move(session)) {
    for (const auto& folder : {dataHome_, dataDirs_[0], dataDirs_[1], configHome_, temporary_, bundle_})
        fs::create_directories(folder);
}

quorvane::EagleEnvironment EagleSandbox::environment() const {
    return quorvane::EagleEnvironment{dataHome_,
                                      {dataDirs_[0], dataDirs_[1]},
                                      configHome_,
                                      temporary_,
                                      quorvane::BundleConfig(bundleValues_, bundle_),
                                      eagleTestHosts(),
                                      session_};
}

void EagleSandbox::setTemporaryFolder(const fs::path& folder) {
    temporary_ = folder;
    fs::create_directories(folder);
}

void EagleSandbox::writeKey(const SigningKey& key) const {
    const auto der = key.publicDer();
    writeText(bundle_ / "EagleUpdateKey.der", std::string(der.begin(), der.end()));
}

void EagleSandbox::shipPackage(const std::string& version, const std::string& bytes) {
    const std::string name = "Torvik-Eagle v" + version + ".eagleplugin";
    writeText(bundle_ / name, bytes);
    setBundleValue("EaglePluginFile", QString::fromStdString(name));
}

void EagleSandbox::writeManifest(const std::string& text) const {
    writeText(environment().manifestPath(), text);
}

void EagleSandbox::installEagle(const std::string& exec, int folder) const {
    // Folder 1 is dataDirs_[0] and 2 is dataDirs_[1]; a value outside 0 to 2 would index past the
    // array.
    const fs::path base = folder == 0 ? dataHome_ : dataDirs_[folder - 1];
    writeText(base / "applications" / quorvane::EagleApplication::desktopFileName,
              "[Desktop Entry]\nType=Application\nName=Eagle\nExec=" + exec + "\n");
}

std::string EagleSandbox::installRecordingEagle(const std::string& fieldCode) const {
    const fs::path script = root_ / "bin" / "eagle";
    const std::string record = recordPath().string();
    // The shell's printf repeats its format for each argument; with none it still writes one zero
    // byte, which reads back as a single empty argument. The rename happens only if printf
    // succeeded.
    writeText(script, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record + ".part' && mv '" + record +
                          ".part' '" + record + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    // Only the script path is quoted, so a root with spaces stays one word while the field code
    // remains outside the quotes, where it can be expanded.
    const std::string exec = "\"" + script.string() + "\" " + fieldCode;
    installEagle(exec);
    return exec;
}

std::vector<std::string> EagleSandbox::recordedArguments() const {
    std::ifstream in(recordPath(), std::ios::binary);
    if (!in) return {};
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::vector<std::string> arguments;
    std::size_t start = 0;
    // Splits after each zero byte, so empty arguments are kept and bytes behind the last zero are
    // dropped.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') {
            arguments.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return arguments;
}

}  // namespace qvtest
