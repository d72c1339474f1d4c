// How the engine service talks to the release hosts: one guarded fetch with a
// cooldown per request key, the check of every response with its rate-limit
// handling, and the two downloads of an engine package (a Gitee release with its
// backup asset; a GitHub release or the fallback mirror), which verify every byte
// before handing it on.
//
// Request keys of the cooldown map:
//   tag + "-page"            a Gitee release tag page
//   tag + "-asset0", "-asset1"  the engine asset and the backup asset of a Gitee tag
//   "github-engine"          every engine asset from the GitHub release host
//   "tencent-engine"         every engine asset from the fallback mirror
// A key that cools down is refused with EngineError(throttled) before any
// request is sent. Entries are set by throttled responses only and live in
// memory for the life of the transport.
//
// Every operation blocks its thread while the network works; they may run on any
// thread and at the same time (the races of the release lookups run them on
// threads of their own). The cooldown map is guarded by a mutex. Cancelling the
// token stops the transfer and throws CancelledError.
#ifndef QUORVANE_ENGINE_TRANSPORT_H
#define QUORVANE_ENGINE_TRANSPORT_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CancelToken.h"
#include "EngineStore.h"
#include "HttpClient.h"
#include "ReleaseHosts.h"

namespace quorvane {

class EngineTransport {
  public:
    using Clock = std::chrono::system_clock;
    // The moment "now" of the cooldowns (tests hold it still).
    using Now = std::function<Clock::time_point()>;
    // A uniformly random number from `low` to `high`, both included.
    using Random = std::function<double(double low, double high)>;

    // Largest engine package a transfer may bring; a download that announces or
    // delivers more is stopped while it arrives.
    static constexpr std::size_t maximumPackageBytes = EngineStore::maximumPackageBytes;
    // Idle time-out of one request, in seconds (the session's own 7 s idle and 30 s
    // whole-transfer limits apply as well).
    static constexpr double requestTimeout = 60;
    // Cooldown bounds, and the random range used when the server names none.
    static constexpr double shortestCooldown = 1;
    static constexpr double longestCooldown = 3600;
    static constexpr double unreadableCooldown = 60;  // a wait that is no finite number
    static constexpr double randomCooldownLow = 45;
    static constexpr double randomCooldownHigh = 75;

    // session: the engine service's client; store: for verifyDownload; now and
    // random default to the system clock and the system's random source.
    EngineTransport(HttpClient session, EngineStore store, ReleaseHosts hosts, Now now = {},
                    Random random = {});

    const HttpClient& session() const { return session_; }
    const ReleaseHosts& hosts() const { return hosts_; }

    // GET of `address` with "Accept" `accept` and "Cache-Control" "no-cache":
    //   download true:  the body of a package download: redirects to https hosts
    //                   are followed; more than 24 MiB announced or received stops
    //                   the transfer with EngineError(verification); any other
    //                   transfer failure is EngineError(network).
    //   download false: a page read as a byte stream: no redirect is accepted (the
    //                   final address must be the requested one); a body of
    //                   exactly maxBytes passes, one byte more is
    //                   EngineError(verification); failing to get a response is
    //                   EngineError(network), a failure after the response began
    //                   is thrown as TransferError.
    // Before anything else a cooling key throws EngineError(throttled); an
    // address that does not parse is EngineError(network). The response is
    // checked by validateResponse (with the requested address as expected final
    // address in byte-stream mode).
    std::vector<std::uint8_t> fetch(const std::string& address, const std::string& accept,
                                    const std::string& key, std::size_t maxBytes, bool download,
                                    const CancelToken& cancel = CancelToken());

    // The check of one response, in this order: an HTTP response (status not 0)
    // whose final address is https and, when expectedURL is given, equal to it,
    // else EngineError(network); rate limiting (429, or 403 with a non-empty
    // "Retry-After" or "X-RateLimit-Remaining" exactly "0") sets the key's
    // cooldown and throws EngineError(throttled); any status but 200 is
    // EngineError(network); an announced length above maxBytes is
    // EngineError(verification).
    //
    // The cooldown lasts the "Retry-After" seconds (a decimal number, sign and
    // exponent allowed), or until its HTTP date ("Wed, 21 Oct 2026 07:28:00 GMT"),
    // or a random 45 to 75 seconds when it is neither; a wait that is no finite
    // number is 60 seconds; the result is held between 1 and 3600 seconds.
    void validateResponse(const HttpClient::Response& response, const std::string& key, std::size_t maxBytes,
                          const std::optional<std::string>& expectedURL);

    // The engine package of `revision` from a Gitee release tag: the normal asset,
    // and when that fails to arrive or to verify, the backup asset. Returns the
    // first bytes that verify for that revision; after two failures throws the
    // second one. A cancellation is thrown at once.
    std::vector<std::uint8_t> giteeAssetDownload(std::uint32_t revision, const std::string& tag,
                                                 const CancelToken& cancel = CancelToken());

    // The engine package of `revision` under the release tag of the release index,
    // from the mirror (fromMirror) or else from GitHub; verified for that revision.
    std::vector<std::uint8_t> indexAssetDownload(std::uint32_t revision, const std::string& tag,
                                                 bool fromMirror, const CancelToken& cancel = CancelToken());

    // The moment before which `key` is refused, when one was set.
    std::optional<Clock::time_point> cooldownUntil(const std::string& key) const;

    // Reads "Retry-After" as seconds from `now`: a decimal number, else an HTTP
    // date; none when it is neither (the caller then draws a random wait).
    static std::optional<double> retryAfterSeconds(const std::string& value, Clock::time_point now);

  private:
    std::vector<std::uint8_t> downloadVerified(const std::string& address, const std::string& key,
                                               std::uint32_t revision, const CancelToken& cancel);

    HttpClient session_;
    EngineStore store_;
    ReleaseHosts hosts_;
    Now now_;
    Random random_;
    mutable std::mutex mutex_;
    std::map<std::string, Clock::time_point> cooldowns_;
};

}  // namespace quorvane

#endif
