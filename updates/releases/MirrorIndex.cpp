/*
 * Fetches the one-line release index and turns it into a typed record. The request refuses bad
 * bytes while they arrive, then the status and final address are checked, and only then is the
 * body parsed. Unusable content ends as an invalid release, while network trouble keeps its own
 * error type.
 */
#include "MirrorIndex.h"

#include "qv_mirror_index.h"
#include "TransferError.h"
#include "UpdateError.h"

namespace quorvane {

std::optional<MirrorIndex> MirrorIndex::parse(const std::string& text) {
    // The parser takes a C string and would stop at an embedded zero, accepting a text whose tail
    // it never saw.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    QVMirrorIndexRecord record;
    if (qv_parse_mirror_index(text.c_str(), &record) != 1) return std::nullopt;
    auto version = ReleaseVersion::parse(std::string_view(record.linux_version));
    if (!version) return std::nullopt;
    // The scan drops the fixed prefix, so it is put back here: "1.0.11" becomes "engine-V1.0.11".
    return MirrorIndex{*version, record.engine_revision, std::string("engine-V") + record.engine_tag};
}

MirrorIndex fetchMirrorIndex(bool fromMirror, const HttpClient& session, const ReleaseHosts& hosts,
                             const CancelToken& cancel) {
    const std::string url = fromMirror ? hosts.mirrorIndexURL() : hosts.primaryIndexURL();
    HttpClient::Request request(url, MirrorIndex::maximumBytes);
    request.timeout = MirrorIndex::requestTimeout;
    request.followRedirects = false;
    request.headers.emplace_back("Cache-Control", "no-cache");
    request.cancel = cancel;
    // Read as it arrives: a zero byte or a byte above 127 refuses the file at once.
    request.onData = [](const std::uint8_t* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] == 0 || data[i] > 127) return false;
        }
        return true;
    };
    const HttpClient::Response response = session.get(request);
    switch (response.outcome) {
        case HttpClient::Outcome::ok:
            break;
        case HttpClient::Outcome::tooLarge:
        case HttpClient::Outcome::refusedByReader:
        case HttpClient::Outcome::badAddress:
            throw UpdateError::invalidRelease();
        default:
            TransferError::raise(response);
    }
    // An ok outcome covers any status, so a 404 or an unfollowed 302 gets this far and is refused
    // here.
    if (response.status != 200 || response.url != url) throw UpdateError::invalidRelease();
    auto index = MirrorIndex::parse(std::string(response.body.begin(), response.body.end()));
    if (!index) throw UpdateError::invalidRelease();
    return *index;
}

std::string githubAssetURL(const std::string& tag, const std::string& file) {
    return ReleaseHosts::configured().githubAssetURL(tag, file);
}

std::string mirrorAssetURL(const std::string& tag, const std::string& file) {
    return ReleaseHosts::configured().mirrorAssetURL(tag, file);
}

}  // namespace quorvane
