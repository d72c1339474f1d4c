// The publish rule every producer of output files follows: write under a hidden
// name (".quorvane-" and a UUID) in the target folder, then rename exclusively to
// the first free name "base.ext", "base (2).ext" ... "base (10000).ext". No
// existing file is ever replaced and no half-written file ever bears a final name.
#ifndef QUORVANE_PUBLISH_H
#define QUORVANE_PUBLISH_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace quorvane {

// Prefix of the hidden name an output is written under before it is renamed.
inline constexpr std::string_view kHiddenOutputPrefix = ".quorvane-";
// The numbered names go up to this attempt, then the file-exists error is raised.
inline constexpr int kMaxNameAttempts = 10000;
// The longest file name written (NAME_MAX); a file system that takes fewer bytes
// says so through pathconf.
inline constexpr size_t kMaxFileNameBytes = 255;

// An exclusive rename as renameExclusive does it: 0, or an errno.
using RenameFunction = std::function<int(const std::string& from, const std::string& to)>;

// Attempt n of the numbered names: n = 1 "base.ext", n >= 2 "base (n).ext". The
// base is shortened at a UTF-8 character boundary where the whole name would
// otherwise take more than `limit` bytes.
std::string candidateName(std::string_view base, std::string_view extension, int attempt,
                          size_t limit = kMaxFileNameBytes);

// The text cut to at most maxBytes bytes without splitting a UTF-8 character.
std::string shortenedAtCharacter(std::string_view text, size_t maxBytes);

// The base shortened so that base + suffix, with any number " (n)" and the
// extension, fits `limit` bytes; the suffix (a page number) is always kept.
std::string fittedBase(std::string_view base, std::string_view suffix, std::string_view extension,
                       size_t limit = kMaxFileNameBytes);

// The file-name limit of the folder's file system, at most kMaxFileNameBytes.
size_t fileNameLimit(const std::string& folder);

// Creates folder with its missing parents; throws FileError. An existing
// component that is a symbolic link is followed only when it is owned by the
// user or by root and lies in a folder that only its owner (the user or root)
// may write to; otherwise FileError::untrustedLink names it.
void createDirectories(const std::string& folder);

// Writes bytes to a new file (O_EXCL: fails when path exists); throws FileError. A
// partly written file is removed again. The file is recorded as transient
// (TransientFiles) from its creation: the caller forgets it once it is published
// or removed.
void writeNewFile(const std::string& path, const uint8_t* data, size_t size);

// Publishes bytes into folder (created when missing) under the first free numbered
// name; returns the final path. Throws FileError, naming the output (never the
// hidden file) when writing fails; the hidden file is removed on every way out.
std::string publishOutput(const uint8_t* data, size_t size, const std::string& folder, std::string_view base,
                          std::string_view extension);

// Moves an existing file of folder to the first free numbered name; returns the
// final path. EEXIST moves on to the next name; EOPNOTSUPP (no exclusive rename on
// this file system) moves over a reserved name (moveOverReservation), whose EEXIST
// also moves on; any other error is thrown as FileError. After kMaxNameAttempts clashes the
// file-exists error is thrown. `rename` is replaceable for tests.
std::string moveIntoPlace(const std::string& file, const std::string& folder, std::string_view base,
                          std::string_view extension, const RenameFunction& rename = {});

}  // namespace quorvane

#endif
