// The user's home folder, for the per-user folders (settings, data, history).
#ifndef QUORVANE_HOME_FOLDER_H
#define QUORVANE_HOME_FOLDER_H

#include <optional>
#include <string>

namespace quorvane {

// $HOME when it names an absolute path; otherwise (unset, empty or relative) the
// home folder the user database gives for the effective user. Nothing when
// neither names an absolute path: callers then have no per-user folder, and
// never fall back to a shared one such as /tmp.
std::optional<std::string> userHomeFolder();

// The same from the user database alone.
std::optional<std::string> userDatabaseHomeFolder();

}  // namespace quorvane

#endif
