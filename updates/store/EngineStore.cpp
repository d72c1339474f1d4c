#include "EngineStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "CappedFile.h"
#include "ChildProcess.h"
#include "EngineError.h"
#include "EngineJob.h"
#include "EngineStoreLock.h"
#include "FileError.h"
#include "Sha256.h"
#include "DurableFiles.h"
#include "Uuid.h"
#include "WorkFolder.h"

namespace quorvane {

namespace {

constexpr std::size_t kSignedHeaderEnd = 60;  // signature covers bytes 0-59
constexpr std::size_t kDigestOffset = 28;     // digest in bytes 28-59
constexpr std::size_t kSignatureOffset = 60;  // signature in bytes 60-123
constexpr std::size_t kBodyOffset = 124;      // digest covers 124 to the end
constexpr std::size_t kLabelBufferSize = 48;
constexpr mode_t kExecutableMode = 0500;
// Temporary name of the state file while it is replaced.
constexpr const char* kStateTemporaryPrefix = ".state-";

[[noreturn]] void refuse() {
    throw EngineError(EngineError::Kind::verification);
}

// Removes a staging folder or a repair file when the operation leaves, however
// it leaves; a removal failure is ignored.
struct RemoveOnExit {
    std::filesystem::path path;
    ~RemoveOnExit() { removeItemQuietly(path.string()); }
};

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// A folder of the store as it must be for its executables to be believed: a real
// folder (reached without following a link at its last step) of this user that
// nobody else may write to, so that nobody else can rename a file into it.
// Returns its descriptor (close-on-exec), or refuses.
int openStoreFolder(int parent, const char* name) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) refuse();
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        refuse();
    }
    return fd;
}

// Proves an executable on disk through one descriptor: a regular file reached
// without following a link, owned by this user, mode exactly 0500, one link, at
// most the package limit, SHA-256 equal to the fingerprint and an executable of
// the store's platform. The file is opened in `folder` (a descriptor) under
// `name`. Returns the executable pinned to that descriptor: whatever runs it
// later runs the file proved here.
EngineExecutable proveExecutable(int folder, const char* name, const std::filesystem::path& path,
                                 const Sha256::Digest& fingerprint) {
    Descriptor file{::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) refuse();
    struct stat st;
    if (::fstat(file.fd, &st) != 0) refuse();
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != kExecutableMode ||
        st.st_nlink != 1 || st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) > EngineStore::maximumPackageBytes) {
        refuse();
    }
    // Read one byte more than allowed: a file that grew since fstat is refused.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t got = ::read(file.fd, bytes.data() + have, bytes.size() - have);
        if (got < 0) {
            if (errno == EINTR) continue;
            refuse();
        }
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    if (have > EngineStore::maximumPackageBytes || have != static_cast<std::size_t>(st.st_size)) refuse();
    bytes.resize(have);
    if (Sha256::digest(bytes) != fingerprint) refuse();
    if (!qv_check_engine_executable(bytes.data(), bytes.size(), EngineStore::enginePlatform)) refuse();
    EngineExecutable pinned = EngineExecutable::adopt(path.string(), file.fd);
    file.fd = -1;  // adopted (or closed by adopt)
    if (!pinned.isPinned()) refuse();
    return pinned;
}

// A whole number from 0 to 4,294,967,295, or nothing.
std::optional<std::uint32_t> unsigned32(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d < 0 || d > 4294967295.0 || std::floor(d) != d) return std::nullopt;
    return static_cast<std::uint32_t>(d);
}

bool pathExists(const std::filesystem::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

EngineStore::EngineStore(std::filesystem::path directory, std::optional<P256PublicKey> key, QVStrategy legacy,
                         double selfTestSeconds)
    : directory_(std::move(directory)),
      key_(std::move(key)),
      legacy_(legacy),
      selfTestSeconds_(selfTestSeconds) {}

std::filesystem::path EngineStore::revisionFolder(std::uint32_t revision) const {
    return directory_ / std::to_string(revision);
}

EngineStore::VerifiedPackage EngineStore::verify(const std::vector<std::uint8_t>& package,
                                                 const std::filesystem::path& executable) const {
    if (!key_) refuse();
    if (package.size() < minimumPackageBytes || package.size() > maximumPackageBytes) refuse();
    if (!key_->isValidSignature(package.data() + kSignatureOffset, P256PublicKey::signatureSize,
                                package.data(), kSignedHeaderEnd)) {
        refuse();
    }
    const Sha256::Digest body = Sha256::digest(package.data() + kBodyOffset, package.size() - kBodyOffset);
    if (!std::equal(body.begin(), body.end(), package.begin() + kDigestOffset)) refuse();

    QVStrategy parameters;
    std::memset(&parameters, 0, sizeof parameters);
    std::size_t payloadOffset = 0;
    char label[kLabelBufferSize] = {0};
    const std::uint32_t revision = qv_parse_engine_package(package.data(), package.size(), enginePlatform,
                                                           &parameters, &payloadOffset, label, sizeof label);
    if (revision == 0 || payloadOffset > package.size()) refuse();

    VerifiedPackage result;
    result.payload.assign(package.begin() + static_cast<std::ptrdiff_t>(payloadOffset), package.end());
    result.engine.version = revision;
    result.engine.parameters = parameters;
    result.engine.executable = executable;
    result.engine.fingerprint = Sha256::digest(result.payload);
    result.engine.label.assign(label, strnlen(label, sizeof label));
    return result;
}

void EngineStore::verifyDownload(const std::vector<std::uint8_t>& package, std::uint32_t revision) const {
    if (verify(package, revisionFolder(revision)).engine.version != revision) refuse();
}

// ---- State -------------------------------------------------------------------

std::optional<EngineStore::State> EngineStore::readState() const {
    std::vector<std::uint8_t> bytes;
    try {
        bytes = readFileCapped((directory_ / stateFileName).string(), maximumStateBytes);
    } catch (const FileError& e) {
        if (e.kind() == FileError::Kind::posix && e.code() == ENOENT) return std::nullopt;
        throw;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
        &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw FileError::corruptFile(stateFileName);
    const QJsonObject object = document.object();
    const auto latest = unsigned32(object.value(QStringLiteral("latest")));
    const auto previous = unsigned32(object.value(QStringLiteral("previous")));
    if (!latest || !previous) throw FileError::corruptFile(stateFileName);
    if (!(*previous < *latest)) refuse();
    return State{*latest, *previous};
}

void EngineStore::writeState(const State& state) const {
    const std::string text = "{\"latest\":" + std::to_string(state.latest) +
                             ",\"previous\":" + std::to_string(state.previous) + "}\n";
    replaceFileDurably(directory_ / stateFileName, kStateTemporaryPrefix,
                       std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::uint32_t EngineStore::installedRevision() const {
    try {
        const auto state = readState();
        return state ? state->latest : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// ---- Choosing and loading ----------------------------------------------------

CompressionEngine EngineStore::legacyEngine() const {
    CompressionEngine engine;
    engine.parameters = legacy_;
    return engine;
}

bool EngineStore::accepted(const CompressionEngine& engine) const {
    return engine.executable && !EngineJob::hasFailed(engine.executable->path());
}

CompressionEngine EngineStore::current() const {
    std::optional<State> state;
    try {
        state = readState();
    } catch (const std::exception&) {
        return CompressionEngine::builtIn();
    }
    if (!state) return legacyEngine();
    for (const std::uint32_t revision : {state->latest, state->previous}) {
        if (revision == 0) continue;
        try {
            CompressionEngine engine = load(revision);
            if (accepted(engine)) return engine;
        } catch (const std::exception&) {
            // A revision that does not load is passed over.
        }
    }
    return CompressionEngine::builtIn();
}

CompressionEngine EngineStore::load(std::uint32_t revision) const {
    const std::filesystem::path folder = revisionFolder(revision);
    const std::filesystem::path executable = folder / executableFileName;
    const std::vector<std::uint8_t> package =
        readFileCapped((folder / packageFileName).string(), maximumPackageBytes);
    VerifiedPackage verified = verify(package, executable);
    if (verified.engine.version != revision || !verified.engine.fingerprint) refuse();
    // The store's folder and the revision's, then the executable in it, each
    // through the descriptor of the one before.
    if (!directory_.is_absolute()) refuse();
    Descriptor store{openStoreFolder(AT_FDCWD, directory_.c_str())};
    Descriptor revisionDir{openStoreFolder(store.fd, std::to_string(revision).c_str())};
    verified.engine.executable =
        proveExecutable(revisionDir.fd, executableFileName, executable, *verified.engine.fingerprint);
    return std::move(verified.engine);
}

// ---- Writing -----------------------------------------------------------------

void EngineStore::writeExecutable(const std::vector<std::uint8_t>& payload, const CompressionEngine& engine,
                                  const std::filesystem::path& target) const {
    // Written, flushed, made 0500 and closed before anything runs it: executing a
    // file that is still open for writing fails.
    writeNewFileDurably(target, payload, kExecutableMode);
    if (!engine.fingerprint) refuse();
    // The self-test runs the very file just proved.
    Descriptor folder{::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY)};
    if (folder.fd < 0) refuse();
    const EngineExecutable proved =
        proveExecutable(folder.fd, target.filename().c_str(), target, *engine.fingerprint);
    const bool passed = EngineJob::withJobDirectory([&](const std::string& jobFolder) {
        return runChildProcess(proved, {kSelfTestFlag}, jobFolder, selfTestSeconds_, false);
    });
    if (!passed) throw EngineError(EngineError::Kind::selfTest);
}

CompressionEngine EngineStore::install(const std::vector<std::uint8_t>& package,
                                       std::uint32_t revision) const {
    EngineStoreLock lock(directory_, lockFileName);

    const std::optional<State> state = readState();
    if (state) {
        if (revision == state->latest) return load(revision);
        if (revision < state->latest) throw EngineError(EngineError::Kind::stale);
    } else if (revision == 0) {
        throw EngineError(EngineError::Kind::stale);
    }

    const std::filesystem::path staging = directory_ / (std::string(stagingPrefix) + newUUIDString());
    createPrivateFolder(staging);
    RemoveOnExit cleanup{staging};

    const std::filesystem::path stagedExecutable = staging / executableFileName;
    const VerifiedPackage verified = verify(package, stagedExecutable);
    if (verified.engine.version != revision) refuse();
    writeExecutable(verified.payload, verified.engine, stagedExecutable);
    writeNewFileDurably(staging / packageFileName, package, 0600);
    syncFolder(staging);

    const std::filesystem::path folder = revisionFolder(revision);
    if (pathExists(folder)) {
        // Left behind by an installation that did not reach its state write: it
        // is used again only when it holds exactly this package.
        const CompressionEngine existing = load(revision);
        if (existing.fingerprint != verified.engine.fingerprint) refuse();
        const std::vector<std::uint8_t> stored =
            readFileCapped((folder / packageFileName).string(), maximumPackageBytes);
        if (stored != package) refuse();
    } else {
        moveFolderExclusively(staging, folder);
    }

    CompressionEngine engine = load(revision);
    // What was in use before this installation, from the state not yet rewritten.
    const std::uint32_t previous = current().version;
    writeState(State{revision, previous});
    return engine;
}

// ---- Repair ------------------------------------------------------------------

std::optional<CompressionEngine> EngineStore::loadOrRepair() const {
    std::optional<State> state;
    try {
        state = readState();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!state || state->latest == 0) return std::nullopt;
    try {
        load(state->latest);
        return std::nullopt;
    } catch (const std::exception&) {
        // Damaged: repaired below.
    }
    EngineStoreLock lock(directory_, lockFileName);
    return repair(state->latest);
}

std::optional<CompressionEngine> EngineStore::repair(std::uint32_t revision) const {
    const std::optional<State> state = readState();
    if (!state || revision != state->latest) return std::nullopt;
    try {
        load(revision);
        return std::nullopt;  // another caller repaired it meanwhile
    } catch (const std::exception&) {
    }

    const std::filesystem::path folder = revisionFolder(revision);
    const std::filesystem::path executable = folder / executableFileName;
    const std::vector<std::uint8_t> package =
        readFileCapped((folder / packageFileName).string(), maximumPackageBytes);
    const VerifiedPackage verified = verify(package, executable);
    if (verified.engine.version != revision) refuse();

    const std::filesystem::path temporary = folder / (std::string(repairPrefix) + newUUIDString());
    RemoveOnExit cleanup{temporary};
    writeExecutable(verified.payload, verified.engine, temporary);
    if (::rename(temporary.c_str(), executable.c_str()) != 0) throw EngineError(EngineError::Kind::storage);
    try {
        syncFolder(folder);
    } catch (const FileError&) {
        // The executable is already in place; only the flush of its name failed.
    }

    CompressionEngine engine = load(revision);
    EngineJob::clearFailure(executable.string());
    return engine;
}

}  // namespace quorvane
