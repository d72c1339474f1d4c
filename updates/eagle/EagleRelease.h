// One offered release of the Eagle plug-in, and everything that finds, checks and
// downloads one.
//
// Three sources take part: the version Eagle has installed (its plug-in
// manifest), a package shipped among the application's resources
// ("EaglePluginFile"), and the signed update text "torvik-eagle-update.txt"
// under the release tag "eagle-plugin" on the Gitee, GitHub and mirror hosts.
// latest() picks at most one release to offer; download() turns an accepted one
// into a verified package file that Eagle can be started with.
//
// The update text: a 128-character signature line (the raw P-256 ECDSA
// signature r||s as hexadecimal pairs of either case), a line feed at byte 128
// that is the file's first, and the signed body: six fields separated by line
// feeds ("torvik-eagle-v1", "DADIZARUZIVUVU01", the version, the package size
// 1 to 16,777,216, the package's SHA-256 in 64 lower-case digits, the release
// notes, which may hold line feeds). The signature covers SHA-256 of the body,
// verified with the DER public key "EagleUpdateKey.der". Nothing is stripped
// from the first five fields; at most 16,384 bytes.
//
// Everything here blocks (files, network): run it off the main thread. No
// function keeps state between calls.
#ifndef QUORVANE_EAGLE_RELEASE_H
#define QUORVANE_EAGLE_RELEASE_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CancelToken.h"
#include "EagleEnvironment.h"
#include "HttpClient.h"
#include "P256PublicKey.h"
#include "ReleaseHosts.h"
#include "ReleaseVersion.h"

namespace quorvane {

struct EagleRelease {
    // ---- Fixed values --------------------------------------------------------
    static constexpr const char* applicationID = "tw.ogdesign.eagle";
    static constexpr const char* pluginID = "DADIZARUZIVUVU01";
    static constexpr const char* formatTag = "torvik-eagle-v1";
    static constexpr const char* shippedNotes = "安装包已随Torvik提供，请在 Eagle 中确认更新。";
    static constexpr const char* keyResourceName = "EagleUpdateKey";
    static constexpr const char* keyResourceExtension = "der";
    // Largest manifest, update text and verification key read.
    static constexpr std::size_t maximumManifestBytes = 16384;
    static constexpr std::size_t maximumUpdateTextBytes = 16384;
    static constexpr std::size_t maximumKeyBytes = 4096;
    // Largest package size an update text may announce.
    static constexpr std::int64_t maximumPackageBytes = 16777216;
    // Idle time-out of every request, in seconds.
    static constexpr double requestTimeout = 8;
    // Download progress is reported at every multiple of this many bytes.
    static constexpr std::int64_t progressStep = 16384;
    // Offset of the line feed that ends the signature line.
    static constexpr std::size_t signatureLineLength = 128;

    // ---- The release ---------------------------------------------------------
    std::string version;  // as published; always reads as a ReleaseVersion
    std::string notes;    // release notes (UTF-8), or shippedNotes
    std::int64_t size = 0;
    std::string hash;                                     // SHA-256, 64 lower-case digits; empty when shipped
    std::optional<std::string> source;                    // host the update text came from; none when shipped
    std::optional<std::filesystem::path> bundledPackage;  // the shipped package; none from a host

    const std::string& id() const { return version; }
    friend bool operator==(const EagleRelease&, const EagleRelease&) = default;

    // Bytes received so far; called on the download's thread.
    using Progress = std::function<void(std::int64_t received)>;
    // Called on the download's thread right before a fetched package is checked.
    using Verifying = std::function<void()>;

    // ---- Finding a release ---------------------------------------------------
    // The version in Eagle's manifest (manifestPath(), at most 16,384 bytes, a
    // JSON object whose "id" is the plug-in's and whose "version" reads as a
    // ReleaseVersion), as written; none on any failure.
    static std::optional<std::string> installedVersion(const EagleEnvironment& environment);
    // The version part of "EaglePluginFile": the text after its last " v" with
    // ".eagleplugin" removed, when it reads as a ReleaseVersion.
    static std::optional<std::string> shippedVersion(const BundleConfig& bundle);
    // The shipped package as a release, when it is newer than `installed` and the
    // file is among the resources.
    static std::optional<EagleRelease> shipped(const BundleConfig& bundle, const ReleaseVersion& installed);

    // The release to offer. Nothing, without touching any file or host, when Eagle
    // is not installed; the shipped release (or nothing), without asking a host,
    // when the verification key is missing or unusable; else the hosts' release
    // when it is newer than the shipped one (or than the installed version, or
    // 0.0.0), the shipped release otherwise. Never throws; a cancelled token gives
    // nothing.
    static std::optional<EagleRelease> latest(const EagleEnvironment& environment,
                                              const CancelToken& cancel = CancelToken());
    // The update text asked of the three hosts at once; the first verified
    // release newer than `threshold` wins and stops the others.
    static std::optional<EagleRelease> fetchRemote(const EagleEnvironment& environment,
                                                   const P256PublicKey& key, const ReleaseVersion& threshold,
                                                   const CancelToken& cancel = CancelToken());
    // One host's verified release; nothing on any failure.
    static std::optional<EagleRelease> fetchRelease(const EagleEnvironment& environment,
                                                    const std::string& url, const P256PublicKey& key,
                                                    const ReleaseVersion& threshold,
                                                    const CancelToken& cancel = CancelToken());
    // Reads and verifies update-text bytes (see above); `source` becomes the
    // release's source. Nothing when any rule is broken or the version is not
    // newer than `threshold`.
    static std::optional<EagleRelease> readUpdateText(const std::vector<std::uint8_t>& text,
                                                      const P256PublicKey& key,
                                                      const ReleaseVersion& threshold,
                                                      const std::string& source);
    // The file under the tag "eagle-plugin" on Gitee, GitHub and the mirror, in
    // this order.
    static std::vector<std::string> mirrorURLs(const ReleaseHosts& hosts, const std::string& fileName);

    // ---- Transfers -----------------------------------------------------------
    // GET of `url`: status 200 over https (redirects to https only) and at most
    // `limit` bytes, else UpdateError::invalidRelease. Transfer failures throw
    // TransferError, a cancellation CancelledError.
    static std::vector<std::uint8_t> fetchText(const HttpClient& session, const std::string& url,
                                               std::size_t limit, const CancelToken& cancel = CancelToken());
    // The same for a package of `expectedSize` bytes: one byte more fails at that
    // byte; `progress` gets every multiple of 16,384 bytes and the final count. A
    // shorter body is returned as it is.
    static std::vector<std::uint8_t> fetchPackage(const HttpClient& session, const std::string& url,
                                                  std::int64_t expectedSize, const Progress& progress,
                                                  const CancelToken& cancel = CancelToken());

    // The shipped package as it is; else the package "Torvik-Eagle-" + version +
    // ".eagleplugin" from the hosts, the one named by `source` first, accepted
    // when its size and SHA-256 are the release's, written to a new private
    // folder (0700) in the temporary folder. Folders of earlier downloads older
    // than a day are removed first. Throws UpdateError::invalidRelease when no
    // host delivered, CancelledError when cancelled (unless the cancelled
    // transfer was the last candidate), FileError when the file cannot be written.
    std::filesystem::path download(const EagleEnvironment& environment, const Progress& progress,
                                   const Verifying& verifying,
                                   const CancelToken& cancel = CancelToken()) const;
};

}  // namespace quorvane

#endif
