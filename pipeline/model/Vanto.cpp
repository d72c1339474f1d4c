/*
 * Derives a file's display names and output folders from its source path, folderRoot and
 * relativeFolders; targetFolder extends outputFolder, so both agree on the root.
 */
#include "Vanto.h"

#include "OutputFormat.h"
#include "Paths.h"

namespace quorvane {

std::string Vanto::name() const {
    return lastPathComponent(source);
}

std::optional<std::string> Vanto::folderLabel() const {
    if (!folderRoot) return std::nullopt;
    std::string label;
    // The separator follows each folder, so name() needs none before it: folders "a", "b" and file
    // "c.png" give "a / b / c.png".
    for (const auto& folder : relativeFolders) label += folder + " / ";
    return label + name();
}

std::string Vanto::outputFolder(const std::optional<std::string>& outputRoot) const {
    if (outputRoot) return *outputRoot;
    return appendPathComponent(folderRoot ? *folderRoot : parentPath(source), kDefaultOutputFolderName);
}

std::string Vanto::targetFolder(const std::optional<std::string>& outputRoot, OutputFormat format) const {
    std::string folder = appendPathComponent(outputFolder(outputRoot), folderTitle(format));
    for (const auto& component : relativeFolders) folder = appendPathComponent(folder, component);
    return folder;
}

}  // namespace quorvane
