// Whether a file of the configuration may be believed: bundle.json, the key files
// and the bundled engine package beside it decide which keys verify engines and
// which package is installed, so only their owner and root may be able to change
// them. Every reader of the configuration asks here, wherever the configuration
// lies.
#ifndef QUORVANE_CONFIGURATION_TRUST_H
#define QUORVANE_CONFIGURATION_TRUST_H

#include <filesystem>
#include <optional>
#include <string>

namespace quorvane {

// Why the file at `file` is not to be believed, or nothing when it may be. With
// its symbolic links resolved, the file must be a regular file owned by root or
// by this user and not writable by group or others, and so must every folder
// from the one holding it up to "/" be owned by root or this user and not
// writable by group or others, unless it is a sticky folder (like /tmp) owned by
// root or this user, in which nobody else can rename or remove what is ours.
std::optional<std::string> configurationFileDistrust(const std::filesystem::path& file);

// True when the file may be believed; otherwise one line on standard error names
// the file and the reason ("quorvane: not using <file>: <reason>"), and false.
bool isTrustedConfigurationFile(const std::filesystem::path& file);

}  // namespace quorvane

#endif
