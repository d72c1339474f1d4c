// The engine store on disk: layout and permissions after an install, the state
// file's rules, the choice of engine, repair, the lock and failed self-tests. The
// packages carry the stand-in engine executable, signed at test time.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "EngineError.h"
#include "EngineJob.h"
#include "EngineStore.h"
#include "engine_packages.h"
#include "signing_tool.h"
#include "test_files.h"

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

QVStrategy legacyParameters() {
    QVStrategy s = qvtest::defaultStrategy();
    s.portrait_weights[0] = 9;  // differs from the built-in defaults
    return s;
}

mode_t modeOf(const fs::path& path) {
    struct stat st;
    EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
    return st.st_mode & 07777;
}

std::string textOf(const fs::path& path) {
    const auto bytes = qvtest::read_file(path.string());
    return std::string(bytes.begin(), bytes.end());
}

void writeText(const fs::path& path, const std::string& text) {
    qvtest::write_file(path.string(), std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Every name in the folder, one level.
std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// A staging folder or repair file left behind. The stand-in engine logs each run
// beside itself ("<path>.log"); those logs are the test engine's, not the store's.
bool hasStagingOrRepairFile(const fs::path& folder) {
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() == ".log") continue;
        if (name.rfind(".install-", 0) == 0 || name.rfind(".repair-", 0) == 0) return true;
    }
    return false;
}

// The kind of EngineError thrown by f, or nothing when f throws something else
// or nothing.
std::optional<EngineError::Kind> engineErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EngineError& e) {
        return e.kind();
    } catch (...) {
    }
    return std::nullopt;
}

bool isLegacy(const CompressionEngine& e) {
    const QVStrategy legacy = legacyParameters();
    return e.version == 0 && !e.executable && std::memcmp(&e.parameters, &legacy, sizeof legacy) == 0;
}

bool isBuiltIn(const CompressionEngine& e) {
    const CompressionEngine b = CompressionEngine::builtIn();
    return e.version == 0 && !e.executable && !e.fingerprint && e.label == "V1.0.0（内置）" &&
           std::memcmp(&e.parameters, &b.parameters, sizeof b.parameters) == 0;
}

class EngineStoreTest : public ::testing::Test {
  protected:
    qvtest::TempDir temp;
    qvtest::SigningKey key;
    fs::path directory = fs::path(temp.path()) / "data" / "Engine";
    EngineStore store{directory, *P256PublicKey::fromRaw(key.publicRaw()), legacyParameters()};

    fs::path stateFile() const { return directory / "state.json"; }
    fs::path executable(std::uint32_t revision) const {
        return directory / std::to_string(revision) / "TorvikEngine";
    }

    CompressionEngine install(std::uint32_t revision, const std::string& orders = "") {
        return store.install(qvtest::testEnginePackage(key, revision, orders), revision);
    }

    void TearDown() override {
        // Failure marks are process-wide; leave none behind for the next test.
        for (std::uint32_t r = 1; r <= 12; ++r) EngineJob::clearFailure(executable(r).string());
    }
};

TEST_F(EngineStoreTest, InstallLaysOutTheStoreWithPrivatePermissions) {
    const auto package = qvtest::testEnginePackage(key, 1);
    const CompressionEngine engine = store.install(package, 1);

    EXPECT_EQ(1u, engine.version);
    EXPECT_EQ(executable(1), engine.executable);
    ASSERT_TRUE(engine.fingerprint.has_value());
    EXPECT_EQ("V1.0.0", engine.label);

    EXPECT_EQ(0700u, modeOf(directory));
    EXPECT_EQ(0700u, modeOf(directory.parent_path()));  // created with the store
    EXPECT_EQ(0700u, modeOf(directory / "1"));
    EXPECT_EQ(0500u, modeOf(executable(1)));
    EXPECT_EQ(0600u, modeOf(directory / "engine.lock"));
    EXPECT_EQ(0u, fs::file_size(directory / "engine.lock"));
    EXPECT_EQ(package, qvtest::read_file((directory / "1" / "package.bin").string()));
    EXPECT_EQ(qvtest::testEngineBinary(), qvtest::read_file(executable(1).string()));
    EXPECT_EQ("{\"latest\":1,\"previous\":0}\n", textOf(stateFile()));
    EXPECT_EQ((std::set<std::string>{"1", "engine.lock", "state.json"}), entries(directory));

    EXPECT_EQ(1u, store.installedRevision());
    EXPECT_EQ(1u, store.current().version);
    // A second value over the same folder sees the same store.
    EngineStore copy(directory, store.key(), legacyParameters());
    EXPECT_EQ(engine.fingerprint, copy.current().fingerprint);
}

// What the state file may hold, and what each content means for the readers and
// for an installation.
TEST_F(EngineStoreTest, StateFileRules) {
    struct Case {
        const char* name;
        std::string contents;
        bool valid;
        std::uint32_t installed;
    };
    std::string padded = "{\"latest\":5,\"previous\":0}";
    padded += std::string(1025 - padded.size(), ' ');
    std::string fits = "{\"latest\":5,\"previous\":0}";
    fits += std::string(1024 - fits.size(), ' ');
    const std::vector<Case> cases = {
        {"latest 5 previous 0", "{\"latest\":5,\"previous\":0}", true, 5},
        {"keys in any order, spaces", " { \"previous\" : 3 , \"latest\" : 4 } ", true, 4},
        {"exactly 1024 bytes", fits, true, 5},
        {"largest revisions", "{\"latest\":4294967295,\"previous\":4294967294}", true, 4294967295u},
        {"previous equals latest", "{\"latest\":5,\"previous\":5}", false, 0},
        {"previous above latest", "{\"latest\":5,\"previous\":6}", false, 0},
        {"latest 0", "{\"latest\":0,\"previous\":0}", false, 0},
        {"1025 bytes", padded, false, 0},
        {"missing key", "{\"latest\":5}", false, 0},
        {"text value", "{\"latest\":\"5\",\"previous\":0}", false, 0},
        {"negative", "{\"latest\":5,\"previous\":-1}", false, 0},
        {"fraction", "{\"latest\":5.5,\"previous\":0}", false, 0},
        {"above UInt32", "{\"latest\":4294967296,\"previous\":0}", false, 0},
        {"not an object", "[5,0]", false, 0},
        {"not JSON", "latest=5", false, 0},
        {"empty", "", false, 0},
    };
    fs::create_directories(directory);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(stateFile(), c.contents);
        EXPECT_EQ(c.installed, store.installedRevision());
        // No revision folder exists: a valid state falls through to the built-in
        // engine as well, but never to the legacy one.
        EXPECT_TRUE(isBuiltIn(store.current()));
        if (c.valid) {
            // The latest revision does not load and has no package to repair from.
            EXPECT_ANY_THROW(store.loadOrRepair());
        } else {
            EXPECT_FALSE(store.loadOrRepair().has_value());
            // An invalid state stops an installation before anything is written.
            EXPECT_ANY_THROW(install(9));
            EXPECT_FALSE(fs::exists(directory / "9"));
            EXPECT_EQ(c.contents, textOf(stateFile()));
        }
    }
    // previous >= latest is the verification error in particular.
    writeText(stateFile(), "{\"latest\":5,\"previous\":5}");
    EXPECT_EQ(EngineError::Kind::verification, engineErrorOf([&] { install(9); }));

    // A state file that is no regular file counts as unreadable, not as missing.
    fs::remove(stateFile());
    fs::create_directory(stateFile());
    EXPECT_TRUE(isBuiltIn(store.current()));
    fs::remove(stateFile());
    EXPECT_TRUE(isLegacy(store.current()));
    EXPECT_EQ(0u, store.installedRevision());
}

TEST_F(EngineStoreTest, RevisionOrderOfInstallations) {
    // Nothing installed: the legacy engine; revision 0 is stale.
    EXPECT_TRUE(isLegacy(store.current()));
    EXPECT_EQ(EngineError::Kind::stale, engineErrorOf([&] { install(0); }));
    EXPECT_FALSE(fs::exists(stateFile()));

    install(7);
    EXPECT_EQ("{\"latest\":7,\"previous\":0}\n", textOf(stateFile()));

    // The same revision again: the installed engine, nothing written.
    struct stat before;
    ASSERT_EQ(0, stat(stateFile().c_str(), &before));
    const auto namesBefore = entries(directory);
    const auto folderBefore = entries(directory / "7");
    const CompressionEngine again = install(7, "variant 2\n");  // even another package
    EXPECT_EQ(7u, again.version);
    EXPECT_EQ(qvtest::testEngineBinary(), qvtest::read_file(executable(7).string()));
    struct stat after;
    ASSERT_EQ(0, stat(stateFile().c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(namesBefore, entries(directory));
    EXPECT_EQ(folderBefore, entries(directory / "7"));

    // An older revision is stale and leaves no trace.
    EXPECT_EQ(EngineError::Kind::stale, engineErrorOf([&] { install(6); }));
    EXPECT_FALSE(fs::exists(directory / "6"));

    install(9);
    EXPECT_EQ("{\"latest\":9,\"previous\":7}\n", textOf(stateFile()));
    EXPECT_EQ(9u, store.current().version);
    EXPECT_EQ(EngineError::Kind::stale, engineErrorOf([&] { install(8); }));
    // Every revision installed stays on disk.
    EXPECT_TRUE(fs::exists(executable(7)));
}

TEST_F(EngineStoreTest, FailedLatestFallsBackAndIsNotRecordedAsPrevious) {
    install(1);
    install(2);
    EXPECT_EQ(2u, store.current().version);

    EngineJob::markFailed(executable(2).string());
    EXPECT_EQ(1u, store.current().version);
    // Marks live in memory and do not make the latest revision damaged.
    EXPECT_FALSE(store.loadOrRepair().has_value());

    install(3);
    EXPECT_EQ("{\"latest\":3,\"previous\":1}\n", textOf(stateFile()));

    // Both named revisions failed: the built-in engine, not the legacy one.
    EngineJob::markFailed(executable(3).string());
    EngineJob::markFailed(executable(1).string());
    EXPECT_TRUE(isBuiltIn(store.current()));
}

// Every way the latest executable can stop being trustworthy: current() falls
// back to the previous revision and loadOrRepair() re-extracts it from the stored
// package, clearing its failure mark.
TEST_F(EngineStoreTest, DamagedExecutableFallsBackAndIsRepaired) {
    struct Damage {
        const char* name;
        std::function<void(const fs::path&)> apply;
    };
    const std::vector<Damage> damages = {
        {"deleted", [](const fs::path& p) { fs::remove(p); }},
        {"one byte altered",
         [](const fs::path& p) {
             chmod(p.c_str(), 0700);
             auto bytes = qvtest::read_file(p.string());
             bytes[bytes.size() / 2] ^= 0x01;
             qvtest::write_file(p.string(), bytes);
             chmod(p.c_str(), 0500);
         }},
        {"mode 0755", [](const fs::path& p) { chmod(p.c_str(), 0755); }},
        {"mode 0700", [](const fs::path& p) { chmod(p.c_str(), 0700); }},
        {"a second link", [](const fs::path& p) { fs::create_hard_link(p, p.parent_path() / "other-name"); }},
        {"replaced by a link to a good copy",
         [](const fs::path& p) {
             const fs::path copy = p.parent_path().parent_path() / "copy";
             fs::copy_file(p, copy);
             chmod(copy.c_str(), 0500);
             fs::remove(p);
             fs::create_symlink(copy, p);
         }},
        {"replaced by a folder",
         [](const fs::path& p) {
             fs::remove(p);
             fs::create_directory(p);
         }},
    };
    install(1);
    std::uint32_t revision = 1;
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        ++revision;
        install(revision);
        const fs::path exe = executable(revision);
        EngineJob::markFailed(exe.string());
        d.apply(exe);

        EXPECT_EQ(revision - 1, store.current().version);
        if (std::string(d.name) == "replaced by a folder") {
            // rename() cannot put a file over a folder: the storage error, and the
            // fall-back stays until the folder is gone.
            EXPECT_EQ(EngineError::Kind::storage, engineErrorOf([&] { store.loadOrRepair(); }));
            EXPECT_EQ(revision - 1, store.current().version);
            EXPECT_FALSE(hasStagingOrRepairFile(directory));
            fs::remove(exe);
        }
        const auto repaired = store.loadOrRepair();
        ASSERT_TRUE(repaired.has_value());
        EXPECT_EQ(revision, repaired->version);
        EXPECT_EQ(exe, repaired->executable);
        EXPECT_FALSE(EngineJob::hasFailed(exe.string()));
        EXPECT_EQ(revision, store.current().version);
        EXPECT_EQ(0500u, modeOf(exe));
        EXPECT_EQ(qvtest::testEngineBinary(), qvtest::read_file(exe.string()));
        EXPECT_FALSE(hasStagingOrRepairFile(directory));
        // Repaired and loading: nothing more to do.
        EXPECT_FALSE(store.loadOrRepair().has_value());
    }
}

TEST_F(EngineStoreTest, DamagedPackageCannotBeRepaired) {
    install(1);
    install(2);
    const fs::path package = directory / "2" / "package.bin";
    auto bytes = qvtest::read_file(package.string());
    bytes[200] ^= 0x01;
    qvtest::write_file(package.string(), bytes);
    const auto executableBefore = qvtest::read_file(executable(2).string());

    EXPECT_EQ(1u, store.current().version);
    EXPECT_EQ(EngineError::Kind::verification, engineErrorOf([&] { store.loadOrRepair(); }));
    EXPECT_EQ(1u, store.current().version);
    EXPECT_EQ(executableBefore, qvtest::read_file(executable(2).string()));
    EXPECT_FALSE(hasStagingOrRepairFile(directory));
}

TEST_F(EngineStoreTest, LockHeldElsewhereIsRefusedAtOnce) {
    install(1);
    fs::remove(executable(1));
    const int other = open((directory / "engine.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(0, flock(other, LOCK_EX | LOCK_NB));

    EXPECT_EQ(EngineError::Kind::storage, engineErrorOf([&] { install(2); }));
    EXPECT_EQ(EngineError::Kind::storage, engineErrorOf([&] { store.loadOrRepair(); }));
    EXPECT_FALSE(fs::exists(directory / "2"));
    EXPECT_FALSE(fs::exists(executable(1)));

    close(other);
    install(2);
    EXPECT_EQ("{\"latest\":2,\"previous\":0}\n", textOf(stateFile()));
}

TEST_F(EngineStoreTest, LockFileThatIsALinkIsRefused) {
    fs::create_directories(directory);
    fs::create_symlink(fs::path(temp.path()) / "elsewhere", directory / "engine.lock");
    EXPECT_EQ(EngineError::Kind::storage, engineErrorOf([&] { install(1); }));
    EXPECT_FALSE(fs::exists(fs::path(temp.path()) / "elsewhere"));
}

// An executable whose self-test fails, or outlasts its limit, is never moved into
// a revision folder, and the state stays as it was.
TEST_F(EngineStoreTest, FailedSelfTestLeavesNothingBehind) {
    install(1);
    // The hanging self-test is killed at the limit, shortened here.
    const EngineStore impatient(directory, store.key(), legacyParameters(), 1.0);
    for (const char* orders : {"selftest fail\n", "selftest hang\n"}) {
        SCOPED_TRACE(orders);
        const auto package = qvtest::testEnginePackage(key, 2, orders);
        EXPECT_EQ(EngineError::Kind::selfTest, engineErrorOf([&] { impatient.install(package, 2); }));
        EXPECT_FALSE(fs::exists(directory / "2"));
        EXPECT_EQ((std::set<std::string>{"1", "engine.lock", "state.json"}), entries(directory));
        EXPECT_EQ("{\"latest\":1,\"previous\":0}\n", textOf(stateFile()));
        EXPECT_EQ(1u, store.current().version);
    }
    install(2);
    EXPECT_EQ("{\"latest\":2,\"previous\":1}\n", textOf(stateFile()));
}

TEST_F(EngineStoreTest, RefusedPackagesWriteNothing) {
    auto tampered = qvtest::testEnginePackage(key, 4);
    tampered[tampered.size() - 10] ^= 0x01;
    qvtest::SigningKey stranger;
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> packages = {
        {"tampered", tampered},
        {"signed by another key", qvtest::testEnginePackage(stranger, 4)},
        {"another revision", qvtest::testEnginePackage(key, 5)},
    };
    for (const auto& [name, package] : packages) {
        SCOPED_TRACE(name);
        EXPECT_EQ(EngineError::Kind::verification, engineErrorOf([&] { store.install(package, 4); }));
        EXPECT_FALSE(fs::exists(directory / "4"));
        EXPECT_FALSE(fs::exists(stateFile()));
        EXPECT_FALSE(hasStagingOrRepairFile(directory));
    }
    // A store without a key verifies nothing.
    EngineStore keyless(directory, std::nullopt, legacyParameters());
    EXPECT_EQ(EngineError::Kind::verification,
              engineErrorOf([&] { keyless.install(qvtest::testEnginePackage(key, 4), 4); }));
}

// A revision folder left behind without a state entry (an installation that did
// not reach its state write) is reused only when it holds the same package.
TEST_F(EngineStoreTest, LeftoverRevisionFolderIsReusedOnlyWhenIdentical) {
    // Signatures are randomised: the same bytes are kept for the second attempt.
    const auto package = qvtest::testEnginePackage(key, 3);
    store.install(package, 3);
    const fs::path leftover = directory / "3";
    fs::remove(stateFile());

    // A different package of the same revision: refused, the folder untouched.
    const auto storedPackage = qvtest::read_file((leftover / "package.bin").string());
    EXPECT_EQ(EngineError::Kind::verification, engineErrorOf([&] { install(3, "variant 2\n"); }));
    EXPECT_EQ(storedPackage, qvtest::read_file((leftover / "package.bin").string()));
    EXPECT_FALSE(fs::exists(stateFile()));
    EXPECT_FALSE(hasStagingOrRepairFile(directory));

    // The same package: reused and recorded. A new signature over the same
    // contents is another package and refused.
    EXPECT_EQ(EngineError::Kind::verification, engineErrorOf([&] { install(3); }));
    const CompressionEngine engine = store.install(package, 3);
    EXPECT_EQ(3u, engine.version);
    EXPECT_EQ("{\"latest\":3,\"previous\":0}\n", textOf(stateFile()));
    EXPECT_FALSE(hasStagingOrRepairFile(directory));

    // A leftover whose executable no longer loads is not reused either.
    fs::remove(stateFile());
    fs::remove(executable(3));
    EXPECT_EQ(EngineError::Kind::verification, engineErrorOf([&] { store.install(package, 3); }));
    EXPECT_FALSE(fs::exists(stateFile()));
}

}  // namespace

// The executable the store hands out runs from the descriptor it proved: a file
// renamed over its path afterwards (which only the user could do, the folders
// being theirs alone) is never run by the probes, jobs or self-tests of that
// engine, and a fresh load refuses it.
TEST_F(EngineStoreTest, AnExecutableSwappedAfterTheStoreAnsweredIsNotRun) {
    install(1);
    const CompressionEngine engine = store.current();
    ASSERT_EQ(1u, engine.version);
    ASSERT_TRUE(engine.executable && engine.executable->isPinned());

    const fs::path marker = fs::path(temp.path()) / "swapped-ran";
    const fs::path swapped = directory / "1" / "swap";
    writeText(swapped, "#!/bin/sh\ntouch '" + marker.string() + "'\nexit 0\n");
    ASSERT_EQ(0, chmod(swapped.c_str(), 0500));
    ASSERT_EQ(0, rename(swapped.c_str(), executable(1).c_str()));

    const std::string work = temp.path();
    EXPECT_TRUE(runChildProcess(*engine.executable, {"--self-test"}, work, 15.0, false));
    EngineJob::supports(EngineJob::Capability::psd, *engine.executable);
    EXPECT_FALSE(fs::exists(marker)) << "the file renamed over the proved executable ran";
    EXPECT_TRUE(isBuiltIn(store.current()));

    // Even with nothing at the path any more, the engine still runs what was proved.
    ASSERT_EQ(0, unlink(executable(1).c_str()));
    EXPECT_TRUE(runChildProcess(*engine.executable, {"--self-test"}, work, 15.0, false));
}

// Engines are believed only from folders that nobody but the user can write to:
// the store folder and the revision folder must be the user's, real folders (not
// links) and writable by neither group nor others. Installing needs the same of
// the store folder.
TEST_F(EngineStoreTest, StoreFoldersOthersCouldWriteToAreRefused) {
    install(1);
    struct Case {
        const char* name;
        std::function<bool()> spoil;  // false: cannot be set up here (not root)
        std::function<void()> mend;
        bool installRefused;
    };
    const fs::path revision = directory / "1";
    const fs::path moved = fs::path(temp.path()) / "data" / "Engine-real";
    const std::vector<Case> cases = {
        {"store folder group-writable", [&] { return chmod(directory.c_str(), 0770) == 0; },
         [&] { chmod(directory.c_str(), 0700); }, true},
        {"store folder other-writable", [&] { return chmod(directory.c_str(), 0703) == 0; },
         [&] { chmod(directory.c_str(), 0700); }, true},
        {"revision folder group-writable", [&] { return chmod(revision.c_str(), 0720) == 0; },
         [&] { chmod(revision.c_str(), 0700); }, false},
        {"revision folder another user's",
         [&] { return geteuid() == 0 && chown(revision.c_str(), 65534, 65534) == 0; },
         [&] { chown(revision.c_str(), 0, 0); }, false},
        {"store folder another user's",
         [&] { return geteuid() == 0 && chown(directory.c_str(), 65534, 65534) == 0; },
         [&] { chown(directory.c_str(), 0, 0); }, true},
        {"store folder a link",
         [&] {
             return rename(directory.c_str(), moved.c_str()) == 0 &&
                    symlink(moved.c_str(), directory.c_str()) == 0;
         },
         [&] {
             unlink(directory.c_str());
             rename(moved.c_str(), directory.c_str());
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.spoil()) {
            c.mend();
            continue;
        }
        EXPECT_EQ(EngineError::Kind::verification, engineErrorOf([&] { store.load(1); }));
        EXPECT_TRUE(isBuiltIn(store.current()));
        if (c.installRefused) {
            EXPECT_EQ(EngineError::Kind::storage, engineErrorOf([&] { install(2); }));
        }
        c.mend();
        EXPECT_EQ(1u, store.current().version);
    }
}
