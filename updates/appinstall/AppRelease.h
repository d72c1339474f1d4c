// An application release whose feed item has been proved: the signed statement
// of its version, archive address, archive length and archive SHA-256.
//
// The statement is made from the item's own fields, so a signature binds
// exactly what the item names:
//
//   "torvik-linux-app-v1\n" + version + "\n" + url + "\n" + length + "\n" + sha256
//
// with the version and the address as written in the feed, the length in
// decimal without leading zeros and the SHA-256 as 64 lower-case hexadecimal
// digits. The signature is P-256 ECDSA over SHA-256 of the statement, raw r||s,
// written as 128 hexadecimal digits of either case; the key is the bundle's
// "TorvikAppUpdateKey" (128 hexadecimal digits, X||Y, like the engine keys).
//
// Pure computations: nothing here reads or writes a file or the network.
#ifndef QUORVANE_APP_RELEASE_H
#define QUORVANE_APP_RELEASE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AppcastFeed.h"
#include "BundleConfig.h"
#include "P256PublicKey.h"
#include "ReleaseVersion.h"
#include "Sha256.h"

namespace quorvane {

struct AppRelease {
    static constexpr const char* statementPrefix = "torvik-linux-app-v1";
    static constexpr const char* keyName = "TorvikAppUpdateKey";
    // The largest archive a feed may announce.
    static constexpr std::int64_t maximumArchiveBytes = 268435456;
    // The longest archive address.
    static constexpr std::size_t maximumURLBytes = 2048;

    ReleaseVersion version;
    std::string versionText;  // the version as the feed wrote it (and as signed)
    std::string url;          // the archive address named by the feed (https)
    std::int64_t length = 0;  // archive bytes, 1 to maximumArchiveBytes
    Sha256::Digest sha256{};
    std::string notes;

    // The text that is signed for these four values.
    static std::string statement(const std::string& version, const std::string& url, std::int64_t length,
                                 const std::string& sha256Hex);

    // The item as a release when its fields are usable (a version that parses,
    // an https address, a length within the limit, a digest of 64 lower-case
    // digits, a signature of 128 digits) and its signature verifies under key;
    // none otherwise.
    static std::optional<AppRelease> verify(const AppcastItem& item, const P256PublicKey& key);

    // The newest verified item newer than `running` (the first of equal ones);
    // none when no item qualifies.
    static std::optional<AppRelease> newest(const std::vector<AppcastItem>& items, const P256PublicKey& key,
                                            const ReleaseVersion& running);

    // The bundle's "TorvikAppUpdateKey"; none when absent or malformed.
    static std::optional<P256PublicKey> key(const BundleConfig& bundle);
};

}  // namespace quorvane

#endif
