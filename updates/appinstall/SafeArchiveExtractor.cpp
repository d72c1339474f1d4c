/*
 * Turns an archive stream into a folder tree, one entry at a time. extract opens the target
 * folder, connects libarchive to the archive descriptor through the source callbacks and hands
 * each header to Extraction::entry, which checks name, type and mode before anything is created
 * for it. File data is pulled from the same reader in writeFile, so an entry is finished before
 * the next header is read. One Extraction serves the whole archive, because the byte budget, the
 * paths seen and the folders made, which syncFolders needs at the end, span all entries.
 */
#include "SafeArchiveExtractor.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AppInstallError.h"
#include "FileDescriptor.h"

namespace quorvane {

namespace {

// Bytes libarchive reads from the archive file at a time.
constexpr std::size_t kReadBlockBytes = 65536;
// mkdirat still applies the process's umask to this mode, unlike fchmod, which sets the file modes
// exactly.
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kExecutableMode = 0755;
constexpr mode_t kFileMode = 0644;
// While a file is being written nobody else may open it.
constexpr mode_t kPartialFileMode = 0600;

// Ends the extraction because of what the archive holds; failed is for a system call that went
// wrong.
[[noreturn]] void refuse(const std::string& why) {
    throw AppInstallError(AppInstallError::Kind::unsafeArchive, why);
}

// Takes errno as it stands, so it has to follow the failing call with no other system call in
// between.
[[noreturn]] void failed(const std::string& what) {
    throw AppInstallError::posix(errno, what);
}

// The components of an entry name; refuses an absolute name, "..", and empty
// components other than one trailing slash. "." components are dropped.
std::vector<std::string> components(const std::string& name, std::size_t maximumBytes) {
    if (name.empty()) refuse("an entry has no name");
    if (name.size() > maximumBytes) refuse("an entry name is too long");
    if (name.front() == '/') refuse("absolute entry name " + name);
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The <= gives a trailing slash its own last, empty part: in "a/b/" (size 4) start reaches 4
    // after "b", end is 4 too, and the empty part passes as the last. In "a//b" the empty part
    // ends at 2, not at the size, and is refused.
    while (start <= name.size()) {
        // find returns npos, the largest value, when no slash is left, so the minimum is the end
        // of the name.
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string part = name.substr(start, end - start);
        const bool last = end == name.size();
        if (part == "..") refuse("entry name " + name + " climbs out with ..");
        if (part.empty()) {
            if (!last) refuse("entry name " + name + " has an empty component");
        } else if (part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    // Empty for "." and "./", which entry takes as the root folder itself.
    return parts;
}

// True when a link at depth `depth` (folders below the root) with this target
// stays inside: relative, a run of ".." first, then only ordinary names.
bool staysInside(const std::string& target, std::size_t depth) {
    if (target.empty() || target.front() == '/') return false;
    // Turns false at the first ordinary name. That name could itself be a symbolic link, and a
    // later ".." would then climb from wherever it leads, so the depth count would no longer hold.
    bool climbing = true;
    std::size_t start = 0;
    while (start <= target.size()) {
        const std::size_t end = std::min(target.find('/', start), target.size());
        const std::string part = target.substr(start, end - start);
        if (part == "..") {
            // For a link at bin/tool the depth is 1: "../lib/x" passes, "../../x" is refused
            // because the second ".." finds depth 0, and "lib/../x" is refused because it climbs
            // after a name.
            if (!climbing || depth == 0) return false;
            --depth;
        } else if (!part.empty() && part != ".") {
            climbing = false;
        }
        start = end + 1;
    }
    return true;
}

// A count below parts.size() gives the path of an ancestor, which openParent uses for its records
// and messages.
std::string joined(const std::vector<std::string>& parts, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) path += (i ? "/" : "") + parts[i];
    return path;
}

class Extraction {
  public:
    // Dividing first keeps the product from overflowing, and the maximum with 1 prevents a
    // division by zero. With the default limits the threshold is 1073741824 / 40 = 26843545: an
    // archive of 1000000 bytes may unpack to 40000000, while one of 30000000 bytes gets the
    // absolute limit.
    Extraction(int root, std::int64_t archiveBytes, const SafeArchiveExtractor::Limits& limits,
               const CancelToken& cancel)
        : root_(root), limits_(limits), cancel_(cancel) {
        // Both limits hold: the absolute one and the expansion of this archive.
        const std::int64_t expansion =
            archiveBytes > limits.maximumTotalBytes / std::max<std::int64_t>(limits.maximumExpansion, 1)
                ? limits.maximumTotalBytes
                : archiveBytes * limits.maximumExpansion;
        budget_ = std::min(limits.maximumTotalBytes, expansion);
    }

    // Must run before the next header is read, since a file's data follows its header in the
    // reader. The checks that need just the header come first; openParent is the first step that
    // may change the disk.
    void entry(struct archive* reader, struct archive_entry* entry) {
        cancel_.throwIfCancelled();
        // Counted before the test, so exactly maximumEntries entries are accepted, and a "./"
        // entry counts as well.
        if (++entries_ > limits_.maximumEntries) refuse("the archive has too many entries");
        const char* rawName = archive_entry_pathname(entry);
        if (!rawName) refuse("an entry name cannot be read");
        const std::string name = rawName;
        if (archive_entry_is_encrypted(entry)) refuse("entry " + name + " is encrypted");
        if (archive_entry_hardlink(entry)) refuse("entry " + name + " is a hard link");
        // After the set-ID test only the owner's execute bit of this mode has an effect, in
        // writeFile.
        const mode_t mode = archive_entry_mode(entry);
        if (mode & (S_ISUID | S_ISGID)) refuse("entry " + name + " has a set-ID bit");
        const std::vector<std::string> parts = components(name, limits_.maximumNameBytes);
        const mode_t type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            refuse("entry " + name + " is no file, folder or symbolic link");
        if (parts.empty()) {
            // "./": the folder itself.
            if (type != AE_IFDIR) refuse("an entry names the folder itself");
            return;
        }
        // Built from the cleaned components, so "a/b", "./a/b" and "a/b/" are one path to the
        // duplicate check.
        const std::string path = joined(parts, parts.size());
        // Folders that openParent makes on the way are not entered here, so a folder's own entry
        // may still come after its contents.
        if (!seen_.insert(path).second) refuse("entry " + name + " comes twice");
        FileDescriptor parent = openParent(parts);
        const char* leaf = parts.back().c_str();
        switch (type) {
            case AE_IFDIR:
                makeFolder(parent.get(), leaf, path);
                break;
            case AE_IFLNK: {
                const char* target = archive_entry_symlink(entry);
                // openParent has walked the parent folders without following links, so
                // parts.size() - 1 is the true number of levels a leading ".." may climb.
                if (!target || !staysInside(target, parts.size() - 1))
                    refuse("symbolic link " + name + " points out of the folder");
                if (std::string(target).size() > limits_.maximumNameBytes)
                    refuse("a link target is too long");
                if (::symlinkat(target, parent.get(), leaf) != 0) {
                    // The path has passed seen_, yet something is there: a folder made for an
                    // earlier entry below it, for instance, or a spelling the file system treats
                    // as equal.
                    if (errno == EEXIST) refuse("entry " + name + " comes twice");
                    failed("symlink " + path);
                }
                break;
            }
            default:
                // A size of -1 stands for an unset one; it is below any end, so writeFile then
                // keeps the length the data gave.
                writeFile(reader, parent.get(), leaf, path, mode,
                          archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1);
                break;
        }
    }

    std::size_t entries() const { return entries_; }

    // Syncs every folder made, deepest first, then the root.
    void syncFolders() {
        // A folder is recorded only once its parent exists, so walking the list backwards reaches
        // children before parents.
        for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
            FileDescriptor folder(
                ::openat(root_, it->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (folder.get() < 0) failed("open " + *it);
            if (::fsync(folder.get()) != 0) failed("sync " + *it);
        }
        if (::fsync(root_) != 0) failed("sync the folder");
    }

  private:
    // The folder holding the entry, its missing folders made on the way; a
    // component that is anything but a real folder refuses the archive.
    FileDescriptor openParent(const std::vector<std::string>& parts) {
        // Works on a duplicate, because current is replaced on the way down and root_ must stay
        // open for later entries.
        FileDescriptor current(::fcntl(root_, F_DUPFD_CLOEXEC, 0));
        if (current.get() < 0) failed("duplicate the folder descriptor");
        // Leaves out the last component: for "a/b/c" it makes or opens a and a/b and returns a/b.
        // A single component returns the duplicate of the root.
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            const std::string path = joined(parts, i + 1);
            // An existing name is accepted for now; the openat below settles whether it is a real
            // folder.
            if (::mkdirat(current.get(), parts[i].c_str(), kFolderMode) == 0) {
                folders_.push_back(path);
            } else if (errno != EEXIST) {
                failed("make folder " + path);
            }
            // With O_NOFOLLOW a symbolic link unpacked earlier fails to open here, so an archive
            // cannot plant a link and then write through it.
            FileDescriptor next(
                ::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.get() < 0) {
                if (errno == ELOOP || errno == ENOTDIR)
                    refuse("entry " + joined(parts, parts.size()) + " goes through " + path +
                           ", which is no folder");
                failed("open folder " + path);
            }
            current = std::move(next);
        }
        return current;
    }

    void makeFolder(int parent, const char* leaf, const std::string& path) {
        if (::mkdirat(parent, leaf, kFolderMode) == 0) {
            folders_.push_back(path);
            return;
        }
        if (errno != EEXIST) failed("make folder " + path);
        // Made earlier as the parent of an entry: it must be a real folder.
        struct stat st {};
        // Looks at the name itself, so a link that leads to a folder is refused too.
        if (::fstatat(parent, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0) failed("look at " + path);
        if (!S_ISDIR(st.st_mode)) refuse("entry " + path + " comes twice");
    }

    void writeFile(struct archive* reader, int parent, const char* leaf, const std::string& path, mode_t mode,
                   std::int64_t declaredSize) {
        // O_EXCL makes an existing name an error instead of a file to overwrite, and also keeps a
        // link in its place from being used.
        FileDescriptor file(
            ::openat(parent, leaf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPartialFileMode));
        if (file.get() < 0) {
            if (errno == EEXIST) refuse("entry " + path + " comes twice");
            failed("create " + path);
        }
        // The file's length so far, holes included, and the amount already charged to the budget
        // for it.
        std::int64_t end = 0;
        for (;;) {
            cancel_.throwIfCancelled();
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int status = archive_read_data_block(reader, &block, &size, &offset);
            if (status == ARCHIVE_EOF) break;
            if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
                refuse("entry " + path + " cannot be read: " + errorText(reader));
            // Bounds offset before size is added to it, so a wild offset cannot distort the sum.
            if (offset < 0 || offset > budget_) refuse("the archive unpacks to too many bytes");
            const std::int64_t blockEnd = offset + static_cast<std::int64_t>(size);
            // Charges the growth of the file before writing it, gaps included: a first block of
            // 100 bytes at offset 5000 costs 5100. A block that ends at or below end costs
            // nothing.
            if (blockEnd > end) {
                spend(blockEnd - end);
                end = blockEnd;
            }
            writeAll(file.get(), static_cast<const char*>(block), size, offset, path);
        }
        // A sparse file may end in a hole.
        if (declaredSize > end) {
            // The closing hole is charged like data: with end at 5100 and a declared size of 8192,
            // another 3092 bytes are spent before the file is extended.
            spend(declaredSize - end);
            if (::ftruncate(file.get(), declaredSize) != 0) failed("extend " + path);
        }
        // Comes after the data, as the file stays private until it is complete.
        if (::fchmod(file.get(), (mode & S_IXUSR) ? kExecutableMode : kFileMode) != 0)
            failed("set mode " + path);
        if (::fsync(file.get()) != 0) failed("sync " + path);
        // Closed explicitly so that a failure is reported.
        if (!file.close()) failed("close " + path);
    }

    // Compares with what is left instead of adding first, so a huge count cannot overflow the sum.
    void spend(std::int64_t bytes) {
        if (bytes > budget_ - spent_) refuse("the archive unpacks to too many bytes");
        spent_ += bytes;
    }

    // pwrite may take less than asked, so the loop advances by what was written. Writing at
    // offsets leaves the gaps between blocks as holes.
    static void writeAll(int fd, const char* data, std::size_t size, std::int64_t offset,
                         const std::string& path) {
        while (size > 0) {
            const ssize_t written = ::pwrite(fd, data, size, offset);
            if (written < 0) {
                if (errno == EINTR) continue;
                failed("write " + path);
            }
            data += written;
            size -= static_cast<std::size_t>(written);
            offset += written;
        }
    }

    static std::string errorText(struct archive* reader) {
        // Null when the reader has no error text, which a std::string cannot be built from.
        const char* text = archive_error_string(reader);
        return text ? text : "unknown error";
    }

    // Belongs to extract, which keeps it open for as long as this object lives.
    int root_;
    SafeArchiveExtractor::Limits limits_;
    CancelToken cancel_;
    std::int64_t budget_ = 0;
    // Runs over all files of the archive and is not reset between entries.
    std::int64_t spent_ = 0;
    std::size_t entries_ = 0;
    std::set<std::string> seen_;
    std::vector<std::string> folders_;
};

// Frees the reader on every way out of extract, exceptions included.
struct ReaderDeleter {
    void operator()(struct archive* reader) const { archive_read_free(reader); }
};

// The archive file as libarchive reads it: by descriptor, seekable, so that a
// zip archive is read from its central directory (the one record of names and
// modes) rather than from the local headers.
struct Source {
    int fd;
    std::vector<char> buffer = std::vector<char>(kReadBlockBytes);
};

// Lends libarchive the one buffer of the source, which the next call overwrites. A return of 0
// means the end of the archive.
la_ssize_t readSource(struct archive* reader, void* data, const void** block) {
    auto* source = static_cast<Source*>(data);
    for (;;) {
        const ssize_t got = ::read(source->fd, source->buffer.data(), source->buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            archive_set_error(reader, errno, "reading the archive failed");
            return -1;
        }
        *block = source->buffer.data();
        return got;
    }
}

la_int64_t seekSource(struct archive*, void* data, la_int64_t offset, int whence) {
    const off_t at = ::lseek(static_cast<Source*>(data)->fd, offset, whence);
    return at < 0 ? ARCHIVE_FATAL : at;
}

// Returning 0 says that nothing was skipped, and libarchive then reads through the bytes instead.
la_int64_t skipSource(struct archive*, void* data, la_int64_t request) {
    return ::lseek(static_cast<Source*>(data)->fd, request, SEEK_CUR) < 0 ? 0 : request;
}

}  // namespace

void SafeArchiveExtractor::extract(int archiveDescriptor, std::int64_t archiveBytes,
                                   const std::filesystem::path& folder, const Limits& limits,
                                   const Step& step, const CancelToken& cancel) {
    // Stays open for the whole run, so everything is created below this very folder even if its
    // path is renamed meanwhile.
    FileDescriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.get() < 0) failed("open " + folder.string());
    // The descriptor may stand anywhere, for example at the end after the archive was written
    // through it.
    if (::lseek(archiveDescriptor, 0, SEEK_SET) != 0) failed("rewind the archive");

    std::unique_ptr<struct archive, ReaderDeleter> reader(archive_read_new());
    if (!reader) refuse("the archive reader cannot be made");
    // The reader recognises just the formats and filters enabled here; widening this list widens
    // what an archive may be.
    archive_read_support_format_zip_seekable(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_filter_xz(reader.get());
    archive_read_support_filter_zstd(reader.get());
    Source source{archiveDescriptor};
    archive_read_set_callback_data(reader.get(), &source);
    archive_read_set_read_callback(reader.get(), readSource);
    archive_read_set_seek_callback(reader.get(), seekSource);
    archive_read_set_skip_callback(reader.get(), skipSource);
    if (archive_read_open1(reader.get()) != ARCHIVE_OK) {
        const char* text = archive_error_string(reader.get());
        refuse(std::string("the archive cannot be opened: ") + (text ? text : "unknown format"));
    }

    Extraction extraction(root.get(), archiveBytes, limits, cancel);
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        // ARCHIVE_WARN still delivers a usable entry; any other status refuses the archive.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            const char* text = archive_error_string(reader.get());
            refuse(std::string("the archive is damaged: ") + (text ? text : "unknown error"));
        }
        extraction.entry(reader.get(), entry);
        if (step) step(extraction.entries());
    }
    if (extraction.entries() == 0) refuse("the archive is empty");
    // Waits for the last entry, because later entries can still add names to folders made earlier.
    extraction.syncFolders();
}

}  // namespace quorvane
