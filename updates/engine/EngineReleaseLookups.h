// Which engine revision is the newest one, and where its package comes from.
//
// Engine packages are published in three places: as assets of two Gitee release
// tags, as assets of versioned GitHub releases, and on the fallback mirror. The
// release index on GitHub's raw-file host and on the mirror names the newest
// revision and its GitHub release tag. lookUpLatest() races the Gitee tag pages
// and the two index files; downloadPackage() fetches a found revision from the
// source its lookup named, and when that fails races the two other sources.
//
// Everything here blocks the calling thread (it waits for the network) and runs
// its races on threads of their own: call it off the main thread. Several calls
// of the transport are then in flight at once, each with its own cooldown key.
//
// Failures are thrown: EngineError (throttled, network, verification, stale),
// UpdateError (an unusable index file), TransferError (a transfer failure of an
// index file) and CancelledError when the caller's token is cancelled.
#ifndef QUORVANE_ENGINE_RELEASE_LOOKUPS_H
#define QUORVANE_ENGINE_RELEASE_LOOKUPS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "CancelToken.h"
#include "EngineTransport.h"
#include "ReleaseHosts.h"

namespace quorvane {

// The answer of one revision lookup.
struct EngineLookupResult {
    std::uint32_t revision = 0;  // the engine revision found
    // The release tag holding its package: a Gitee engine tag for a tag-page
    // result, "engine-V" + version for an index-file result.
    std::string tag;
    bool fromMirror = false;  // the revision came from the mirror's index file

    // "tencent" for the mirror, "github" for a tag beginning with "engine-V",
    // "gitee" otherwise; the same words name the download sources.
    std::string source() const;

    friend bool operator==(const EngineLookupResult&, const EngineLookupResult&) = default;
};

// A verified package and the source ("gitee", "github", "tencent") that delivered it.
struct EngineDownload {
    std::vector<std::uint8_t> package;
    std::string source;
};

class EngineReleaseLookups {
  public:
    // The Gitee release tags holding engine packages, asked in this order: the
    // tag shared by every platform, then this platform's own tag.
    static constexpr const char* sharedGiteeTag = "compression-engine";
    static constexpr const char* platformGiteeTag = ReleaseHosts::giteeEngineTag;
    // Largest tag page read, with the cooldown key suffix of its request.
    static constexpr std::size_t maximumTagPageBytes = 600000;
    static constexpr const char* tagPageKeySuffix = "-page";

    // The download sources, in the order the fallback takes them.
    static constexpr const char* giteeSource = "gitee";
    static constexpr const char* githubSource = "github";
    static constexpr const char* mirrorSource = "tencent";

    // Every request goes through the engine service's transport (its session,
    // hosts, cooldowns and verified downloads).
    explicit EngineReleaseLookups(EngineTransport& transport) : transport_(transport) {}

    // The revision of an engine asset file name ("torvik-engine-linux-x86_64-" +
    // optional "backup-" + decimal revision without leading zero + ".bin", the
    // revision at most 4294967295); 0 for every other name.
    static std::uint32_t parseAssetRevision(std::string_view name);

    // The largest revision among the engine assets that a Gitee tag page links
    // under that tag's download folder. Throws the fetch's failures, and
    // EngineError(stale) for a page that is not UTF-8 or links no engine asset.
    std::uint32_t newestReleaseAsset(const std::string& tag, const CancelToken& cancel = CancelToken());

    // The newest asset of the shared tag when it is at least `minimum`, else that
    // of the platform tag; EngineError(stale) when that is below `minimum` too.
    // The shared tag's failure is dropped, the platform tag's passed on.
    EngineLookupResult releasePageRevision(std::uint32_t minimum, const CancelToken& cancel = CancelToken());

    // The revision and tag an index file names (the mirror's when fromMirror);
    // EngineError(stale) when it is below `minimum`.
    EngineLookupResult indexRevision(std::uint32_t minimum, bool fromMirror,
                                     const CancelToken& cancel = CancelToken());

    // Races the tag pages, the primary index and the mirror index; the first
    // answer above `installed` wins. When none is above it, the first answer that
    // arrived (it names `installed` itself); when all fail, the last failure.
    EngineLookupResult lookUpLatest(std::uint32_t installed, const CancelToken& cancel = CancelToken());

    // The package of a found revision from the lookup's own source; when that
    // fails, the first of the two other sources to deliver. Throws the last
    // failure of that race; the first source's failure is not reported.
    EngineDownload downloadPackage(const EngineLookupResult& found,
                                   const CancelToken& cancel = CancelToken());

    // One fallback source: it looks the revision up itself (Gitee: the tag pages
    // for a tag; GitHub and the mirror: their index, which must name exactly
    // `revision`, else EngineError(stale)) and downloads it from there.
    EngineDownload alternativeDownload(const std::string& source, std::uint32_t revision,
                                       const CancelToken& cancel = CancelToken());

  private:
    EngineTransport& transport_;
};

}  // namespace quorvane

#endif
