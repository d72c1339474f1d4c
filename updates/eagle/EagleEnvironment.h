// Where the Eagle plug-in's machinery looks: the XDG folders in which Eagle's
// desktop entry and its plug-in manifest lie, the temporary folder that receives
// downloaded packages, the application's configuration (verification key and
// shipped package), the release hosts and the HTTP settings of every request.
//
// standard() reads the process environment anew on every call; tests build
// their own.
#ifndef QUORVANE_EAGLE_ENVIRONMENT_H
#define QUORVANE_EAGLE_ENVIRONMENT_H

#include <filesystem>
#include <vector>

#include "BundleConfig.h"
#include "HttpClient.h"
#include "ReleaseHosts.h"

namespace quorvane {

struct EagleEnvironment {
    // $XDG_DATA_HOME, else ~/.local/share: its "applications" folder is searched
    // first for Eagle's desktop entry.
    std::filesystem::path dataHome;
    // $XDG_DATA_DIRS (absolute entries, in order), else /usr/local/share and
    // /usr/share: their "applications" folders are searched next.
    std::vector<std::filesystem::path> dataDirs;
    // $XDG_CONFIG_HOME, else ~/.config: Eagle keeps its plug-ins below it.
    std::filesystem::path configHome;
    // $TMPDIR when absolute, else /tmp: downloaded packages go here.
    std::filesystem::path temporaryFolder;
    BundleConfig bundle;
    ReleaseHosts hosts;
    // Settings of the one client every Eagle request goes through; each request
    // adds its own 8-second time-out.
    HttpClient::Settings session;

    // From the process environment, the program's configuration and the
    // configured hosts. The home folder is $HOME when absolute, else the user
    // database's entry.
    static EagleEnvironment standard();

    // The one place Eagle's installed plug-in manifest is looked for:
    // configHome/Eagle/Plugins/DADIZARUZIVUVU01/manifest.json.
    std::filesystem::path manifestPath() const;
};

}  // namespace quorvane

#endif
