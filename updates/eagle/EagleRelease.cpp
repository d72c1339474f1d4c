/*
 * Chooses at most one plug-in release to offer and later turns it into a package file on disk.
 * latest() weighs the installed version, the shipped package and the signed texts fetched from the
 * hosts; the size and hash it takes from a verified text travel in the EagleRelease value, and
 * download() holds the fetched bytes against them. Failures while finding a release become an
 * empty result. The transfer functions throw instead, and fetchRelease() and download() catch that
 * for each host, so one bad host does not stop the others.
 */
#include "EagleRelease.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>
#include <QStringDecoder>
#include <QUrl>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "CappedFile.h"
#include "EagleApplication.h"
#include "EagleDownloadFolders.h"
#include "FileError.h"
#include "FirstAcceptedResult.h"
#include "Sha256.h"
#include "DurableFiles.h"
#include "TransferError.h"
#include "UpdateError.h"
#include "Uuid.h"

namespace quorvane {

namespace {

constexpr const char* kPackageSuffix = ".eagleplugin";
constexpr const char* kPartialPrefix = ".partial-";
// Readable and writable by the owner alone.
constexpr mode_t kPackageMode = 0600;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isUtf8(const std::uint8_t* data, std::size_t size) {
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would wait for
    // further bytes and report none.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works when its result is converted to a string.
    [[maybe_unused]] const QString decoded = decoder(QByteArrayView(data, static_cast<qsizetype>(size)));
    return !decoder.hasError();
}

// A decimal integer with an optional sign, digits only; none beyond int64.
std::optional<std::int64_t> decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Tests before multiplying, so the next line cannot overflow. At 922337203685477580 a
        // final 7 passes and gives INT64_MAX, while a final 8 lowers the bound to
        // 922337203685477579 and is refused.
        if (value > (INT64_MAX - (c - '0')) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

// Upper case is refused because download() compares digests as plain text, where case counts.
bool isLowerHexDigest(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// An absolute https address with a host, as both Qt and the HTTP client read it.
bool isHttpsURL(const std::string& url) {
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    return parsed.isValid() && parsed.scheme() == QLatin1String("https") && !parsed.host().isEmpty() &&
           HttpClient::isHttpsAddress(url);
}

// Used both for the source of an update text and for the download candidates, so the two are
// spelled alike when download() compares them.
std::string hostOf(const std::string& url) {
    return QUrl(QString::fromStdString(url)).host(QUrl::FullyDecoded).toStdString();
}

// A missing, oversized or unreadable key all give nothing, upon which latest() asks no host.
std::optional<P256PublicKey> verificationKey(const BundleConfig& bundle) {
    const auto path = bundle.resource(QString::fromLatin1(EagleRelease::keyResourceName),
                                      QString::fromLatin1(EagleRelease::keyResourceExtension));
    if (!path) return std::nullopt;
    try {
        return P256PublicKey::fromDer(readFileCapped(path->string(), EagleRelease::maximumKeyBytes));
    } catch (...) {
        return std::nullopt;
    }
}

// Writes the package into its own new private folder under its final name.
std::filesystem::path writePackage(const std::filesystem::path& temporaryFolder, const std::string& fileName,
                                   const std::vector<std::uint8_t>& bytes) {
    // Pruning comes before the new folder exists, and its errors do not hinder the download.
    EagleDownloadFolders::prune(temporaryFolder);
    const std::filesystem::path folder = EagleDownloadFolders::create(temporaryFolder);
    // The bytes go under a temporary name in the same folder, so the rename stays within one file
    // system and the final name appears in a single step, with the whole content behind it.
    const std::filesystem::path partial = folder / (std::string(kPartialPrefix) + newUUIDString());
    const std::filesystem::path file = folder / fileName;
    writeNewFileDurably(partial, bytes, kPackageMode);
    if (::rename(partial.c_str(), file.c_str()) != 0) {
        // Saved first, because unlink() may overwrite errno. The folder itself remains and is left
        // to a later prune().
        const int error = errno;
        ::unlink(partial.c_str());
        throw FileError::posix(error, file.string());
    }
    return file;
}

}  // namespace

// ---- Finding a release ------------------------------------------------------

std::optional<std::string> EagleRelease::installedVersion(const EagleEnvironment& environment) {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = readFileCapped(environment.manifestPath().string(), maximumManifestBytes);
    } catch (...) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
        &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonValue id = doc.object().value(QStringLiteral("id"));
    const QJsonValue version = doc.object().value(QStringLiteral("version"));
    if (!id.isString() || !version.isString()) return std::nullopt;
    // A manifest of another plug-in counts as not installed, just like an unreadable version.
    if (id.toString() != QString::fromLatin1(pluginID) || !ReleaseVersion::parse(version.toString()))
        return std::nullopt;
    return version.toString().toStdString();
}

std::optional<std::string> EagleRelease::shippedVersion(const BundleConfig& bundle) {
    const auto name = bundle.eaglePluginFile();
    if (!name) return std::nullopt;
    // "Torvik Eagle v1.2.0.eagleplugin" gives "1.2.0.eagleplugin" and then "1.2.0". Without " v"
    // the piece is the whole name, which must then pass the version test by itself.
    QString piece = name->split(QStringLiteral(" v")).last();
    piece.remove(QString::fromLatin1(kPackageSuffix));
    if (!ReleaseVersion::parse(piece)) return std::nullopt;
    return piece.toStdString();
}

std::optional<EagleRelease> EagleRelease::shipped(const BundleConfig& bundle,
                                                  const ReleaseVersion& installed) {
    const auto text = shippedVersion(bundle);
    if (!text) return std::nullopt;
    const auto version = ReleaseVersion::parse(*text);
    // An equal version is not offered, so a user who has installed the shipped package is not
    // asked again.
    if (!version || !(*version > installed)) return std::nullopt;
    // The name can be dereferenced because shippedVersion() gave a text, which it does only when
    // there is a name.
    const auto path = bundle.resource(*bundle.eaglePluginFile());
    if (!path) return std::nullopt;
    struct stat st;
    if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // hash and source stay empty. bundledPackage is what makes download() return early, so neither
    // is needed there.
    EagleRelease release;
    release.version = *text;
    release.notes = shippedNotes;
    release.size = static_cast<std::int64_t>(st.st_size);
    release.bundledPackage = *path;
    return release;
}

std::optional<EagleRelease> EagleRelease::latest(const EagleEnvironment& environment,
                                                 const CancelToken& cancel) {
    try {
        if (!EagleApplication::locate(environment)) return std::nullopt;
        // Without a readable manifest the installed version counts as 0.0.0, so any higher release
        // can be offered as a first installation.
        const auto installed = ReleaseVersion::parse(installedVersion(environment).value_or("0.0.0"));
        if (!installed) return std::nullopt;
        auto shippedRelease = shipped(environment.bundle, *installed);
        const auto key = verificationKey(environment.bundle);
        if (!key) return shippedRelease;
        // A host must beat the better of the two local versions. With 1.2.0 installed and 1.3.0
        // shipped, a host's 1.3.0 is passed over for the shipped file and 1.3.1 is taken. The
        // inner parse cannot fail, since shipped() has already parsed the same text.
        const ReleaseVersion threshold =
            shippedRelease ? *ReleaseVersion::parse(shippedRelease->version) : *installed;
        if (auto remote = fetchRemote(environment, *key, threshold, cancel)) return remote;
        // An empty result may mean that the race was cancelled, as fetchRelease() swallows that
        // exception too; the token tells the cases apart.
        if (cancel.isCancelled()) return std::nullopt;
        return shippedRelease;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<EagleRelease> EagleRelease::fetchRemote(const EagleEnvironment& environment,
                                                      const P256PublicKey& key,
                                                      const ReleaseVersion& threshold,
                                                      const CancelToken& cancel) {
    std::vector<RaceOperation<std::optional<EagleRelease>>> operations;
    for (const std::string& url : mirrorURLs(environment.hosts, ReleaseHosts::eagleUpdateFileName)) {
        // The address is copied because the list it comes from ends with the loop. The other three
        // are references and must outlive every running operation.
        operations.push_back([&environment, url, &key, &threshold](const CancelToken& token) {
            return fetchRelease(environment, url, key, threshold, token);
        });
    }
    // An empty result does not end the race. The first acceptable answer wins, not the highest
    // version: if one host has 1.4.0 and another 1.5.0, either may be returned.
    return firstAcceptedResult<std::optional<EagleRelease>>(
        operations, [](const std::optional<EagleRelease>& r) { return r.has_value(); }, cancel);
}

std::optional<EagleRelease> EagleRelease::fetchRelease(const EagleEnvironment& environment,
                                                       const std::string& url, const P256PublicKey& key,
                                                       const ReleaseVersion& threshold,
                                                       const CancelToken& cancel) {
    std::vector<std::uint8_t> text;
    try {
        text = fetchText(HttpClient(environment.session), url, maximumUpdateTextBytes, cancel);
    } catch (...) {
        return std::nullopt;
    }
    return readUpdateText(text, key, threshold, hostOf(url));
}

std::optional<EagleRelease> EagleRelease::readUpdateText(const std::vector<std::uint8_t>& text,
                                                         const P256PublicKey& key,
                                                         const ReleaseVersion& threshold,
                                                         const std::string& source) {
    // The signature line ends at the first line feed, which must be at 128.
    std::size_t lineFeed = 0;
    while (lineFeed < text.size() && text[lineFeed] != '\n') ++lineFeed;
    if (lineFeed != signatureLineLength) return std::nullopt;
    std::vector<std::uint8_t> signature;
    for (std::size_t i = 0; i < signatureLineLength; ++i) {
        if (text[i] > 0x7F) return std::nullopt;
    }
    for (std::size_t i = 0; i < signatureLineLength; i += 2) {
        const int high = hexValue(static_cast<char>(text[i]));
        const int low = hexValue(static_cast<char>(text[i + 1]));
        // The pair "4f" gives 4 * 16 + 15 = 79. A pair with a character that is no hex digit adds
        // no byte, so the signature comes out short and the size test below refuses it.
        if (high >= 0 && low >= 0) signature.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    if (signature.size() != P256PublicKey::signatureSize) return std::nullopt;
    const std::uint8_t* body = text.data() + signatureLineLength + 1;
    const std::size_t bodySize = text.size() - signatureLineLength - 1;
    // Checked before the body is decoded or split, so the parsing below works on signed content.
    // The signature covers the exact bytes; trimming or converting line ends earlier would break
    // it.
    if (!key.isValidSignature(signature.data(), signature.size(), body, bodySize)) return std::nullopt;
    if (!isUtf8(body, bodySize)) return std::nullopt;

    // Six fields: split at the first five line feeds, empty pieces kept.
    std::string_view rest(reinterpret_cast<const char*>(body), bodySize);
    // The pieces are views into `text`, so whatever the release keeps is copied out below.
    // Splitting stops after five line feeds, which leaves those in the notes untouched.
    std::vector<std::string_view> fields;
    for (int i = 0; i < 5; ++i) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos) return std::nullopt;
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    fields.push_back(rest);
    if (fields[0] != formatTag || fields[1] != pluginID) return std::nullopt;
    const auto version = ReleaseVersion::parse(fields[2]);
    // A correctly signed but older text is refused here, so a host that still serves one cannot
    // cause a downgrade.
    if (!version || !(*version > threshold)) return std::nullopt;
    const auto size = decimal(fields[3]);
    // The announced size becomes the byte limit of the package transfer, so this range also bounds
    // the memory a download takes. A sign is accepted by decimal(): "+500" reads as 500, while
    // "-1" falls out of the range.
    if (!size || *size < 1 || *size > maximumPackageBytes) return std::nullopt;
    if (!isLowerHexDigest(fields[4])) return std::nullopt;

    EagleRelease release;
    // Kept as written and not normalised, because download() builds the package's file name from
    // it.
    release.version = std::string(fields[2]);
    release.notes =
        QString::fromUtf8(fields[5].data(), static_cast<qsizetype>(fields[5].size())).trimmed().toStdString();
    release.size = *size;
    release.hash = std::string(fields[4]);
    release.source = source;
    return release;
}

std::vector<std::string> EagleRelease::mirrorURLs(const ReleaseHosts& hosts, const std::string& fileName) {
    std::vector<std::string> urls;
    for (const std::string& url : {hosts.giteeAssetURL(ReleaseHosts::eaglePluginTag, fileName),
                                   hosts.githubAssetURL(ReleaseHosts::eaglePluginTag, fileName)}) {
        // A Gitee or GitHub address that fails the test is left out. The mirror is added without
        // it, so the list holds one to three entries, and their order is the order download()
        // tries them in.
        if (isHttpsURL(url)) urls.push_back(url);
    }
    urls.push_back(hosts.mirrorAssetURL(ReleaseHosts::eaglePluginTag, fileName));
    return urls;
}

// ---- Transfers --------------------------------------------------------------

namespace {

// Takes the response by value so that the body can be moved out without copying. Answers that
// cannot be a usable release become invalidRelease, and the remaining failures are passed to
// TransferError::raise().
std::vector<std::uint8_t> checkedBody(HttpClient::Response response) {
    switch (response.outcome) {
        case HttpClient::Outcome::ok:
            break;
        case HttpClient::Outcome::tooLarge:
        case HttpClient::Outcome::badAddress:
        case HttpClient::Outcome::tooManyRedirects:
        case HttpClient::Outcome::refusedByReader:
            throw UpdateError::invalidRelease();
        default:
            TransferError::raise(response);
    }
    // A redirect that was not followed (it led away from https) is answered
    // with its own status, which is not 200.
    if (response.status != 200 || !HttpClient::isHttpsAddress(response.url))
        throw UpdateError::invalidRelease();
    return std::move(response.body);
}

}  // namespace

std::vector<std::uint8_t> EagleRelease::fetchText(const HttpClient& session, const std::string& url,
                                                  std::size_t limit, const CancelToken& cancel) {
    HttpClient::Request request(url, limit);
    request.timeout = requestTimeout;
    request.cancel = cancel;
    return checkedBody(session.get(request));
}

std::vector<std::uint8_t> EagleRelease::fetchPackage(const HttpClient& session, const std::string& url,
                                                     std::int64_t expectedSize, const Progress& progress,
                                                     const CancelToken& cancel) {
    // A negative size would turn into a huge limit when cast to an unsigned type, so it becomes 0.
    HttpClient::Request request(url, static_cast<std::size_t>(expectedSize > 0 ? expectedSize : 0));
    request.timeout = requestTimeout;
    request.cancel = cancel;
    std::int64_t received = 0;
    // The client refuses a piece that would pass the limit before it gets here.
    request.onData = [&received, &progress](const std::uint8_t*, std::size_t size) {
        const std::int64_t before = received;
        received += static_cast<std::int64_t>(size);
        if (progress) {
            // Starts at the first multiple above `before`, so no step is reported twice or
            // skipped, however large the piece. Going from 10,000 to 40,000 bytes reports 16,384
            // and 32,768; the next step, 49,152, waits for more data.
            for (std::int64_t step = (before / progressStep + 1) * progressStep; step <= received;
                 step += progressStep)
                progress(step);
        }
        return true;
    };
    std::vector<std::uint8_t> body = checkedBody(session.get(request));
    // Reports the end of a body that is no multiple of the step. For an exact multiple the last
    // value is sent a second time, so receivers must accept repeats.
    if (progress) progress(static_cast<std::int64_t>(body.size()));
    return body;
}

std::filesystem::path EagleRelease::download(const EagleEnvironment& environment, const Progress& progress,
                                             const Verifying& verifying, const CancelToken& cancel) const {
    // A shipped package needs no transfer: neither callback runs and the token is not looked at.
    if (bundledPackage) return *bundledPackage;
    const std::string fileName = ReleaseHosts::eaglePackageName(version);
    std::vector<std::string> candidates = mirrorURLs(environment.hosts, fileName);
    // The host that supplied the update text is likely to have the matching package, so it moves
    // to the front and the others keep their order: with GitHub as source, Gitee, GitHub, mirror
    // becomes GitHub, Gitee, mirror.
    if (source) {
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (hostOf(candidates[i]) == *source) {
                // Copied before erase() shifts the elements. The loop ends right after the
                // insertion, since the index no longer fits the changed list.
                std::string preferred = candidates[i];
                candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
                candidates.insert(candidates.begin(), std::move(preferred));
                break;
            }
        }
    }
    if (candidates.empty()) throw UpdateError::invalidRelease();
    const HttpClient session(environment.session);
    for (const std::string& candidate : candidates) {
        // The catch below also swallows a cancellation thrown by the transfer; this test raises it
        // again before the next host is asked.
        cancel.throwIfCancelled();
        std::vector<std::uint8_t> bytes;
        try {
            bytes = fetchPackage(session, candidate, size, progress, cancel);
        } catch (...) {
            continue;  // the next host; the last failure becomes invalidRelease
        }
        if (verifying) verifying();
        // Catches a cancellation that came late in the transfer or during the callback, before
        // anything is written.
        cancel.throwIfCancelled();
        // The transfer limit stops longer bodies only, so a shorter one is caught by the size test
        // here. The expected hash comes from the signed text, so it does not matter which host
        // delivered the bytes.
        if (static_cast<std::int64_t>(bytes.size()) != size || Sha256::hex(Sha256::digest(bytes)) != hash)
            continue;
        // Outside the try block on purpose: a failure to write leaves download() as an exception,
        // because another host would not cure a local disk error.
        return writePackage(environment.temporaryFolder, fileName, bytes);
    }
    throw UpdateError::invalidRelease();
}

}  // namespace quorvane
