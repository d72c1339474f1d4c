// Unpacks a release archive (zip, or tar plain or compressed with gzip, xz or
// zstd) into an empty folder, believing nothing the archive says about paths,
// types, modes or sizes.
//
// What may come out of it: regular files (mode 0755 when the owner could
// execute them, else 0644), folders (0755) and symbolic links whose target is
// relative and stays inside the folder: a run of ".." components first, then
// only ordinary names, never climbing above the folder. Everything else refuses
// the whole archive: an absolute name, a ".." or empty component, a name that
// goes through a symbolic link, an entry named twice, hard links, devices,
// FIFOs and sockets, set-user-ID and set-group-ID bits, encrypted entries, a
// damaged archive. Limits: entries, total unpacked bytes, unpacked bytes per
// archive byte (counted as the data is written, never from the headers), the
// length of a name.
//
// Files are created inside the folder by descriptor only (openat, mkdirat,
// symlinkat relative to their parent folder, never following a link) and
// exclusively; each file is synced when written, and every folder once the
// archive has ended. A refusal leaves whatever was written in the folder: the
// caller removes it.
#ifndef QUORVANE_SAFE_ARCHIVE_EXTRACTOR_H
#define QUORVANE_SAFE_ARCHIVE_EXTRACTOR_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "CancelToken.h"

namespace quorvane {

class SafeArchiveExtractor {
  public:
    struct Limits {
        std::size_t maximumEntries = 20000;
        std::int64_t maximumTotalBytes = 1073741824;
        // Unpacked bytes allowed per byte of archive, over the whole archive.
        std::int64_t maximumExpansion = 40;
        std::size_t maximumNameBytes = 1024;
    };

    // Called after each entry has been written and synced, with the entries so far.
    using Step = std::function<void(std::size_t entries)>;

    // Unpacks the archive open on archiveDescriptor (a regular file of
    // archiveBytes bytes, read from its start) into `folder`, which must exist
    // and be empty. Throws AppInstallError (unsafeArchive, or filesystem for a
    // failed write) or CancelledError.
    static void extract(int archiveDescriptor, std::int64_t archiveBytes, const std::filesystem::path& folder,
                        const Limits& limits, const Step& step = {},
                        const CancelToken& cancel = CancelToken());
};

}  // namespace quorvane

#endif
