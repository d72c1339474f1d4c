/*
 * Finds the newest engine revision by racing three lookups, then fetches its package and turns to
 * the other sources when the first one fails. A lookup yields a revision together with the tag
 * that holds it, and source() derives the starting point of the download from that tag and the
 * mirror flag, so the three fields must stay together. An answer that is too old or links no
 * usable asset becomes a stale EngineError. The object holds only a reference to the transport,
 * which must outlive it.
 */
#include "EngineReleaseLookups.h"

#include <QRegularExpression>
#include <QString>
#include <QStringDecoder>

#include <algorithm>

#include "EngineError.h"
#include "FirstAcceptedResult.h"
#include "MirrorIndex.h"

namespace quorvane {

namespace {

const char* const kAssetPrefix = "torvik-engine-linux-x86_64-";
const char* const kBackupMarker = "backup-";
const char* const kAssetSuffix = ".bin";
const char* const kDownloadFolder = "/kelmori/torvik-image-compressor/releases/download/";
const char* const kIndexTagPrefix = "engine-V";

[[noreturn]] void stale() {
    throw EngineError(EngineError::Kind::stale);
}

// The expression of one tag's asset links: either quote at either end, the path
// of the tag's own download folder, and the asset's file name as group 1.
QString assetLinkPattern(const std::string& tag) {
    const QString folder = QString::fromUtf8(std::string(kDownloadFolder) + tag + "/");
    // The quote stands directly before the folder, so only links without a host match. The digits
    // are checked loosely here: 0012 or 9999999999 still matches, and parseAssetRevision() then
    // turns it into 0.
    return QStringLiteral("href=[\"']") + QRegularExpression::escape(folder) + QStringLiteral("(") +
           QRegularExpression::escape(QString::fromLatin1(kAssetPrefix)) +
           QStringLiteral("(?:backup-)?[0-9]{1,10}\\.bin)[\"']");
}

}  // namespace

std::string EngineLookupResult::source() const {
    // Tested before the tag, because a tag from the mirror's index carries the same prefix as one
    // from GitHub.
    if (fromMirror) return EngineReleaseLookups::mirrorSource;
    if (tag.rfind(kIndexTagPrefix, 0) == 0) return EngineReleaseLookups::githubSource;
    return EngineReleaseLookups::giteeSource;
}

std::uint32_t EngineReleaseLookups::parseAssetRevision(std::string_view name) {
    const std::string_view prefix(kAssetPrefix);
    if (name.substr(0, prefix.size()) != prefix) return 0;
    std::size_t at = prefix.size();
    const std::string_view backup(kBackupMarker);
    if (name.substr(at, backup.size()) == backup) at += backup.size();
    // Refusing a leading zero also refuses revision 0 itself, which leaves 0 free to mean "no
    // engine asset".
    if (at >= name.size() || name[at] < '1' || name[at] > '9') return 0;
    std::uint32_t value = 0;
    for (; at < name.size() && name[at] >= '0' && name[at] <= '9'; ++at) {
        const std::uint32_t digit = static_cast<std::uint32_t>(name[at] - '0');
        // Tests for overflow before multiplying. With value 429496729, digit 5 gives the limit
        // 429496729 and passes as 4294967295; digit 6 gives the limit 429496728 and the name is
        // refused.
        if (value > (UINT32_MAX - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return name.substr(at) == kAssetSuffix ? value : 0;
}

std::uint32_t EngineReleaseLookups::newestReleaseAsset(const std::string& tag, const CancelToken& cancel) {
    const std::vector<std::uint8_t> body =
        transport_.fetch(transport_.hosts().giteeTagPage(tag), "text/html", tag + tagPageKeySuffix,
                         maximumTagPageBytes, /*download=*/false, cancel);
    // Stateless makes a multi-byte character cut off at the end of the page count as an error
    // instead of being kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(QByteArrayView(body.data(), static_cast<qsizetype>(body.size())));
    if (decoder.hasError()) stale();

    const QRegularExpression link(assetLinkPattern(tag));
    if (!link.isValid()) stale();
    std::uint32_t newest = 0;
    for (auto it = link.globalMatch(text); it.hasNext();) {
        const std::string name = it.next().captured(1).toStdString();
        newest = std::max(newest, parseAssetRevision(name));
    }
    if (newest == 0) stale();
    return newest;
}

EngineLookupResult EngineReleaseLookups::releasePageRevision(std::uint32_t minimum,
                                                             const CancelToken& cancel) {
    try {
        const std::uint32_t revision = newestReleaseAsset(sharedGiteeTag, cancel);
        // A shared tag that answers with too low a revision falls through like a failed one: with
        // minimum 7 and newest asset 5, the platform tag is asked.
        if (revision >= minimum) return {revision, sharedGiteeTag, false};
    } catch (...) {
        // The shared tag's failure is dropped: the platform tag may still answer.
    }
    // The catch above swallows a cancellation as well, so it has to be raised again before the
    // next request.
    cancel.throwIfCancelled();
    const std::uint32_t revision = newestReleaseAsset(platformGiteeTag, cancel);
    if (revision < minimum) stale();
    return {revision, platformGiteeTag, false};
}

EngineLookupResult EngineReleaseLookups::indexRevision(std::uint32_t minimum, bool fromMirror,
                                                       const CancelToken& cancel) {
    const MirrorIndex index = fetchMirrorIndex(fromMirror, transport_.session(), transport_.hosts(), cancel);
    if (index.engineRevision < minimum) stale();
    return {index.engineRevision, index.engineTag, fromMirror};
}

EngineLookupResult EngineReleaseLookups::lookUpLatest(std::uint32_t installed, const CancelToken& cancel) {
    // The installed revision is passed as an inclusive minimum. With 12 installed, 11 is stale, 12
    // is a valid answer that the test below does not accept, and 13 wins.
    const std::vector<RaceOperation<EngineLookupResult>> lookups = {
        [this, installed](const CancelToken& t) { return releasePageRevision(installed, t); },
        [this, installed](const CancelToken& t) { return indexRevision(installed, false, t); },
        [this, installed](const CancelToken& t) { return indexRevision(installed, true, t); },
    };
    return firstAcceptedResult<EngineLookupResult>(
        lookups, [installed](const EngineLookupResult& r) { return r.revision > installed; }, cancel);
}

EngineDownload EngineReleaseLookups::downloadPackage(const EngineLookupResult& found,
                                                     const CancelToken& cancel) {
    const std::string first = found.source();
    try {
        if (first == giteeSource)
            return {transport_.giteeAssetDownload(found.revision, found.tag, cancel), first};
        return {transport_.indexAssetDownload(found.revision, found.tag, found.fromMirror, cancel), first};
    } catch (...) {
        // Not reported: the other two sources are asked instead.
    }
    cancel.throwIfCancelled();
    std::vector<RaceOperation<EngineDownload>> fallbacks;
    for (const char* source : {giteeSource, githubSource, mirrorSource}) {
        if (first == source) continue;
        // Name and revision are captured by value, so the operations do not depend on the loop's
        // variables. The found tag is left out because it belongs to the first source.
        const std::string name = source;
        const std::uint32_t revision = found.revision;
        fallbacks.push_back(
            [this, name, revision](const CancelToken& t) { return alternativeDownload(name, revision, t); });
    }
    return firstAcceptedResult<EngineDownload>(
        fallbacks, [](const EngineDownload&) { return true; }, cancel);
}

EngineDownload EngineReleaseLookups::alternativeDownload(const std::string& source, std::uint32_t revision,
                                                         const CancelToken& cancel) {
    if (source == giteeSource) {
        // The page may name a newer revision than the one wanted; only its tag is used, and the
        // download still asks for `revision`.
        const EngineLookupResult page = releasePageRevision(revision, cancel);
        return {transport_.giteeAssetDownload(revision, page.tag, cancel), source};
    }
    const bool fromMirror = source == mirrorSource;
    const EngineLookupResult index = indexRevision(revision, fromMirror, cancel);
    // The minimum has already ruled out a lower revision, and this rules out a higher one. The
    // index tag belongs to the revision the index names, so it cannot serve another.
    if (index.revision != revision) stale();
    return {transport_.indexAssetDownload(revision, index.tag, fromMirror, cancel), source};
}

}  // namespace quorvane
