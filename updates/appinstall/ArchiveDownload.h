// Downloads a release archive into a file, believing only the signed length
// and digest: the transfer stops at the first byte beyond the announced
// length, a shorter body is refused, and the SHA-256 of what was written must
// be the signed one. Only then may the file be unpacked.
#ifndef QUORVANE_ARCHIVE_DOWNLOAD_H
#define QUORVANE_ARCHIVE_DOWNLOAD_H

#include <cstdint>
#include <functional>
#include <string>

#include "CancelToken.h"
#include "HttpClient.h"
#include "Sha256.h"

namespace quorvane {

class ArchiveDownload {
  public:
    // Idle time-out of the transfer, in seconds (no limit on the whole).
    static constexpr double idleTimeout = 30;

    // Bytes written so far and the announced length; on the transfer's thread.
    using Progress = std::function<void(std::int64_t received, std::int64_t length)>;

    // GET of url (https; redirects to https only) into the file open on fd,
    // which must be empty. Throws AppInstallError (downloadStatus for a status
    // other than 200, downloadLength for a body shorter or longer than length,
    // verification for another digest, filesystem for a failed write),
    // TransferError for a failed transfer, CancelledError when cancelled.
    static void fetch(const HttpClient& client, const std::string& url, std::int64_t length,
                      const Sha256::Digest& digest, int fd, const Progress& progress,
                      const CancelToken& cancel = CancelToken());

    // The SHA-256 and length of the file open on fd, read from its start.
    static Sha256::Digest digestOf(int fd, std::int64_t& length);
};

}  // namespace quorvane

#endif
