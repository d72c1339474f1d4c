// The application's releases on the Gitee code host: the fixed addresses of the
// repository and the reader of its public releases page.
//
// A release has the tag "v" + version and, under the tag's download folder, the
// update feed "appcast.xml". The page is recognised by the marker
// "releases-index"; its releases by links of the form
//   href="/kelmori/torvik-image-compressor/releases/download/vN.N.N/appcast.xml"
// (either quote at either end, numbers of 1 to 6 digits).
#ifndef QUORVANE_GITEE_RELEASES_H
#define QUORVANE_GITEE_RELEASES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CancelToken.h"
#include "GiteeUpdate.h"
#include "HttpClient.h"
#include "ReleaseHosts.h"

namespace quorvane {

struct GiteeReleases {
    // Largest releases page read; one byte more refuses it.
    static constexpr std::size_t maximumPageBytes = 1048576;
    // Time-out of the page request, in seconds.
    static constexpr double requestTimeout = 60;

    // "https://" + Gitee host + "/kelmori/torvik-image-compressor"
    static std::string repository(const ReleaseHosts& hosts = ReleaseHosts::configured());
    // The releases page: repository + "/releases".
    static std::string page(const ReleaseHosts& hosts = ReleaseHosts::configured());
    // page + "/download/" + tag + "/appcast.xml", the tag as one path component.
    static std::string appcastURL(const std::string& tag,
                                  const ReleaseHosts& hosts = ReleaseHosts::configured());

    // The newest release linked on a page body answered with `status`: throws
    // UpdateError::serviceStatus for a status other than 200, invalidRelease for
    // a body above 1 MiB, not UTF-8 or without the marker; none when no link names
    // a version. Between equal versions the first link wins.
    static std::optional<GiteeUpdate> parse(const std::vector<std::uint8_t>& body, long status,
                                            const ReleaseHosts& hosts = ReleaseHosts::configured());

    // Fetches the page through `session` ("Accept" "text/html", "Cache-Control"
    // "no-cache") and parses it. The body is limited while it arrives, never read
    // whole first; the final address must be https on the Gitee host
    // (invalidRelease otherwise). Transfer failures throw TransferError, a
    // cancellation CancelledError. Blocks.
    static std::optional<GiteeUpdate> fetchLatest(const HttpClient& session,
                                                  const ReleaseHosts& hosts = ReleaseHosts::configured(),
                                                  const CancelToken& cancel = CancelToken());
};

}  // namespace quorvane

#endif
