/*
 * Expands the given files and folders into a flat list of input files and counts what had to be
 * left out. importItems resolves each path, takes a file directly and sends a folder through Walk,
 * which collects matching files from the tree below it. Each folder's finds are sorted on their
 * own and appended, so the result keeps the order of the given paths. Name comparison goes through
 * one shared ICU collator.
 */
#include "Import.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "OutputFormat.h"
#include "Paths.h"

namespace quorvane {

namespace {

struct Values {
    bool directory = false;
    bool regular = false;
    bool symlink = false;
    int64_t size = 0;
};

// With followLinks the link's target is described, so symlink can be true only without it; a
// failed call gives nothing.
std::optional<Values> readValues(const std::string& path, bool followLinks) {
    struct stat st;
    if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return std::nullopt;
    Values v;
    v.directory = S_ISDIR(st.st_mode);
    v.regular = S_ISREG(st.st_mode);
    v.symlink = S_ISLNK(st.st_mode);
    v.size = static_cast<int64_t>(st.st_size);
    return v;
}

// Resolved as the kernel resolves it (links, then the ".." after them); a path
// that cannot be resolved is only standardised, and is skipped as missing.
std::string resolvedItem(const std::string& path) {
    char* real = realpath(absolutePath(path).c_str(), nullptr);
    if (!real) return standardizedPath(path);
    std::string resolved = real;
    free(real);
    return resolved;
}

const std::set<std::string>& formatFolderNames() {
    static const std::set<std::string> names = [] {
        std::set<std::string> n;
        for (OutputFormat f : allOutputFormats) n.insert(std::string(folderTitle(f)));
        return n;
    }();
    return names;
}

// Holds references to the item and the output root, so it must not outlive them. One object serves
// one given folder, and its finds and errors add up over the recursion.
struct Walk {
    const std::string& item;
    size_t itemDepth;
    const std::optional<std::string>& outputRoot;
    std::vector<Vanto> found;
    int errors = 0;

    bool skipsFolder(const std::string& entry) const {
        std::string name = lastPathComponent(entry);
        if (name == kDefaultOutputFolderName) return true;
        if (!outputRoot) return false;
        if (entry == *outputRoot) return true;
        // The output root is not entered from above, so this matters when it is itself the given
        // folder: its direct children named like a format folder are passed over, deeper folders
        // of that name are not.
        return parentPath(entry) == *outputRoot && formatFolderNames().count(name) > 0;
    }

    // Symbolic links are never followed, so the walk cannot loop; a path too long
    // for the system fails to open and counts as a walk error.
    void walk(const std::string& folder) {
        DIR* dir = opendir(folder.c_str());
        if (!dir) {
            ++errors;
            return;
        }
        // Names are gathered and the folder closed before going deeper, so a walk keeps at most
        // one directory stream open whatever the depth.
        std::vector<std::string> names;
        errno = 0;
        while (dirent* entry = readdir(dir)) {
            // Hidden files and folders (also "." and "..") are skipped.
            if (entry->d_name[0] == '.') continue;
            names.emplace_back(entry->d_name);
        }
        if (errno != 0) ++errors;
        closedir(dir);
        for (const auto& name : names) {
            std::string element = appendPathComponent(folder, name);
            auto values = readValues(element, /*followLinks=*/false);
            // An entry that can no longer be examined, such as one deleted since the listing, is
            // passed over without counting as an error.
            if (!values) continue;
            if (values->directory) {
                if (skipsFolder(element)) continue;
                walk(element);
                continue;
            }
            // Symbolic links found inside a folder are ignored, as are special files.
            if (!values->regular || values->symlink) continue;
            if (!inputFormatFromPath(element)) continue;
            std::vector<std::string> parents = pathComponents(parentPath(element));
            // Keeps the folders between the given item and the file: for item "/a/b" (depth 2) and
            // "/a/b/c/d.png", the parents a, b, c lose two and leave c. The minimum keeps the
            // start within the vector.
            size_t drop = std::min(itemDepth, parents.size());
            std::vector<std::string> relative(parents.begin() + static_cast<long>(drop), parents.end());
            found.emplace_back(element, item, std::move(relative), values->size, std::nullopt);
        }
    }
};

// One collator for the process, used under a lock (ICU collators are not safe to
// share between threads).
struct FinderCollator {
    std::mutex mutex;
    std::unique_ptr<icu::Collator> collator;
    FinderCollator() {
        UErrorCode status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            // A null collator makes finderCompare fall back to byte order.
            collator.reset();
            return;
        }
        collator->setStrength(icu::Collator::SECONDARY);  // case does not count, accents do
        // Digit runs compare by value, so "page9" comes before "page10".
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }
};

FinderCollator& finderCollator() {
    static FinderCollator instance;
    return instance;
}

}  // namespace

int finderCompare(const std::string& a, const std::string& b) {
    FinderCollator& fc = finderCollator();
    if (!fc.collator) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    std::lock_guard<std::mutex> lock(fc.mutex);
    UCollationResult r = fc.collator->compareUTF8(a, b, status);
    if (U_FAILURE(status)) return a.compare(b);
    return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

void sortInFinderOrder(std::vector<Vanto>& vantos) {
    std::stable_sort(vantos.begin(), vantos.end(), [](const Vanto& x, const Vanto& y) {
        int c = finderCompare(x.source, y.source);
        if (c != 0) return c < 0;
        // Paths that collate as equal, such as "A.png" and "a.png", are settled by their bytes,
        // here "A.png" first, so the order does not depend on how readdir listed them.
        return x.source < y.source;
    });
}

ImportResult importItems(const std::vector<std::string>& paths,
                         const std::optional<std::string>& outputRoot) {
    ImportResult result;
    std::optional<std::string> root;
    if (outputRoot) root = standardizedPath(*outputRoot);
    for (const auto& path : paths) {
        std::string item = resolvedItem(path);
        auto values = readValues(item, /*followLinks=*/true);
        if (!values) {
            ++result.skipped;
            continue;
        }
        if (!values->directory) {
            if (values->regular && inputFormatFromPath(item))
                result.vantos.emplace_back(item, std::nullopt, std::vector<std::string>{}, values->size,
                                           std::nullopt);
            else
                ++result.skipped;
            continue;
        }
        DIR* probe = opendir(item.c_str());
        if (!probe) {
            ++result.skipped;
            continue;
        }
        closedir(probe);
        Walk walk{item, pathComponents(item).size(), root, {}, 0};
        walk.walk(item);
        result.skipped += walk.errors;
        // A folder that yields nothing counts once, but walk errors have already counted it: one
        // unreadable subfolder and no files add 1, not 2.
        if (walk.found.empty() && walk.errors == 0) ++result.skipped;
        sortInFinderOrder(walk.found);
        for (auto& vanto : walk.found) result.vantos.push_back(std::move(vanto));
    }
    return result;
}

}  // namespace quorvane
