/*
 * Builds what the update tests feed to the updater: release archives in memory, the same release
 * laid out as a folder, and signed feed items written out as appcast XML. Entries go through
 * makeArchive to become a byte string, signedItem takes the length, hash and signature from that
 * string, and appcast turns the items into a feed. The last two functions look at folders on disk,
 * so that a test can compare their state before and after a step. Nothing is shared between calls;
 * everything travels in arguments and results.
 */
#include "app_release_fixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "AppRelease.h"
#include "eagle_fixtures.h"

namespace qvtest {

namespace {

// The high half of each byte comes first, so 0xA7 becomes "a7" and the 64 bytes of a signature
// become 128 lowercase digits.
std::string hexOf(const std::array<std::uint8_t, 64>& bytes) {
    static const char* const digits = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Write callback for libarchive: data is the string that makeArchive passed to archive_write_open.
// Returning the full size tells the library that the whole block was taken.
la_ssize_t appendTo(struct archive*, void* data, const void* buffer, size_t size) {
    static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), size);
    return static_cast<la_ssize_t>(size);
}

// Goes over the input once, so the ampersands it adds are not escaped again. Single quotes stay as
// they are, which suits appcast because it puts attribute values in double quotes.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// The temporary stream closes at the end of its statement, so the text is on file before chmod
// runs. chmod sets the exact mode, which the umask would otherwise narrow.
void writeText(const std::filesystem::path& path, const std::string& text, unsigned mode) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

// Both values go in unescaped, so they must hold no quotes or backslashes.
std::string bundleJson(const std::string& version, const std::string& identifier) {
    return "{\n  \"CFBundleIdentifier\": \"" + identifier + "\",\n  \"CFBundleShortVersionString\": \"" +
           version + "\"\n}\n";
}

}  // namespace

ArchiveEntry ArchiveEntry::file(std::string name, std::string data, unsigned mode) {
    return ArchiveEntry{std::move(name), Type::file, std::move(data), mode, {}};
}
ArchiveEntry ArchiveEntry::folder(std::string name, unsigned mode) {
    return ArchiveEntry{std::move(name), Type::folder, {}, mode, {}};
}
ArchiveEntry ArchiveEntry::symlink(std::string name, std::string target) {
    return ArchiveEntry{std::move(name), Type::symlink, {}, 0777, std::move(target)};
}
// The target is the name of another entry in the same archive, not a path relative to the link.
ArchiveEntry ArchiveEntry::hardlink(std::string name, std::string target) {
    return ArchiveEntry{std::move(name), Type::hardlink, {}, 0644, std::move(target)};
}
ArchiveEntry ArchiveEntry::device(std::string name) {
    return ArchiveEntry{std::move(name), Type::characterDevice, {}, 0666, {}};
}
ArchiveEntry ArchiveEntry::fifo(std::string name) {
    return ArchiveEntry{std::move(name), Type::fifo, {}, 0644, {}};
}

// Follows the order libarchive needs: format and filter, open, then a header before the data of
// each entry, then close. Any failure that is checked throws with the library's message.
std::string makeArchive(const std::vector<ArchiveEntry>& entries, ArchiveFormat format) {
    // Declared before the writer so that it is destroyed after it: when an exception is thrown,
    // archive_write_free may still flush through appendTo into this string.
    std::string out;
    std::unique_ptr<struct archive, int (*)(struct archive*)> writer(archive_write_new(), archive_write_free);
    if (format == ArchiveFormat::zip) {
        archive_write_set_format_zip(writer.get());
    } else {
        archive_write_set_format_pax_restricted(writer.get());
        if (format == ArchiveFormat::tarGzip) archive_write_add_filter_gzip(writer.get());
    }
    // Keeps the last block from being padded to the full block size, so the string ends where the
    // archive does.
    archive_write_set_bytes_in_last_block(writer.get(), 1);
    if (archive_write_open(writer.get(), &out, nullptr, appendTo, nullptr) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(writer.get()));
    for (const ArchiveEntry& e : entries) {
        std::unique_ptr<struct archive_entry, void (*)(struct archive_entry*)> entry(archive_entry_new(),
                                                                                     archive_entry_free);
        archive_entry_set_pathname(entry.get(), e.name.c_str());
        // A fixed time keeps the clock out of the headers.
        archive_entry_set_mtime(entry.get(), 1700000000, 0);
        switch (e.type) {
            case ArchiveEntry::Type::file:
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                // The size has to be known before the header is written, as it limits how much
                // data the entry takes.
                archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.data.size()));
                break;
            case ArchiveEntry::Type::folder:
                archive_entry_set_filetype(entry.get(), AE_IFDIR);
                break;
            case ArchiveEntry::Type::symlink:
                archive_entry_set_filetype(entry.get(), AE_IFLNK);
                archive_entry_set_symlink(entry.get(), e.target.c_str());
                break;
            case ArchiveEntry::Type::hardlink:
                // A hard link is a regular file entry with a link target; its size is 0 because
                // the content belongs to the target.
                archive_entry_set_filetype(entry.get(), AE_IFREG);
                archive_entry_set_hardlink(entry.get(), e.target.c_str());
                archive_entry_set_size(entry.get(), 0);
                break;
            case ArchiveEntry::Type::characterDevice:
                archive_entry_set_filetype(entry.get(), AE_IFCHR);
                archive_entry_set_rdevmajor(entry.get(), 1);
                archive_entry_set_rdevminor(entry.get(), 3);
                break;
            case ArchiveEntry::Type::fifo:
                archive_entry_set_filetype(entry.get(), AE_IFIFO);
                break;
        }
        archive_entry_set_perm(entry.get(), e.mode);
        // libarchive's codes fall as they get worse, so this lets warnings pass and stops at
        // failed or fatal.
        if (archive_write_header(writer.get(), entry.get()) < ARCHIVE_WARN)
            throw std::runtime_error(std::string("archive entry ") + e.name + ": " +
                                     archive_error_string(writer.get()));
        if (!e.data.empty() && archive_write_data(writer.get(), e.data.data(), e.data.size()) < 0)
            throw std::runtime_error(archive_error_string(writer.get()));
    }
    // Closing writes the end of the archive, such as the zip directory, so the string is complete
    // only now. The deleter would ignore a failure here.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(writer.get()));
    return out;
}

// With --compress as the only argument the script exits with probeStatus; any other call exits
// with 1, even --compress followed by a file name.
std::string standInProgram(int probeStatus) {
    return "#!/bin/sh\nif [ \"$#\" -eq 1 ] && [ \"$1\" = --compress ]; then exit " +
           std::to_string(probeStatus) + "; fi\nexit 1\n";
}

// The link target is relative to bin/, so it resolves wherever the archive is unpacked. A nonzero
// probeStatus gives a release whose program fails the --compress call.
std::vector<ArchiveEntry> releaseEntries(const std::string& version, const std::string& identifier,
                                         int probeStatus) {
    return {
        ArchiveEntry::folder("bin/"),
        ArchiveEntry::file("bin/quorvane", standInProgram(probeStatus), 0755),
        ArchiveEntry::symlink("bin/TorvikFinder", "../libexec/quorvane/TorvikFinder"),
        ArchiveEntry::file("libexec/quorvane/TorvikFinder", "#!/bin/sh\nexit 0\n", 0755),
        ArchiveEntry::file("share/quorvane/bundle.json", bundleJson(version, identifier)),
    };
}

// The program is written first because that creates bin/, which the symlink needs. create_symlink
// throws if the link is already there, so the folder must not hold a release yet.
void writeRelease(const std::filesystem::path& folder, const std::string& version,
                  const std::string& identifier) {
    writeText(folder / "bin/quorvane", standInProgram(), 0755);
    writeText(folder / "libexec/quorvane/TorvikFinder", "#!/bin/sh\nexit 0\n", 0755);
    std::filesystem::create_symlink("../libexec/quorvane/TorvikFinder", folder / "bin/TorvikFinder");
    writeText(folder / "share/quorvane/bundle.json", bundleJson(version, identifier), 0644);
}

// Signing comes last, since the signature covers the version, URL, length and hash set before it.
// The notes are not part of the signed statement.
quorvane::AppcastItem signedItem(const SigningKey& key, const std::string& version, const std::string& url,
                                 const std::string& archive, const std::string& notes) {
    quorvane::AppcastItem item;
    item.version = version;
    item.notes = notes;
    item.url = url;
    item.length = static_cast<std::int64_t>(archive.size());
    item.sha256 = sha256Hex(archive);
    resign(key, item);
    return item;
}

// Signs the fields as they stand and does not look at the archive again. A test can thus change a
// field and sign it anew, or leave out this call to keep a signature that no longer matches.
void resign(const SigningKey& key, quorvane::AppcastItem& item) {
    const std::string statement =
        quorvane::AppRelease::statement(item.version, item.url, item.length, item.sha256);
    item.signature =
        hexOf(key.sign(reinterpret_cast<const std::uint8_t*>(statement.data()), statement.size()));
}

// Items appear in the order given, without sorting; an empty list gives a valid channel with no
// items.
std::string appcast(const std::vector<quorvane::AppcastItem>& items) {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        << "<rss version=\"2.0\" xmlns:torvik=\"" << quorvane::AppcastFeed::namespaceURI << "\">\n"
        << "  <channel>\n    <title>Torvik</title>\n";
    for (const auto& item : items) {
        out << "    <item>\n"
            << "      <title>Torvik " << xmlEscaped(item.version) << "</title>\n"
            << "      <description>" << xmlEscaped(item.notes) << "</description>\n"
            << "      <torvik:version>" << xmlEscaped(item.version) << "</torvik:version>\n"
            << "      <enclosure url=\"" << xmlEscaped(item.url) << "\" length=\"" << item.length
            << "\" type=\"application/zip\" torvik:sha256=\"" << xmlEscaped(item.sha256)
            << "\" torvik:signature=\"" << xmlEscaped(item.signature) << "\"/>\n"
            << "    </item>\n";
    }
    out << "  </channel>\n</rss>\n";
    return out.str();
}

// Maps each path to its inode, mode, size and times, so two equal maps mean that nothing was
// replaced or rewritten in between. The change time shows a write even if the modification time
// was set back. Keys start with the root's own name: root /a/versions gives "versions/x". A
// missing root gives an empty map.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
    std::map<std::string, std::string> entries;
    auto record = [&](const std::filesystem::path& path) {
        struct stat st {};
        // lstat describes a symlink itself, not its target, so a dangling link is recorded too.
        if (::lstat(path.c_str(), &st) != 0) return;
        std::ostringstream line;
        // Only the mode is octal; without the switch back to decimal the size and times would be
        // octal as well.
        line << st.st_ino << " " << std::oct << st.st_mode << std::dec << " " << st.st_size << " "
             << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec << " " << st.st_ctim.tv_sec << "."
             << st.st_ctim.tv_nsec;
        if (S_ISLNK(st.st_mode)) line << " -> " << std::filesystem::read_symlink(path).string();
        entries[path.lexically_relative(root.parent_path()).string()] = line.str();
    };
    record(root);
    std::error_code ec;
    // A root that is a symlink to a folder stops here with just its own entry, because
    // symlink_status does not follow it.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(root))) return entries;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        record(it->path());
    return entries;
}

// Looks at direct children only, in no particular order. A folder that cannot be opened gives an
// empty list instead of an exception.
std::vector<std::string> namesStartingWith(const std::filesystem::path& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

}  // namespace qvtest
