// Fixtures of application releases: archives made with libarchive's writer
// (any entry a hostile archive could hold), a stand-in release whose program
// is a shell script answering the probe, signed feed items and feeds, an
// installed per-user versions folder, and snapshots of a folder tree that
// show whether anything in it changed.
#ifndef QV_APP_RELEASE_FIXTURES_H
#define QV_APP_RELEASE_FIXTURES_H

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "AppcastFeed.h"
#include "signing_tool.h"

namespace qvtest {

struct ArchiveEntry {
    enum class Type { file, folder, symlink, hardlink, characterDevice, fifo };
    std::string name;
    Type type = Type::file;
    std::string data;
    unsigned mode = 0644;  // permission bits, set-ID bits included
    std::string target;    // link target

    static ArchiveEntry file(std::string name, std::string data, unsigned mode = 0644);
    static ArchiveEntry folder(std::string name, unsigned mode = 0755);
    static ArchiveEntry symlink(std::string name, std::string target);
    static ArchiveEntry hardlink(std::string name, std::string target);
    static ArchiveEntry device(std::string name);
    static ArchiveEntry fifo(std::string name);
};

enum class ArchiveFormat { zip, tar, tarGzip };

std::string makeArchive(const std::vector<ArchiveEntry>& entries, ArchiveFormat format = ArchiveFormat::zip);

inline constexpr const char* kTestBundleIdentifier = "com.kelmori.quorvane";

// The stand-in program: a script that exits with `probeStatus` when its only
// argument is "--compress" and with 1 otherwise.
std::string standInProgram(int probeStatus = 2);
// The entries of a release: bin/quorvane (the stand-in), its configuration
// share/quorvane/bundle.json naming `version` and `identifier`, a helper
// libexec/quorvane/TorvikFinder and a relative link bin/TorvikFinder to it.
std::vector<ArchiveEntry> releaseEntries(const std::string& version,
                                         const std::string& identifier = kTestBundleIdentifier,
                                         int probeStatus = 2);
// The same release written as an installed folder.
void writeRelease(const std::filesystem::path& folder, const std::string& version,
                  const std::string& identifier = kTestBundleIdentifier);

// A feed item for an archive, signed by key over exactly these values.
quorvane::AppcastItem signedItem(const SigningKey& key, const std::string& version, const std::string& url,
                                 const std::string& archive, const std::string& notes = "修复了若干问题。");
// Signs the item's fields as they are now.
void resign(const SigningKey& key, quorvane::AppcastItem& item);
// An RSS feed of these items.
std::string appcast(const std::vector<quorvane::AppcastItem>& items);

// Every entry below root (root itself included) with its inode, type, mode,
// size, link target and modification and change times: equal snapshots mean
// nothing was added, removed, replaced or touched.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

// Names in folder that begin with prefix.
std::vector<std::string> namesStartingWith(const std::filesystem::path& folder, const std::string& prefix);

}  // namespace qvtest

#endif
