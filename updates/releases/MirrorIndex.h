// The parsed release index and how it is fetched.
#ifndef QUORVANE_MIRROR_INDEX_H
#define QUORVANE_MIRROR_INDEX_H

#include <cstdint>
#include <string>

#include "CancelToken.h"
#include "HttpClient.h"
#include "ReleaseHosts.h"
#include "ReleaseVersion.h"

namespace quorvane {

struct MirrorIndex {
    ReleaseVersion linuxVersion;   // the newest application version for Linux
    std::uint32_t engineRevision;  // the newest engine package revision, at least 1
    std::string engineTag;         // "engine-V" followed by the index's tag text

    // Largest index file; its 513th byte refuses it.
    static constexpr std::size_t maximumBytes = 512;
    // Time-out of the index request, in seconds.
    static constexpr double requestTimeout = 10;

    // The index text as read; none unless qv_parse_mirror_index accepts it and
    // its Linux version parses.
    static std::optional<MirrorIndex> parse(const std::string& text);
};

// GET of the mirror's index (fromMirror) or the primary one on GitHub's raw-file
// host, through `session`: status 200, the final address exactly the requested
// one (no redirect is followed), at most 512 ASCII bytes without a zero byte,
// and a line the parser accepts; any of these failing throws
// UpdateError::invalidRelease. Transfer failures throw TransferError, a
// cancellation CancelledError. Blocks; nothing is cached.
MirrorIndex fetchMirrorIndex(bool fromMirror, const HttpClient& session,
                             const ReleaseHosts& hosts = ReleaseHosts::configured(),
                             const CancelToken& cancel = CancelToken());

// Release assets on the configured hosts: the GitHub release download of a tag,
// and the same file under the mirror's "/torvik-updates/" folder.
std::string githubAssetURL(const std::string& tag, const std::string& file);
std::string mirrorAssetURL(const std::string& tag, const std::string& file);

}  // namespace quorvane

#endif
