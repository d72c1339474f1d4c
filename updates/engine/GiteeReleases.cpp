/*
 * Finds the newest application release by scanning an HTML page for feed links. fetchLatest
 * downloads the page with a size limit, turns each transfer outcome into an error or lets it
 * through, checks where the request ended, and hands body and status to parse. parse keeps the
 * highest version linked and builds its feed address from the tag and the configured hosts, so the
 * link text itself is never used as an address.
 */
#include "GiteeReleases.h"

#include <QRegularExpression>
#include <QString>
#include <QStringDecoder>

#include "TransferError.h"
#include "UpdateError.h"

namespace quorvane {

namespace {

// The single capture group is the tag with its leading "v"; parse reads it as captured(1).
const char* const kReleaseLink =
    R"(href=["']/kelmori/torvik-image-compressor/releases/download/(v[0-9]{1,6}\.[0-9]{1,6}\.[0-9]{1,6})/appcast\.xml["'])";

// The host of an https address, or empty.
std::string httpsHost(const std::string& url) {
    const std::string prefix = "https://";
    if (url.rfind(prefix, 0) != 0) return {};
    // A port stays part of the result, and letter case is kept, so the comparison in fetchLatest
    // needs the same spelling and port as hosts.gitee.
    const std::size_t end = url.find_first_of("/?#", prefix.size());
    std::string authority =
        url.substr(prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size());
    // User information before an "@" gives an empty host, which fetchLatest then treats as the
    // wrong place.
    if (authority.find('@') != std::string::npos) return {};
    return authority;
}

}  // namespace

std::string GiteeReleases::repository(const ReleaseHosts& hosts) {
    return hosts.giteeRepository();
}

std::string GiteeReleases::page(const ReleaseHosts& hosts) {
    return hosts.giteeReleasesPage();
}

std::string GiteeReleases::appcastURL(const std::string& tag, const ReleaseHosts& hosts) {
    return page(hosts) + "/download/" + ReleaseHosts::pathComponent(tag) + "/" +
           ReleaseHosts::appcastFileName;
}

std::optional<GiteeUpdate> GiteeReleases::parse(const std::vector<std::uint8_t>& body, long status,
                                                const ReleaseHosts& hosts) {
    if (status != 200) throw UpdateError::serviceStatus(status);
    if (body.size() > maximumPageBytes) throw UpdateError::invalidRelease();
    // Stateless makes a UTF-8 sequence cut off at the end of the body an error instead of a state
    // held for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(QByteArrayView(body.data(), static_cast<qsizetype>(body.size())));
    if (decoder.hasError()) throw UpdateError::invalidRelease();
    if (!text.contains(QLatin1String("releases-index"))) throw UpdateError::invalidRelease();

    static const QRegularExpression link(QString::fromLatin1(kReleaseLink));
    if (!link.isValid()) throw UpdateError::invalidRelease();
    std::optional<GiteeUpdate> best;
    for (auto it = link.globalMatch(text); it.hasNext();) {
        const std::string tag = it.next().captured(1).toStdString();
        auto version = ReleaseVersion::parse(tag);
        // A tag can match the pattern and still be refused as a version; it is skipped without
        // ending the search.
        if (!version) continue;
        if (!best || best->version < *version) best = GiteeUpdate{*version, appcastURL(tag, hosts)};
    }
    return best;
}

std::optional<GiteeUpdate> GiteeReleases::fetchLatest(const HttpClient& session, const ReleaseHosts& hosts,
                                                      const CancelToken& cancel) {
    HttpClient::Request request(page(hosts), maximumPageBytes);
    request.timeout = requestTimeout;
    request.headers.emplace_back("Accept", "text/html");
    request.headers.emplace_back("Cache-Control", "no-cache");
    request.cancel = cancel;
    const HttpClient::Response response = session.get(request);
    switch (response.outcome) {
        case HttpClient::Outcome::ok:
            break;
        case HttpClient::Outcome::tooLarge:
            // Too long for the page limit: the status still decides first.
            if (response.status != 200 && response.status != 0)
                throw UpdateError::serviceStatus(response.status);
            throw UpdateError::invalidRelease();
        case HttpClient::Outcome::badAddress:
        case HttpClient::Outcome::tooManyRedirects:
            throw UpdateError::invalidRelease();
        default:
            TransferError::raise(response);
    }
    // A redirect that was not followed (not https) ends on the wrong place too.
    if (response.redirectRefused || httpsHost(response.url) != hosts.gitee)
        throw UpdateError::invalidRelease();
    // The status is judged only after the address, so a 404 from another host is invalidRelease
    // and not serviceStatus.
    return parse(response.body, response.status, hosts);
}

}  // namespace quorvane
