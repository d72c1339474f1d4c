/*
 * Streams a release archive into a file the caller has opened, hashing it on the way, and can hash
 * such a file again from the start. fetch() lets the HTTP callbacks do the writing and keeps their
 * state in locals, then judges the outcome once the client returns. The order of those final
 * checks decides which error the user sees.
 */
#include "ArchiveDownload.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "AppInstallError.h"
#include "TransferError.h"

namespace quorvane {

namespace {

constexpr long kOkStatus = 200;
constexpr std::size_t kReadBlockBytes = 65536;

}  // namespace

void ArchiveDownload::fetch(const HttpClient& client, const std::string& url, std::int64_t length,
                            const Sha256::Digest& digest, int fd, const Progress& progress,
                            const CancelToken& cancel) {
    // The announced length is also the cap for the body, so a longer answer ends as tooLarge. It
    // must not be negative, because the cast would turn it into a huge cap.
    HttpClient::Request request(url, static_cast<std::size_t>(length));
    request.timeout = idleTimeout;
    request.cancel = cancel;
    // The body goes straight to the file, so an archive of many megabytes need not be held in
    // memory.
    request.keepBody = false;
    std::optional<Sha256::Stream> hash;
    std::int64_t received = 0;
    int writeError = 0;
    // Each request of a redirect chain starts the file anew: only the last
    // response's body is the archive.
    request.onRequestStart = [&] {
        hash.emplace();
        received = 0;
        // This callback returns nothing and so cannot stop the transfer itself; the error is
        // remembered and onData refuses the first block.
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) writeError = errno;
    };
    request.onData = [&](const std::uint8_t* data, std::size_t size) {
        if (writeError) return false;
        hash->add(data, size);
        while (size > 0) {
            // write() may take less than asked: of 65536 bytes it may store 40000, and the next
            // round continues with the remaining 25536.
            const ssize_t written = ::write(fd, data, size);
            if (written < 0) {
                if (errno == EINTR) continue;
                writeError = errno;
                return false;
            }
            data += written;
            size -= static_cast<std::size_t>(written);
            received += written;
        }
        if (progress) progress(received, length);
        return true;
    };
    const HttpClient::Response response = client.get(request);
    // Comes first because a transfer stopped by onData would otherwise be reported as a network
    // failure rather than a disk one.
    if (writeError) throw AppInstallError::posix(writeError, "write the archive");
    // An error page can exceed the cap too. With 1000 bytes announced, a 404 page of 5000 bytes is
    // reported by its status, not as an archive of the wrong length.
    if (response.outcome == HttpClient::Outcome::tooLarge && response.status != 0 &&
        response.status != kOkStatus)
        throw AppInstallError(AppInstallError::Kind::downloadStatus,
                              "the archive host answered " + std::to_string(response.status));
    if (response.outcome == HttpClient::Outcome::tooLarge)
        throw AppInstallError(AppInstallError::Kind::downloadLength, "the archive is longer than announced");
    if (!response.ok()) TransferError::raise(response);
    if (response.status != kOkStatus)
        throw AppInstallError(AppInstallError::Kind::downloadStatus,
                              "the archive host answered " + std::to_string(response.status));
    if (received != length)
        throw AppInstallError(
            AppInstallError::Kind::downloadLength,
            "the archive has " + std::to_string(received) + " of " + std::to_string(length) + " bytes");
    // The hash is still empty if no request was ever started, and that counts as a mismatch.
    if (!hash || hash->finish() != digest)
        throw AppInstallError(AppInstallError::Kind::verification,
                              "the archive's SHA-256 is not the signed one");
}

Sha256::Digest ArchiveDownload::digestOf(int fd, std::int64_t& length) {
    // A download leaves the file position at the end, so without rewinding nothing would be read.
    // The position is at the end again afterwards.
    if (::lseek(fd, 0, SEEK_SET) != 0) throw AppInstallError::posix(errno, "rewind the archive");
    Sha256::Stream hash;
    std::vector<std::uint8_t> block(kReadBlockBytes);
    length = 0;
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        // An interrupted read is no failure and is repeated; this test must precede the general
        // one below.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw AppInstallError::posix(errno, "read the archive");
        if (got == 0) break;
        hash.add(block.data(), static_cast<std::size_t>(got));
        length += got;
    }
    return hash.finish();
}

}  // namespace quorvane
